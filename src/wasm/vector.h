// vector.h: WebAssembly SIMD128 as the vector type that the sweep (sweep/) and the crop's block compare are written against.
//
// V128 holds four pixels, as SSE2's does, with the same operations. A module
// built with it validates only on engines that have SIMD128, so nothing is
// asked at run time. SIMD128 has what SSE2 lacks and the sweep uses where it
// can: a bit select in one instruction (kSelectsBytes) and shuffles of any
// lanes. It lacks a high half of a 16-bit product, made here from two
// widening multiplies, and a prefetch, which the engine's compiler would
// drop anyway. The type sits in an unnamed namespace, so each file keeps its
// own copy.
#ifndef TESSIK32_WASM_VECTOR_H
#define TESSIK32_WASM_VECTOR_H

#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace tessik32 {
namespace {

struct V128 {
  using Bits = v128_t;
  static constexpr std::size_t kPixels = 4;
  static constexpr bool kSelectsBytes = true;

  static TESSIK32_INLINE Bits load(const std::uint32_t *pixels) { return wasm_v128_load(pixels); }
  static TESSIK32_INLINE void store(std::uint32_t *pixels, Bits value) { wasm_v128_store(pixels, value); }
  static TESSIK32_INLINE Bits loadAligned(const std::uint32_t *pixels) { return load(pixels); }
  static TESSIK32_INLINE Bits loadTwo(const std::uint32_t *pixels) { return wasm_v128_load64_zero(pixels); }
  static TESSIK32_INLINE void storeTwo(std::uint32_t *pixels, Bits value) { wasm_v128_store64_lane(pixels, value, 0); }
  static TESSIK32_INLINE Bits loadPairs(const std::uint32_t *first, const std::uint32_t *second) {
    return wasm_v128_load64_lane(second, loadTwo(first), 1);
  }
  static TESSIK32_INLINE void prefetch(const char *) {}
  static TESSIK32_INLINE Bits zero() { return wasm_i32x4_splat(0); }
  static TESSIK32_INLINE Bits allOnes() { return wasm_i32x4_splat(-1); }
  static TESSIK32_INLINE Bits channelBytes() { return wasm_i32x4_splat(0x00FFFFFF); }
  static TESSIK32_INLINE Bits topBytes() { return wasm_u32x4_splat(0xFF000000u); }
  static TESSIK32_INLINE Bits lowBits() { return wasm_i8x16_splat(1); }
  static TESSIK32_INLINE Bits xorOf(Bits a, Bits b) { return wasm_v128_xor(a, b); }
  static TESSIK32_INLINE Bits andOf(Bits a, Bits b) { return wasm_v128_and(a, b); }
  static TESSIK32_INLINE Bits orOf(Bits a, Bits b) { return wasm_v128_or(a, b); }
  // ~a & b, as SSE2's andnot.
  static TESSIK32_INLINE Bits andNotOf(Bits a, Bits b) { return wasm_v128_andnot(b, a); }
  static TESSIK32_INLINE Bits averageUp(Bits a, Bits b) { return wasm_u8x16_avgr(a, b); }
  static TESSIK32_INLINE Bits subtractBytes(Bits a, Bits b) { return wasm_i8x16_sub(a, b); }
  static TESSIK32_INLINE Bits selectBits(Bits mask, Bits ifSet, Bits ifClear) {
    return wasm_v128_bitselect(ifSet, ifClear, mask);
  }
  static TESSIK32_INLINE Bits selectBytes(Bits mask, Bits ifSet, Bits ifClear) { return selectBits(mask, ifSet, ifClear); }
  static TESSIK32_INLINE void splitEvenOdd(Bits first, Bits second, Bits &even, Bits &odd) {
    even = wasm_i32x4_shuffle(first, second, 0, 2, 4, 6);
    odd = wasm_i32x4_shuffle(first, second, 1, 3, 5, 7);
  }
  static TESSIK32_INLINE void evenAndOdd(const std::uint32_t *pixels, Bits &even, Bits &odd) {
    splitEvenOdd(load(pixels), load(pixels + kPixels), even, odd);
  }
  static TESSIK32_INLINE void evenAndOddFlipped(const std::uint32_t *pixels, Bits &even, Bits &odd) {
    splitEvenOdd(wasm_v128_not(load(pixels)), wasm_v128_not(load(pixels + kPixels)), even, odd);
  }
  static TESSIK32_INLINE Bits inOrder(Bits pairs) { return pairs; }
  static TESSIK32_INLINE void clearUpperHalves() {}
  static TESSIK32_INLINE Bits loadFours(const std::uint32_t *first, const std::uint32_t *) { return load(first); }
  template <int kPick>
  static TESSIK32_INLINE Bits pickFromTwo(Bits a, Bits b) {
    return wasm_i32x4_shuffle(a, b, kPick & 3, (kPick >> 2) & 3, 4 + ((kPick >> 4) & 3), 4 + ((kPick >> 6) & 3));
  }
  static TESSIK32_INLINE Bits fromLanes128(Bits value) { return value; }

