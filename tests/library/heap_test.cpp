// heap_test.cpp: the resize's use of the heap, seen through a counting substitute linked in its place.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitmaps.h"
#include "counting_heap.h"
#include "tessik32.h"

namespace {

TEST(Heap, ResizeTakesOneBlockOfColumnSumsAndReleasesIt) {
  const std::uint32_t shapes[][4] = {{64, 48, 20, 15}, {3000, 2, 1000, 1}, {5, 5, 5, 5}, {1, 1, 1, 1}};
  testing_bitmaps::Random random(1);
  for (const auto &shape : shapes) {
    auto pixels = testing_bitmaps::noise(random, shape[0], shape[1]);
    counting_heap::reset(false);
    ASSERT_EQ(resizeBitmapData(pixels.data(), shape[2], shape[3], shape[0], shape[1]), 1);
    const auto counts = counting_heap::counts();
    EXPECT_EQ(counts.allocations, 1);
    EXPECT_EQ(counts.releases, 1);
    // Three channel sums per target column, independent of the height and
    // of the source width; 8 bytes is the widest sum worth having.
    EXPECT_LE(counts.largestBlock, std::size_t{shape[2]} * 3 * 8 + 64);
  }
}

TEST(Heap, RefusedBlockReturnsZeroWithTheBufferUntouched) {
  testing_bitmaps::Random random(2);
  const auto source = testing_bitmaps::noise(random, 64, 48);
  auto pixels = source;
  counting_heap::reset(true);
  EXPECT_EQ(resizeBitmapData(pixels.data(), 20, 15, 64, 48), 0);
  EXPECT_EQ(counting_heap::counts().allocations, 1);
  EXPECT_EQ(pixels, source);
}

TEST(Heap, RefusedArgumentsAndCropsTakeNoMemory) {
  std::vector<std::uint32_t> pixels(16, 0x01020304u);
  counting_heap::reset(false);
  EXPECT_EQ(resizeBitmapData(pixels.data(), 5, 2, 4, 4), 0);
  EXPECT_EQ(resizeBitmapData(nullptr, 2, 2, 4, 4), 0);
  EXPECT_EQ(resizeBitmapData(pixels.data(), 0, 2, 4, 4), 0);
  std::uint32_t left, top, width, height;
  EXPECT_EQ(cropBitmapData(pixels.data(), 4, 4, &left, &top, &width, &height), 1);
  EXPECT_EQ(counting_heap::counts().allocations, 0);
}

}  // namespace
