// counting_heap_stubs.cpp: the counting heap of the library's heap tests, read from the stub heap the loaded DLL uses.
#include "counting_heap.h"
#include "kernel32.h"

// The calling thread's counts since the last reset.
namespace counting_heap {
void reset(bool refuse) {
  kernel32::setHeapRefusing(refuse);
  kernel32::resetThreadHeapUse();
}
Counts counts() {
  const kernel32::HeapUse use = kernel32::threadHeapUse();
  return {use.requests, use.releases, use.largestBlock};
}
}  // namespace counting_heap
