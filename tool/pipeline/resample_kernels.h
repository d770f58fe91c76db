// resample_kernels.h: the resampler's innermost loops in AVX2, for CPUs that have it, beside the plain ones in resample.cpp.
#ifndef TESSIK32_TOOL_RESAMPLE_KERNELS_H
#define TESSIK32_TOOL_RESAMPLE_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "pipeline/resample.h"

namespace tessik32_tool {

// Each loop gives exactly the plain loop's integer results.
struct ResampleKernels {
  // The horizontal pass over one opaque row of R, G, B, A bytes: for output
  // i and channel c < 3, filtered[4 i + c] is (257 s + 2^19) >> 20, s being
  // the 32-bit sum over t of plan.weights[i * plan.taps + t] *
  // bytes[4 (plan.first[i] + t) + c]; filtered[4 i + 3] is 65535.
  void (*filterBytesAcross)(const AxisPlan &plan, const std::uint8_t *bytes, std::int32_t *filtered);
  // The vertical pass: sums[j] is the 64-bit sum over t < taps of
  // weights[t] * rows[t][j], for j < lanes.
  void (*weighRowsDown)(const std::int32_t *const *rows, const std::int32_t *weights, std::uint32_t taps,
                        std::size_t lanes, std::int64_t *sums);
  // An opaque sRGB output row from its sums: channel c < 3 of pixel i is
  // v = (sums[4 i + c] + 2^19) >> 20 clamped to 0 to 65535, as a byte,
  // (v * 255 + 32767) / 65535; alpha is 255.
  void (*storeOpaqueRow)(const std::int64_t *sums, std::uint32_t pixels, std::uint8_t *bytes);
};

// The AVX2 loops where this build has them and the CPU and the system run
// them (asked once, then remembered), else null.
const ResampleKernels *avx2ResampleKernels();

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_RESAMPLE_KERNELS_H
