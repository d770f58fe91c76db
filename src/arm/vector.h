// vector.h: NEON as the vector type that the sweep (sweep/) and the crop's block compare are written against.
//
// V128 holds four pixels, as SSE2's does, with the same operations; every
// AArch64 CPU has NEON, so nothing is asked at run time. The register is kept
// as bytes and seen as 16- or 32-bit lanes where an operation needs them.
// NEON has what SSE2 lacks and the sweep uses where it can: a bit select in
// one instruction (kSelectsBytes) and a load that splits even and odd pixels.
// It lacks a high half of a 16-bit product, made here from two widening
// multiplies. The type sits in an unnamed namespace, so each file keeps its
// own copy.
#ifndef TESSIK32_ARM_VECTOR_H
#define TESSIK32_ARM_VECTOR_H

#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace tessik32 {
namespace {

struct V128 {
  using Bits = uint8x16_t;
  static constexpr std::size_t kPixels = 4;
  static constexpr bool kSelectsBytes = true;

  static TESSIK32_INLINE uint16x8_t u16(Bits value) { return vreinterpretq_u16_u8(value); }
  static TESSIK32_INLINE uint32x4_t u32(Bits value) { return vreinterpretq_u32_u8(value); }
  static TESSIK32_INLINE uint64x2_t u64(Bits value) { return vreinterpretq_u64_u8(value); }
  static TESSIK32_INLINE Bits bits(uint16x8_t value) { return vreinterpretq_u8_u16(value); }
  static TESSIK32_INLINE Bits bits(uint32x4_t value) { return vreinterpretq_u8_u32(value); }
  static TESSIK32_INLINE Bits bits(uint64x2_t value) { return vreinterpretq_u8_u64(value); }

  static TESSIK32_INLINE Bits load(const std::uint32_t *pixels) { return bits(vld1q_u32(pixels)); }
  static TESSIK32_INLINE void store(std::uint32_t *pixels, Bits value) { vst1q_u32(pixels, u32(value)); }
  static TESSIK32_INLINE Bits loadAligned(const std::uint32_t *pixels) { return load(pixels); }
  static TESSIK32_INLINE Bits loadTwo(const std::uint32_t *pixels) {
    return bits(vcombine_u32(vld1_u32(pixels), vdup_n_u32(0)));
  }
  static TESSIK32_INLINE void storeTwo(std::uint32_t *pixels, Bits value) { vst1_u32(pixels, vget_low_u32(u32(value))); }
  static TESSIK32_INLINE Bits loadPairs(const std::uint32_t *first, const std::uint32_t *second) {
    return bits(vcombine_u32(vld1_u32(first), vld1_u32(second)));
  }
  static TESSIK32_INLINE void prefetch(const char *address) { __builtin_prefetch(address); }
  static TESSIK32_INLINE Bits zero() { return vdupq_n_u8(0); }
  static TESSIK32_INLINE Bits allOnes() { return vdupq_n_u8(0xFF); }
  static TESSIK32_INLINE Bits channelBytes() { return bits(vdupq_n_u32(0x00FFFFFFu)); }
  static TESSIK32_INLINE Bits topBytes() { return bits(vdupq_n_u32(0xFF000000u)); }
  static TESSIK32_INLINE Bits lowBits() { return vdupq_n_u8(1); }
  static TESSIK32_INLINE Bits xorOf(Bits a, Bits b) { return veorq_u8(a, b); }
  static TESSIK32_INLINE Bits andOf(Bits a, Bits b) { return vandq_u8(a, b); }
  static TESSIK32_INLINE Bits orOf(Bits a, Bits b) { return vorrq_u8(a, b); }
  // ~a & b, as SSE2's andnot.
  static TESSIK32_INLINE Bits andNotOf(Bits a, Bits b) { return vbicq_u8(b, a); }
  static TESSIK32_INLINE Bits averageUp(Bits a, Bits b) { return vrhaddq_u8(a, b); }
  static TESSIK32_INLINE Bits subtractBytes(Bits a, Bits b) { return vsubq_u8(a, b); }
  static TESSIK32_INLINE Bits selectBits(Bits mask, Bits ifSet, Bits ifClear) { return vbslq_u8(mask, ifSet, ifClear); }
  static TESSIK32_INLINE Bits selectBytes(Bits mask, Bits ifSet, Bits ifClear) { return vbslq_u8(mask, ifSet, ifClear); }
  static TESSIK32_INLINE void splitEvenOdd(Bits first, Bits second, Bits &even, Bits &odd) {
    even = bits(vuzp1q_u32(u32(first), u32(second)));
    odd = bits(vuzp2q_u32(u32(first), u32(second)));
  }
  // One load splits the pixels: pixels come in memory order.
  static TESSIK32_INLINE void evenAndOdd(const std::uint32_t *pixels, Bits &even, Bits &odd) {
    const uint32x4x2_t split = vld2q_u32(pixels);
    even = bits(split.val[0]);
    odd = bits(split.val[1]);
  }
  static TESSIK32_INLINE void evenAndOddFlipped(const std::uint32_t *pixels, Bits &even, Bits &odd) {
    evenAndOdd(pixels, even, odd);
    even = vmvnq_u8(even);
    odd = vmvnq_u8(odd);
  }
  static TESSIK32_INLINE Bits inOrder(Bits pairs) { return pairs; }
  static TESSIK32_INLINE void clearUpperHalves() {}
  static TESSIK32_INLINE Bits loadFours(const std::uint32_t *first, const std::uint32_t *) { return load(first); }
  template <int kPick>
  static TESSIK32_INLINE Bits pickFromTwo(Bits a, Bits b) {
    constexpr unsigned k0 = kPick & 3, k1 = (kPick >> 2) & 3, k2 = 4 + ((kPick >> 4) & 3), k3 = 4 + ((kPick >> 6) & 3);
#if defined(__clang__)
    return bits(uint32x4_t(__builtin_shufflevector(u32(a), u32(b), k0, k1, k2, k3)));
#else
    return bits(uint32x4_t(__builtin_shuffle(u32(a), u32(b), uint32x4_t{k0, k1, k2, k3})));
#endif
  }
  static TESSIK32_INLINE Bits fromLanes128(Bits value) { return value; }

