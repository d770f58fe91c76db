// platform_test.cpp: tessik32.dll's dealings with the platform, run through the test loader, and the teeth of the checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "call_thunk.h"
#include "dll_module.h"
#include "kernel32.h"
#include "model.h"

namespace {

using dll_module::argument;
using dll_module::Module;
using pe::Placement;

// The DLL's bytes, read once by main() from the path it was given.
std::vector<std::uint8_t> dllFile;

// The inner scope destroys the module before the last check, so a block still held after detaching
// and unmapping shows up in the count of live blocks.
TEST(Dll, AttachesAtItsPreferredBaseAndDetachesLeavingNothing) {
  {
    Module module(dllFile, Placement::preferred);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(module.image().base()), module.image().preferredBase());
    const dll_module::EntryCall &attach = module.attach();
    EXPECT_EQ(attach.result, 1u);
    EXPECT_EQ(attach.conventionFaults, "");
    // Thread notifications switched off once, for this module.
    EXPECT_EQ(attach.threadLibraryCalls.count, 1);
    EXPECT_EQ(attach.threadLibraryCalls.module, module.image().base());
    EXPECT_EQ(attach.heapRequests, 0);

    // An explicit detach hands back the entry call's record for checking. It also marks the module
    // detached, so the destructor does not call the entry point a second time.
    const dll_module::EntryCall detach = module.detach();
    EXPECT_EQ(detach.result, 1u);
    EXPECT_EQ(detach.conventionFaults, "");
    // The counter is reset before each entry call, so the one call made during attach is not
    // counted again here.
    EXPECT_EQ(detach.threadLibraryCalls.count, 0);
    EXPECT_EQ(detach.heapRequests, 0);
  }
  EXPECT_EQ(kernel32::liveBlocks(), 0u);
}

TEST(Dll, ExportsTheTwoFunctionsByNameAndOrdinalAndNothingElse) {
  Module module(dllFile, Placement::preferred);
  const std::vector<pe::Export> exports = module.image().exports();
  ASSERT_EQ(exports.size(), 2u);
  EXPECT_EQ(exports[0].name, "cropBitmapData");
  EXPECT_EQ(exports[0].ordinal, 1u);
  EXPECT_EQ(exports[1].name, "resizeBitmapData");
  EXPECT_EQ(exports[1].ordinal, 2u);
  EXPECT_NE(module.crop(), nullptr);
  EXPECT_EQ(module.crop(), module.image().exportByOrdinal(1));
  EXPECT_EQ(module.resize(), module.image().exportByOrdinal(2));
  EXPECT_NE(module.crop(), module.resize());
  // Lookup must match the exact spelling. The list tries a name in the wrong case, one with a
  // leading underscore, and the stdcall decoration, where 20 is five arguments of 4 bytes each.
  for (const char *absent : {"DllMain", "cropbitmapdata", "_cropBitmapData", "_resizeBitmapData@20", "memcmp"}) {
    EXPECT_EQ(module.image().exportByName(absent), nullptr) << absent;
  }
  // 0 and 3 lie just outside the valid ordinals 1 and 2, so an off-by-one in the lookup shows at
  // either end.
  EXPECT_EQ(module.image().exportByOrdinal(0), nullptr);
  EXPECT_EQ(module.image().exportByOrdinal(3), nullptr);
}

// Both placements, each export at each stack alignment Windows may give it,
// results held against the model. A bitmap wide enough for the vector loops
// of both operations.
TEST(Dll, BothExportsAgreeWithTheModelAtEveryStackOffsetAndPlacement) {
  testing_bitmaps::Random random(12);
  for (const Placement placement : {Placement::preferred, Placement::elsewhere}) {
    // Each placement's module is detached and unmapped at the end of its pass, before the next one
    // is loaded.
    Module module(dllFile, placement);
    for (const std::uint32_t offset : {0u, 4u, 8u, 12u}) {
      const std::uint32_t width = 157, height = 93;
      const auto source = testing_bitmaps::noise(random, width, height);
      auto expected = source;
      auto actual = source;
      ASSERT_EQ(model::resize(expected, 61, 40, width, height), 1);
      EXPECT_EQ(dll_module::callResize(module.resize(), {argument(actual.data()), 61, 40, width, height}, offset), 1u);
      // This compares the whole buffers, not only the 61 * 40 = 2440 pixels of the result, so
      // whatever lies past them must match the model's buffer too.
      EXPECT_EQ(actual, expected) << "resize at stack offset " << offset;

      // A uniform frame three pixels deep on every side, noise inside.
      auto framed = source;
      // Rows 3 to 89 and columns 3 to 153 keep their noise, an inner area of 151 by 87 pixels.
      for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t column = 0; column < width; ++column) {
          if (row < 3 || row >= height - 3 || column < 3 || column >= width - 3) framed[row * width + column] = 7;
        }
      }
      model::Rectangle expectedRectangle{};
      ASSERT_EQ(model::crop(framed, width, height, expectedRectangle), 1);
      model::Rectangle rectangle{};
      EXPECT_EQ(dll_module::callCrop(module.crop(),
                                     {argument(framed.data()), width, height, argument(&rectangle.left),
                                      argument(&rectangle.top), argument(&rectangle.width), argument(&rectangle.height)},
                                     offset),
                1u);
      EXPECT_EQ(rectangle, expectedRectangle) << "crop at stack offset " << offset;
    }
  }
}

