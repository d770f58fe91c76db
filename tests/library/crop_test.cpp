// crop_test.cpp: cropBitmapData on hand-built bitmaps with known rectangles, and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "model.h"
#include "tessik32.h"

using model::Rectangle;

namespace {

// Holds the library's crop to rectangles worked out by hand. Small builders (row bands, one
// colour, or a function of row and column) make row-major bitmaps, and a table pairs each one with
// its expected rectangle. One parameterized test runs every table entry through cropBitmapData and
// then through the reference model, so a wrong expectation or a wrong model shows up here too. A
// separate test passes null pointers and zero sides, and checks that the call returns 0 and writes
// nothing.
constexpr std::uint32_t A = 0x11111111;
constexpr std::uint32_t B = 0x22222222;
constexpr std::uint32_t C = 0x33333333;

struct Bitmap {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint32_t> pixels;
};

// Every pixel a value of its own, different from A, B and C, so no two
// neighbouring lines in it are identical.
std::uint32_t unique(std::uint32_t row, std::uint32_t column) { return 0x80000000u + row * 4096 + column; }

// Rows listed in `bandRows` are filled with the given colour, all others are
// all different.
Bitmap rowBands(std::uint32_t width, std::uint32_t height, const std::vector<std::pair<std::uint32_t, std::uint32_t>> &bandRows) {
  Bitmap bitmap{width, height, std::vector<std::uint32_t>(std::size_t{width} * height)};
  for (std::uint32_t row = 0; row < height; ++row) {
    // Zero stands for a row outside the bands, so a band colour must not be 0: such a row would be
    // filled with unique values instead.
    std::uint32_t colour = 0;
    for (const auto &band : bandRows) {
      // The search runs on after a match, so if a row is listed twice the later entry wins.
      if (band.first == row) colour = band.second;
    }
    for (std::uint32_t column = 0; column < width; ++column) {
      bitmap.pixels[std::size_t{row} * width + column] = colour != 0 ? colour : unique(row, column);
    }
  }
  return bitmap;
}

// Both ends are included: rowsOf(0, 6, A) gives seven rows. The loop ends only once `row` exceeds
// `last`, so `last` must be below the largest 32-bit value.
std::vector<std::pair<std::uint32_t, std::uint32_t>> rowsOf(std::uint32_t first, std::uint32_t last, std::uint32_t colour) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;
  for (std::uint32_t row = first; row <= last; ++row) rows.emplace_back(row, colour);
  return rows;
}

// The braced list needs at least one argument, and all of the same type. Order is kept, which
// matters to rowBands when rows repeat.
template <typename... Lists>
std::vector<std::pair<std::uint32_t, std::uint32_t>> joined(Lists... lists) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> all;
  for (const auto &list : {lists...}) all.insert(all.end(), list.begin(), list.end());
  return all;
}

Bitmap filled(std::uint32_t width, std::uint32_t height, std::uint32_t colour) {
  return {width, height, std::vector<std::uint32_t>(std::size_t{width} * height, colour)};
}

// Takes a plain function pointer, so the lambdas in the table cannot capture anything.
Bitmap fromFunction(std::uint32_t width, std::uint32_t height, std::uint32_t (*pixel)(std::uint32_t row, std::uint32_t column)) {
  Bitmap bitmap{width, height, std::vector<std::uint32_t>(std::size_t{width} * height)};
  for (std::uint32_t row = 0; row < height; ++row)
    for (std::uint32_t column = 0; column < width; ++column) bitmap.pixels[std::size_t{row} * width + column] = pixel(row, column);
  return bitmap;
}