  static TESSIK32_INLINE Bits addLanes(Bits a, Bits b) { return bits(vaddq_u16(u16(a), u16(b))); }
  static TESSIK32_INLINE Bits subtractLanes(Bits a, Bits b) { return bits(vsubq_u16(u16(a), u16(b))); }
  static TESSIK32_INLINE Bits multiplyHighLanes(Bits a, Bits b) {
    const uint32x4_t low = vmull_u16(vget_low_u16(u16(a)), vget_low_u16(u16(b)));
    const uint32x4_t high = vmull_high_u16(u16(a), u16(b));
    return bits(vuzp2q_u16(vreinterpretq_u16_u32(low), vreinterpretq_u16_u32(high)));
  }
  // NEON shifts by a signed count per lane, right where it is negative.
  using ShiftCount = int16x8_t;
  static TESSIK32_INLINE ShiftCount shiftCount(std::uint32_t shift) { return vdupq_n_s16(static_cast<std::int16_t>(-static_cast<int>(shift))); }
  static TESSIK32_INLINE Bits shiftLanesRight(Bits lanes, ShiftCount count) { return bits(vshlq_u16(u16(lanes), count)); }
  template <int kShift>
  static TESSIK32_INLINE Bits shiftLanesRightBy(Bits lanes) {
    return bits(vshrq_n_u16(u16(lanes), kShift));
  }
  template <int kShift>
  static TESSIK32_INLINE Bits shiftLanesLeftBy(Bits lanes) {
    return bits(vshlq_n_u16(u16(lanes), kShift));
  }
  static TESSIK32_INLINE Bits highHalfDown(Bits value) { return vextq_u8(value, zero(), 8); }
  static TESSIK32_INLINE Bits interleaveLow16(Bits a, Bits b) { return bits(vzip1q_u16(u16(a), u16(b))); }
  static TESSIK32_INLINE Bits interleaveHigh16(Bits a, Bits b) { return bits(vzip2q_u16(u16(a), u16(b))); }
  // Signed 16-bit lanes saturated to bytes, as SSE2's pack.
  static TESSIK32_INLINE Bits packLanes(Bits low, Bits high) {
    return vqmovun_high_s16(vqmovun_s16(vreinterpretq_s16_u8(low)), vreinterpretq_s16_u8(high));
  }
  static TESSIK32_INLINE Bits widenLow8(Bits value) { return bits(vmovl_u8(vget_low_u8(value))); }
  static TESSIK32_INLINE Bits widenHigh8(Bits value) { return bits(vmovl_high_u8(value)); }
  static TESSIK32_INLINE Bits interleaveLow32(Bits a, Bits b) { return bits(vzip1q_u32(u32(a), u32(b))); }
  static TESSIK32_INLINE Bits interleaveHigh32(Bits a, Bits b) { return bits(vzip2q_u32(u32(a), u32(b))); }
  static TESSIK32_INLINE Bits interleaveLow64(Bits a, Bits b) { return bits(vzip1q_u64(u64(a), u64(b))); }
  static TESSIK32_INLINE Bits interleaveHigh64(Bits a, Bits b) { return bits(vzip2q_u64(u64(a), u64(b))); }
  static TESSIK32_INLINE Bits lowHalf(Bits value) { return value; }
  static TESSIK32_INLINE Bits fromLow128(Bits value) { return value; }
  static TESSIK32_INLINE Bits sumOfHalves(Bits value) { return value; }
  static TESSIK32_INLINE Bits loadBytes(const std::uint8_t *bytes) { return vld1q_u8(bytes); }
  static TESSIK32_INLINE Bits setLanes(std::uint16_t value) { return bits(vdupq_n_u16(value)); }
  static TESSIK32_INLINE Bits repeatLanes(std::uint64_t lanes) { return bits(vdupq_n_u64(lanes)); }
  static TESSIK32_INLINE Bits fromLowLanes(std::uint64_t lanes) { return bits(vcombine_u64(vcreate_u64(lanes), vcreate_u64(0))); }
  static TESSIK32_INLINE Bits loadLanes(const std::uint64_t *lanes) { return bits(vld1q_u64(lanes)); }
  static TESSIK32_INLINE void storeLanes(std::uint64_t *lanes, Bits value) { vst1q_u64(lanes, u64(value)); }
  static TESSIK32_INLINE Bits loadLowLanes(const std::uint64_t *lanes) {
    return bits(vcombine_u64(vld1_u64(lanes), vcreate_u64(0)));
  }
  static TESSIK32_INLINE void storeLowLanes(std::uint64_t *lanes, Bits value) { vst1_u64(lanes, vget_low_u64(u64(value))); }
  static TESSIK32_INLINE Bits fromPixel(std::uint32_t pixel) { return bits(vsetq_lane_u32(pixel, vdupq_n_u32(0), 0)); }
  static TESSIK32_INLINE std::uint32_t lowPixel(Bits value) { return vgetq_lane_u32(u32(value), 0); }
  static TESSIK32_INLINE Bits repeatPixel(std::uint32_t value) { return bits(vdupq_n_u32(value)); }
  static TESSIK32_INLINE Bits equalPixels(Bits a, Bits b) { return bits(vceqq_u32(u32(a), u32(b))); }
  static TESSIK32_INLINE bool allSet(Bits value) { return vminvq_u32(u32(value)) == 0xFFFFFFFFu; }
  static TESSIK32_INLINE void loadTwelves(const std::uint32_t *pixels, Bits &a, Bits &b, Bits &c) {
    a = load(pixels);
    b = load(pixels + 4);
    c = load(pixels + 8);
  }

  // Eight 16-bit lanes for the sums of wide groups, which the compiler adds
  // in place; `reuse` tells it that a block added to one sum is changed in
  // its register, so that it shifts that register for the next sum instead
  // of a copy.
  using Lanes = uint16x8_t;
  static TESSIK32_INLINE Lanes asLanes(Bits value) { return u16(value); }
  static TESSIK32_INLINE Bits ofLanes(Lanes lanes) { return bits(lanes); }
  static TESSIK32_INLINE Lanes highBytes(Lanes lanes) { return vshrq_n_u16(lanes, 8); }
  static TESSIK32_INLINE void reuse(Lanes &lanes) { __asm__("" : "+w"(lanes)); }
};

}  // namespace
}  // namespace tessik32

#endif  // TESSIK32_ARM_VECTOR_H