// The loader refuses what it cannot honour and names it. Each case patches a
// copy of the real DLL.
std::size_t peHeaderOffset(const std::vector<std::uint8_t> &file) {
  // The DOS header keeps the file offset of the PE signature at 0x3C. The file must hold at least
  // 0x40 bytes, as nothing here checks its length.
  std::uint32_t offset;
  std::memcpy(&offset, file.data() + 0x3C, sizeof offset);
  return offset;
}

// Writes the low bytes of the value, which works because x86 is little-endian: 0x8664 with a count
// of 2 is stored as 64 86. The count must not exceed 4, and the range must lie inside the file.
void putValue(std::vector<std::uint8_t> &file, std::size_t at, std::uint32_t value, std::size_t bytes) {
  std::memcpy(file.data() + at, &value, bytes);
}

TEST(Loader, RefusesWhatItCannotHonourNamingIt) {
  struct Case {
    const char *change;
    void (*patch)(std::vector<std::uint8_t> &);
    const char *errorNames;
  };
  // Offsets count from the PE signature. The machine type follows its 4 bytes. 24 skips the
  // signature and the 20-byte COFF header, 96 the optional header's fields before the data
  // directories, and each directory takes 8 bytes, address then size. The size of directory 9 is
  // thus at 24 + 96 + 72 + 4 = 196.
  const Case cases[] = {
      {"an import renamed",
       [](std::vector<std::uint8_t> &file) {
         const char name[] = "HeapAlloc";  // with its terminating zero
         // Including the terminating zero in the search keeps it from matching the start of a
         // longer name.
         auto found = std::search(file.begin(), file.end(), name, name + sizeof name);
         // A fatal assertion returns only from this lambda, so the loop would still go on to load
         // the unpatched copy.
         ASSERT_NE(found, file.end());
         // The array has 10 bytes, so index 8 is the final letter and the name keeps its length.
         found[sizeof name - 2] = 'x';
       },
       "KERNEL32.dll!HeapAllox"},
      {"a TLS directory",  // data directory 9 of the PE32 optional header
       [](std::vector<std::uint8_t> &file) { putValue(file, peHeaderOffset(file) + 24 + 96 + 8 * 9 + 4, 24, 4); },
       "thread-local storage"},
      {"an x86-64 machine type",
       [](std::vector<std::uint8_t> &file) { putValue(file, peHeaderOffset(file) + 4, 0x8664, 2); }, "not for i386"},
  };
  for (const Case &c : cases) {
    // A fresh copy for each case keeps one patch from hiding the error another should cause.
    std::vector<std::uint8_t> file = dllFile;
    c.patch(file);
    try {
      pe::Image image(file, Placement::elsewhere, kernel32::bindings());
      ADD_FAILURE() << c.change << ": loaded";
    } catch (const pe::LoadError &error) {
      EXPECT_NE(std::string(error.what()).find(c.errorNames), std::string::npos) << c.change << ": " << error.what();
    }
  }
}

// Functions that break one rule each, to show the thunk's checks catch it.
__attribute__((stdcall)) std::uint32_t popsItsArguments(std::uint32_t a, std::uint32_t b) { return a + b; }
// Compiled as cdecl, this breaks a rule only when judged as stdcall, where 12 bytes should be
// popped. Judged as cdecl, it is the well-behaved callee below.
std::uint32_t popsNothing(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return a + b + c; }
// A naked function has no prologue or epilogue, so nothing restores the register before the
// return.
extern "C" __attribute__((naked)) void clobbersEbx() { __asm__("movl $0x12345678, %ebx\n\tret"); }
extern "C" __attribute__((naked)) void leavesDirectionFlagSet() { __asm__("std\n\tret"); }

