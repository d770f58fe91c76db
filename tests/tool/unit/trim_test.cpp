// trim_test.cpp: the border trim against a literal model, on random banded pictures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture_files.h"
#include "pipeline/trim.h"

namespace {

using namespace fixtures;
using tessik32_tool::Rectangle;

// ---- the border rule against a literal model ----

// The rule as the help states it, one pixel and one line at a time: a
// pixel is background when each byte is within the threshold of the
// top-left pixel's (only alpha counts under a fully transparent corner), and
// whole lines of background go from each edge, rows first.
bool isBackground(std::uint32_t pixel, std::uint32_t corner, unsigned threshold) {
  for (int byte = 0; byte < 4; ++byte) {
    if (byteOf(corner, 3) == 0 && byte < 3) continue;
    if (static_cast<unsigned>(std::abs(byteOf(pixel, byte) - byteOf(corner, byte))) > threshold) return false;
  }
  return true;
}

Rectangle modelBorders(const Picture &picture, unsigned threshold) {
  const std::uint32_t corner = picture.pixels[0];
  const auto at = [&](std::uint32_t row, std::uint32_t column) {
    return isBackground(picture.pixels[std::size_t{row} * picture.width + column], corner, threshold);
  };
  const auto rowIsBackground = [&](std::uint32_t row) {
    for (std::uint32_t column = 0; column < picture.width; ++column)
      if (!at(row, column)) return false;
    return true;
  };
  std::uint32_t top = 0, bottom = picture.height;
  while (top < bottom && rowIsBackground(top)) ++top;
  if (top == bottom) return Rectangle{0, 0, picture.width, picture.height};
  while (rowIsBackground(bottom - 1)) --bottom;
  const auto columnIsBackground = [&](std::uint32_t column) {
    for (std::uint32_t row = top; row < bottom; ++row)
      if (!at(row, column)) return false;
    return true;
  };
  std::uint32_t left = 0, right = picture.width;
  while (columnIsBackground(left)) ++left;
  while (columnIsBackground(right - 1)) --right;
  return Rectangle{left, top, right - left, bottom - top};
}

tessik32_tool::Image imageOf(const Picture &picture) {
  tessik32_tool::Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels.assign(picture.pixels.begin(), picture.pixels.end());
  return image;
}

// A background colour with each byte moved by up to `spread` (kept in 0..255).
std::uint32_t near(Random &random, std::uint32_t colour, unsigned spread) {
  const auto moved = [&](int byte) {
    const int value = byteOf(colour, byte) + static_cast<int>(random.between(0, 2 * spread)) - static_cast<int>(spread);
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  };
  return pixelFromBytes(moved(0), moved(1), moved(2), moved(3));
}

TEST(BorderTrim, FindsTheModelsRectangleOnRandomBandedPictures) {
  Random random(41);
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t width = random.between(1, 70), height = random.between(1, 40);
    const std::uint32_t colour = random.between(0, 3) == 0
                                     ? pixelFromBytes(9, 200, 3, 0)
                                     : pixelFromBytes(static_cast<std::uint8_t>(random.between(0, 255)), 5, 250, 255);
    const unsigned threshold = random.between(0, 3) == 0 ? 0 : random.between(1, 30);
    // Bands of background noise up to and a little past the threshold, a
    // content rectangle of noise, and now and then a stray pixel in a band.
    Picture picture{width, height, {}};
    const std::uint32_t left = random.between(0, width), right = random.between(left, width);
    const std::uint32_t top = random.between(0, height), bottom = random.between(top, height);
    for (std::uint32_t row = 0; row < height; ++row) {
      for (std::uint32_t column = 0; column < width; ++column) {
        const bool inside = row >= top && row < bottom && column >= left && column < right;
        const bool stray = random.between(0, 400) == 0;
        picture.pixels.push_back(inside || stray ? static_cast<std::uint32_t>(random.next())
                                                 : near(random, colour, threshold + random.between(0, 1)));
      }
    }
    const Rectangle expected = modelBorders(picture, threshold);
    const Rectangle found = tessik32_tool::findBorders(imageOf(picture), threshold);
    EXPECT_EQ(found.left, expected.left) << "round " << round;
    EXPECT_EQ(found.top, expected.top) << "round " << round;
    EXPECT_EQ(found.width, expected.width) << "round " << round;
    EXPECT_EQ(found.height, expected.height) << "round " << round;
  }
}


}  // namespace
