// peak_heap.cpp: the library's heap for the benchmark: calloc, plus a record of the largest block taken.
#include <cstdlib>

#include "heap.h"

std::size_t benchPeakBlockBytes = 0;

namespace tessik32 {

void *allocateZeroed(std::size_t count, std::size_t size) noexcept {
  if (size != 0 && count > static_cast<std::size_t>(-1) / size) return nullptr;
  if (count * size > benchPeakBlockBytes) benchPeakBlockBytes = count * size;
  return std::calloc(count, size);
}

void release(void *block) noexcept { std::free(block); }

}  // namespace tessik32
