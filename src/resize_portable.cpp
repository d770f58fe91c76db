// resize_portable.cpp: the resize in plain C++, for every CPU, for groups too large for the vector sweep, and as the scalar build.
#include <cstddef>
#include <cstdint>

#include "heap.h"
#include "reciprocal.h"
#include "resize_common.h"

namespace tessik32 {
namespace {

// The bytes of one pixel, in memory order: 0 to 2 are averaged.
const std::uint8_t *bytesOf(const std::uint32_t *pixel) { return reinterpret_cast<const std::uint8_t *>(pixel); }
std::uint8_t *bytesOf(std::uint32_t *pixel) { return reinterpret_cast<std::uint8_t *>(pixel); }

// The literal phase walk along each row, fused with the vertical pass. Sum is 32 bits wide when no group can pass 16,843,009
// members (255 * 16,843,009 = 2^32 - 1) and 64 bits otherwise.
template <typename Sum>
class PortableSweep {
 public:
  PortableSweep(const Job &job, Sum *columnSums) : job_(job), columnSums_(columnSums) {
    // Groups along a row have two sizes next to each other; their divisors
    // are worked out once. A step of 0 makes one group of width - 1 members.
    const GroupSizes &sizes = job.horizontal;
    const std::uint64_t longer = sizes.longer != 0 ? sizes.longer : job.width > 1 ? job.width - 1 : 1;
    shorterGroup_ = Divisor(longer > 1 ? longer - 1 : 1);
    longerGroup_ = Divisor(longer);
  }

  void run() {
    VerticalWalk walk(job_);
    for (std::uint32_t row = 0; row < job_.height; ++row) {
      const RowRole role = walk.next(row);
      shrinkRow(row, role, role.closes ? Divisor(role.members) : Divisor(1));
    }
  }

 private:
  std::uint8_t divideHorizontal(Sum sum, std::uint64_t count) const {
    if (count == longerGroup_.count()) return longerGroup_.divide(sum);
    if (count == shorterGroup_.count()) return shorterGroup_.divide(sum);
    return Divisor(count).divide(sum);
  }

  // Hands horizontal output `index` of row `rowIndex` on: outside the target
  // columns it is final; inside them it joins the column sums, and is written
  // back only where the vertical pass will not overwrite it.
  void emit(std::uint32_t rowIndex, const RowRole &role, const Divisor &vertical, std::uint32_t index,
            const std::uint8_t average[kChannels]) {
    std::uint8_t *target = bytesOf(job_.row(rowIndex) + index);
    if (index >= job_.newWidth) {
      for (int channel = 0; channel < kChannels; ++channel) target[channel] = average[channel];
      return;
    }
    Sum *sums = columnSums_ + std::size_t{index} * kChannels;
    std::uint8_t *output = bytesOf(job_.row(role.outputRow) + index);
    for (int channel = 0; channel < kChannels; ++channel) {
      // Opening a group overwrites the sums, so they never need clearing.
      const Sum sum = role.opens ? Sum{average[channel]} : static_cast<Sum>(sums[channel] + average[channel]);
      if (role.closes) {
        output[channel] = vertical.divide(sum);
      } else {
        sums[channel] = sum;
      }
      if (role.keepsAverages) target[channel] = average[channel];
    }
  }

  // The k-th output goes to pixel k only after its whole group has been read,
  // and every later read lies beyond it, so no source byte is lost.
  void shrinkRow(std::uint32_t rowIndex, const RowRole &role, const Divisor &vertical) {
    const std::uint32_t *row = job_.row(rowIndex);
    Sum sums[kChannels] = {};
    std::uint64_t count = 0;
    std::uint32_t phase = 0;  // below 1024 + 2048, as in the vertical walk
    std::uint32_t output = 0;
    std::uint8_t average[kChannels];
    for (std::uint32_t column = 0; column + 1 < job_.width; ++column) {
      const std::uint8_t *source = bytesOf(row + column);
      for (int channel = 0; channel < kChannels; ++channel) sums[channel] += source[channel];
      ++count;
      phase += job_.horizontal.step;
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
      const std::uint8_t *last = bytesOf(row + (job_.width - 1));
      for (int channel = 0; channel < kChannels; ++channel) average[channel] = last[channel];
    }
    emit(rowIndex, role, vertical, output, average);
  }

  const Job &job_;
  Sum *columnSums_;
  Divisor shorterGroup_{1};
  Divisor longerGroup_{1};
};

template <typename Sum>
bool runPortable(const Job &job) {
  auto *columnSums = static_cast<Sum *>(allocateZeroed(std::size_t{job.newWidth} * kChannels, sizeof(Sum)));
  if (columnSums == nullptr) {
    return false;
  }
  PortableSweep<Sum>(job, columnSums).run();
  release(columnSums);
  return true;
}

}  // namespace

bool resizePortable(const Job &job) {
  // A group has at most width - 1 members along a row and height down a column.
  constexpr std::uint32_t kLargestNarrowGroup = 16843009;  // 255 * 16,843,009 = 2^32 - 1
  if (job.width <= kLargestNarrowGroup && job.height <= kLargestNarrowGroup) {
    return runPortable<std::uint32_t>(job);
  }
  return runPortable<std::uint64_t>(job);
}


}  // namespace tessik32
