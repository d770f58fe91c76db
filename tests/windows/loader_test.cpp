// loader_test.cpp: a host that loads tessik32.dll through the Windows loader at run time and checks what it relies on.
#include <gtest/gtest.h>
#include <windows.h>
#include <winternl.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmaps.h"
#include "model.h"
#include "thread_jobs.h"

namespace {

// The host finds the module as a real one would: by file name, next to itself.
constexpr const char *kModuleName = "tessik32.dll";

// The loader's record of a loaded module, as every NT loader lays it out up to
// its Flags field; winternl.h declares only part of it.
struct LoaderEntry {
  LIST_ENTRY inLoadOrderLinks;
  LIST_ENTRY inMemoryOrderLinks;
  LIST_ENTRY inInitializationOrderLinks;
  void *dllBase;
  void *entryPoint;
  ULONG sizeOfImage;
  UNICODE_STRING fullDllName;
  UNICODE_STRING baseDllName;
  ULONG flags;
};

// The loader's flag for "do not call this module on thread start and exit",
// which DisableThreadLibraryCalls sets.
constexpr ULONG kNoThreadNotifications = 0x00040000;

// The process's loader data, found through its environment block. Asking ntdll
// for the block's address avoids reading the thread's segment register, which
// GCC 12 flags as an out-of-bounds access.
PEB_LDR_DATA *loaderData() {
  PROCESS_BASIC_INFORMATION information{};
  const NTSTATUS status = NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &information,
                                                    sizeof information, nullptr);
  EXPECT_EQ(status, 0);
  return status == 0 ? information.PebBaseAddress->Ldr : nullptr;
}

const LoaderEntry *findLoaderEntry(HMODULE module) {
  PEB_LDR_DATA *data = loaderData();
  if (data == nullptr) return nullptr;
  LIST_ENTRY *head = &data->InMemoryOrderModuleList;
  for (LIST_ENTRY *link = head->Flink; link != head; link = link->Flink) {
    const LoaderEntry *entry = CONTAINING_RECORD(link, LoaderEntry, inMemoryOrderLinks);
    if (entry->dllBase == module) return entry;
  }
  return nullptr;
}

// Live blocks in every heap of the process. No allocation happens while it
// counts: the heap list sits on the stack.
struct HeapUse {
  DWORD heaps = 0;
  std::size_t blocks = 0;
  std::size_t bytes = 0;
};

HeapUse heapUse() {
  // A process like this one has a handful of heaps; should it ever have more
  // than 256, the check below says so instead of counting part of them.
  std::array<HANDLE, 256> heaps;
  HeapUse use;
  use.heaps = GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data());
  EXPECT_LE(use.heaps, heaps.size());
  for (DWORD i = 0; i < use.heaps && i < heaps.size(); ++i) {
    HeapLock(heaps[i]);
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
        ++use.blocks;
        use.bytes += entry.cbData;
      }
    }
    HeapUnlock(heaps[i]);
  }
  return use;
}

// A function pointer from the loader's untyped one, without a cast between
// function types.
template <typename Function>
Function as(FARPROC address) {
  Function function;
  static_assert(sizeof function == sizeof address, "function pointers differ in size");
  std::memcpy(&function, &address, sizeof function);
  return function;
}

// The heap calls the module makes, seen by swapping its imports of HeapAlloc
// and HeapFree for recording ones. Only the module's own import slots change;
// the test program's heap calls are not recorded.
namespace heap_calls {

struct Allocation {
  HANDLE heap;
  DWORD flags;
  SIZE_T bytes;
  void *block;
};
struct Release {
  HANDLE heap;
  void *block;
};

// Fixed arrays, since recording must not itself allocate. A call should make
// one allocation and one release; 16 leaves room to report more.
std::array<Allocation, 16> allocations;
std::array<Release, 16> releases;
std::size_t allocationCount = 0;
std::size_t releaseCount = 0;

LPVOID WINAPI recordAllocation(HANDLE heap, DWORD flags, SIZE_T bytes) {
  void *block = HeapAlloc(heap, flags, bytes);
  if (allocationCount < allocations.size()) allocations[allocationCount] = {heap, flags, bytes, block};
  ++allocationCount;
  return block;
}

BOOL WINAPI recordRelease(HANDLE heap, DWORD flags, LPVOID block) {
  if (releaseCount < releases.size()) releases[releaseCount] = {heap, block};
  ++releaseCount;
  return HeapFree(heap, flags, block);
}

void reset() { allocationCount = releaseCount = 0; }

}  // namespace heap_calls

