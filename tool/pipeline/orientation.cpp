// orientation.cpp: turns pixels upright as the EXIF orientation tag says.
#include "pipeline/orientation.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tessik32_tool {
namespace {

void turnPixels(Image &image, Orientation orientation) {
  const std::size_t width = image.width;
  const std::size_t height = image.height;
  std::uint32_t *pixels = image.pixels.data();
  switch (orientation) {
    case Orientation::kUpright:
      return;
    case Orientation::kMirrored:
      for (std::size_t row = 0; row < height; ++row) {
        std::reverse(pixels + row * width, pixels + (row + 1) * width);
      }
      return;
    case Orientation::kHalfTurn:
      // Turning half way round reverses the order of every pixel.
      std::reverse(pixels, pixels + width * height);
      return;
    case Orientation::kUpsideDownMirrored:
      for (std::size_t row = 0; row < height / 2; ++row) {
        std::swap_ranges(pixels + row * width, pixels + (row + 1) * width, pixels + (height - 1 - row) * width);
      }
      return;
    default:
      break;
  }
  // The four that swap the sides. Shown pixel (x, y) comes from stored column
  // `column(y)` and stored row `row(x)`, with the stored picture read forwards
  // or backwards along each axis as the orientation says.
  const bool columnsBackwards = orientation == Orientation::kTransverse || orientation == Orientation::kQuarterTurnLeft;
  const bool rowsBackwards = orientation == Orientation::kQuarterTurnRight || orientation == Orientation::kTransverse;
  PixelVector turned;
  turned.resize(width * height);
  // Tiles of 64 x 64 pixels (16 KiB each way) keep both the reads down the
  // stored columns and the writes along the shown rows within the cache.
  constexpr std::size_t kTile = 64;
  const std::size_t shownWidth = height;
  const std::size_t shownHeight = width;
  for (std::size_t tileY = 0; tileY < shownHeight; tileY += kTile) {
    for (std::size_t tileX = 0; tileX < shownWidth; tileX += kTile) {
      for (std::size_t y = tileY; y < std::min(tileY + kTile, shownHeight); ++y) {
        const std::size_t column = columnsBackwards ? width - 1 - y : y;
        std::uint32_t *out = turned.data() + y * shownWidth;
        for (std::size_t x = tileX; x < std::min(tileX + kTile, shownWidth); ++x) {
          const std::size_t row = rowsBackwards ? height - 1 - x : x;
          out[x] = pixels[row * width + column];
        }
      }
    }
  }
  image.pixels = std::move(turned);
  image.width = static_cast<std::uint32_t>(shownWidth);
  image.height = static_cast<std::uint32_t>(shownHeight);
}

}  // namespace

void turnUpright(Image &image) {
  turnPixels(image, image.orientation);
  image.orientation = Orientation::kUpright;
}

}  // namespace tessik32_tool