struct CropCase {
  // Becomes part of the test's name, so it must be unique in the table and made of letters, digits
  // or underscores.
  std::string name;
  Bitmap bitmap;
  Rectangle expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name rather than the struct's
// raw bytes.
void PrintTo(const CropCase &c, std::ostream *out) { *out << c.name; }

class KnownRectangles : public ::testing::TestWithParam<CropCase> {};

TEST_P(KnownRectangles, AreFound) {
  const CropCase &c = GetParam();
  // Nonzero start values expose a variable the call left unwritten wherever 0 is expected.
  Rectangle found{9, 9, 9, 9};
  ASSERT_EQ(cropBitmapData(c.bitmap.pixels.data(), c.bitmap.width, c.bitmap.height, &found.left, &found.top,
                           &found.width, &found.height),
            1);
  EXPECT_EQ(found, c.expected) << found.left << " " << found.top << " " << found.width << " " << found.height;
  // The model must agree with the hand-worked answers before it may judge.
  Rectangle modelled{};
  ASSERT_EQ(model::crop(c.bitmap.pixels, c.bitmap.width, c.bitmap.height, modelled), 1);
  EXPECT_EQ(modelled, c.expected);
}

std::vector<CropCase> knownRectangles() {
  const std::uint32_t X = 0x01020304;
  const std::uint32_t Y = 0xFF020304;  // differs from X in byte 3 only
  // Rectangles read left, top, width, height. A fully trimmed band keeps its innermost line:
  // UnequalRowBands has bands in rows 0 to 6 and 28 to 29, so rows 6 to 28 stay, top 6 and height
  // 23. Some cases stop sooner: HalfHeightStopsTopScan has A down to row 39 of 50, yet top is 25.
  return {
      {"OnePixel", filled(1, 1, A), {0, 0, 1, 1}},
      {"Uniform4x6", filled(4, 6, A), {3, 3, 1, 1}},
      {"Uniform5x5", filled(5, 5, A), {4, 3, 1, 1}},
      {"Uniform7x1", filled(7, 1, A), {6, 0, 1, 1}},
      {"Uniform1x2", filled(1, 2, A), {0, 1, 1, 1}},
      {"OneRowAABCC", {5, 1, {A, A, B, C, C}}, {1, 0, 3, 1}},
      {"OneColumnAAABCC", {1, 6, {A, A, A, B, C, C}}, {0, 2, 1, 3}},
      {"OneColourPerRow6x5", fromFunction(6, 5, [](std::uint32_t row, std::uint32_t) { return unique(row, 0); }), {5, 0, 1, 5}},
      {"IdenticalRows4x10", fromFunction(4, 10, [](std::uint32_t, std::uint32_t column) { return unique(0, column); }), {0, 5, 4, 3}},
      {"ColumnBands9x4",
       fromFunction(9, 4, [](std::uint32_t row, std::uint32_t column) { return column <= 2 ? A : column >= 7 ? B : unique(row, column); }),
       {2, 0, 6, 4}},
      {"PatternedColumnBand6x4",
       fromFunction(6, 4, [](std::uint32_t row, std::uint32_t column) { return column <= 2 ? unique(row, 100) : unique(row, column); }),
       {2, 0, 4, 4}},
      {"FourthByteCounts", {4, 1, {X, Y, B, C}}, {0, 0, 4, 1}},
      {"FlatBitmapKeepsRowBands", rowBands(40, 20, joined(rowsOf(0, 6, A), rowsOf(18, 19, B))), {0, 0, 40, 20}},
      {"UnequalRowBands", rowBands(10, 30, joined(rowsOf(0, 6, A), rowsOf(28, 29, B))), {0, 6, 10, 23}},
      {"LimitStopsTopScan16Wide", rowBands(16, 20, rowsOf(0, 9, A)), {0, 8, 16, 12}},
      {"LimitStopsTopScan8Wide", rowBands(8, 20, rowsOf(0, 9, A)), {0, 9, 8, 11}},
      {"HalfHeightStopsTopScan", rowBands(5, 50, joined(rowsOf(0, 39, A), rowsOf(45, 49, B))), {0, 25, 5, 21}},
      {"OnlyBottomTrims", {3, 4, {A, B, A, A, C, A, A, B, A, A, B, A}}, {0, 0, 3, 3}},
  };
}

INSTANTIATE_TEST_SUITE_P(Crop, KnownRectangles, ::testing::ValuesIn(knownRectangles()),
                         [](const auto &info) { return info.param.name; });

TEST(Crop, RefusedCallsReturnZeroAndLeaveTheVariablesAlone) {
  // Sixteen pixels back the 4x4 calls in full, so the null pointer is the only reason to refuse
  // them.
  const std::vector<std::uint32_t> pixels(16, A);
  enum Null { None, Pixels, Left, Top, Width, Height };
  struct Refusal {
    Null null;
    std::uint32_t width, height;
  };
  // `None` marks the refusals caused by a zero side alone; the last entry combines null pixels
  // with two zero sides.
  const Refusal refusals[] = {{Pixels, 4, 4}, {None, 0, 4}, {None, 4, 0}, {Left, 4, 4},
                              {Top, 4, 4},    {Width, 4, 4}, {Height, 4, 4}, {Pixels, 0, 0}};
  for (const Refusal &r : refusals) {
    // Four different values, set afresh for each call, so any write shows and cannot carry over to
    // the next refusal.
    Rectangle variables{101, 102, 103, 104};
    EXPECT_EQ(cropBitmapData(r.null == Pixels ? nullptr : pixels.data(), r.width, r.height,
                             r.null == Left ? nullptr : &variables.left, r.null == Top ? nullptr : &variables.top,
                             r.null == Width ? nullptr : &variables.width, r.null == Height ? nullptr : &variables.height),
              0);
    // Compares all four, so a call that fills some variables before noticing a null one fails
    // here. The enum prints as its number, for example 2 for Left.
    EXPECT_EQ(variables, (Rectangle{101, 102, 103, 104})) << r.null << " " << r.width << "x" << r.height;
  }
}

}  // namespace
