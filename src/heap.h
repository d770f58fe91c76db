// heap.h: the one platform service the operations need, a zero-filled scratch block.
#ifndef TESSIK32_HEAP_H
#define TESSIK32_HEAP_H

#include <cstddef>

namespace tessik32 {

// Returns count * size zero-filled bytes, or nullptr when the heap refuses or
// the product does not fit in size_t. Each platform supplies its own definition,
// so tests can link a substitute in its place.
void *allocateZeroed(std::size_t count, std::size_t size) noexcept;

// Releases a block from allocateZeroed; nullptr is ignored.
void release(void *block) noexcept;

}  // namespace tessik32

#endif  // TESSIK32_HEAP_H
