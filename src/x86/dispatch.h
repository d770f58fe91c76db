// dispatch.h: the one place that picks a resize's sweep: the AVX2 or SSE2 vector sweep where they fit, else the portable one.
//
// Expects nothing before it. On builds without x86 vector code (simd.h) it
// always picks the portable sweep.
#ifndef TESSIK32_X86_DISPATCH_H
#define TESSIK32_X86_DISPATCH_H

#include "reciprocal.h"
#include "resize_common.h"
#include "simd.h"
#if defined(TESSIK32_X86_AVX2) && !defined(TESSIK32_FORCE_AVX2)
#include "cpu_features.h"
#endif

namespace tessik32 {

using Sweep = bool (*)(const Job &job);

#if defined(TESSIK32_X86_SIMD)
// The vector sweeps (resize_sse2.cpp, resize_avx2.cpp).
bool resizeSse2(const Job &job);
bool resizeAvx2(const Job &job);

// Whether the vector sweeps take the job: they sum in 16-bit lanes, four per
// pixel, and reciprocal.h bounds the groups whose sums stay inside them.
inline bool vectorSweepFits(const Job &job) {
  return job.horizontal.largestIn(job.width) <= kLargestLaneGroup && job.vertical.largestIn(job.height) <= kLargestLaneGroup;
}
#endif

inline Sweep chooseSweep(const Job &job) {
#if defined(TESSIK32_X86_SIMD)
  if (vectorSweepFits(job)) {
#if defined(TESSIK32_FORCE_AVX2)
    return resizeAvx2;
#elif defined(TESSIK32_X86_AVX2)
    return cpuRunsAvx2() ? resizeAvx2 : resizeSse2;
#else
    return resizeSse2;
#endif
  }
#else
  (void)job;
#endif
  return resizePortable;
}

}  // namespace tessik32

#endif  // TESSIK32_X86_DISPATCH_H
