// kernel32_arm64.cpp: the KERNEL32 stubs: a checking process heap, DisableThreadLibraryCalls and IsProcessorFeaturePresent.
#include "kernel32_arm64.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace kernel32 {
namespace {

constexpr std::uint32_t kHeapZeroMemory = 0x00000008;
// Guard bytes on each side of a block, so a write up to 32 bytes past either end lands in memory
// the stub owns and shows up when the block is freed.
constexpr std::size_t kGuardBytes = 32;
constexpr std::uint8_t kGuard = 0xFD, kUnzeroed = 0xA5;
// PF_ARM_NEON_INSTRUCTIONS_AVAILABLE: every ARM64 Windows system has NEON.
constexpr std::uint32_t kNeonFeature = 19;

int heapHandle;  // its address is the process heap's handle
std::atomic<int> threadLibraryCallCount{0};
std::atomic<const void *> lastModule{nullptr};
std::atomic<bool> refusing{false};
// Kept per thread, so a test sees only the requests its own thread made. A release counts for the
// thread that frees, not the one that allocated.
thread_local HeapUse heapUse{};

std::mutex heapMutex;
std::map<std::uint8_t *, std::size_t> liveHeapBlocks;  // user address -> size; guarded by heapMutex
std::string heapFaults;                                  // guarded by heapMutex

// Takes no lock itself: the caller must already hold heapMutex, which is not recursive.
void fault(const std::string &line) { heapFaults += line + "\n"; }

// Checks both guards in one pass, the front one backwards from block[-1]. `size` must be the size
// asked for, not the rounded one, or an overrun by a single byte would go unnoticed.
bool guardsIntact(const std::uint8_t *block, std::size_t size) {
  for (std::size_t index = 0; index < kGuardBytes; index++) {
    if (block[-1 - static_cast<std::ptrdiff_t>(index)] != kGuard || block[size + index] != kGuard) return false;
  }
  return true;
}

extern "C" int stubDisableThreadLibraryCalls(void *module) {
  threadLibraryCallCount++;
  lastModule = module;
  return 1;
}

extern "C" void *stubGetProcessHeap() { return &heapHandle; }

extern "C" void *stubHeapAlloc(void *heap, std::uint32_t flags, std::size_t bytes) {
  // Counted before anything can fail, so refused requests count too.
  heapUse.requests++;
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap != &heapHandle) fault("HeapAlloc on a heap that is not the process heap");
  // The library asks for zero-filled blocks, and only that.
  if (flags != kHeapZeroMemory) fault("HeapAlloc with flags " + std::to_string(flags));
  // Comes after the argument checks, so a bad heap or wrong flags are recorded even while requests
  // are refused.
  if (refusing) return nullptr;
  // 16 bytes past a 32-byte boundary, after the guard.
  auto *raw = static_cast<std::uint8_t *>(std::aligned_alloc(32, 32 + 2 * kGuardBytes + (bytes + 31) / 32 * 32));
  if (raw == nullptr) return nullptr;
  // For 100 bytes, 32 + 64 + 128 = 224 are allocated; the block starts at raw + 48, and its rear
  // guard ends at 48 + 100 + 32 = 180.
  std::uint8_t *block = raw + 16 + kGuardBytes;
  std::memset(block - kGuardBytes, kGuard, kGuardBytes);
  std::memset(block, (flags & kHeapZeroMemory) ? 0 : kUnzeroed, bytes);
  std::memset(block + bytes, kGuard, kGuardBytes);
  liveHeapBlocks[block] = bytes;
  heapUse.largestBlock = std::max(heapUse.largestBlock, bytes);
  return block;
}

extern "C" int stubHeapFree(void *heap, std::uint32_t flags, void *address) {
  std::lock_guard<std::mutex> lock(heapMutex);
  if (heap != &heapHandle) fault("HeapFree on a heap that is not the process heap");
  if (flags != 0) fault("HeapFree with flags " + std::to_string(flags));
  // Freeing null succeeds and touches neither the map nor the release count.
  if (address == nullptr) return 1;
  auto *block = static_cast<std::uint8_t *>(address);
  const auto live = liveHeapBlocks.find(block);
  if (live == liveHeapBlocks.end()) {
    fault("HeapFree of a block freed before or never handed out");
    return 0;
  }
  // Only recorded: the block is still released and the call still reports success.
  if (!guardsIntact(block, live->second)) fault("a heap block's guard bytes were overwritten");
  // Once the entry is gone, a second free of this address is reported rather than reaching
  // std::free, unless the address has been handed out again.
  liveHeapBlocks.erase(live);
  heapUse.releases++;
  // Steps back the same 48 bytes that stubHeapAlloc added, to the pointer aligned_alloc returned.
  std::free(block - kGuardBytes - 16);
  return 1;
}

extern "C" int stubIsProcessorFeaturePresent(std::uint32_t feature) { return feature == kNeonFeature; }

}  // namespace

const std::vector<pe_arm64::ImportBinding> &bindings() {
  static const std::vector<pe_arm64::ImportBinding> all = {
      {"KERNEL32.dll", "DisableThreadLibraryCalls", reinterpret_cast<const void *>(&stubDisableThreadLibraryCalls)},
      {"KERNEL32.dll", "GetProcessHeap", reinterpret_cast<const void *>(&stubGetProcessHeap)},
      {"KERNEL32.dll", "HeapAlloc", reinterpret_cast<const void *>(&stubHeapAlloc)},
      {"KERNEL32.dll", "HeapFree", reinterpret_cast<const void *>(&stubHeapFree)},
      {"KERNEL32.dll", "IsProcessorFeaturePresent", reinterpret_cast<const void *>(&stubIsProcessorFeaturePresent)},
  };
  return all;
}

ThreadLibraryCalls threadLibraryCalls() { return {threadLibraryCallCount, lastModule}; }
void resetThreadLibraryCalls() {
  threadLibraryCallCount = 0;
  lastModule = nullptr;
}

HeapUse threadHeapUse() { return heapUse; }
void resetThreadHeapUse() { heapUse = {}; }

std::string takeHeapFaults() {
  std::lock_guard<std::mutex> lock(heapMutex);
  std::string faults;
  // The swap empties the log, so each fault is reported once.
  faults.swap(heapFaults);
  return faults;
}

void setHeapRefusing(bool refuse) { refusing = refuse; }

std::size_t liveBlocks() {
  std::lock_guard<std::mutex> lock(heapMutex);
  return liveHeapBlocks.size();
}

}  // namespace kernel32
