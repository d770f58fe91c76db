// kernel32.cpp: DisableThreadLibraryCalls, the process heap and the CPU's features, as the loaded DLL sees them.
#include "kernel32.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace kernel32 {
namespace {

// DisableThreadLibraryCalls.
std::mutex threadLibraryMutex;
ThreadLibraryCalls threadLibrary{};

// The heap. Any stable address will do as its handle; what matters is that
// the DLL passes back the one GetProcessHeap gave it.
int processHeapTag;
void *const processHeap = &processHeapTag;

constexpr std::uint8_t kGuardByte = 0xFD;
constexpr std::uint8_t kUnclearedByte = 0xA5;
// The Windows heap's alignment: two pointers.
constexpr std::size_t kAlignment = 2 * sizeof(void *);
// A block starts kAlignment past a boundary of twice that: aligned as the
// Windows heap promises, and no more. The guard before it is kGuardBytes
// plus that offset.
constexpr std::size_t kBlockOffset = kGuardBytes + kAlignment;

struct Block {
  std::uint8_t *allocation;
  std::size_t bytes;
};

std::mutex heapMutex;
std::map<const void *, Block> blocks;  // live blocks by the address handed out
std::atomic<bool> refusing{false};

thread_local HeapUse threadUse{};
thread_local std::string threadFaults;

template <typename... Values>
void fault(const char *format, Values... values) {
  char line[160];
  std::snprintf(line, sizeof line, format, values...);
  threadFaults += line;
  threadFaults += '\n';
}

bool guardIntact(const std::uint8_t *first, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (first[i] != kGuardByte) return false;
  }
  return true;
}

// What IsProcessorFeaturePresent answers for the one feature the DLL may ask
// about. The i386 DLL asks for PF_AVX2_INSTRUCTIONS_AVAILABLE (40): qemu-i386
// runs AVX2 code, so the answer is yes, and the suites run the DLL's AVX2
// sweep; TESSIK32_STUB_AVX2=0 in the environment makes it no, for its SSE2
// sweep. On ARM64, PF_ARM_NEON_INSTRUCTIONS_AVAILABLE (19): every ARM64
// Windows system has NEON.
#if defined(__i386__)
constexpr std::uint32_t kFeatureAsked = 40;
const char *const kFeatureName = "the AVX2 feature";
bool featurePresent() {
  const char *answer = std::getenv("TESSIK32_STUB_AVX2");
  return answer == nullptr || std::strcmp(answer, "0") != 0;
}
#else
constexpr std::uint32_t kFeatureAsked = 19;
const char *const kFeatureName = "the NEON feature";
bool featurePresent() { return true; }
#endif

}  // namespace

extern "C" {

KERNEL32_STUB int stubDisableThreadLibraryCalls(void *module) {
  const std::lock_guard<std::mutex> lock(threadLibraryMutex);
  ++threadLibrary.count;
  threadLibrary.module = module;
  return 1;
}

KERNEL32_STUB void *stubGetProcessHeap() { return processHeap; }

KERNEL32_STUB int stubIsProcessorFeaturePresent(std::uint32_t feature) {
  if (feature != kFeatureAsked) {
    fault("IsProcessorFeaturePresent(%u), not %s", static_cast<unsigned>(feature), kFeatureName);
    return 0;
  }
  return featurePresent() ? 1 : 0;
}

KERNEL32_STUB void *stubHeapAlloc(void *heap, std::uint32_t flags, std::size_t bytes) {
  ++threadUse.requests;
  if (heap != processHeap) fault("HeapAlloc on heap handle %p, not the process heap", heap);
  if (flags != kHeapZeroMemory) fault("HeapAlloc with flags 0x%x, not HEAP_ZERO_MEMORY alone", flags);
  if (refusing.load()) return nullptr;

  const std::size_t total = (kBlockOffset + bytes + kGuardBytes + 2 * kAlignment - 1) / (2 * kAlignment) * (2 * kAlignment);
  auto *allocation = static_cast<std::uint8_t *>(std::aligned_alloc(2 * kAlignment, total));
  if (allocation == nullptr) return nullptr;
  std::uint8_t *const block = allocation + kBlockOffset;
  std::memset(allocation, kGuardByte, total);
  std::memset(block, (flags & kHeapZeroMemory) ? 0 : kUnclearedByte, bytes);
  {
    const std::lock_guard<std::mutex> lock(heapMutex);
    blocks[block] = {allocation, bytes};
  }
  ++threadUse.blocks;
  if (bytes > threadUse.largestBlock) threadUse.largestBlock = bytes;
  return block;
}

KERNEL32_STUB int stubHeapFree(void *heap, std::uint32_t flags, void *block) {
  if (heap != processHeap) fault("HeapFree on heap handle %p, not the process heap", heap);
  if (flags != 0) fault("HeapFree with flags 0x%x", flags);
  if (block == nullptr) return 1;  // Windows accepts a null block and does nothing
  Block found{};
  {
    const std::lock_guard<std::mutex> lock(heapMutex);
    const auto entry = blocks.find(block);
    if (entry == blocks.end()) {
      fault("HeapFree of %p, which is not a live block of this heap", block);
      return 0;
    }
    found = entry->second;
    blocks.erase(entry);
  }
  if (!guardIntact(found.allocation, kBlockOffset)) fault("the bytes before the block at %p were overwritten", block);
  if (!guardIntact(found.allocation + kBlockOffset + found.bytes, kGuardBytes)) {
    fault("the %zu bytes after the %zu-byte block at %p were overwritten", kGuardBytes, found.bytes, block);
  }
  std::free(found.allocation);
  ++threadUse.releases;
  return 1;
}

}  // extern "C"

const std::vector<pe::ImportBinding> &bindings() {
  static const std::vector<pe::ImportBinding> all = {
      {"KERNEL32.dll", "DisableThreadLibraryCalls", reinterpret_cast<const void *>(&stubDisableThreadLibraryCalls)},
      {"KERNEL32.dll", "GetProcessHeap", reinterpret_cast<const void *>(&stubGetProcessHeap)},
      {"KERNEL32.dll", "HeapAlloc", reinterpret_cast<const void *>(&stubHeapAlloc)},
      {"KERNEL32.dll", "HeapFree", reinterpret_cast<const void *>(&stubHeapFree)},
      {"KERNEL32.dll", "IsProcessorFeaturePresent", reinterpret_cast<const void *>(&stubIsProcessorFeaturePresent)},
  };
  return all;
}

ThreadLibraryCalls threadLibraryCalls() {
  const std::lock_guard<std::mutex> lock(threadLibraryMutex);
  return threadLibrary;
}

void resetThreadLibraryCalls() {
  const std::lock_guard<std::mutex> lock(threadLibraryMutex);
  threadLibrary = {};
}

HeapUse threadHeapUse() { return threadUse; }
void resetThreadHeapUse() { threadUse = {}; }

std::string takeThreadHeapFaults() {
  std::string faults;
  faults.swap(threadFaults);
  return faults;
}

void setHeapRefusing(bool refuse) { refusing.store(refuse); }

std::size_t liveBlocks() {
  const std::lock_guard<std::mutex> lock(heapMutex);
  return blocks.size();
}

}  // namespace kernel32
