// resize_test.cpp: resizeBitmapData on the hand-worked cases, the mended wide steps and refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "model.h"
#include "tessik32.h"

using testing_bitmaps::byteOf;
using testing_bitmaps::pixelFromBytes;
using testing_bitmaps::Random;

namespace {

// A run of source pixels (or rows) first..last whose average an output holds.
struct SourceRun {
  std::int64_t first;
  std::int64_t last;
};

// The line the resize should leave: position i holds the channel averages of
// runs[i] and keeps its own byte 3; positions past the runs keep their pixel.
std::vector<std::uint32_t> expectedLine(const std::vector<std::uint32_t> &source, const std::vector<SourceRun> &runs) {
  std::vector<std::uint32_t> line = source;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    std::uint8_t average[3];
    for (int channel = 0; channel < 3; ++channel) {
      std::uint64_t sum = 0;
      for (std::int64_t member = runs[i].first; member <= runs[i].last; ++member) {
        sum += byteOf(source[static_cast<std::size_t>(member)], channel);
      }
      average[channel] = static_cast<std::uint8_t>(sum / static_cast<std::uint64_t>(runs[i].last - runs[i].first + 1));
    }
    line[i] = pixelFromBytes(average[0], average[1], average[2], byteOf(source[i], 3));
  }
  return line;
}

// The runs of a pass with a step of at most 1024, from the closed form rather
// than the phase: run k ends at the first member where the accumulated step
// reaches (k + 1) * 1024. A row's last pixel joins no run and is copied when no
// run is open; a column's last row always joins the last run.
std::vector<SourceRun> runsForStep(std::int64_t size, std::int64_t step, bool lastJoins) {
  const std::int64_t members = lastJoins ? size : size - 1;
  std::vector<SourceRun> runs;
  std::int64_t first = 0;
  for (std::int64_t k = 0;; ++k) {
    const std::int64_t last = ((k + 1) * 1024 + step - 1) / step - 1;
    if (last > members - 1) break;
    runs.push_back({first, last});
    first = last + 1;
  }
  if (first <= members - 1) {
    runs.push_back({first, members - 1});
  } else if (!lastJoins) {
    runs.push_back({size - 1, size - 1});
  }
  return runs;
}

enum class Direction { Horizontal, Vertical };

// Shrinks a one-row bitmap (horizontal) or a one-column bitmap (vertical),
// where the other pass leaves the line as it is.
std::vector<std::uint32_t> shrinkLine(std::vector<std::uint32_t> line, std::uint32_t target, Direction direction) {
  const auto size = static_cast<std::uint32_t>(line.size());
  const int32_t result = direction == Direction::Horizontal ? resizeBitmapData(line.data(), target, 1, size, 1)
                                                            : resizeBitmapData(line.data(), 1, target, 1, size);
  EXPECT_EQ(result, 1);
  return line;
}

struct LineCase {
  std::string name;
  Direction direction;
  std::uint32_t size;
  std::uint32_t target;
  std::vector<SourceRun> runs;
};

void PrintTo(const LineCase &c, std::ostream *out) { *out << c.name; }

class HandWorkedLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(HandWorkedLines, HoldTheListedAverages) {
  const LineCase &c = GetParam();
  Random random(c.size * 31 + c.target);
  const auto source = testing_bitmaps::noise(random, c.size, 1);
  EXPECT_EQ(shrinkLine(source, c.target, c.direction), expectedLine(source, c.runs));
}

std::vector<LineCase> handWorkedLines() {
  const auto H = Direction::Horizontal;
  const auto V = Direction::Vertical;
  std::vector<LineCase> cases = {
      {"h4to2", H, 4, 2, {{0, 1}, {2, 2}, {3, 3}, {3, 3}}},
      {"h4to1", H, 4, 1, {{0, 1}, {2, 2}, {2, 2}, {3, 3}}},
      {"h3to1", H, 3, 1, {{0, 1}, {2, 2}, {2, 2}}},
      {"h6to3", H, 6, 3, {{0, 1}, {2, 3}, {4, 4}, {5, 5}, {4, 4}, {5, 5}}},
      {"h10to5", H, 10, 5, {{0, 1}, {2, 3}, {4, 5}, {6, 6}, {7, 8}, {9, 9}, {6, 6}, {7, 7}, {8, 8}, {9, 9}}},
      {"h2to1", H, 2, 1, {}},
      {"v4to2", V, 4, 2, {{0, 1}, {2, 2}, {3, 3}, {3, 3}}},
      // The last row counts and the last pixel does not, so this differs from h4to1.
      {"v4to1", V, 4, 1, {{0, 1}, {2, 3}, {2, 2}, {3, 3}}},
      {"v6to3", V, 6, 3, {{0, 1}, {2, 3}, {4, 4}, {5, 5}, {4, 4}, {5, 5}}},
      {"v2to1", V, 2, 1, {}},
      // A step truncated to 0: one group holds everything a row lets in.
      {"h2049to1", H, 2049, 1, {{0, 2047}}},
      {"v2049to1", V, 2049, 1, {{0, 2048}}},
  };
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Resize, HandWorkedLines, ::testing::ValuesIn(handWorkedLines()),
                         [](const auto &info) { return info.param.name; });

// Where truncation leaves too few outputs (wide rows, tall columns, step 0)
// the step gains one unit; elsewhere it stays as computed.
struct StepCase {
  std::uint32_t size;
  std::uint32_t target;
  std::int64_t step;
};

