// crop.cpp: cropBitmapData, which finds the rectangle inside uniform border bands.
#include "tessik32.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Bitmap {
  const std::uint32_t *pixels;
  std::size_t width;
  std::size_t height;

  std::uint32_t at(std::size_t row, std::size_t column) const { return pixels[row * width + column]; }

  // Columns are compared top to bottom and rows left to right, each stopping
  // at the first pair of pixels that differ.
  bool columnsIdentical(std::size_t left) const {
    for (std::size_t row = 0; row < height; ++row) {
      if (at(row, left) != at(row, left + 1)) {
        return false;
      }
    }
    return true;
  }

  bool rowsIdentical(std::size_t top) const {
    for (std::size_t column = 0; column < width; ++column) {
      if (at(top, column) != at(top + 1, column)) {
        return false;
      }
    }
    return true;
  }
};

}  // namespace

extern "C" TESSIK32_API std::int32_t TESSIK32_CALL cropBitmapData(const std::uint32_t *pixels, std::uint32_t width,
                                                                  std::uint32_t height, std::uint32_t *cropLeft,
                                                                  std::uint32_t *cropTop, std::uint32_t *cropWidth,
                                                                  std::uint32_t *cropHeight) {
  if (pixels == nullptr || width == 0 || height == 0 || cropLeft == nullptr || cropTop == nullptr ||
      cropWidth == nullptr || cropHeight == nullptr) {
    return 0;
  }
  const Bitmap bitmap{pixels, width, height};

  // Each band of identical columns keeps its innermost column. The scans see
  // the bitmap before any row is trimmed.
  std::size_t left = 0;
  std::size_t columns = width;
  while (left + 1 < width && bitmap.columnsIdentical(left)) {
    ++left;
    --columns;
  }
  // The left scan stopped at a pair that differs, so the right scan cannot
  // pass it and at least one column stays.
  for (std::size_t right = width; right >= left + 2 && bitmap.columnsIdentical(right - 2); --right) {
    --columns;
  }

  // Rows go only while the rectangle is taller than three quarters of its
  // width, the limit worked out once from the trimmed width. In 64 bits,
  // 3 * columns cannot overflow.
  const std::uint64_t verticalLimit = std::uint64_t{3} * columns / 4;

  std::size_t top = 0;
  std::size_t rows = height;
  // Besides the limit, the top scan stops once its row index reaches the
  // remaining height, so it never passes row ceil(height / 2), even inside a
  // longer band.
  while (rows > verticalLimit && top + 1 < height && bitmap.rowsIdentical(top)) {
    ++top;
    --rows;
    if (top >= rows) {
      break;
    }
  }
  // The bottom scan compares the rectangle's last row with the one above it
  // and never removes the rectangle's first row.
  for (std::size_t bottom = top + rows; bottom >= top + 2 && rows > verticalLimit &&
                                        bitmap.rowsIdentical(bottom - 2);
       --bottom) {
    --rows;
  }

  *cropLeft = static_cast<std::uint32_t>(left);
  *cropTop = static_cast<std::uint32_t>(top);
  *cropWidth = static_cast<std::uint32_t>(columns);
  *cropHeight = static_cast<std::uint32_t>(rows);
  return 1;
}
