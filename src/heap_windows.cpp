// heap_windows.cpp: scratch blocks from the process heap on Windows.
#include "heap.h"

#include <windows.h>

#include <cstdint>

namespace tessik32 {

void *allocateZeroed(std::size_t count, std::size_t size) noexcept {
  if (size != 0 && count > SIZE_MAX / size) {
    return nullptr;
  }
  return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, count * size);
}

void release(void *block) noexcept {
  if (block != nullptr) {
    HeapFree(GetProcessHeap(), 0, block);
  }
}

}  // namespace tessik32
