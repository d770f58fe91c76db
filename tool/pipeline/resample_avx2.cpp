// resample_avx2.cpp: the resampler's horizontal and vertical loops in AVX2, two pixels' four channels to a register.
//
// Only this file's own functions are AVX2 code, each marked so: inline
// functions of the headers stay plain wherever the linker keeps one copy of
// them. The resampler calls in here only where avx2ResampleKernels() hands
// the loops out.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "pipeline/resample_kernels.h"

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__)) && \
    !defined(TESSIK32_SCALAR)
#define TESSIK32_RESAMPLE_AVX2 1
#include <immintrin.h>
#endif

namespace tessik32_tool {

#if defined(TESSIK32_RESAMPLE_AVX2)
namespace {

// Marks each function here as AVX2 code, and no other.
#define TESSIK32_AVX2_CODE __attribute__((target("avx2")))

// Four taps at a time: two pixels widened to 32-bit lanes, each multiplied
// by its own weight spread over its four lanes, two pixels to a register.
// The weights' absolute values sum to at most 2^21, so 255 times them fits
// the 32-bit lanes, as it does the plain loop's sums.
TESSIK32_AVX2_CODE void filterBytesAcross(const AxisPlan &plan, const std::uint8_t *bytes, std::int32_t *filtered) {
  const std::uint32_t taps = plan.taps;
  const __m256i firstOfTwo = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  const __m256i lastOfTwo = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  for (std::uint32_t output = 0; output < plan.target; ++output) {
    const std::int32_t *weights = &plan.weights[std::size_t{output} * taps];
    const std::uint8_t *pixels = bytes + std::size_t{plan.first[output]} * 4;
    __m256i total = _mm256_setzero_si256();
    std::uint32_t tap = 0;
    for (; tap + 4 <= taps; tap += 4) {
      const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + std::size_t{tap} * 4));
      const __m256i fourWeights =
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + tap)));
      total = _mm256_add_epi32(total, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(four),
                                                         _mm256_permutevar8x32_epi32(fourWeights, firstOfTwo)));
      total = _mm256_add_epi32(total, _mm256_mullo_epi32(_mm256_cvtepu8_epi32(_mm_unpackhi_epi64(four, four)),
                                                         _mm256_permutevar8x32_epi32(fourWeights, lastOfTwo)));
    }
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
    for (; tap < taps; ++tap) {
      std::int32_t pixel = 0;
      std::memcpy(&pixel, pixels + std::size_t{tap} * 4, 4);
      sum = _mm_add_epi32(sum, _mm_mullo_epi32(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(pixel)), _mm_set1_epi32(weights[tap])));
    }
    // (257 s + 2^19) >> 20 in 32 bits: with s = q 2^12 + r, 0 <= r < 2^12,
    // 257 s = q 2^20 + r 2^8 + s, and r 2^8 + s + 2^19 stays below 2^30.
    const __m128i rest = _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(_mm_and_si128(sum, _mm_set1_epi32(4095)), 8), sum),
                                       _mm_set1_epi32(1 << 19));
    const __m128i value = _mm_add_epi32(_mm_srai_epi32(sum, 12), _mm_srai_epi32(rest, 20));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(filtered + std::size_t{output} * 4),
                     _mm_blend_epi32(value, _mm_set1_epi32(65535), 0x8));
  }
}

// Each 64-bit sum rounded and clamped to 0 to 65535: clamping sum + 2^19 to
// 0 to 65536 * 2^20 - 1 first leaves the shift a non-negative number.
TESSIK32_AVX2_CODE __m256i clampedSamples(__m256i sums) {
  const __m256i high = _mm256_set1_epi64x((std::int64_t{65536} << 20) - 1);
  __m256i value = _mm256_add_epi64(sums, _mm256_set1_epi64x(std::int64_t{1} << 19));
  value = _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), value), value);
  value = _mm256_blendv_epi8(value, high, _mm256_cmpgt_epi64(value, high));
  return _mm256_srli_epi64(value, 20);
}

