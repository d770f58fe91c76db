// dll_tests.cpp: the library's unit suites run against the ARM64 tessik32.dll itself, loaded by the test loader, and its export table.
//
// The suites call cropBitmapData and resizeBitmapData as always; here those
// forward into the loaded DLL through the checked call. main() loads the DLL
// named on the command line away from its preferred base, with that range
// held, and calls DllMain for process attach and, at the end, detach.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "call_check.h"
#include "kernel32.h"
#include "pe_image.h"
#include "tessik32.h"

namespace {

pe::Image *image = nullptr;
const void *crop = nullptr;
const void *resize = nullptr;

template <typename T>
std::uint64_t argument(T *pointer) {
  return reinterpret_cast<std::uint64_t>(pointer);
}

// A call of the DLL that broke a register rule or misused the heap fails the test under way.
std::uint64_t callDll(const void *function, std::initializer_list<std::uint64_t> arguments) {
  std::string faults;
  const std::uint64_t result = pe_arm64::callChecked(function, arguments, faults);
  if (!faults.empty()) ADD_FAILURE() << "the DLL broke the calling convention:\n" << faults;
  const std::string heapFaults = kernel32::takeThreadHeapFaults();
  if (!heapFaults.empty()) ADD_FAILURE() << "the DLL misused the heap:\n" << heapFaults;
  return result;
}

// DllMain(module, reason, reserved): what it returned and what it did.
struct EntryCall {
  std::uint64_t result;
  std::string faults;
  kernel32::ThreadLibraryCalls threadLibraryCalls;
  int heapRequests;
};

EntryCall callEntry(std::uint32_t reason) {
  kernel32::resetThreadLibraryCalls();
  kernel32::resetThreadHeapUse();
  EntryCall call{};
  call.result = pe_arm64::callChecked(image->entryPoint(), {argument(image->base()), reason, 0}, call.faults) & 0xFFFFFFFF;
  call.threadLibraryCalls = kernel32::threadLibraryCalls();
  call.heapRequests = kernel32::threadHeapUse().requests;
  return call;
}

}  // namespace

extern "C" int32_t cropBitmapData(const uint32_t *pixels, uint32_t width, uint32_t height, uint32_t *cropLeft,
                                  uint32_t *cropTop, uint32_t *cropWidth, uint32_t *cropHeight) {
  return static_cast<int32_t>(callDll(crop, {argument(pixels), width, height, argument(cropLeft), argument(cropTop),
                                             argument(cropWidth), argument(cropHeight)}));
}

extern "C" int32_t resizeBitmapData(uint32_t *pixels, uint32_t newWidth, uint32_t newHeight, uint32_t width,
                                    uint32_t height) {
  return static_cast<int32_t>(callDll(resize, {argument(pixels), newWidth, newHeight, width, height}));
}

// What a host finds: the two functions by name and at ordinals 1 and 2, and
// nothing else.
TEST(Arm64Dll, ExportsTheTwoFunctionsByNameAndOrdinalAndNothingElse) {
  const std::vector<pe::Export> exports = image->exports();
  ASSERT_EQ(exports.size(), 2u);
  EXPECT_EQ(exports[0].name, "cropBitmapData");
  EXPECT_EQ(exports[0].ordinal, 1u);
  EXPECT_EQ(exports[1].name, "resizeBitmapData");
  EXPECT_EQ(exports[1].ordinal, 2u);
  EXPECT_EQ(image->exportByOrdinal(1), image->exportByName("cropBitmapData"));
  EXPECT_EQ(image->exportByOrdinal(2), image->exportByName("resizeBitmapData"));
  EXPECT_EQ(image->exportByOrdinal(3), nullptr);
}

// The check's own teeth: callees that each break one rule the DLL is held to.
extern "C" void clobbersX18();
extern "C" void clobbersX19();
extern "C" void clobbersX29();
extern "C" void clobbersD8();
asm(".text\n"
    "clobbersX18: mov x18, #1\n ret\n"
    "clobbersX19: mov x19, #1\n ret\n"
    "clobbersX29: mov x29, #1\n ret\n"
    "clobbersD8: fmov d8, xzr\n ret\n");

TEST(CallCheck, NamesTheRegisterACalleeBroke) {
  const struct {
    void (*callee)();
    const char *fault;
  } cases[] = {{clobbersX18, "x18 not preserved"}, {clobbersX19, "x19 not preserved"},
               {clobbersX29, "x29 not preserved"}, {clobbersD8, "d8 not preserved"}};
  for (const auto &testCase : cases) {
    std::string faults;
    pe_arm64::callChecked(reinterpret_cast<const void *>(testCase.callee), {}, faults);
    EXPECT_EQ(faults, std::string(testCase.fault) + "\n");
  }
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s path/to/tessik32.dll [GoogleTest flags]\n", argv[0]);
    return 2;
  }
  try {
    static pe::Image loaded(pe::Image::readFile(argv[1]), pe::Placement::elsewhere, kernel32::bindings());
    image = &loaded;
  } catch (const pe::LoadError &error) {
    std::fprintf(stderr, "%s: cannot load: %s\n", argv[1], error.what());
    return 1;
  }
  crop = image->exportByName("cropBitmapData");
  resize = image->exportByName("resizeBitmapData");
  // The suites take the load for granted; the attach must have gone right
  // before their results mean anything.
  const EntryCall attach = callEntry(1);
  if (attach.result != 1 || !attach.faults.empty() || attach.threadLibraryCalls.count != 1 ||
      attach.threadLibraryCalls.module != image->base() || attach.heapRequests != 0 || crop == nullptr ||
      resize == nullptr) {
    std::fprintf(stderr,
                 "%s: DllMain on process attach returned %llu, called DisableThreadLibraryCalls %d times (module %p, "
                 "loaded at %p), asked the heap %d times; exports found: crop %p, resize %p\n%s",
                 argv[1], static_cast<unsigned long long>(attach.result), attach.threadLibraryCalls.count,
                 attach.threadLibraryCalls.module, static_cast<void *>(image->base()), attach.heapRequests, crop,
                 resize, attach.faults.c_str());
    return 1;
  }
  std::printf("%s loaded at %p, its preferred base 0x%llx held reserved\n", argv[1], static_cast<void *>(image->base()),
              static_cast<unsigned long long>(image->preferredBase()));
  const int result = RUN_ALL_TESTS();
  const EntryCall detach = callEntry(0);
  const std::string heapFaults = kernel32::takeThreadHeapFaults();
  if (detach.result != 1 || !detach.faults.empty() || detach.threadLibraryCalls.count != 0 ||
      kernel32::liveBlocks() != 0 || !heapFaults.empty()) {
    std::fprintf(stderr, "%s: DllMain on process detach returned %llu; %zu heap blocks left live\n%s%s", argv[1],
                 static_cast<unsigned long long>(detach.result), kernel32::liveBlocks(), detach.faults.c_str(),
                 heapFaults.c_str());
    return 1;
  }
  return result;
}
