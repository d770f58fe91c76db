// resize.cpp: resizeBitmapData, the in-place box-filter shrink, done in one sweep down the rows.
#include "tessik32.h"

#include <cstddef>
#include <cstdint>

#include "heap.h"
#include "reciprocal.h"

// SSE2 is part of every x86-64 CPU and the agreed baseline of the 32-bit x86
// builds (-msse2); everything else, or a build with TESSIK32_SCALAR, takes the
// portable path. The choice is made here, at compile time, once.
#if !defined(TESSIK32_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define TESSIK32_RESIZE_SSE2 1
#include <emmintrin.h>
#endif

namespace {

// Positions run in fixed point with 10 fractional bits: one whole target pixel
// is 1024. A pass adds its step per source pixel and closes a group, writing
// one output, each time the phase reaches a whole pixel.
constexpr std::uint32_t kWholePixel = 1024;

// Bytes 0 to 2 of a pixel are averaged; byte 3 is never changed.
constexpr int kChannels = 3;
constexpr std::size_t kPixelBytes = 4;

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

// Rows the vertical pass writes: every row is a group of its own from a step
// of 1024 on; below that, one output per whole pixel the phase passes in rows
// 0 to height - 2, plus the group that the last row always closes.
std::uint32_t verticalOutputs(std::uint32_t height, std::uint32_t step) {
  if (step >= kWholePixel) {
    return height;
  }
  return static_cast<std::uint32_t>((std::uint64_t{height} - 1) * step / kWholePixel + 1);
}

// What every pass over the rows shares.
struct Job {
  std::uint8_t *bytes;
  std::size_t rowBytes;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t newWidth;
  std::uint32_t horizontalStep;
  std::uint32_t verticalStep;
  // Rows below this one are never rewritten by the vertical pass, so they keep
  // their horizontal outputs inside the target columns too.
  std::uint32_t verticalRows;

  std::uint8_t *row(std::uint32_t index) const { return bytes + index * rowBytes; }
};

// Where a source row stands in the vertical pass: whether it opens a group,
// whether it closes one (and so writes output row `outputRow`), and whether
// its own horizontal outputs are final inside the target columns.
struct RowRole {
  bool opens;
  bool closes;
  bool keepsOwnOutputs;
  std::uint32_t outputRow;
  std::uint64_t members;  // rows in the group, this one included
};

// Walks the vertical phase down the rows. The last row always closes the
// last group.
class VerticalWalk {
 public:
  explicit VerticalWalk(const Job &job) : job_(job) {}
  RowRole next(std::uint32_t row) {
    RowRole role{};
    role.opens = members_ == 0;
    ++members_;
    phase_ += job_.verticalStep;
    role.closes = phase_ >= kWholePixel || row + 1 == job_.height;
    role.keepsOwnOutputs = row >= job_.verticalRows;
    role.outputRow = outputRow_;
    role.members = members_;
    if (role.closes) {
      members_ = 0;
      ++outputRow_;
      if (phase_ >= kWholePixel) {
        phase_ -= kWholePixel;
      }
    }
    return role;
  }

 private:
  const Job &job_;
  // After the step is added the phase is below 1024 + 2048, so 32 bits hold it.
  std::uint32_t phase_ = 0;
  std::uint64_t members_ = 0;
  std::uint32_t outputRow_ = 0;
};

// ---------------------------------------------------------------------------
// The portable path: the literal phase walk along each row, fused with the
// vertical pass. Sum is 32 bits wide when no group can pass 16,843,009
// members (255 * 16,843,009 = 2^32 - 1) and 64 bits otherwise.
template <typename Sum>
class PortableSweep {
 public:
  PortableSweep(const Job &job, Sum *columnSums) : job_(job), columnSums_(columnSums) {
    // Groups along a row have two sizes next to each other (the phase that
    // opens them lies in [0, step)); their divisors are worked out once.
    const std::uint64_t small = job.horizontalStep >= kWholePixel ? 1
                                : job.horizontalStep == 0         ? job.width
                                                                  : kWholePixel / job.horizontalStep;
    smallGroup_ = tessik32::Divisor(small);
    largeGroup_ = tessik32::Divisor(small + 1);
  }

  void run() {
    VerticalWalk walk(job_);
    for (std::uint32_t row = 0; row < job_.height; ++row) {
      const RowRole role = walk.next(row);
      shrinkRow(row, role, role.closes ? tessik32::Divisor(role.members) : tessik32::Divisor(1));
    }
  }

 private:
  std::uint8_t divideHorizontal(Sum sum, std::uint64_t count) const {
    if (count == smallGroup_.count()) return smallGroup_.divide(sum);
    if (count == largeGroup_.count()) return largeGroup_.divide(sum);
    return tessik32::Divisor(count).divide(sum);
  }

