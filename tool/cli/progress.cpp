// progress.cpp: the batch's tally and its progress line on standard error.
#include "cli/progress.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace tessik32_tool {

std::string progressLine(std::size_t done, std::size_t failed, std::size_t total, double seconds) {
  std::string line = "tessik32: " + std::to_string(done) + " of " + std::to_string(total) + " done";
  if (failed > 0) {
    line += ", " + std::to_string(failed) + " failed";
  }
  // Before the first job ends, or within the clock's resolution, there is no
  // pace to tell.
  if (done > 0 && seconds > 0) {
    const double perSecond = static_cast<double>(done) / seconds;
    char pace[32];
    std::snprintf(pace, sizeof pace, perSecond < 10 ? "%.1f" : "%.0f", perSecond);
    const auto left = static_cast<long long>(std::ceil(static_cast<double>(total - done) / perSecond));
    line += std::string(", ") + pace + " pictures/s";
    if (done < total) {
      line += ", " + std::to_string(left) + " s left";
    }
  }
  return line;
}

BatchTally::BatchTally(std::size_t total, bool shown, std::function<void(const std::string &)> report)
    : total_(total), shown_(shown), report_(std::move(report)) {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (shown_) {
    show();
  }
}

void BatchTally::jobEnded(const std::string &message) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++done_;
  if (!message.empty()) {
    ++failed_;
    if (shown_) {
      std::fputs("\r\033[K", stderr);  // the progress line goes first
    }
    report_(message);
  }
  if (shown_) {
    show();
  }
}

void BatchTally::finish() {
  const std::lock_guard<std::mutex> lock(mutex_);
  if (shown_) {
    std::fputs("\n", stderr);
  }
}

std::size_t BatchTally::failed() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

void BatchTally::show() {
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start_;
  // \033[K clears what a longer line before it left.
  std::fprintf(stderr, "\r%s\033[K", progressLine(done_, failed_, total_, elapsed.count()).c_str());
  std::fflush(stderr);
}

}  // namespace tessik32_tool
