// memory_budget.cpp: jobs wait for room in the batch's memory, and the default share of the machine's.
#include "picture/memory_budget.h"

#include <unistd.h>

namespace tessik32_tool {

void MemoryBudget::take(std::uint64_t bytes) {
  std::unique_lock<std::mutex> lock(mutex_);
  freed_.wait(lock, [&] { return used_ + bytes <= total_ || used_ == 0; });
  used_ += bytes;
}

void MemoryBudget::add(std::uint64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  used_ += bytes;
}

void MemoryBudget::give(std::uint64_t bytes) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    used_ -= bytes;
  }
  freed_.notify_all();
}

std::uint64_t defaultMemoryBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) {
    return std::uint64_t{4} << 30;  // what a small machine has to spare
  }
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) / 2;
}

}  // namespace tessik32_tool
