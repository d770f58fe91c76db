// differential_test.cpp: both operations held against the literal models on many generated bitmaps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "model.h"
#include "tessik32.h"

using testing_bitmaps::Random;

namespace {

// Runs the library and the model on copies of one bitmap and compares the
// whole buffers, so writes outside the target corner are judged as well.
void expectResizeMatchesModel(Random &random, std::uint32_t newWidth, std::uint32_t newHeight, std::uint32_t width,
                              std::uint32_t height) {
  const auto source = testing_bitmaps::noise(random, width, height);
  auto expected = source;
  auto actual = source;
  const int expectedResult = model::resize(expected, newWidth, newHeight, width, height);
  ASSERT_EQ(resizeBitmapData(actual.data(), newWidth, newHeight, width, height), expectedResult);
  const auto firstDifference = std::mismatch(actual.begin(), actual.end(), expected.begin()).first - actual.begin();
  ASSERT_EQ(actual, expected) << width << "x" << height << " to " << newWidth << "x" << newHeight
                              << ", first difference at row " << firstDifference / width << " column "
                              << firstDifference % width;
}

// The same along rows and down columns: a target of a size by another, and
// its transpose, so that both passes meet each case.
void expectResizeBothWaysMatchesModel(Random &random, std::uint32_t target, std::uint32_t otherTarget,
                                      std::uint32_t size, std::uint32_t other) {
  expectResizeMatchesModel(random, target, otherTarget, size, other);
  expectResizeMatchesModel(random, otherTarget, target, other, size);
}

// Runs the library's crop and the model on one bitmap and compares the
// rectangles; `context` names the case in a failure.
void expectCropMatchesModel(const std::vector<std::uint32_t> &pixels, std::uint32_t width, std::uint32_t height,
                            const std::string &context) {
  model::Rectangle expected{};
  ASSERT_EQ(model::crop(pixels, width, height, expected), 1);
  model::Rectangle actual{};
  ASSERT_EQ(cropBitmapData(pixels.data(), width, height, &actual.left, &actual.top, &actual.width, &actual.height), 1);
  ASSERT_EQ(actual, expected) << context << ", " << width << "x" << height << ": got " << actual.left << " "
                              << actual.top << " " << actual.width << " " << actual.height << ", expected "
                              << expected.left << " " << expected.top << " " << expected.width << " "
                              << expected.height;
}

// A target side for a source side: equal, one less, or anything in range.
std::uint32_t someTarget(Random &random, std::uint32_t size, std::uint32_t kind) {
  switch (kind % 3) {
    case 0: return size;
    case 1: return size > 1 ? size - 1 : 1;
    default: return random.between(1, size);
  }
}

TEST(Differential, ResizeEverySmallShape) {
  Random random(0x5eed0001);
  for (std::uint32_t width = 1; width <= 64; ++width) {
    for (std::uint32_t height = 1; height <= 64; ++height) {
      const std::uint32_t kind = width * 7 + height;
      expectResizeMatchesModel(random, someTarget(random, width, kind), someTarget(random, height, kind / 3), width, height);
      expectResizeMatchesModel(random, random.between(1, width), random.between(1, height), width, height);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Differential, ResizeMediumShapes) {
  Random random(0x5eed0002);
  for (int i = 0; i < 200; ++i) {
    const std::uint32_t width = random.between(65, 300);
    const std::uint32_t height = random.between(1, 300);
    expectResizeMatchesModel(random, someTarget(random, width, i), someTarget(random, height, i / 3), width, height);
    if (HasFatalFailure()) return;
  }
}

// Every target of every width up to 70 (and likewise of every height), so that
// each vector loop meets every remainder of its blocks, every group size that
// such shapes produce, and every way a row can end after the vector groups.
TEST(Differential, ResizeEveryTargetOfSmallSides) {
  Random random(0x5eed0007);
  const std::uint32_t otherSides[] = {1, 2, 3, 5};
  for (std::uint32_t size = 1; size <= 70; ++size) {
    for (std::uint32_t target = 1; target <= size; ++target) {
      const std::uint32_t other = otherSides[(size + target) % 4];
      const std::uint32_t otherTarget = random.between(1, other);
      expectResizeBothWaysMatchesModel(random, target, otherTarget, size, other);
      if (HasFatalFailure()) return;
    }
  }
}

// Groups of every size from 1 to past the largest the 16-bit lanes take, along
// rows and down columns, with targets just above and below each size's ratio,
// and some of both at once.
TEST(Differential, ResizeEveryGroupSize) {
  Random random(0x5eed0008);
  for (std::uint32_t members = 1; members <= 130; ++members) {
    for (int i = 0; i < 3; ++i) {
      const std::uint32_t target = random.between(1, 12);
      const std::uint32_t size = std::min<std::uint32_t>(members * target + random.between(0, members), 4000);
      const std::uint32_t other = random.between(1, 4);
      expectResizeMatchesModel(random, target, random.between(1, other), size, other);
      expectResizeMatchesModel(random, random.between(1, other), target, other, size);
      const std::uint32_t squareTarget = random.between(1, 4);
      const std::uint32_t square = std::min<std::uint32_t>(members * squareTarget + random.between(0, members), 400);
      expectResizeMatchesModel(random, squareTarget, random.between(1, squareTarget + 1), square, square);
      if (HasFatalFailure()) return;
    }
  }
}

// Rows of 4 to 9 groups of each size from 4 to 100 pixels: groups of more
// than four are read four groups at a time, so each size meets whole sets of
// four and every count of groups left over, with and without a pixel or more
// past a multiple of four.
TEST(Differential, ResizeGroupsOfFourAndMoreAlongRows) {
  Random random(0x5eed000a);
  for (std::uint32_t members = 4; members <= 100; ++members) {
    for (std::uint32_t target = 4; target <= 9; ++target) {
      const std::uint32_t width = members * target + random.between(0, members);
      const std::uint32_t height = random.between(1, 3);
      expectResizeMatchesModel(random, target, random.between(1, height), width, height);
      if (HasFatalFailure()) return;
    }
  }
}

// Wide rows and tall columns reach the sizes where truncation costs outputs,
// and small targets there give steps of 0.
std::uint32_t wideTarget(Random &random, std::uint32_t size) {
  switch (random.between(0, 5)) {
    case 0: return random.between(1, 3);
    case 1: return size - 1;
    case 2: return size / 2;
    case 3: return size / 3;
    case 4: return size;
    default: return random.between(1, size);
  }
}

TEST(Differential, ResizeWideRowsAndTallColumns) {
  Random random(0x5eed0003);
  for (int i = 0; i < 150; ++i) {
    const std::uint32_t longSide = random.between(1000, 5000);
    const std::uint32_t shortSide = random.between(1, 4);
    const std::uint32_t longTarget = wideTarget(random, longSide);
    const std::uint32_t shortTarget = random.between(1, shortSide);
    expectResizeBothWaysMatchesModel(random, longTarget, shortTarget, longSide, shortSide);
    if (HasFatalFailure()) return;
  }
}

// Rows whose step was raised by one to give enough outputs can close groups
// after the target columns are all taken; those outputs land in the row
// itself. Each width here does so with groups of two (only), of one and two,
// of three and four, and of more, and each height sends its rows through
// a different walk: pairs, threes, single rows and a mix.
TEST(Differential, ResizeRowsThatCloseGroupsPastTheTarget) {
  Random random(0x5eed000b);
  struct Side {
    std::uint32_t size;
    std::uint32_t target;
  };
  const Side rows[] = {{2051, 1024}, {2050, 2048}, {2052, 1367}, {2052, 684}, {2053, 512}, {2054, 410}};
  const Side columns[] = {{4, 2}, {2, 1}, {6, 2}, {9, 3}, {3, 3}, {5, 3}};
  for (const Side &row : rows) {
    for (const Side &column : columns) {
      expectResizeMatchesModel(random, row.target, column.target, row.size, column.size);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Differential, ResizeStepZeroShapes) {
  Random random(0x5eed0004);
  for (std::uint32_t target = 1; target <= 3; ++target) {
    for (int i = 0; i < 10; ++i) {
      // A step of 0 needs size > 1024 * (target + 1).
      const std::uint32_t size = random.between(1024 * (target + 1) + 1, 5000);
      expectResizeMatchesModel(random, target, random.between(1, 3), size, 3);
      expectResizeMatchesModel(random, random.between(1, 3), target, 3, size);
      if (HasFatalFailure()) return;
    }
  }
}

// A bitmap with bands: a core of noise or of a small palette, its edge lines
// repeated outwards by random amounts on each side.
struct Bitmap {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint32_t> pixels;
};

Bitmap bandedBitmap(Random &random) {
  const std::uint32_t coreWidth = random.between(1, 24);
  const std::uint32_t coreHeight = random.between(1, 24);
  // Small palettes make identical lines inside the core too; the second
  // colour differs from the first in byte 3 only.
  const std::uint32_t palette[] = {0x10203040u, 0x90203040u, 0x10203041u};
  const std::uint32_t colours = random.between(1, 4);
  std::vector<std::uint32_t> core(std::size_t{coreWidth} * coreHeight);
  for (auto &pixel : core) {
    pixel = colours == 4 ? static_cast<std::uint32_t>(random.next()) : palette[random.between(0, colours - 1)];
  }
  const std::uint32_t left = random.chance(70) ? random.between(0, 20) : 0;
  const std::uint32_t right = random.chance(70) ? random.between(0, 20) : 0;
  const std::uint32_t top = random.chance(70) ? random.between(0, 40) : 0;
  const std::uint32_t bottom = random.chance(70) ? random.between(0, 40) : 0;
  Bitmap bitmap{coreWidth + left + right, coreHeight + top + bottom, {}};
  bitmap.pixels.resize(std::size_t{bitmap.width} * bitmap.height);
  for (std::uint32_t row = 0; row < bitmap.height; ++row) {
    const std::uint32_t coreRow = std::min(std::max(row, top) - top, coreHeight - 1);
    for (std::uint32_t column = 0; column < bitmap.width; ++column) {
      const std::uint32_t coreColumn = std::min(std::max(column, left) - left, coreWidth - 1);
      bitmap.pixels[std::size_t{row} * bitmap.width + column] = core[std::size_t{coreRow} * coreWidth + coreColumn];
    }
  }
  return bitmap;
}

// The crop of `cases` bitmaps from `generate`, each against the model.
void expectGeneratedCropsMatchModel(std::uint64_t seed, int cases, Bitmap (*generate)(Random &)) {
  Random random(seed);
  for (int i = 0; i < cases; ++i) {
    const Bitmap bitmap = generate(random);
    expectCropMatchesModel(bitmap.pixels, bitmap.width, bitmap.height, "case " + std::to_string(i));
    if (::testing::Test::HasFatalFailure()) return;
  }
}

TEST(Differential, CropBandedBitmaps) { expectGeneratedCropsMatchModel(0x5eed0005, 5000, bandedBitmap); }

// Letterboxed bitmaps with ragged edges: column bands wider than several
// blocks of pixels, each row's run out of a band longer or broken short at a
// random place, some rows of one colour (which meet from both edges), and row
// bands of one colour or of a repeated patterned row. Tall enough that the
// rows between the row bands go in groups, with partial groups and short
// rows among them.
Bitmap raggedLetterbox(Random &random) {
  const std::uint32_t width = random.between(1, 160);
  const std::uint32_t height = random.between(1, 90);
  const std::uint32_t band = 0x20202020u;
  const std::uint32_t rowColour = random.chance(50) ? band : 0x20202021u;
  const std::uint32_t left = random.between(0, width);
  const std::uint32_t right = random.between(0, width);
  const std::uint32_t top = random.chance(70) ? random.between(0, height) : 0;
  const std::uint32_t bottom = random.chance(70) ? random.between(0, height) : 0;
  const bool patternedBands = random.chance(30);
  const unsigned breakPercent = random.chance(50) ? 0 : random.between(1, 30);
  Bitmap bitmap{width, height, std::vector<std::uint32_t>(std::size_t{width} * height)};
  const auto pixelAt = [&](std::uint32_t row, std::uint32_t column) -> std::uint32_t & {
    return bitmap.pixels[std::size_t{row} * width + column];
  };
  for (std::uint32_t row = 0; row < height; ++row) {
    const bool rowBand = row < top || row + bottom >= height;
    if (rowBand && !patternedBands) {
      for (std::uint32_t column = 0; column < width; ++column) pixelAt(row, column) = rowColour;
      continue;
    }
    const bool firstOfBand = row == 0 || row + bottom == height;
    if (rowBand && !firstOfBand) {
      // The band's first row is drawn like any other and the rest repeat it:
      // identical rows that are not of one colour.
      for (std::uint32_t column = 0; column < width; ++column) pixelAt(row, column) = pixelAt(row - 1, column);
      continue;
    }
    if (random.chance(5)) {
      for (std::uint32_t column = 0; column < width; ++column) pixelAt(row, column) = band;
      continue;
    }
    // Runs that reach a little further than the band in some rows.
    const std::uint32_t leftRun = std::min(width, left + (random.chance(30) ? random.between(1, 40) : 0));
    const std::uint32_t rightRun = std::min(width, right + (random.chance(30) ? random.between(1, 40) : 0));
    for (std::uint32_t column = 0; column < width; ++column) {
      const bool inBand = column < leftRun || column + rightRun >= width;
      pixelAt(row, column) = inBand ? band : static_cast<std::uint32_t>(random.next() % 4);
    }
    if (random.chance(breakPercent)) pixelAt(row, random.between(0, width - 1)) = 0x20202022u;
  }
  return bitmap;
}

TEST(Differential, CropRaggedLetterboxes) { expectGeneratedCropsMatchModel(0x5eed000a, 6000, raggedLetterbox); }

// A uniform bitmap with one odd pixel, at every column of widths up to 70 and
// in different rows, so the run scans stop at every offset within and after
// their blocks, from either edge.
TEST(Differential, CropOneOddPixelEverywhere) {
  Random random(0x5eed0009);
  for (std::uint32_t width = 1; width <= 70; ++width) {
    for (std::uint32_t column = 0; column < width; ++column) {
      const std::uint32_t height = random.between(1, 6);
      std::vector<std::uint32_t> pixels(std::size_t{width} * height, 0x40404040u);
      const std::uint32_t row = random.between(0, height - 1);
      pixels[std::size_t{row} * width + column] = random.chance(50) ? 0x40404041u : 0xC0404040u;
      expectCropMatchesModel(pixels, width, height,
                             "odd pixel at row " + std::to_string(row) + " column " + std::to_string(column));
      if (HasFatalFailure()) return;
    }
  }
}

TEST(Differential, CropLongStrips) {
  Random random(0x5eed0006);
  for (int i = 0; i < 100; ++i) {
    const std::uint32_t longSide = random.between(1000, 5000);
    const std::uint32_t shortSide = random.between(1, 4);
    const std::uint32_t band = random.between(0, longSide - 1);
    for (bool wide : {true, false}) {
      const std::uint32_t width = wide ? longSide : shortSide;
      const std::uint32_t height = wide ? shortSide : longSide;
      std::vector<std::uint32_t> pixels(std::size_t{width} * height, 0x7f7f7f7fu);
      // Noise after the first `band` lines along the long side.
      for (std::uint32_t row = 0; row < height; ++row)
        for (std::uint32_t column = 0; column < width; ++column)
          if ((wide ? column : row) >= band) pixels[std::size_t{row} * width + column] = static_cast<std::uint32_t>(random.next() % 3);
      expectCropMatchesModel(pixels, width, height, "band of " + std::to_string(band));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