  // Hands horizontal output `index` of row `rowIndex` on: outside the target
  // columns it is final; inside them it joins the column sums, and is written
  // back only where the vertical pass will not overwrite it.
  void emit(std::uint32_t rowIndex, const RowRole &role, const tessik32::Divisor &vertical, std::uint32_t index,
            const std::uint8_t average[kChannels]) {
    std::uint8_t *target = job_.row(rowIndex) + std::size_t{index} * kPixelBytes;
    if (index >= job_.newWidth) {
      for (int channel = 0; channel < kChannels; ++channel) target[channel] = average[channel];
      return;
    }
    Sum *sums = columnSums_ + std::size_t{index} * kChannels;
    std::uint8_t *output = job_.row(role.outputRow) + std::size_t{index} * kPixelBytes;
    for (int channel = 0; channel < kChannels; ++channel) {
      // Opening a group overwrites the sums, so they never need clearing.
      const Sum sum = role.opens ? Sum{average[channel]} : static_cast<Sum>(sums[channel] + average[channel]);
      if (role.closes) {
        output[channel] = vertical.divide(sum);
      } else {
        sums[channel] = sum;
      }
      if (role.keepsOwnOutputs) target[channel] = average[channel];
    }
  }

  // The k-th output goes to pixel k only after its whole group has been read,
  // and every later read lies beyond it, so no source byte is lost.
  void shrinkRow(std::uint32_t rowIndex, const RowRole &role, const tessik32::Divisor &vertical) {
    const std::uint8_t *row = job_.row(rowIndex);
    Sum sums[kChannels] = {};
    std::uint64_t count = 0;
    std::uint32_t phase = 0;  // below 1024 + 2048, as in the vertical walk
    std::uint32_t output = 0;
    std::uint8_t average[kChannels];
    for (std::uint32_t column = 0; column + 1 < job_.width; ++column) {
      const std::uint8_t *source = row + std::size_t{column} * kPixelBytes;
      for (int channel = 0; channel < kChannels; ++channel) sums[channel] += source[channel];
      ++count;
      phase += job_.horizontalStep;
      // One close per source pixel, and only one whole pixel taken off, even
      // when the step exceeds 1024: each output stays at or behind its source.
      if (phase >= kWholePixel) {
        for (int channel = 0; channel < kChannels; ++channel) average[channel] = divideHorizontal(sums[channel], count);
        emit(rowIndex, role, vertical, output++, average);
        sums[0] = sums[1] = sums[2] = 0;
        count = 0;
        phase -= kWholePixel;
      }
    }
    // The row's last pixel never joins a group: it is copied only when the row
    // ends with no group open.
    if (count != 0) {
      for (int channel = 0; channel < kChannels; ++channel) average[channel] = divideHorizontal(sums[channel], count);
    } else {
      const std::uint8_t *last = row + std::size_t{job_.width - 1} * kPixelBytes;
      for (int channel = 0; channel < kChannels; ++channel) average[channel] = last[channel];
    }
    emit(rowIndex, role, vertical, output, average);
  }

  const Job &job_;
  Sum *columnSums_;
  tessik32::Divisor smallGroup_{1};
  tessik32::Divisor largeGroup_{1};
};

template <typename Sum>
bool runPortable(const Job &job) {
  auto *columnSums = static_cast<Sum *>(tessik32::allocateZeroed(std::size_t{job.newWidth} * kChannels, sizeof(Sum)));
  if (columnSums == nullptr) {
    return false;
  }
  PortableSweep<Sum>(job, columnSums).run();
  tessik32::release(columnSums);
  return true;
}

bool resizePortable(const Job &job) {
  // A group has at most width - 1 members along a row and height down a column.
  constexpr std::uint32_t kLargestNarrowGroup = 16843009;  // 255 * 16,843,009 = 2^32 - 1
  if (job.width <= kLargestNarrowGroup && job.height <= kLargestNarrowGroup) {
    return runPortable<std::uint32_t>(job);
  }
  return runPortable<std::uint64_t>(job);
}

}  // namespace

#if defined(TESSIK32_RESIZE_SSE2)
#include "resize_sse2.h"
#endif

extern "C" TESSIK32_API std::int32_t TESSIK32_CALL resizeBitmapData(std::uint32_t *pixels, std::uint32_t newWidth,
                                                                    std::uint32_t newHeight, std::uint32_t width,
                                                                    std::uint32_t height) {
  // A zero width or height falls out here too: the target would exceed it.
  if (newWidth == 0 || newHeight == 0 || newWidth > width || newHeight > height || pixels == nullptr) {
    return 0;
  }
  Job job{};
  job.bytes = reinterpret_cast<std::uint8_t *>(pixels);
  job.rowBytes = std::size_t{width} * kPixelBytes;
  job.width = width;
  job.height = height;
  job.newWidth = newWidth;
  job.horizontalStep = passStep(newWidth, width);
  job.verticalStep = passStep(newHeight, height);
  job.verticalRows = verticalOutputs(height, job.verticalStep);

#if defined(TESSIK32_RESIZE_SSE2)
  if (vectorFits(job)) {
    return resizeVector(job) ? 1 : 0;
  }
#endif
  return resizePortable(job) ? 1 : 0;
}