  static TESSIK32_INLINE Bits addLanes(Bits a, Bits b) { return wasm_i16x8_add(a, b); }
  static TESSIK32_INLINE Bits subtractLanes(Bits a, Bits b) { return wasm_i16x8_sub(a, b); }
  static TESSIK32_INLINE Bits multiplyHighLanes(Bits a, Bits b) {
    const Bits low = wasm_u32x4_extmul_low_u16x8(a, b);
    const Bits high = wasm_u32x4_extmul_high_u16x8(a, b);
    return wasm_i16x8_shuffle(low, high, 1, 3, 5, 7, 9, 11, 13, 15);
  }
  // SIMD128 shifts every lane by a scalar count.
  using ShiftCount = std::uint32_t;
  static TESSIK32_INLINE ShiftCount shiftCount(std::uint32_t shift) { return shift; }
  static TESSIK32_INLINE Bits shiftLanesRight(Bits lanes, ShiftCount count) { return wasm_u16x8_shr(lanes, count); }
  template <int kShift>
  static TESSIK32_INLINE Bits shiftLanesRightBy(Bits lanes) {
    return wasm_u16x8_shr(lanes, kShift);
  }
  template <int kShift>
  static TESSIK32_INLINE Bits shiftLanesLeftBy(Bits lanes) {
    return wasm_i16x8_shl(lanes, kShift);
  }
  static TESSIK32_INLINE Bits highHalfDown(Bits value) { return wasm_i64x2_shuffle(value, zero(), 1, 2); }
  static TESSIK32_INLINE Bits interleaveLow16(Bits a, Bits b) { return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11); }
  static TESSIK32_INLINE Bits interleaveHigh16(Bits a, Bits b) {
    return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15);
  }
  // Signed 16-bit lanes saturated to bytes, as SSE2's pack.
  static TESSIK32_INLINE Bits packLanes(Bits low, Bits high) { return wasm_u8x16_narrow_i16x8(low, high); }
  static TESSIK32_INLINE Bits widenLow8(Bits value) { return wasm_u16x8_extend_low_u8x16(value); }
  static TESSIK32_INLINE Bits widenHigh8(Bits value) { return wasm_u16x8_extend_high_u8x16(value); }
  static TESSIK32_INLINE Bits interleaveLow32(Bits a, Bits b) { return wasm_i32x4_shuffle(a, b, 0, 4, 1, 5); }
  static TESSIK32_INLINE Bits interleaveHigh32(Bits a, Bits b) { return wasm_i32x4_shuffle(a, b, 2, 6, 3, 7); }
  static TESSIK32_INLINE Bits interleaveLow64(Bits a, Bits b) { return wasm_i64x2_shuffle(a, b, 0, 2); }
  static TESSIK32_INLINE Bits interleaveHigh64(Bits a, Bits b) { return wasm_i64x2_shuffle(a, b, 1, 3); }
  static TESSIK32_INLINE Bits lowHalf(Bits value) { return value; }
  static TESSIK32_INLINE Bits fromLow128(Bits value) { return value; }
  static TESSIK32_INLINE Bits sumOfHalves(Bits value) { return value; }
  static TESSIK32_INLINE Bits loadBytes(const std::uint8_t *bytes) { return wasm_v128_load(bytes); }
  static TESSIK32_INLINE Bits setLanes(std::uint16_t value) { return wasm_u16x8_splat(value); }
  static TESSIK32_INLINE Bits repeatLanes(std::uint64_t lanes) { return wasm_u64x2_splat(lanes); }
  static TESSIK32_INLINE Bits fromLowLanes(std::uint64_t lanes) { return wasm_u64x2_make(lanes, 0); }
  static TESSIK32_INLINE Bits loadLanes(const std::uint64_t *lanes) { return wasm_v128_load(lanes); }
  static TESSIK32_INLINE void storeLanes(std::uint64_t *lanes, Bits value) { wasm_v128_store(lanes, value); }
  static TESSIK32_INLINE Bits loadLowLanes(const std::uint64_t *lanes) { return wasm_v128_load64_zero(lanes); }
  static TESSIK32_INLINE void storeLowLanes(std::uint64_t *lanes, Bits value) { wasm_v128_store64_lane(lanes, value, 0); }
  static TESSIK32_INLINE Bits fromPixel(std::uint32_t pixel) { return wasm_u32x4_make(pixel, 0, 0, 0); }
  static TESSIK32_INLINE std::uint32_t lowPixel(Bits value) { return wasm_u32x4_extract_lane(value, 0); }
  static TESSIK32_INLINE Bits repeatPixel(std::uint32_t value) { return wasm_u32x4_splat(value); }
  static TESSIK32_INLINE Bits equalPixels(Bits a, Bits b) { return wasm_i32x4_eq(a, b); }
  static TESSIK32_INLINE bool allSet(Bits value) { return wasm_i32x4_all_true(value); }
  static TESSIK32_INLINE void loadTwelves(const std::uint32_t *pixels, Bits &a, Bits &b, Bits &c) {
    a = load(pixels);
    b = load(pixels + 4);
    c = load(pixels + 8);
  }

  // Eight 16-bit lanes for the sums of wide groups, which the compiler adds
  // in place.
  typedef std::uint16_t Lanes __attribute__((vector_size(16)));
  static TESSIK32_INLINE Lanes asLanes(Bits value) { return (Lanes)value; }
  static TESSIK32_INLINE Bits ofLanes(Lanes lanes) { return (Bits)lanes; }
  static TESSIK32_INLINE Lanes highBytes(Lanes lanes) { return lanes >> 8; }
  static TESSIK32_INLINE void reuse(Lanes &) {}
};

}  // namespace
}  // namespace tessik32

#endif  // TESSIK32_WASM_VECTOR_H
