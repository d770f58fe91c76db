// reciprocal.h: exact division of channel sums by group sizes through multiplies, shared by the resize paths and their tests.
#ifndef TESSIK32_RECIPROCAL_H
#define TESSIK32_RECIPROCAL_H

#include <cstdint>

namespace tessik32 {

// Exact division of a channel sum by a member count through a multiply: with
// multiplier = floor((2^32 - 1) / count) + 1, (sum * multiplier) >> 32 equals
// floor(sum / count) for every sum up to 255 * count while count <= 4,103;
// the unit tests check every such sum for every count up to
// kLargestReciprocalCount exhaustively. The multiplier is 2^32 at count 1, so
// it is kept in 64 bits, and sum * multiplier < 2^18 * 2^32 cannot overflow.
// Larger groups are rare (a shrink by more than 1024 times) and divide.
inline constexpr std::uint64_t kLargestReciprocalCount = 1024;

class Divisor {
 public:
  explicit Divisor(std::uint64_t count)
      : count_(count), multiplier_(count <= kLargestReciprocalCount ? 0xFFFFFFFFull / count + 1 : 0) {}
  std::uint8_t divide(std::uint64_t sum) const {
    return static_cast<std::uint8_t>(multiplier_ != 0 ? (sum * multiplier_) >> 32 : sum / count_);
  }
  std::uint64_t count() const { return count_; }

 private:
  std::uint64_t count_;
  std::uint64_t multiplier_;
};

// Sums in 16-bit lanes: a group of up to 100 values of 255, plus the bias of 1
// below, stays far inside 16 bits (25,501), and the lane reciprocals are
// proven exact up to that size.
inline constexpr std::uint64_t kLargestLaneGroup = 100;

// Division in 16-bit lanes: floor(sum / count) = ((sum + 1) * multiplier) >> (16 + shift),
// with multiplier = ceil(2^(16 + shift) / count) - 1. Writing K = 16 + shift
// and sum = q * count + r, the result is right exactly when
// q * 2^K <= (q * count + r + 1) * multiplier < (q + 1) * 2^K for all r < count;
// the right side holds for every multiplier below 2^K / count, the left side
// for every multiplier of at least 255 * 2^K / (255 * count + 1) (its worst
// case is q = 255, r = 0). The shift is floor(log2(largest)) - 1, at least 0,
// where `largest` is the larger of the (at most two, neighbouring) group sizes
// that share it: that keeps the multiplier within 16 bits for both sizes and
// the interval non-empty for every size up to kLargestLaneGroup (it first
// fails at 101). The unit tests recompute these and check every sum of every
// size pair up to that bound. The + 1 costs nothing: sums start at 1.
inline std::uint32_t laneShift(std::uint64_t largest) {
  std::uint32_t log2 = 0;
  while (largest >>= 1) ++log2;
  return log2 == 0 ? 0 : log2 - 1;
}

inline std::uint16_t laneMultiplier(std::uint64_t count, std::uint32_t shift) {
  const std::uint64_t whole = std::uint64_t{1} << (16 + shift);
  // Every caller passes a group's member count, at least 1; clang-tidy's
  // analyzer loses that bound in the AVX2 build of the sweep.
  // NOLINTNEXTLINE(clang-analyzer-core.DivideZero)
  return static_cast<std::uint16_t>((whole + count - 1) / count - 1);
}

inline std::uint8_t divideLane(std::uint32_t biasedSum, std::uint16_t multiplier, std::uint32_t shift) {
  return static_cast<std::uint8_t>(((biasedSum * multiplier) >> 16) >> shift);
}

// floor(sum / 3) = (sum * kThirdMultiplier) >> 16 for every sum below 2^15:
// the multiplier is (2^16 + 2) / 3, so with sum = 3q + r the product is
// q + (r + 2 * sum / 2^16) / 3, whose fraction stays below 1 while
// r + 2 * sum / 2^16 < 3, that is (worst r = 2) while sum < 2^15. Needs no
// bias and no shift, so a sum of three bytes or of three averages (at most
// 765) divides with one 16-bit multiply-high.
inline constexpr std::uint16_t kThirdMultiplier = 21846;
inline constexpr std::uint32_t kLargestThirdSum = 0x7FFF;

}  // namespace tessik32

#endif  // TESSIK32_RECIPROCAL_H
