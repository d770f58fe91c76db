// memory_budget.h: the memory a batch's pictures may take at once, shared by the jobs that run side by side.
#ifndef TESSIK32_TOOL_MEMORY_BUDGET_H
#define TESSIK32_TOOL_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tessik32_tool {

// Bytes shared by jobs: each holds what its picture takes while it is made,
// and a job whose picture does not fit beside the others' waits for them,
// rather than the machine running out of memory. A picture larger than the
// whole budget waits until it can run alone.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t bytes) : total_(bytes) {}
  MemoryBudget(const MemoryBudget &) = delete;
  MemoryBudget &operator=(const MemoryBudget &) = delete;

  // Waits until `bytes` fit beside what the others hold, or nothing is
  // held, then holds them.
  void take(std::uint64_t bytes);
  // Holds `bytes` more at once, for a job that holds some already: were it to
  // wait, two such jobs could wait for each other for ever.
  void add(std::uint64_t bytes);
  void give(std::uint64_t bytes);

 private:
  std::uint64_t total_;
  std::uint64_t used_ = 0;
  std::mutex mutex_;
  std::condition_variable freed_;
};

// What one job holds of a budget, given back when the job ends. Without a
// budget it holds nothing and never waits.
class MemoryTicket {
 public:
  explicit MemoryTicket(MemoryBudget *budget) : budget_(budget) {}
  ~MemoryTicket() {
    if (budget_ != nullptr && held_ > 0) {
      budget_->give(held_);
    }
  }
  MemoryTicket(const MemoryTicket &) = delete;
  MemoryTicket &operator=(const MemoryTicket &) = delete;

  // The first hold waits for room; a later one does not (see add()).
  void hold(std::uint64_t bytes) {
    if (budget_ != nullptr) {
      if (held_ == 0) {
        budget_->take(bytes);
      } else {
        budget_->add(bytes);
      }
      held_ += bytes;
    }
  }

 private:
  MemoryBudget *budget_;
  std::uint64_t held_ = 0;
};

// Half of the machine's physical memory: the default budget of a batch.
std::uint64_t defaultMemoryBudget();

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_MEMORY_BUDGET_H
