// vector.h: SSE2 and AVX2 as the vector types that the sweep (sweep/) and the crop's block compare are written against.
//
// V128 is SSE2: four pixels to a register. V256 is AVX2: eight, and defined
// only in the translation unit built for AVX2 (TESSIK32_SWEEP_AVX2). AVX2's
// shuffles, unpacks and packs work within each 128-bit half, so a kernel lays
// its work out as two 128-bit ones side by side: loadFours fills each half
// from its own address, and evenAndOdd returns its pixels in an order that
// inOrder undoes once the kernel has combined them lane by lane. Both types
// sit in an unnamed namespace: the AVX2 file builds V128 for AVX2 too, and
// each file keeps its own copy.
#ifndef TESSIK32_X86_VECTOR_H
#define TESSIK32_X86_VECTOR_H

#include <emmintrin.h>
#if defined(TESSIK32_SWEEP_AVX2)
#include <immintrin.h>
#endif

#include <cstddef>
#include <cstdint>

#include "simd.h"

namespace tessik32 {
namespace {

struct V128 {
  using Bits = __m128i;
  static constexpr std::size_t kPixels = 4;
  // Whether selectBytes is one instruction; SSE2 merges with three.
  static constexpr bool kSelectsBytes = false;

  static TESSIK32_INLINE Bits load(const std::uint32_t *pixels) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels));
  }
  static TESSIK32_INLINE void store(std::uint32_t *pixels, Bits value) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(pixels), value);
  }
  // From an address on a 16-byte boundary.
  static TESSIK32_INLINE Bits loadAligned(const std::uint32_t *pixels) {
    return _mm_load_si128(reinterpret_cast<const __m128i *>(pixels));
  }
  // Two pixels to or from the low half; a load clears the high half.
  static TESSIK32_INLINE Bits loadTwo(const std::uint32_t *pixels) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(pixels));
  }
  static TESSIK32_INLINE void storeTwo(std::uint32_t *pixels, Bits value) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(pixels), value);
  }
  // Two pixels from `first` in the low half and two from `second` in the high.
  static TESSIK32_INLINE Bits loadPairs(const std::uint32_t *first, const std::uint32_t *second) {
    const __m128d low = _mm_castsi128_pd(loadTwo(first));
    // The pointer type is the intrinsic's; the bits are moved, never read as a double.
    // cppcheck-suppress invalidPointerCast
    return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double *>(second)));
  }
  // Asks for the cache line at `address` ahead of its use.
  static TESSIK32_INLINE void prefetch(const char *address) { _mm_prefetch(address, _MM_HINT_T0); }
  static TESSIK32_INLINE Bits zero() { return _mm_setzero_si128(); }
  static TESSIK32_INLINE Bits allOnes() { return _mm_set1_epi32(-1); }
  static TESSIK32_INLINE Bits channelBytes() { return _mm_set1_epi32(0x00FFFFFF); }
  static TESSIK32_INLINE Bits topBytes() { return _mm_set1_epi32(static_cast<int>(0xFF000000u)); }
  static TESSIK32_INLINE Bits lowBits() { return _mm_set1_epi8(1); }
  static TESSIK32_INLINE Bits xorOf(Bits a, Bits b) { return _mm_xor_si128(a, b); }
  static TESSIK32_INLINE Bits andOf(Bits a, Bits b) { return _mm_and_si128(a, b); }
  static TESSIK32_INLINE Bits orOf(Bits a, Bits b) { return _mm_or_si128(a, b); }
  static TESSIK32_INLINE Bits andNotOf(Bits a, Bits b) { return _mm_andnot_si128(a, b); }
  // The rounded-up average of each pair of bytes.
  static TESSIK32_INLINE Bits averageUp(Bits a, Bits b) { return _mm_avg_epu8(a, b); }
  static TESSIK32_INLINE Bits subtractBytes(Bits a, Bits b) { return _mm_sub_epi8(a, b); }
  // Bits of `ifSet` where `mask` is set, else of `ifClear`.
  static TESSIK32_INLINE Bits selectBits(Bits mask, Bits ifSet, Bits ifClear) {
    return orOf(andOf(mask, ifSet), andNotOf(mask, ifClear));
  }
  // The even and the odd pixels of `first` then `second`.
  static TESSIK32_INLINE void splitEvenOdd(Bits first, Bits second, Bits &even, Bits &odd) {
    const __m128 a = _mm_castsi128_ps(first);
    const __m128 b = _mm_castsi128_ps(second);
    even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  // The even and the odd pixels of 2 * kPixels pixels from `pixels`, in
  // the order inOrder undoes.
  static TESSIK32_INLINE void evenAndOdd(const std::uint32_t *pixels, Bits &even, Bits &odd) {
    splitEvenOdd(load(pixels), load(pixels + kPixels), even, odd);
  }
  // The same with every bit flipped; the flip before the shuffle costs the
  // same as after it.
  static TESSIK32_INLINE void evenAndOddFlipped(const std::uint32_t *pixels, Bits &even, Bits &odd) {
    splitEvenOdd(xorOf(load(pixels), allOnes()), xorOf(load(pixels + kPixels), allOnes()), even, odd);
  }
  static TESSIK32_INLINE Bits inOrder(Bits pairs) { return pairs; }
  static TESSIK32_INLINE void clearUpperHalves() {}
  // Four pixels from `first` to each 128-bit half: here the one half.
  static TESSIK32_INLINE Bits loadFours(const std::uint32_t *first, const std::uint32_t *) { return load(first); }
  // Pixels 0 and 1 of each half from `a` and 2 and 3 from `b`, as kPick
  // (pickLanes) says.
  template <int kPick>
  static TESSIK32_INLINE Bits pickFromTwo(Bits a, Bits b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), kPick));
  }

  // 16-bit lanes, for the kernels that sum.
  static TESSIK32_INLINE Bits fromLanes128(__m128i value) { return value; }
  static TESSIK32_INLINE Bits addLanes(Bits a, Bits b) { return _mm_add_epi16(a, b); }
  static TESSIK32_INLINE Bits subtractLanes(Bits a, Bits b) { return _mm_sub_epi16(a, b); }
  static TESSIK32_INLINE Bits multiplyHighLanes(Bits a, Bits b) { return _mm_mulhi_epu16(a, b); }
  // A shift of every lane by a count known only at run time, made once.
  using ShiftCount = __m128i;
  static TESSIK32_INLINE ShiftCount shiftCount(std::uint32_t shift) { return _mm_cvtsi32_si128(static_cast<int>(shift)); }
  static TESSIK32_INLINE Bits shiftLanesRight(Bits lanes, ShiftCount count) { return _mm_srl_epi16(lanes, count); }
  template <int kShift>
  static TESSIK32_INLINE Bits shiftLanesRightBy(Bits lanes) {
    return _mm_srli_epi16(lanes, kShift);
  }
  template <int kShift>
  static TESSIK32_INLINE Bits shiftLanesLeftBy(Bits lanes) {
    return _mm_slli_epi16(lanes, kShift);
  }
  // The high 64 bits moved to the low ones, the high ones zero.
  static TESSIK32_INLINE Bits highHalfDown(Bits value) { return _mm_srli_si128(value, 8); }
  // Lanes 0 to 3, or 4 to 7, of `a` and `b`, alternating.
  static TESSIK32_INLINE Bits interleaveLow16(Bits a, Bits b) { return _mm_unpacklo_epi16(a, b); }
  static TESSIK32_INLINE Bits interleaveHigh16(Bits a, Bits b) { return _mm_unpackhi_epi16(a, b); }
  // Lanes of `low`, then of `high`, saturated to bytes.
  static TESSIK32_INLINE Bits packLanes(Bits low, Bits high) { return _mm_packus_epi16(low, high); }
  // Bytes 0 to 7, or 8 to 15, of each half widened to 16-bit lanes.
  static TESSIK32_INLINE Bits widenLow8(Bits value) { return _mm_unpacklo_epi8(value, _mm_setzero_si128()); }
  static TESSIK32_INLINE Bits widenHigh8(Bits value) { return _mm_unpackhi_epi8(value, _mm_setzero_si128()); }
  // Pixels 0 and 1, or 2 and 3, of each half of `a` and `b`, alternating.
  static TESSIK32_INLINE Bits interleaveLow32(Bits a, Bits b) { return _mm_unpacklo_epi32(a, b); }
  static TESSIK32_INLINE Bits interleaveHigh32(Bits a, Bits b) { return _mm_unpackhi_epi32(a, b); }
  static TESSIK32_INLINE Bits interleaveLow64(Bits a, Bits b) { return _mm_unpacklo_epi64(a, b); }
  static TESSIK32_INLINE Bits interleaveHigh64(Bits a, Bits b) { return _mm_unpackhi_epi64(a, b); }
  // The register's 128-bit halves: here the one; and their lanes added.
  static TESSIK32_INLINE __m128i lowHalf(Bits value) { return value; }
  static TESSIK32_INLINE __m128i fromLow128(__m128i value) { return value; }
  static TESSIK32_INLINE __m128i sumOfHalves(Bits value) { return value; }
  static TESSIK32_INLINE Bits loadBytes(const std::uint8_t *bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
  }
  // The same lane value eight times, and loads and stores of 16 or of the
  // low 8 bytes of lanes kept in the scratch block's tables.
  static TESSIK32_INLINE Bits setLanes(std::uint16_t value) { return _mm_set1_epi16(static_cast<short>(value)); }
  // The four lanes of `lanes` (lane 0 in the low bits) in both halves, or in
  // the low half with the high one zero.
  static TESSIK32_INLINE Bits repeatLanes(std::uint64_t lanes) { return _mm_set1_epi64x(static_cast<long long>(lanes)); }
  static TESSIK32_INLINE Bits fromLowLanes(std::uint64_t lanes) { return _mm_set_epi64x(0, static_cast<long long>(lanes)); }
  static TESSIK32_INLINE Bits loadLanes(const std::uint64_t *lanes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes));
  }
  static TESSIK32_INLINE void storeLanes(std::uint64_t *lanes, Bits value) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), value);
  }
  static TESSIK32_INLINE Bits loadLowLanes(const std::uint64_t *lanes) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(lanes));
  }
  static TESSIK32_INLINE void storeLowLanes(std::uint64_t *lanes, Bits value) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(lanes), value);
  }
  // One pixel in the low four bytes, the others zero; and the low four bytes.
  static TESSIK32_INLINE Bits fromPixel(std::uint32_t pixel) { return _mm_cvtsi32_si128(static_cast<int>(pixel)); }
  static TESSIK32_INLINE std::uint32_t lowPixel(Bits value) { return static_cast<std::uint32_t>(_mm_cvtsi128_si32(value)); }
  // The crop's block compare: every pixel `value`, all ones where two
  // pixels are equal, and whether every bit of a comparison is set.
  static TESSIK32_INLINE Bits repeatPixel(std::uint32_t value) { return _mm_set1_epi32(static_cast<int>(value)); }
  static TESSIK32_INLINE Bits equalPixels(Bits a, Bits b) { return _mm_cmpeq_epi32(a, b); }
  static TESSIK32_INLINE bool allSet(Bits value) { return _mm_movemask_epi8(value) == 0xFFFF; }
  // Twelve pixels from `pixels` to each half, four in each of a, b and c.
  static TESSIK32_INLINE void loadTwelves(const std::uint32_t *pixels, Bits &a, Bits &b, Bits &c) {
    a = load(pixels);
    b = load(pixels + 4);
    c = load(pixels + 8);
  }

  // Eight 16-bit lanes for the sums of wide groups. GCC keeps a loop-carried
  // __m128i sum of _mm_add_epi16 apart from its register and copies it back
  // on every step (the intrinsics cast to 16-bit lanes and back); a sum of a
  // 16-bit lane type it adds in place. `reuse` tells it that a block added
  // to one sum is changed in its register, so that it shifts that register
  // for the next sum instead of a copy, one instruction less per block.
