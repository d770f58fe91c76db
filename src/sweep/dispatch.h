// dispatch.h: the one place that picks a resize's sweep: the vector sweep of the build's instruction set where it fits, else the portable one.
//
// Expects nothing before it. On builds without vector code (simd.h) it always
// picks the portable sweep. Each instruction set adds its sweep's
// declaration and one line to chooseVectorSweep.
#ifndef TESSIK32_SWEEP_DISPATCH_H
#define TESSIK32_SWEEP_DISPATCH_H

#include "reciprocal.h"
#include "resize_common.h"
#include "simd.h"
#if defined(TESSIK32_X86_AVX2) && !defined(TESSIK32_FORCE_AVX2)
#include "cpu_features.h"
#endif

namespace tessik32 {

using Sweep = bool (*)(const Job &job);

#if defined(TESSIK32_VECTOR_SWEEP)
// The vector sweeps, each built from sweep/ in its instruction set's folder.
bool resizeSse2(const Job &job);     // x86/resize_sse2.cpp
bool resizeAvx2(const Job &job);     // x86/resize_avx2.cpp
bool resizeNeon(const Job &job);     // arm/resize_neon.cpp
bool resizeSimd128(const Job &job);  // wasm/resize_simd128.cpp

// Whether the vector sweeps take the job: they sum in 16-bit lanes, four per
// pixel, and reciprocal.h bounds the groups whose sums stay inside them.
inline bool vectorSweepFits(const Job &job) {
  return job.horizontal.largestIn(job.width) <= kLargestLaneGroup && job.vertical.largestIn(job.height) <= kLargestLaneGroup;
}

// The vector sweep of this build and this CPU.
inline Sweep chooseVectorSweep() {
#if defined(TESSIK32_FORCE_AVX2)
  return resizeAvx2;
#elif defined(TESSIK32_X86_AVX2)
  return cpuRunsAvx2() ? resizeAvx2 : resizeSse2;
#elif defined(TESSIK32_X86_SIMD)
  return resizeSse2;
#elif defined(TESSIK32_NEON)
  return resizeNeon;
#elif defined(TESSIK32_SIMD128)
  return resizeSimd128;
#endif
}
#endif

inline Sweep chooseSweep(const Job &job) {
#if defined(TESSIK32_VECTOR_SWEEP)
  if (vectorSweepFits(job)) return chooseVectorSweep();
#else
  (void)job;
#endif
  return resizePortable;
}

}  // namespace tessik32

#endif  // TESSIK32_SWEEP_DISPATCH_H
