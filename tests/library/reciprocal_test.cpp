// reciprocal_test.cpp: every sum the resize can divide, for every group size that takes a reciprocal, against plain division.
#include <gtest/gtest.h>

#include <cstdint>

#include "reciprocal.h"

namespace {

// A channel sum of a group of n members lies in [0, 255 * n].
TEST(Reciprocal, WideMultiplierIsExactForEveryGroupThatUsesIt) {
  for (std::uint64_t count = 1; count <= tessik32::kLargestReciprocalCount; ++count) {
    const tessik32::Divisor divisor(count);
    for (std::uint64_t sum = 0; sum <= 255 * count; ++sum) {
      if (divisor.divide(sum) != sum / count) {
        FAIL() << sum << " / " << count;
      }
    }
  }
}

TEST(Reciprocal, LargerGroupsDivide) {
  for (std::uint64_t count : {tessik32::kLargestReciprocalCount + 1, std::uint64_t{4104}, std::uint64_t{16843009},
                              std::uint64_t{0xFFFFFFFFu}, std::uint64_t{0x100000000u}}) {
    const tessik32::Divisor divisor(count);
    for (std::uint64_t quotient : {0u, 1u, 127u, 254u, 255u}) {
      EXPECT_EQ(divisor.divide(quotient * count), quotient) << count;
      EXPECT_EQ(divisor.divide(quotient * count + count - 1), quotient) << count;
    }
  }
}

// Groups sharing one shift have at most two neighbouring sizes; the vertical
// pass uses a size on its own, with the shift of that size.
TEST(Reciprocal, LaneMultiplierIsExactForBothSizesSharingAShift) {
  static_assert(255 * tessik32::kLargestLaneGroup + 1 <= 0xFFFF, "biased sums must fit 16-bit lanes");
  for (std::uint64_t largest = 1; largest <= tessik32::kLargestLaneGroup; ++largest) {
    const std::uint32_t shift = tessik32::laneShift(largest);
    for (std::uint64_t count = largest > 1 ? largest - 1 : 1; count <= largest; ++count) {
      const std::uint64_t whole = std::uint64_t{1} << (16 + shift);
      ASSERT_LE((whole + count - 1) / count - 1, 0xFFFFu) << "multiplier must fit 16 bits, size " << count;
      const std::uint16_t multiplier = tessik32::laneMultiplier(count, shift);
      for (std::uint32_t sum = 0; sum <= 255 * count; ++sum) {
        if (tessik32::divideLane(sum + 1, multiplier, shift) != sum / count) {
          FAIL() << sum << " / " << count << " with the shift of " << largest;
        }
      }
    }
  }
}

// Sums of up to three bytes or three averages divide by 3 with one
// multiply-high and nothing else; the bound is checked to the end.
TEST(Reciprocal, ThirdMultiplierIsExactUpToItsLargestSum) {
  for (std::uint32_t sum = 0; sum <= tessik32::kLargestThirdSum; ++sum) {
    if (((sum * tessik32::kThirdMultiplier) >> 16) != sum / 3) {
      FAIL() << sum;
    }
  }
  const std::uint32_t firstFailure = tessik32::kLargestThirdSum + 1;
  EXPECT_NE((firstFailure * tessik32::kThirdMultiplier) >> 16, firstFailure / 3) << "the bound is the tightest";
}

}  // namespace