#if defined(__GNUC__) || defined(__clang__)
  typedef std::uint16_t Lanes __attribute__((vector_size(16)));
  static TESSIK32_INLINE Lanes asLanes(Bits value) { return (Lanes)value; }
  static TESSIK32_INLINE Bits ofLanes(Lanes lanes) { return (Bits)lanes; }
  static TESSIK32_INLINE Lanes highBytes(Lanes lanes) { return lanes >> 8; }
  static TESSIK32_INLINE void reuse(Lanes &lanes) { __asm__("" : "+x"(lanes)); }
#else
  struct Lanes {
    __m128i bits;
    TESSIK32_INLINE Lanes &operator+=(Lanes other) {
      bits = _mm_add_epi16(bits, other.bits);
      return *this;
    }
  };
  static TESSIK32_INLINE Lanes asLanes(Bits value) { return Lanes{value}; }
  static TESSIK32_INLINE Bits ofLanes(Lanes lanes) { return lanes.bits; }
  static TESSIK32_INLINE Lanes highBytes(Lanes lanes) { return Lanes{_mm_srli_epi16(lanes.bits, 8)}; }
  static TESSIK32_INLINE void reuse(Lanes &) {}
#endif
};

#if defined(TESSIK32_SWEEP_AVX2)
struct V256 {
  using Bits = __m256i;
  static constexpr std::size_t kPixels = 8;
  using Half = V128;
  // AVX2 picks bytes by a mask in one instruction.
  static constexpr bool kSelectsBytes = true;

