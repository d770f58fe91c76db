// cover_test.cpp: crop to fill: the covering size, and the part kept by place, by detail and by salience.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitmaps.h"
#include "pipeline/cover.h"

namespace {

using namespace testing_bitmaps;
using tessik32_tool::coverBox;
using tessik32_tool::coverOffset;
using tessik32_tool::Position;
using tessik32_tool::Size;

TEST(Cover, TheBoxIsCoveredWithTheAspectKept) {
  struct Case {
    Size rectangle, box, covered;
  };
  const Case cases[] = {
      {{300, 200}, {100, 100}, {150, 100}},  // wide: the height binds
      {{200, 300}, {100, 100}, {100, 150}},  // tall: the width binds
      {{1999, 1333}, {200, 200}, {300, 200}},  // 299.9 rounds to 300
      {{640, 480}, {160, 120}, {160, 120}},  // the same aspect: nothing to crop
      {{150, 80}, {100, 100}, {150, 80}},    // covering would enlarge it: kept
      {{100, 300}, {100, 100}, {100, 300}},  // as wide as the box already
  };
  for (const Case &testCase : cases) {
    EXPECT_EQ(coverBox(testCase.rectangle, testCase.box), testCase.covered)
        << testCase.rectangle.width << "x" << testCase.rectangle.height;
  }
}

TEST(Cover, PlacesKeepTheirEdgeOrTheMiddle) {
  const Size wide{150, 100}, tall{100, 150}, window{100, 100};
  const std::uint32_t grey = pixelFromBytes(90, 90, 90, 255);
  const std::vector<std::uint32_t> plain(150 * 100, grey);
  struct Case {
    Position position;
    std::uint32_t wideLeft, tallTop;
  };
  const Case cases[] = {{Position::kCentre, 25, 25},   {Position::kLeft, 0, 25},        {Position::kRight, 50, 25},
                        {Position::kTop, 25, 0},       {Position::kBottom, 25, 50},     {Position::kTopLeft, 0, 0},
                        {Position::kBottomRight, 50, 50}, {Position::kEntropy, 25, 25}, {Position::kAttention, 25, 25}};
  for (const Case &testCase : cases) {
    // A plain picture gives the detail and salience rules nothing to choose by: the middle.
    EXPECT_EQ(coverOffset(plain.data(), wide, window, testCase.position).left, testCase.wideLeft);
    EXPECT_EQ(coverOffset(plain.data(), wide, window, testCase.position).top, 0u);
    EXPECT_EQ(coverOffset(plain.data(), tall, window, testCase.position).top, testCase.tallTop);
    EXPECT_EQ(coverOffset(plain.data(), tall, window, testCase.position).left, 0u);
  }
}

// Detail on one side only: noise there, a flat colour elsewhere; the side
// changes so that neither rule can win by always picking one end.
TEST(Cover, EntropyKeepsTheDetailedPart) {
  for (const bool detailFirst : {true, false}) {
    const Size picture{300, 100};
    Random random(detailFirst ? 7 : 8);
    std::vector<std::uint32_t> pixels(300 * 100, pixelFromBytes(200, 200, 200, 255));
    for (std::uint32_t y = 0; y < 100; ++y) {
      for (std::uint32_t x = detailFirst ? 0 : 200; x < (detailFirst ? 100u : 300u); ++x) {
        const auto value = static_cast<std::uint8_t>(random.next());
        pixels[std::size_t{y} * 300 + x] = pixelFromBytes(value, value, value, 255);
      }
    }
    const std::uint32_t left = coverOffset(pixels.data(), picture, Size{100, 100}, Position::kEntropy).left;
    EXPECT_EQ(left, detailFirst ? 0u : 200u);
  }
}

// A saturated red face-sized disc on a dull, faintly textured ground, low
// on a tall picture: attention keeps it, the centre would not.
TEST(Cover, AttentionKeepsTheSalientPart) {
  const Size picture{100, 300};
  Random random(9);
  std::vector<std::uint32_t> pixels(100 * 300);
  for (std::uint32_t y = 0; y < 300; ++y) {
    for (std::uint32_t x = 0; x < 100; ++x) {
      const auto value = static_cast<std::uint8_t>(120 + random.between(0, 6));
      const bool disc = (x - 50.0) * (x - 50.0) + (y - 240.0) * (y - 240.0) < 30.0 * 30.0;
      pixels[std::size_t{y} * 100 + x] = disc ? pixelFromBytes(220, 30, 40, 255) : pixelFromBytes(value, value, value, 255);
    }
  }
  const std::uint32_t top = coverOffset(pixels.data(), picture, Size{100, 100}, Position::kAttention).top;
  EXPECT_GE(top, 170u);
  EXPECT_LE(top, 200u);
}

}  // namespace
