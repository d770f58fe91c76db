// progress.h: a batch's tally of jobs done and failed, and the one line of standard error that shows it as it goes.
#ifndef TESSIK32_TOOL_PROGRESS_H
#define TESSIK32_TOOL_PROGRESS_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace tessik32_tool {

// The progress line after `seconds` of a batch of `total` jobs: how many are
// done and failed, and once a job is done, the pictures per second and the
// time left at that pace.
std::string progressLine(std::size_t done, std::size_t failed, std::size_t total, double seconds);

// Counts the jobs of a batch as they end, from any thread. With `shown`, the
// progress line is kept up to date on standard error, cleared before each
// failure's message and ended with a newline by finish(); otherwise nothing
// but the failures' messages is written.
class BatchTally {
 public:
  BatchTally(std::size_t total, bool shown, std::function<void(const std::string &)> report);

  // A job has ended: written, or failed with `message` (not empty).
  void jobEnded(const std::string &message);
  // After the last job.
  void finish();
  std::size_t failed() const;

 private:
  void show();

  const std::size_t total_;
  const bool shown_;
  const std::function<void(const std::string &)> report_;
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  mutable std::mutex mutex_;
  std::size_t done_ = 0;
  std::size_t failed_ = 0;
};

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_PROGRESS_H