  static TESSIK32_INLINE Bits load(const std::uint32_t *pixels) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(pixels));
  }
  static TESSIK32_INLINE void store(std::uint32_t *pixels, Bits value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(pixels), value);
  }
  static TESSIK32_INLINE Bits allOnes() { return _mm256_set1_epi32(-1); }
  static TESSIK32_INLINE Bits channelBytes() { return _mm256_set1_epi32(0x00FFFFFF); }
  static TESSIK32_INLINE Bits topBytes() { return _mm256_set1_epi32(static_cast<int>(0xFF000000u)); }
  static TESSIK32_INLINE Bits lowBits() { return _mm256_set1_epi8(1); }
  static TESSIK32_INLINE Bits xorOf(Bits a, Bits b) { return _mm256_xor_si256(a, b); }
  static TESSIK32_INLINE Bits andOf(Bits a, Bits b) { return _mm256_and_si256(a, b); }
  static TESSIK32_INLINE Bits orOf(Bits a, Bits b) { return _mm256_or_si256(a, b); }
  static TESSIK32_INLINE Bits andNotOf(Bits a, Bits b) { return _mm256_andnot_si256(a, b); }
  static TESSIK32_INLINE Bits averageUp(Bits a, Bits b) { return _mm256_avg_epu8(a, b); }
  // Bytes of `ifSet` where the byte of `mask` is all ones, else of `ifClear`;
  // each byte of the mask is all ones or zero.
  static TESSIK32_INLINE Bits selectBytes(Bits mask, Bits ifSet, Bits ifClear) {
    return _mm256_blendv_epi8(ifClear, ifSet, mask);
  }
  static TESSIK32_INLINE Bits subtractBytes(Bits a, Bits b) { return _mm256_sub_epi8(a, b); }
  // Two 128-bit results side by side: `low` holds the first four pixels.
  static TESSIK32_INLINE Bits fromHalves(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  }
  // The shuffle picks within each 128-bit half, which leaves the pixels in
  // the order 0, 2, 8, 10, 4, 6, 12, 14 (odd ones alike); one cross-half
  // permute of the combined result restores it.
  static TESSIK32_INLINE void evenAndOdd(const std::uint32_t *pixels, Bits &even, Bits &odd) {
    splitEvenOdd(_mm256_castsi256_ps(load(pixels)), _mm256_castsi256_ps(load(pixels + kPixels)), even, odd);
  }
  static TESSIK32_INLINE void evenAndOddFlipped(const std::uint32_t *pixels, Bits &even, Bits &odd) {
    splitEvenOdd(_mm256_castsi256_ps(xorOf(load(pixels), allOnes())),
                 _mm256_castsi256_ps(xorOf(load(pixels + kPixels), allOnes())), even, odd);
  }
  static TESSIK32_INLINE Bits inOrder(Bits pairs) { return _mm256_permute4x64_epi64(pairs, _MM_SHUFFLE(3, 1, 2, 0)); }

  // Code without VEX encoding (SSE) after 256-bit code runs several times as
  // long on some CPUs while the registers' upper halves hold data. The
  // compiler clears them only where it sees 256-bit registers in use, and it
  // missed some of the walks' exits, so the sweep clears them itself before
  // handing back to the caller and the C library.
  static TESSIK32_INLINE void clearUpperHalves() { _mm256_zeroupper(); }
  static TESSIK32_INLINE Bits fromLanes128(__m128i value) { return _mm256_broadcastsi128_si256(value); }
  // Four pixels from `first` in the low half, four from `second` in the high.
  static TESSIK32_INLINE Bits loadFours(const std::uint32_t *first, const std::uint32_t *second) {
    return fromHalves(Half::load(first), Half::load(second));
  }
  template <int kPick>
  static TESSIK32_INLINE Bits pickFromTwo(Bits a, Bits b) {
    return _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), kPick));
  }
  static TESSIK32_INLINE Bits addLanes(Bits a, Bits b) { return _mm256_add_epi16(a, b); }
  static TESSIK32_INLINE Bits multiplyHighLanes(Bits a, Bits b) { return _mm256_mulhi_epu16(a, b); }
  // Within each 128-bit half, as the summing kernels lay their lanes out.
  static TESSIK32_INLINE Bits packLanes(Bits low, Bits high) { return _mm256_packus_epi16(low, high); }
  static TESSIK32_INLINE Bits widenLow8(Bits value) { return _mm256_unpacklo_epi8(value, _mm256_setzero_si256()); }
  static TESSIK32_INLINE Bits widenHigh8(Bits value) { return _mm256_unpackhi_epi8(value, _mm256_setzero_si256()); }
  static TESSIK32_INLINE Bits interleaveLow32(Bits a, Bits b) { return _mm256_unpacklo_epi32(a, b); }
  static TESSIK32_INLINE Bits interleaveHigh32(Bits a, Bits b) { return _mm256_unpackhi_epi32(a, b); }
  static TESSIK32_INLINE Bits interleaveLow64(Bits a, Bits b) { return _mm256_unpacklo_epi64(a, b); }
  static TESSIK32_INLINE Bits interleaveHigh64(Bits a, Bits b) { return _mm256_unpackhi_epi64(a, b); }
  static TESSIK32_INLINE __m128i lowHalf(Bits value) { return _mm256_castsi256_si128(value); }
  static TESSIK32_INLINE __m128i highHalf(Bits value) { return _mm256_extracti128_si256(value, 1); }
  // A 128-bit value in the low half, the high half zero.
  static TESSIK32_INLINE Bits fromLow128(__m128i value) { return _mm256_zextsi128_si256(value); }
  static TESSIK32_INLINE __m128i sumOfHalves(Bits value) { return V128::addLanes(lowHalf(value), highHalf(value)); }
  static TESSIK32_INLINE Bits loadBytes(const std::uint8_t *bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
  }
  // Pixels 0 to 11 to the low halves of a, b and c and 12 to 23 to the high
  // ones: three loads, a blend of two, and a cross-half permute.
  static TESSIK32_INLINE void loadTwelves(const std::uint32_t *pixels, Bits &a, Bits &b, Bits &c) {
    const Bits x = load(pixels);       // p0 to p7
    const Bits y = load(pixels + 8);   // p8 to p15
    const Bits z = load(pixels + 16);  // p16 to p23
    a = _mm256_blend_epi32(x, y, 0xF0);         // [p0..p3 | p12..p15]
    b = _mm256_permute2x128_si256(x, z, 0x21);  // [p4..p7 | p16..p19]
    c = _mm256_blend_epi32(y, z, 0xF0);         // [p8..p11 | p20..p23]
  }

  static TESSIK32_INLINE void splitEvenOdd(__m256 first, __m256 second, Bits &even, Bits &odd) {
    even = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    odd = _mm256_castps_si256(_mm256_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
  }

  // The same 16-bit lanes as V128's, two groups' blocks to a register. No
  // hint in reuse: GCC does not see 256-bit registers inside an asm
  // statement, and with one it left out the vzeroupper at the walks' ends,
  // which slows the caller's SSE code after them.
  typedef std::uint16_t Lanes __attribute__((vector_size(32)));
  static TESSIK32_INLINE Lanes asLanes(Bits value) { return (Lanes)value; }
  static TESSIK32_INLINE Bits ofLanes(Lanes lanes) { return (Bits)lanes; }
  static TESSIK32_INLINE Lanes highBytes(Lanes lanes) { return lanes >> 8; }
  static TESSIK32_INLINE void reuse(Lanes &) {}
};
#endif

}  // namespace
}  // namespace tessik32

#endif  // TESSIK32_X86_VECTOR_H
