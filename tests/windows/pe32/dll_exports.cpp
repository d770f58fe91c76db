// dll_exports.cpp: the library's two functions forwarded into tessik32.dll, so the unit suites run against the DLL itself.
//
// Linked in place of the library: the suites call cropBitmapData and
// resizeBitmapData as always, and each call goes through the call thunk into
// the loaded DLL, with every check of dll_module.h. main() loads the DLL
// named on the command line once, away from its preferred base with that
// range held, so that a missed relocation faults.
#include <gtest/gtest.h>

#include <cstdio>

#include "dll_module.h"
#include "tessik32.h"

namespace {

dll_module::Module *loaded = nullptr;

// Successive calls on each thread take the stack offsets 0, 4, 8 and 12 in
// turn, so every test meets each alignment Windows may give the DLL.
std::uint32_t nextStackOffset() {
  thread_local std::uint32_t calls = 0;
  return 4 * (calls++ % 4);
}

}  // namespace

extern "C" int32_t cropBitmapData(const uint32_t *pixels, uint32_t width, uint32_t height, uint32_t *cropLeft,
                                  uint32_t *cropTop, uint32_t *cropWidth, uint32_t *cropHeight) {
  using dll_module::argument;
  return static_cast<int32_t>(dll_module::callCrop(loaded->crop(),
                                                   {argument(pixels), width, height, argument(cropLeft),
                                                    argument(cropTop), argument(cropWidth), argument(cropHeight)},
                                                   nextStackOffset()));
}

extern "C" int32_t resizeBitmapData(uint32_t *pixels, uint32_t newWidth, uint32_t newHeight, uint32_t width,
                                    uint32_t height) {
  return static_cast<int32_t>(dll_module::callResize(
      loaded->resize(), {dll_module::argument(pixels), newWidth, newHeight, width, height}, nextStackOffset()));
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  dll_module::reportCrashesInCalls();
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s path/to/tessik32.dll [GoogleTest flags]\n", argv[0]);
    return 2;
  }
  try {
    static dll_module::Module module(pe::Image::readFile(argv[1]), pe::Placement::elsewhere);
    loaded = &module;
  } catch (const pe::LoadError &error) {
    std::fprintf(stderr, "%s: cannot load: %s\n", argv[1], error.what());
    return 1;
  }
  // The suites take the load for granted; the attach must have gone right
  // before their results mean anything.
  const dll_module::EntryCall &attach = loaded->attach();
  const bool attachedWell = attach.result == 1 && attach.conventionFaults.empty() &&
                            attach.threadLibraryCalls.count == 1 &&
                            attach.threadLibraryCalls.module == loaded->image().base() && attach.heapRequests == 0;
  if (!attachedWell || loaded->crop() == nullptr || loaded->resize() == nullptr) {
    std::fprintf(stderr,
                 "%s: DllMain on process attach returned %u, called DisableThreadLibraryCalls %d times (module %p, "
                 "loaded at %p), asked the heap %d times; exports found: crop %p, resize %p\n%s",
                 argv[1], attach.result, attach.threadLibraryCalls.count, attach.threadLibraryCalls.module,
                 static_cast<void *>(loaded->image().base()), attach.heapRequests, loaded->crop(), loaded->resize(),
                 attach.conventionFaults.c_str());
    return 1;
  }
  std::printf("%s loaded at %p, its preferred base 0x%08x held reserved\n", argv[1],
              static_cast<void *>(loaded->image().base()), loaded->image().preferredBase());
  const int result = RUN_ALL_TESTS();
  const dll_module::EntryCall detach = loaded->detach();
  if (detach.result != 1 || !detach.conventionFaults.empty() || detach.threadLibraryCalls.count != 0 ||
      kernel32::liveBlocks() != 0) {
    std::fprintf(stderr, "%s: DllMain on process detach returned %u; %zu heap blocks left live\n%s", argv[1],
                 detach.result, kernel32::liveBlocks(), detach.conventionFaults.c_str());
    return 1;
  }
  return result;
}
