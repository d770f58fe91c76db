// kernel32.h: the KERNEL32 functions the DLL may import, as stubs that check how the DLL uses them.
#ifndef TESSIK32_TESTS_PE_KERNEL32_H
#define TESSIK32_TESTS_PE_KERNEL32_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pe_image.h"

namespace kernel32 {

// Every function this process offers the DLL, for Image's import binding.
// Anything else the DLL imports makes the load fail, naming the import.
const std::vector<pe::ImportBinding> &bindings();

// Calls of DisableThreadLibraryCalls since the last reset, and the module
// handle the last one passed.
struct ThreadLibraryCalls {
  int count;
  const void *module;
};
ThreadLibraryCalls threadLibraryCalls();
void resetThreadLibraryCalls();

// The process heap, as the stubs keep it. Blocks are aligned as the Windows
// heap promises (8 bytes in a 32-bit process, 16 in a 64-bit one) and never
// more, so that code assuming more faults on its first aligned vector
// access, with guard bytes before and after each that HeapFree checks.
// Without HEAP_ZERO_MEMORY a block comes filled with a non-zero pattern, as
// Windows may leave it.
//
// Counts of the calling thread since it started or since the last reset, so
// that a test can tell what one call of the DLL did while other threads call
// it too.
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
// or never handed out, overwritten guard bytes, a processor feature the DLL
// has no reason to ask about), and clears them.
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

// The stubs follow the convention the DLL calls them with. 32-bit Windows'
// is stdcall (the callee pops the arguments) with a stack aligned only to 4
// bytes; this process's own code assumes 16, so each stub realigns its stack
// on entry (force_align_arg_pointer) before any of its code may spill
// vectors. Windows on ARM64 calls as AAPCS64 does, so plain C functions serve.
#if defined(__i386__)
#define KERNEL32_STUB __attribute__((stdcall, force_align_arg_pointer))
#else
#define KERNEL32_STUB
#endif

// The stubs themselves, for tests that call them as the DLL does.
extern "C" {
KERNEL32_STUB int stubDisableThreadLibraryCalls(void *module);
KERNEL32_STUB void *stubGetProcessHeap();
KERNEL32_STUB void *stubHeapAlloc(void *heap, std::uint32_t flags, std::size_t bytes);
KERNEL32_STUB int stubHeapFree(void *heap, std::uint32_t flags, void *block);
KERNEL32_STUB int stubIsProcessorFeaturePresent(std::uint32_t feature);
}

}  // namespace kernel32

#endif  // TESSIK32_TESTS_PE_KERNEL32_H
