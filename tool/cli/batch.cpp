// batch.cpp: output names from a pattern, the up-front check that no two jobs meet in one file, and the thread pool.
#include "cli/batch.h"

#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "cli/progress.h"

namespace tessik32_tool {
namespace {

namespace fs = std::filesystem;

// One key per file. A file that exists is known by its device and inode,
// links followed, so hard links, symbolic links and any spelling of its name
// meet. A name not yet taken is known by its absolute form with "." and ".."
// resolved and the symbolic links of the part that exists followed. Should
// the file system refuse to say, the lexical form stands in.
std::string fileKey(const std::string &path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    return "file " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
  }
  std::error_code error;
  fs::path key = fs::weakly_canonical(fs::absolute(path, error), error);
  if (error) {
    key = fs::absolute(path, error).lexically_normal();
  }
  return "name " + key.string();
}

// The input's file name without its folder and its last extension.
std::string stemOf(const std::string &input) {
  const std::string::size_type slash = input.rfind('/');
  std::string stem = slash == std::string::npos ? input : input.substr(slash + 1);
  const std::string::size_type dot = stem.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    stem.resize(dot);
  }
  return stem;
}

}  // namespace

std::string stemRefusal(const std::string &input) {
  const std::string stem = stemOf(input);
  if (stem == "." || stem == "..") {
    return input + ": its name without the extension is '" + stem +
           "', which would name a folder rather than a thumbnail; rename it to make one";
  }
  return std::string();
}

std::string outputFromPattern(const std::string &pattern, const std::string &input) {
  const std::string stem = stemOf(input);
  std::string output;
  for (std::string::size_type at = 0; at < pattern.size(); ++at) {
    if (pattern.compare(at, 2, "%s") == 0) {
      output += stem;
      ++at;
    } else {
      output += pattern[at];
    }
  }
  return output;
}

std::string defaultOutput(const std::string &input) {
  const std::string::size_type slash = input.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : input.substr(0, slash + 1);
  return folder + outputFromPattern(kDefaultPattern, input);
}

std::string findOutputClash(const std::vector<BatchJob> &jobs) {
  std::map<std::string, const BatchJob *> inputs;
  for (const BatchJob &job : jobs) {
    if (job.input != "-" && job.refusal.empty()) {
      inputs.emplace(fileKey(job.input), &job);
    }
  }
  std::map<std::string, const BatchJob *> outputs;
  for (const BatchJob &job : jobs) {
    if (job.output == "-" || !job.refusal.empty()) {
      continue;
    }
    const std::string key = fileKey(job.output);
    const auto input = inputs.find(key);
    if (input != inputs.end()) {
      const std::string output = input->second == &job
                                     ? "'" + job.output + "'"
                                     : "the output of '" + job.input + "', '" + job.output + "',";
      return output + " is the input '" + input->second->input + "': refusing to write over it";
    }
    const auto inserted = outputs.emplace(key, &job);
    if (!inserted.second) {
      return "'" + inserted.first->second->input + "' and '" + job.input + "' would both be written to '" +
             job.output + "'";
    }
  }
  return std::string();
}

unsigned availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

namespace {

// Made outputs waiting for a writer. The queue is bounded so that makers
// faster than the disk wait rather than pile up encoded pictures.
class WriteQueue {
 public:
  explicit WriteQueue(std::size_t capacity) : capacity_(capacity) {}

  void push(std::size_t job, std::vector<std::uint8_t> bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    spaceFreed_.wait(lock, [&] { return pending_.size() < capacity_; });
    pending_.push_back({job, std::move(bytes)});
    itemAdded_.notify_one();
  }

  // False once the queue is closed and empty.
  bool pop(std::size_t &job, std::vector<std::uint8_t> &bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    itemAdded_.wait(lock, [&] { return !pending_.empty() || closed_; });
    if (pending_.empty()) {
      return false;
    }
    job = pending_.front().job;
    bytes = std::move(pending_.front().bytes);
    pending_.pop_front();
    spaceFreed_.notify_one();
    return true;
  }

  void close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    itemAdded_.notify_all();
  }

 private:
  // cppcheck misses the reads through pending_.front().
  struct Item {
    std::size_t job;  // cppcheck-suppress unusedStructMember
    std::vector<std::uint8_t> bytes;  // cppcheck-suppress unusedStructMember
  };
  std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable itemAdded_, spaceFreed_;
  std::deque<Item> pending_;
  bool closed_ = false;
};

// A file reaches the disk in a few milliseconds to tens of them here
// (fsync measured at 4 to 18 ms), while a small picture takes a core a few
// milliseconds to make: eight writers keep the disk's waits off the cores'
// path, and concurrent flushes share the file system's journal commits.
constexpr unsigned kWriters = 8;

// Starts up to `count` threads running `body`, fewer if the system refuses.
void startThreads(std::vector<std::thread> &threads, unsigned count, const std::function<void()> &body) {
  for (unsigned started = 0; started < count; ++started) {
    try {
      threads.emplace_back(body);
    } catch (const std::system_error &) {
      break;
    }
  }
}

// The message of whatever a step threw, or "" if it did not throw.
std::string attempt(const BatchJob &job, const std::function<void()> &step) {
  try {
    step();
  } catch (const std::bad_alloc &) {
    return job.input + ": not enough memory for the picture";
  } catch (const std::exception &error) {
    return error.what();
  } catch (...) {
    return job.input + ": failed";
  }
  return std::string();
}

}  // namespace

unsigned runBatch(const std::vector<BatchJob> &jobs, unsigned threads, const BatchSteps &steps,
                  const std::function<void(const std::string &)> &report, bool progress) {
  // Every job ends in the tally once, failed (with a message) or written.
  BatchTally tally(jobs.size(), progress, report);
  WriteQueue queue(std::size_t{4} * kWriters);
  std::atomic<std::size_t> next{0};
  bool writeInline = false;  // when no writer thread could start
  const auto maker = [&] {
    for (std::size_t index = next++; index < jobs.size(); index = next++) {
      if (!jobs[index].refusal.empty()) {
        tally.jobEnded(jobs[index].refusal);
        continue;
      }
      std::vector<std::uint8_t> bytes;
      const std::string message = attempt(jobs[index], [&] { bytes = steps.make(jobs[index]); });
      if (!message.empty()) {
        tally.jobEnded(message);
      } else if (writeInline) {
        tally.jobEnded(attempt(jobs[index], [&] { steps.write(jobs[index], bytes); }));
      } else {
        queue.push(index, std::move(bytes));
      }
    }
  };
  const auto writer = [&] {
    std::size_t index = 0;
    std::vector<std::uint8_t> bytes;
    while (queue.pop(index, bytes)) {
      tally.jobEnded(attempt(jobs[index], [&] { steps.write(jobs[index], bytes); }));
    }
  };

  std::vector<std::thread> writers, makers;
  startThreads(writers, static_cast<unsigned>(std::min<std::size_t>(kWriters, jobs.size())), writer);
  writeInline = writers.empty();
  // The calling thread is one of the makers, and the only one if no other
  // thread starts.
  startThreads(makers, static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), jobs.size())) - 1,
               maker);
  maker();
  for (std::thread &thread : makers) {
    thread.join();
  }
  queue.close();
  for (std::thread &thread : writers) {
    thread.join();
  }
  tally.finish();
  return static_cast<unsigned>(tally.failed());
}

}  // namespace tessik32_tool
