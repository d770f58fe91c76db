// kernel32_stubs.h: the KERNEL32 functions the DLL may import, as stubs that check how the DLL uses them.
#ifndef TESSIK32_TESTS_PE32_KERNEL32_STUBS_H
#define TESSIK32_TESTS_PE32_KERNEL32_STUBS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe_image.h"

namespace kernel32 {

// Every function this process offers the DLL, for Image's import binding.
// Anything else the DLL imports makes the load fail, naming the import.
const std::vector<pe32::ImportBinding> &bindings();

// Calls of DisableThreadLibraryCalls since the last reset, and the module
// handle the last one passed.
struct ThreadLibraryCalls {
  int count;
  const void *module;
};
ThreadLibraryCalls threadLibraryCalls();
void resetThreadLibraryCalls();

// The process heap, as the stubs keep it. Blocks are 8-byte aligned and never
// 16-byte aligned (the 32-bit Windows heap promises 8), with guard bytes
// before and after each that HeapFree checks. Without HEAP_ZERO_MEMORY a
// block comes filled with a non-zero pattern, as Windows may leave it.
//
// Counts of the calling thread since it started, so that a test can tell
// what one call of the DLL did while other threads call it too.
struct HeapUse {
  int requests;   // HeapAlloc calls, refused or not
  int blocks;     // blocks handed out
  int releases;   // blocks given back through HeapFree
  std::size_t largestBlock;
};
HeapUse threadHeapUse();
void resetThreadHeapUse();
// Each misuse seen on the calling thread since the last call, one line each
// (wrong heap handle, flags other than HEAP_ZERO_MEMORY, a block freed twice
// or never handed out, overwritten guard bytes), and clears them.
std::string takeThreadHeapFaults();
// While set, HeapAlloc refuses every request, as a heap out of memory does.
void setHeapRefusing(bool refusing);
// Blocks handed out and not yet released, over all threads.
std::size_t liveBlocks();

// HeapAlloc's flag for a zero-filled block.
constexpr std::uint32_t kHeapZeroMemory = 0x00000008;
// Bytes checked on each side of a block: enough to catch a write one
// vector (16 bytes) past either end.
constexpr std::size_t kGuardBytes = 32;

// The DLL calls the stubs with 32-bit Windows' conventions: stdcall (the
// callee pops the arguments) and a stack aligned only to 4 bytes. This
// process's own code assumes 16, so each stub realigns its stack on entry
// (force_align_arg_pointer) before any of its code may spill vectors.
#define KERNEL32_STUB __attribute__((stdcall, force_align_arg_pointer))

// The stubs themselves, for tests that call them as the DLL does.
extern "C" {
KERNEL32_STUB int stubDisableThreadLibraryCalls(void *module);
KERNEL32_STUB void *stubGetProcessHeap();
KERNEL32_STUB void *stubHeapAlloc(void *heap, std::uint32_t flags, std::uint32_t bytes);
KERNEL32_STUB int stubHeapFree(void *heap, std::uint32_t flags, void *block);
KERNEL32_STUB int stubIsProcessorFeaturePresent(std::uint32_t feature);
}

}  // namespace kernel32

#endif  // TESSIK32_TESTS_PE32_KERNEL32_STUBS_H