// Two pixels at a time. A byte (v * 255 + 32767) / 65535 equals
// (v + 128) / 257, which is ((v + 128) * 65281) >> 24 for every v up to
// 65535, a product that fits 32 bits unsigned.
TESSIK32_AVX2_CODE void storeOpaqueRow(const std::int64_t *sums, std::uint32_t pixels, std::uint8_t *bytes) {
  const __m256i evenLanes = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m256i lowBytes = _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,  //
                                            0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  std::uint32_t pixel = 0;
  for (; pixel + 2 <= pixels; pixel += 2) {
    const std::int64_t *pair = sums + std::size_t{pixel} * 4;
    const __m256i first = _mm256_permutevar8x32_epi32(
        clampedSamples(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(pair))), evenLanes);
    const __m256i second = _mm256_permutevar8x32_epi32(
        clampedSamples(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(pair + 4))), evenLanes);
    const __m256i samples = _mm256_permute2x128_si256(first, second, 0x20);
    const __m256i eight = _mm256_srli_epi32(
        _mm256_mullo_epi32(_mm256_add_epi32(samples, _mm256_set1_epi32(128)), _mm256_set1_epi32(65281)), 24);
    const __m256i packed = _mm256_or_si256(_mm256_shuffle_epi8(eight, lowBytes),
                                           _mm256_setr_epi32(static_cast<int>(0xFF000000u), 0, 0, 0,
                                                             static_cast<int>(0xFF000000u), 0, 0, 0));
    const std::uint32_t firstPixel = static_cast<std::uint32_t>(_mm256_extract_epi32(packed, 0));
    const std::uint32_t secondPixel = static_cast<std::uint32_t>(_mm256_extract_epi32(packed, 4));
    std::memcpy(bytes + std::size_t{pixel} * 4, &firstPixel, 4);
    std::memcpy(bytes + std::size_t{pixel} * 4 + 4, &secondPixel, 4);
  }
  if (pixel < pixels) {
    const __m256i last = clampedSamples(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(sums + std::size_t{pixel} * 4)));
    std::int64_t values[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(values), last);
    for (std::size_t channel = 0; channel < 3; ++channel) {
      bytes[std::size_t{pixel} * 4 + channel] = static_cast<std::uint8_t>(((values[channel] + 128) * 65281) >> 24);
    }
    bytes[std::size_t{pixel} * 4 + 3] = 255;
  }
}

// Eight lanes at a time, as two sets of four 64-bit sums: the even lanes
// and, shifted down, the odd ones, each 32-bit value times its weight
// widened as the plain loop widens it; then put back in order.
TESSIK32_AVX2_CODE void weighRowsDown(const std::int32_t *const *rows, const std::int32_t *weights, std::uint32_t taps,
                   std::size_t lanes, std::int64_t *sums) {
  std::size_t lane = 0;
  for (; lane + 8 <= lanes; lane += 8) {
    __m256i even = _mm256_setzero_si256();
    __m256i odd = _mm256_setzero_si256();
    for (std::uint32_t tap = 0; tap < taps; ++tap) {
      const __m256i weight = _mm256_set1_epi32(weights[tap]);
      const __m256i values = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[tap] + lane));
      even = _mm256_add_epi64(even, _mm256_mul_epi32(values, weight));
      odd = _mm256_add_epi64(odd, _mm256_mul_epi32(_mm256_srli_epi64(values, 32), weight));
    }
    const __m256i low = _mm256_unpacklo_epi64(even, odd);   // lanes 0, 1 and 4, 5
    const __m256i high = _mm256_unpackhi_epi64(even, odd);  // lanes 2, 3 and 6, 7
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + lane), _mm256_permute2x128_si256(low, high, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(sums + lane + 4), _mm256_permute2x128_si256(low, high, 0x31));
  }
  for (; lane < lanes; ++lane) {
    std::int64_t sum = 0;
    for (std::uint32_t tap = 0; tap < taps; ++tap) {
      sum += std::int64_t{weights[tap]} * rows[tap][lane];
    }
    sums[lane] = sum;
  }
}

}  // namespace

const ResampleKernels *avx2ResampleKernels() {
  static const ResampleKernels kernels{filterBytesAcross, weighRowsDown, storeOpaqueRow};
  // The compiler runtime's record, filled at load: it reports AVX2 only when
  // the system also saves the 256-bit registers.
  static const bool runs = __builtin_cpu_supports("avx2") != 0;
  return runs ? &kernels : nullptr;
}
#else
const ResampleKernels *avx2ResampleKernels() { return nullptr; }
#endif

}  // namespace tessik32_tool