// Points the module's import slot for `name` (imported by name) at
// `replacement`. Returns false when the module does not import it.
template <typename Function>
bool replaceImport(HMODULE module, const char *name, Function replacement) {
  static_assert(sizeof replacement == sizeof(ULONG_PTR), "an import slot holds one address");
  auto *base = reinterpret_cast<BYTE *>(module);
  const auto *dosHeader = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const auto *headers = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dosHeader->e_lfanew);
  const IMAGE_DATA_DIRECTORY &imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto *library = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
       library->Name != 0; ++library) {
    auto *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + library->OriginalFirstThunk);
    auto *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + library->FirstThunk);
    for (; names->u1.AddressOfData != 0; ++names, ++slots) {
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto *imported = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char *>(imported->Name), name) != 0) continue;
      DWORD protection;
      if (!VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection)) return false;
      std::memcpy(&slots->u1.Function, &replacement, sizeof replacement);
      VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
      return true;
    }
  }
  return false;
}

class Loader : public testing::Test {
 protected:
  // Each test loads the module itself, so it must not be loaded already:
  // otherwise no load would reach DllMain and no FreeLibrary would unload it.
  void SetUp() override { ASSERT_EQ(GetModuleHandleA(kModuleName), nullptr) << kModuleName << " is already loaded"; }

  static HMODULE load() {
    HMODULE module = LoadLibraryA(kModuleName);
    EXPECT_NE(module, nullptr) << "LoadLibrary failed with error " << GetLastError();
    return module;
  }

  // Unloads and checks that the module is gone from the process.
  static void unload(HMODULE module) {
    EXPECT_NE(FreeLibrary(module), 0);
    EXPECT_EQ(GetModuleHandleA(kModuleName), nullptr) << "FreeLibrary left the module loaded";
  }
};

// Runs first, before any other test has loaded the module or started a
// thread, so that nothing but the load and unload differs between the counts.
TEST_F(Loader, LoadAndUnloadWithNoCallLeaveNoAllocationBehind) {
  const HeapUse before = heapUse();
  HMODULE module = LoadLibraryA(kModuleName);
  const BOOL freed = module != nullptr && FreeLibrary(module);
  const HeapUse after = heapUse();

  ASSERT_NE(module, nullptr) << "LoadLibrary failed with error " << GetLastError();
  EXPECT_NE(freed, 0);
  EXPECT_EQ(GetModuleHandleA(kModuleName), nullptr) << "FreeLibrary left the module loaded";
  EXPECT_EQ(after.heaps, before.heaps) << "heaps in the process";
  EXPECT_EQ(after.blocks, before.blocks) << "live heap blocks";
  EXPECT_EQ(after.bytes, before.bytes) << "bytes in live heap blocks";
}

TEST_F(Loader, ExportsAreFoundByNameAndByOrdinalAndNothingElse) {
  HMODULE module = load();
  ASSERT_NE(module, nullptr);
  const LoaderEntry *entry = findLoaderEntry(module);
  ASSERT_NE(entry, nullptr);
  const auto *imageStart = static_cast<const char *>(entry->dllBase);
  const auto *imageEnd = imageStart + entry->sizeOfImage;

  struct Export {
    const char *name;
    WORD ordinal;
  };
  for (const Export &expected : {Export{"cropBitmapData", 1}, Export{"resizeBitmapData", 2}}) {
    SCOPED_TRACE(expected.name);
    const FARPROC byName = GetProcAddress(module, expected.name);
    const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(expected.ordinal));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byOrdinal, byName) << "ordinal " << expected.ordinal;
    const auto *code = reinterpret_cast<const char *>(byName);
    EXPECT_TRUE(code >= imageStart && code < imageEnd) << "the export leads outside the module";
  }

  // Decorated spellings, the loader entry and other ordinals are not exported.
  for (const char *name : {"_cropBitmapData", "cropBitmapData@28", "_resizeBitmapData@20", "resizeBitmapData@20", "DllMain",
                           "DllMain@12", "_DllMain@12"}) {
    EXPECT_EQ(GetProcAddress(module, name), nullptr) << name;
  }
  for (WORD ordinal : {0, 3, 4}) {
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(ordinal)), nullptr) << "ordinal " << ordinal;
  }
  unload(module);
}

TEST_F(Loader, ExportsFoundByOrdinalRunTheOperations) {
  HMODULE module = load();
  ASSERT_NE(module, nullptr);
  const auto crop = as<thread_jobs::CropFunction>(GetProcAddress(module, MAKEINTRESOURCEA(1)));
  const auto resize = as<thread_jobs::ResizeFunction>(GetProcAddress(module, MAKEINTRESOURCEA(2)));
  ASSERT_NE(crop, nullptr);
  ASSERT_NE(resize, nullptr);

  for (const thread_jobs::Job &job : thread_jobs::makeJobs(7)) {
    model::Rectangle expectedCrop{};
    ASSERT_EQ(model::crop(job.pixels, job.width, job.height, expectedCrop), 1);
    std::uint32_t left, top, width, height;
    ASSERT_EQ(crop(job.pixels.data(), job.width, job.height, &left, &top, &width, &height), 1);
    EXPECT_EQ((model::Rectangle{left, top, width, height}), expectedCrop);

    auto expectedPixels = job.pixels;
    auto pixels = job.pixels;
    ASSERT_EQ(model::resize(expectedPixels, job.newWidth, job.newHeight, job.width, job.height), 1);
    ASSERT_EQ(resize(pixels.data(), job.newWidth, job.newHeight, job.width, job.height), 1);
    EXPECT_EQ(pixels, expectedPixels) << job.width << "x" << job.height << " to " << job.newWidth << "x" << job.newHeight;
  }
  unload(module);
}