TEST(Checks, TheCallThunkCatchesEachBrokenRule) {
  const struct {
    const void *function;
    std::uint32_t argumentCount;
    pe32::Convention convention;
    const char *fault;
  } cases[] = {
      {reinterpret_cast<const void *>(&popsItsArguments), 2, pe32::Convention::cdeclCall, "popped 8 bytes"},
      {reinterpret_cast<const void *>(&popsNothing), 3, pe32::Convention::stdcallCall, "popped 0 bytes"},
      {reinterpret_cast<const void *>(&clobbersEbx), 0, pe32::Convention::cdeclCall, "ebx changed"},
      {reinterpret_cast<const void *>(&leavesDirectionFlagSet), 0, pe32::Convention::cdeclCall, "direction flag"},
  };
  // Shared by all cases: a count of 2 passes the first two values, a count of 0 passes none.
  const std::uint32_t arguments[] = {1, 2, 3};
  for (const auto &c : cases) {
    pe32::CallFrame frame{};
    frame.function = c.function;
    frame.arguments = arguments;
    frame.argumentCount = c.argumentCount;
    frame.stackOffset = 8;
    // The input registers must be filled before the call, since the check compares them with what
    // came back.
    pe32::chooseRegisterValues(frame);
    pe32::call(frame);
    EXPECT_NE(pe32::conventionFaults(frame, c.convention).find(c.fault), std::string::npos)
        << c.fault << ": " << pe32::conventionFaults(frame, c.convention);
  }
  // A well-behaved callee passes at every offset.
  for (const std::uint32_t offset : {0u, 4u, 8u, 12u}) {
    pe32::CallFrame frame{};
    frame.function = reinterpret_cast<const void *>(&popsNothing);
    frame.arguments = arguments;
    frame.argumentCount = 3;
    frame.stackOffset = offset;
    pe32::chooseRegisterValues(frame);
    pe32::call(frame);
    // 1 + 2 + 3 shows that all three arguments arrived, though a sum cannot show their order.
    EXPECT_EQ(frame.result, 6u);
    EXPECT_EQ(pe32::conventionFaults(frame, pe32::Convention::cdeclCall), "") << "offset " << offset;
  }
}

TEST(Checks, TheStubHeapCatchesEachMisuse) {
  void *const heap = kernel32::stubGetProcessHeap();
  // Drops faults left on this thread by earlier code. Each later take clears the list again, so
  // every check sees only the misuse just before it.
  kernel32::takeThreadHeapFaults();

  // Aligned to 8 bytes and not 16; zero-filled only when asked.
  auto *cleared = static_cast<std::uint8_t *>(kernel32::stubHeapAlloc(heap, kernel32::kHeapZeroMemory, 40));
  // Zero flags count as a misuse, yet the block is still handed out, so its non-zero fill can be
  // examined.
  auto *uncleared = static_cast<std::uint8_t *>(kernel32::stubHeapAlloc(heap, 0, 40));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(cleared) % 16, 8u);
  EXPECT_TRUE(std::all_of(cleared, cleared + 40, [](std::uint8_t byte) { return byte == 0; }));
  EXPECT_FALSE(std::all_of(uncleared, uncleared + 40, [](std::uint8_t byte) { return byte == 0; }));
  EXPECT_NE(kernel32::takeThreadHeapFaults().find("not HEAP_ZERO_MEMORY"), std::string::npos);

  // One byte past the end, and one before the start.
  cleared[40] = 1;
  // Both stray writes land in the 32 guard bytes beside the blocks, and are noticed only when the
  // blocks are freed.
  uncleared[-1] = 1;
  kernel32::stubHeapFree(heap, 0, cleared);
  kernel32::stubHeapFree(heap, 0, uncleared);
  const std::string overruns = kernel32::takeThreadHeapFaults();
  EXPECT_NE(overruns.find("after the 40-byte block"), std::string::npos) << overruns;
  EXPECT_NE(overruns.find("before the block"), std::string::npos) << overruns;

  // This block was already released above, so a second release must be reported.
  kernel32::stubHeapFree(heap, 0, cleared);
  EXPECT_NE(kernel32::takeThreadHeapFaults().find("not a live block"), std::string::npos);
  // The allocation's result goes straight to the release, so no block stays live to upset a later
  // count over the whole process.
  kernel32::stubHeapFree(heap, 0, kernel32::stubHeapAlloc(nullptr, kernel32::kHeapZeroMemory, 0));
  EXPECT_NE(kernel32::takeThreadHeapFaults().find("not the process heap"), std::string::npos);

  kernel32::setHeapRefusing(true);
  // A non-fatal check lets the test reach the next line even on failure. Otherwise the heap would
  // go on refusing requests in later tests.
  EXPECT_EQ(kernel32::stubHeapAlloc(heap, kernel32::kHeapZeroMemory, 40), nullptr);
  kernel32::setHeapRefusing(false);
}

}  // namespace

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  dll_module::reportCrashesInCalls();
  // GoogleTest has already removed its own flags from the arguments, so only the program name and
  // the DLL path should remain.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s path/to/tessik32.dll [GoogleTest flags]\n", argv[0]);
    return 2;
  }
  try {
    // The bytes must be read before the tests run, as each test that loads the DLL builds its
    // image from them.
    dllFile = pe::Image::readFile(argv[1]);
  } catch (const pe::LoadError &error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return RUN_ALL_TESTS();
}
