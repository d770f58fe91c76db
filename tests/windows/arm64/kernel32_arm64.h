// kernel32_arm64.h: the KERNEL32 functions the DLL may import, as functions that check how the DLL uses them.
#ifndef TESSIK32_TESTS_ARM64_KERNEL32_ARM64_H
#define TESSIK32_TESTS_ARM64_KERNEL32_ARM64_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe_arm64.h"

namespace kernel32 {

// Every function this process offers the DLL; any other import makes the
// load fail, naming it.
const std::vector<pe_arm64::ImportBinding> &bindings();

// Calls of DisableThreadLibraryCalls since the last reset, and the module
// handle the last one passed.
struct ThreadLibraryCalls {
  int count;
  const void *module;
};
ThreadLibraryCalls threadLibraryCalls();
void resetThreadLibraryCalls();

// The process heap as the stubs keep it. Blocks are 16-byte aligned and never
// 32-byte aligned (64-bit Windows promises 16), with guard bytes on each side
// that HeapFree checks; without HEAP_ZERO_MEMORY a block comes filled with a
// non-zero pattern. Counts are the calling thread's since its last reset.
struct HeapUse {
  int requests;
  int releases;
  std::size_t largestBlock;
};
HeapUse threadHeapUse();
void resetThreadHeapUse();
// Every misuse seen so far on any thread, one line each (a foreign heap
// handle, flags other than HEAP_ZERO_MEMORY, a block freed twice or never
// handed out, overwritten guard bytes), and clears them.
std::string takeHeapFaults();
// While set, HeapAlloc refuses every request, as a heap out of memory does.
void setHeapRefusing(bool refusing);
std::size_t liveBlocks();

}  // namespace kernel32

#endif  // TESSIK32_TESTS_ARM64_KERNEL32_ARM64_H
