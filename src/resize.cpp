// resize.cpp: resizeBitmapData, the in-place box-filter shrink.
#include "tessik32.h"

#include <cstddef>
#include <cstdint>

#include "heap.h"

namespace {

// Positions run in fixed point with 10 fractional bits: one whole target pixel
// is 1024. A pass adds its step per source pixel and closes a group, writing
// one output, each time the phase reaches a whole pixel.
constexpr std::uint32_t kWholePixel = 1024;

// Bytes 0 to 2 of a pixel are averaged; byte 3 is never touched.
constexpr int kChannels = 3;
constexpr std::size_t kPixelBytes = 4;

// Sums are 64-bit: a group holds at most 2^32 - 1 members of at most 255, so
// no sum can overflow, and the results equal those of unbounded arithmetic for
// every size a uint32_t can express.
using ChannelSum = std::uint64_t;

// The step of a pass is floor((target + 1) * 1024 / source), at most 2048 (at
// target = source = 1), worked out in 64 bits because (target + 1) * 1024
// passes 32 bits from targets of 4,194,303 on.
//
// A pass writes floor((source - 1) * step / 1024) + 1 outputs. From sources of
// 1,063 on, the truncated step can make that fewer than the target, which would
// leave unfiltered source pixels inside the result. One more unit of step then
// yields enough outputs; it only arises when step < 1024, so step + 1 still
// closes at most one group per source pixel and writing in place stays safe.
std::uint32_t passStep(std::uint32_t target, std::uint32_t source) {
  std::uint64_t step = (std::uint64_t{target} + 1) * kWholePixel / source;
  const std::uint64_t outputs = (std::uint64_t{source} - 1) * step / kWholePixel + 1;
  if (outputs < target) {
    step += 1;
  }
  return static_cast<std::uint32_t>(step);
}

void writeAverage(std::uint8_t *pixel, const ChannelSum *sums, std::uint64_t count) {
  for (int channel = 0; channel < kChannels; ++channel) {
    pixel[channel] = static_cast<std::uint8_t>(sums[channel] / count);
  }
}

// Averages runs of the row's pixels into its first pixels. The last pixel never
// joins a group: it is copied only when the row ends with no group open.
void shrinkRow(std::uint8_t *row, std::uint32_t width, std::uint32_t step) {
  ChannelSum sums[kChannels] = {};
  std::uint64_t count = 0;
  // The phase stays below 2048 + 1024 (step at most 2048, and below 1024 after
  // each close), so 32 bits are plenty.
  std::uint32_t phase = 0;
  std::uint8_t *output = row;
  for (std::uint32_t column = 0; column + 1 < width; ++column) {
    const std::uint8_t *source = row + std::size_t{column} * kPixelBytes;
    for (int channel = 0; channel < kChannels; ++channel) {
      sums[channel] += source[channel];
    }
    ++count;
    phase += step;
    // One close per source pixel, and only one whole pixel taken off, even
    // when the step exceeds 1024: each output stays at or behind its source.
    if (phase >= kWholePixel) {
      writeAverage(output, sums, count);
      output += kPixelBytes;
      sums[0] = sums[1] = sums[2] = 0;
      count = 0;
      phase -= kWholePixel;
    }
  }
  if (count != 0) {
    writeAverage(output, sums, count);
  } else {
    const std::uint8_t *last = row + std::size_t{width - 1} * kPixelBytes;
    for (int channel = 0; channel < kChannels; ++channel) {
      output[channel] = last[channel];
    }
  }
}

}  // namespace

extern "C" TESSIK32_API std::int32_t TESSIK32_CALL resizeBitmapData(std::uint32_t *pixels, std::uint32_t newWidth,
                                                                    std::uint32_t newHeight, std::uint32_t width,
                                                                    std::uint32_t height) {
  // A zero width or height falls out here too: the target would exceed it.
  if (newWidth == 0 || newHeight == 0 || newWidth > width || newHeight > height || pixels == nullptr) {
    return 0;
  }
  // One block for the whole call; the allocator refuses a product that does
  // not fit in size_t.
  auto *columnSums = static_cast<ChannelSum *>(
      tessik32::allocateZeroed(std::size_t{newWidth} * kChannels, sizeof(ChannelSum)));
  if (columnSums == nullptr) {
    return 0;
  }

  auto *bytes = reinterpret_cast<std::uint8_t *>(pixels);
  const std::size_t rowBytes = std::size_t{width} * kPixelBytes;

  const std::uint32_t horizontalStep = passStep(newWidth, width);
  for (std::uint32_t row = 0; row < height; ++row) {
    shrinkRow(bytes + std::size_t{row} * rowBytes, width, horizontalStep);
  }

  // Rows are summed column by column into columnSums; the k-th output row goes
  // to row k, which never lies below a row still to be read.
  const std::uint32_t verticalStep = passStep(newHeight, height);
  std::uint32_t phase = 0;
  std::uint64_t count = 0;
  std::uint8_t *outputRow = bytes;
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t *source = bytes + std::size_t{row} * rowBytes;
    for (std::size_t column = 0; column < newWidth; ++column) {
      for (int channel = 0; channel < kChannels; ++channel) {
        columnSums[column * kChannels + channel] += source[column * kPixelBytes + channel];
      }
    }
    ++count;
    phase += verticalStep;
    // Unlike a row, the last source row always joins the last group.
    if (phase >= kWholePixel || row + 1 == height) {
      for (std::size_t column = 0; column < newWidth; ++column) {
        ChannelSum *sums = columnSums + column * kChannels;
        writeAverage(outputRow + column * kPixelBytes, sums, count);
        sums[0] = sums[1] = sums[2] = 0;
      }
      outputRow += rowBytes;
      count = 0;
      if (phase >= kWholePixel) {
        phase -= kWholePixel;
      }
    }
  }

  tessik32::release(columnSums);
  return 1;
}
