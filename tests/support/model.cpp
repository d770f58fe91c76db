// model.cpp: the literal models; clarity over speed, nothing shared with the library.
#include "model.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace model {
namespace {

// A mistake of the model itself: an exception, or where a build has none
// (WebAssembly), the message and an abort.
[[noreturn]] void modelFault(const char *what) {
#if defined(__cpp_exceptions)
  throw std::logic_error(what);
#else
  std::fprintf(stderr, "model fault: %s\n", what);
  std::abort();
#endif
}

// A view of the buffer that refuses to reach outside it, so a model mistake
// shows up as an exception rather than as a silent difference.
class Image {
 public:
  Image(std::vector<std::uint32_t> &pixels, std::uint32_t width, std::uint32_t height)
      : pixels_(pixels), width_(width), height_(height) {
    if (pixels.size() != std::size_t{width} * height) modelFault("buffer size");
  }
  std::int64_t channel(std::int64_t row, std::int64_t column, int channel) const { return bytes(row, column)[channel]; }
  void setChannel(std::int64_t row, std::int64_t column, int channel, std::int64_t value) {
    if (value < 0 || value > 255) modelFault("channel value");
    bytes(row, column)[channel] = static_cast<unsigned char>(value);
  }

 private:
  // Channels are numbered by byte in memory order. Signed 64-bit coordinates let a negative index
  // reach the check instead of wrapping round to a large valid-looking one.
  unsigned char *bytes(std::int64_t row, std::int64_t column) const {
    if (row < 0 || row >= height_ || column < 0 || column >= width_) modelFault("pixel outside bitmap");
    return reinterpret_cast<unsigned char *>(&pixels_[static_cast<std::size_t>(row * width_ + column)]);
  }
  std::vector<std::uint32_t> &pixels_;
  std::int64_t width_;
  std::int64_t height_;
};

}  // namespace

// Phase added per source pixel, in 1024ths of an output pixel. `source` must not be 0; resize's
// size checks rule that out.
std::int64_t step(std::uint32_t target, std::uint32_t source) {
  std::int64_t result = (std::int64_t{target} + 1) * 1024 / source;
  std::int64_t outputs = (std::int64_t{source} - 1) * result / 1024 + 1;
  // Rounding down can leave too few outputs on long sides: 5000 to 2000 gives 409, which yields
  // 1997 outputs, so 410 is used.
  if (outputs < target) result = result + 1;
  return result;
}

// Shrinks in place and returns 1, or returns 0 with the pixels untouched. The result lies in the
// top left newWidth x newHeight, its rows still `width` pixels apart. Only bytes 0 to 2 are
// averaged; byte 3 of each pixel keeps its old value.
int resize(std::vector<std::uint32_t> &pixels, std::uint32_t newWidth, std::uint32_t newHeight, std::uint32_t width,
           std::uint32_t height) {
  if (newWidth == 0) return 0;
  if (newHeight == 0) return 0;
  if (newWidth > width) return 0;
  if (newHeight > height) return 0;
  if (pixels.empty()) return 0;  // stands for a null pointer
  Image image(pixels, width, height);

  const std::int64_t horizontalStep = step(newWidth, width);
  const std::int64_t verticalStep = step(newHeight, height);

  // Horizontal pass, every row.
  for (std::int64_t row = 0; row < height; row++) {
    std::int64_t phase = 0;
    std::int64_t count = 0;
    std::int64_t sum[3] = {0, 0, 0};
    std::int64_t write = 0;
    // The last pixel stays out of the sums. Each pixel read closes at most one group, so `write`
    // never passes `i` and no unread pixel is overwritten. For 4 to 2 the step is 768: output 0
    // averages pixels 0 and 1, output 1 is pixel 2 alone.
    for (std::int64_t i = 0; i <= std::int64_t{width} - 2; i++) {
      for (int c = 0; c < 3; c++) sum[c] = sum[c] + image.channel(row, i, c);
      count = count + 1;
      phase = phase + horizontalStep;
      if (phase >= 1024) {
        for (int c = 0; c < 3; c++) image.setChannel(row, write, c, sum[c] / count);
        write = write + 1;
        for (int c = 0; c < 3; c++) sum[c] = 0;
        count = 0;
        phase = phase - 1024;
      }
    }
    // An open group is written without the last pixel; only when none is open is that pixel
    // copied. This may land beyond newWidth, where the vertical pass does not look.
    if (count != 0) {
      for (int c = 0; c < 3; c++) image.setChannel(row, write, c, sum[c] / count);
    } else {
      for (int c = 0; c < 3; c++) image.setChannel(row, write, c, image.channel(row, width - 1, c));
    }
  }

  // Vertical pass over the first newWidth columns.
  std::vector<std::int64_t> columnSum(std::size_t{newWidth} * 3, 0);
  std::int64_t phase = 0;
  std::int64_t count = 0;
  std::int64_t outputRow = 0;
  for (std::int64_t row = 0; row < height; row++) {
    for (std::int64_t column = 0; column < newWidth; column++) {
      for (int c = 0; c < 3; c++) columnSum[static_cast<std::size_t>(column * 3 + c)] += image.channel(row, column, c);
    }
    count = count + 1;
    phase = phase + verticalStep;
    // Unlike the horizontal pass, the last row is summed and closes whatever group is open, so
    // `count` is at least 1 here.
    if (phase >= 1024 || row == std::int64_t{height} - 1) {
      for (std::int64_t column = 0; column < newWidth; column++) {
        for (int c = 0; c < 3; c++) {
          image.setChannel(outputRow, column, c, columnSum[static_cast<std::size_t>(column * 3 + c)] / count);
          columnSum[static_cast<std::size_t>(column * 3 + c)] = 0;
        }
      }
      count = 0;
      phase = phase - 1024;
      outputRow = outputRow + 1;
    }
  }
  return 1;
}