TEST_F(Loader, ResizeTakesOneZeroedBlockFromTheProcessHeapAndFreesItBeforeReturning) {
  HMODULE module = load();
  ASSERT_NE(module, nullptr);
  ASSERT_TRUE(replaceImport(module, "HeapAlloc", &heap_calls::recordAllocation));
  ASSERT_TRUE(replaceImport(module, "HeapFree", &heap_calls::recordRelease));
  const auto crop = as<thread_jobs::CropFunction>(GetProcAddress(module, "cropBitmapData"));
  const auto resize = as<thread_jobs::ResizeFunction>(GetProcAddress(module, "resizeBitmapData"));
  ASSERT_NE(crop, nullptr);
  ASSERT_NE(resize, nullptr);

  // width, height, newWidth, newHeight
  const std::uint32_t shapes[][4] = {{64, 48, 20, 15}, {3000, 2, 1000, 1}, {5, 5, 5, 5}, {1, 1, 1, 1}};
  testing_bitmaps::Random random(3);
  for (const auto &shape : shapes) {
    SCOPED_TRACE(testing::Message() << shape[0] << "x" << shape[1] << " to " << shape[2] << "x" << shape[3]);
    auto pixels = testing_bitmaps::noise(random, shape[0], shape[1]);
    heap_calls::reset();
    ASSERT_EQ(resize(pixels.data(), shape[2], shape[3], shape[0], shape[1]), 1);
    ASSERT_EQ(heap_calls::allocationCount, 1u);
    ASSERT_EQ(heap_calls::releaseCount, 1u);
    const heap_calls::Allocation &allocation = heap_calls::allocations[0];
    EXPECT_EQ(allocation.heap, GetProcessHeap());
    EXPECT_NE(allocation.flags & HEAP_ZERO_MEMORY, 0u) << "flags " << std::hex << allocation.flags;
    // Three channel sums per target column; 8 bytes is the widest sum worth having.
    EXPECT_LE(allocation.bytes, SIZE_T{shape[2]} * 3 * 8 + 64);
    EXPECT_NE(allocation.block, nullptr);
    EXPECT_EQ(heap_calls::releases[0].heap, allocation.heap);
    EXPECT_EQ(heap_calls::releases[0].block, allocation.block);
  }

  // Crops and refused resizes take nothing.
  std::vector<std::uint32_t> pixels(16, 0x01020304u);
  std::uint32_t left, top, width, height;
  heap_calls::reset();
  EXPECT_EQ(crop(pixels.data(), 4, 4, &left, &top, &width, &height), 1);
  EXPECT_EQ(resize(pixels.data(), 5, 2, 4, 4), 0);
  EXPECT_EQ(resize(nullptr, 2, 2, 4, 4), 0);
  EXPECT_EQ(heap_calls::allocationCount, 0u);
  EXPECT_EQ(heap_calls::releaseCount, 0u);
  unload(module);
}

TEST_F(Loader, AttachSwitchesThreadNotificationsOff) {
  HMODULE module = load();
  ASSERT_NE(module, nullptr);
  const LoaderEntry *entry = findLoaderEntry(module);
  ASSERT_NE(entry, nullptr);
  EXPECT_NE(entry->flags & kNoThreadNotifications, 0u) << "loader flags " << std::hex << entry->flags;

  // The host program never asks for it, so the flag is not simply read off
  // every entry.
  const LoaderEntry *host = findLoaderEntry(GetModuleHandleA(nullptr));
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->flags & kNoThreadNotifications, 0u) << "host loader flags " << std::hex << host->flags;
  unload(module);
}

TEST_F(Loader, ThreadsStartedAfterLoadGetTheSequentialResults) {
  HMODULE module = load();
  ASSERT_NE(module, nullptr);
  const auto crop = as<thread_jobs::CropFunction>(GetProcAddress(module, "cropBitmapData"));
  const auto resize = as<thread_jobs::ResizeFunction>(GetProcAddress(module, "resizeBitmapData"));
  ASSERT_NE(crop, nullptr);
  ASSERT_NE(resize, nullptr);
  thread_jobs::expectConcurrentEqualsSequential(crop, resize);
  unload(module);
}

}  // namespace
