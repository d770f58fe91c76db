// counting_heap.h: a stand-in for the library's heap, linked in its place, that counts and can refuse.
#ifndef TESSIK32_TESTS_COUNTING_HEAP_H
#define TESSIK32_TESTS_COUNTING_HEAP_H

#include <cstddef>

namespace counting_heap {

struct Counts {
  int allocations;
  int releases;
  std::size_t largestBlock;
};

void reset(bool refuse);
Counts counts();

}  // namespace counting_heap

#endif  // TESSIK32_TESTS_COUNTING_HEAP_H