// Trims uniform borders, comparing whole pixels, byte 3 included. `result` is written only when 1
// is returned.
int crop(const std::vector<std::uint32_t> &pixels, std::uint32_t width, std::uint32_t height, Rectangle &result) {
  if (pixels.empty()) return 0;  // stands for a null pointer
  if (width == 0) return 0;
  if (height == 0) return 0;
  if (pixels.size() != std::size_t{width} * height) modelFault("buffer size");

  auto pixel = [&](std::int64_t row, std::int64_t column) {
    if (row < 0 || row >= height || column < 0 || column >= width) modelFault("pixel outside bitmap");
    return pixels[static_cast<std::size_t>(row * width + column)];
  };
  auto columnsIdentical = [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t row = 0; row < height; row++)
      if (pixel(row, a) != pixel(row, b)) return false;
    return true;
  };
  auto rowsIdentical = [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t column = 0; column < width; column++)
      if (pixel(a, column) != pixel(b, column)) return false;
    return true;
  };

  std::int64_t cropLeft = 0;
  std::int64_t cropTop = 0;
  std::int64_t cropWidth = width;
  std::int64_t cropHeight = height;

  // One column of each uniform border stays: columns A A A B C C give left 2 and width 3. If all
  // columns match, the last one remains.
  for (std::int64_t c = 0; c + 1 < width; c++) {
    if (!columnsIdentical(c, c + 1)) break;
    cropLeft = c + 1;
    cropWidth = cropWidth - 1;
  }
  for (std::int64_t j = std::int64_t{width} - 2; j >= cropLeft; j--) {
    if (!columnsIdentical(j, j + 1)) break;
    cropWidth = cropWidth - 1;
  }

  // Rows are trimmed only while the height exceeds three quarters of the already cropped width, so
  // the columns must be done first: width 100 stops at height 75.
  const std::int64_t verticalLimit = 3 * cropWidth / 4;

  std::int64_t k = 0;
  for (;;) {
    if (cropHeight <= verticalLimit) break;
    if (k + 1 >= height) break;
    if (!rowsIdentical(k, k + 1)) break;
    cropTop = k + 1;
    cropHeight = cropHeight - 1;
    k = k + 1;
    // Ends the top scan about halfway down a uniform picture: with 10 equal rows and a limit of 0
    // it stops at top 5, height 5.
    if (k >= cropHeight) break;
  }

  std::int64_t m = std::int64_t{height} - 2;
  // `m` stays at or below the kept top row's successor, so at least one row survives; the 10 equal
  // rows end as row 5 alone.
  while (m >= cropTop && cropHeight > verticalLimit) {
    if (!rowsIdentical(m, m + 1)) break;
    cropHeight = cropHeight - 1;
    m = m - 1;
  }

  result = Rectangle{static_cast<std::uint32_t>(cropLeft), static_cast<std::uint32_t>(cropTop),
                     static_cast<std::uint32_t>(cropWidth), static_cast<std::uint32_t>(cropHeight)};
  return 1;
}

}  // namespace model