void PrintTo(const StepCase &c, std::ostream *out) { *out << c.size << " to " << c.target << ", step " << c.step; }

class Steps : public ::testing::TestWithParam<StepCase> {};

TEST_P(Steps, EveryTargetPositionHoldsAFilteredRun) {
  const StepCase &c = GetParam();
  EXPECT_EQ(model::step(c.target, c.size), c.step);
  for (Direction direction : {Direction::Horizontal, Direction::Vertical}) {
    const bool lastJoins = direction == Direction::Vertical;
    const std::vector<SourceRun> runs = runsForStep(c.size, c.step, lastJoins);
    ASSERT_GE(runs.size(), c.target);
    Random random(c.size);
    const auto source = testing_bitmaps::noise(random, c.size, 1);
    EXPECT_EQ(shrinkLine(source, c.target, direction), expectedLine(source, runs)) << (lastJoins ? "vertical" : "horizontal");
  }
}

INSTANTIATE_TEST_SUITE_P(Resize, Steps,
                         ::testing::Values(StepCase{4, 2, 768}, StepCase{3, 1, 682}, StepCase{10, 5, 614},
                                           StepCase{1062, 1034, 997},  // just below the first size that needs more
                                           StepCase{3000, 1000, 342},  // truncated 341 gives only 999 outputs
                                           StepCase{1063, 1035, 998},  // truncated 997 gives only 1034 outputs
                                           StepCase{4097, 3, 1},       // truncated 0 gives only 1 output
                                           StepCase{5000, 4999, 1024},
                                           StepCase{4000, 1333, 342}),  // truncated 341 gives only 1332
                         [](const auto &info) {
                           return std::to_string(info.param.size) + "to" + std::to_string(info.param.target);
                         });

TEST(Resize, EqualSizesAndOneLessLeaveTheBufferUnchanged) {
  const std::uint32_t sizes[][2] = {{1, 1}, {2, 2}, {1, 7}, {7, 1}, {33, 17}, {1024, 2}, {2, 1025}, {2000, 1}, {1, 3000}};
  Random random(7);
  for (const auto &size : sizes) {
    const std::uint32_t width = size[0];
    const std::uint32_t height = size[1];
    const auto source = testing_bitmaps::noise(random, width, height);
    const std::uint32_t targets[][2] = {{width, height}, {width > 1 ? width - 1 : 1, height > 1 ? height - 1 : 1}};
    for (const auto &target : targets) {
      auto pixels = source;
      ASSERT_EQ(resizeBitmapData(pixels.data(), target[0], target[1], width, height), 1);
      EXPECT_EQ(pixels, source) << width << "x" << height << " to " << target[0] << "x" << target[1];
    }
  }
}

TEST(Resize, AveragesDropTheFraction) {
  std::vector<std::uint32_t> row = {pixelFromBytes(1, 1, 1, 0), pixelFromBytes(2, 2, 2, 0), pixelFromBytes(9, 9, 9, 0)};
  ASSERT_EQ(resizeBitmapData(row.data(), 1, 1, 3, 1), 1);
  EXPECT_EQ(row, (std::vector<std::uint32_t>{pixelFromBytes(1, 1, 1, 0), pixelFromBytes(9, 9, 9, 0),
                                             pixelFromBytes(9, 9, 9, 0)}));
}

TEST(Resize, UniformBitmapsStayUniformAndByte3IsUntouched) {
  const std::uint32_t shapes[][4] = {{64, 48, 20, 15}, {4097, 2, 3, 1}, {2, 4097, 1, 3}, {100, 100, 1, 1}, {9, 9, 9, 9}};
  Random random(11);
  for (std::uint8_t level : {std::uint8_t{0}, std::uint8_t{255}}) {
    for (const auto &shape : shapes) {
      std::vector<std::uint32_t> pixels(std::size_t{shape[0]} * shape[1]);
      for (auto &pixel : pixels) pixel = pixelFromBytes(level, level, level, static_cast<std::uint8_t>(random.next()));
      const auto source = pixels;
      ASSERT_EQ(resizeBitmapData(pixels.data(), shape[2], shape[3], shape[0], shape[1]), 1);
      EXPECT_EQ(pixels, source) << int{level} << " " << shape[0] << "x" << shape[1];
    }
  }
}

TEST(Resize, RefusedCallsReturnZeroAndWriteNothing) {
  struct Refusal {
    std::uint32_t newWidth, newHeight, width, height;
    bool nullPixels;
  };
  const Refusal refusals[] = {
      {0, 2, 4, 4, false}, {2, 0, 4, 4, false}, {5, 2, 4, 4, false}, {2, 5, 4, 4, false},
      {2, 2, 4, 4, true},  {1, 1, 0, 4, false}, {1, 1, 4, 0, false}, {0, 0, 0, 0, false},
      {4, 4, 4, 4, true},  {0xFFFFFFFFu, 1, 4, 4, false},
  };
  Random random(3);
  const auto source = testing_bitmaps::noise(random, 4, 4);
  for (const Refusal &r : refusals) {
    auto pixels = source;
    EXPECT_EQ(resizeBitmapData(r.nullPixels ? nullptr : pixels.data(), r.newWidth, r.newHeight, r.width, r.height), 0)
        << r.newWidth << "x" << r.newHeight << " from " << r.width << "x" << r.height;
    EXPECT_EQ(pixels, source);
  }
}

}  // namespace
