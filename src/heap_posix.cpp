// heap_posix.cpp: scratch blocks from the C runtime heap, for every platform but Windows.
#include "heap.h"

#include <cstdlib>

namespace tessik32 {

// calloc checks count * size for overflow itself and hands out zeroed memory.
void *allocateZeroed(std::size_t count, std::size_t size) noexcept { return std::calloc(count, size); }

void release(void *block) noexcept { std::free(block); }

}  // namespace tessik32
