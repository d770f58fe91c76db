// counting_heap.cpp: defines the library's heap functions for the heap tests only.
#include "counting_heap.h"

#include <cstdlib>

#include "heap.h"

namespace {
bool refuseNext = false;
counting_heap::Counts current{};
}  // namespace

namespace counting_heap {
void reset(bool refuse) {
  refuseNext = refuse;
  current = {};
}
Counts counts() { return current; }
}  // namespace counting_heap

namespace tessik32 {

void *allocateZeroed(std::size_t count, std::size_t size) noexcept {
  ++current.allocations;
  if (refuseNext) return nullptr;
  if (count * size > current.largestBlock) current.largestBlock = count * size;
  return std::calloc(count, size);
}

void release(void *block) noexcept {
  if (block != nullptr) ++current.releases;
  std::free(block);
}

}  // namespace tessik32
