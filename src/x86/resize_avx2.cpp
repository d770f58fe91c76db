// resize_avx2.cpp: the same vector sweep built for AVX2, whose kernels take eight pixels to a register.
//
// Only this file's own functions are AVX2 code: the pragma below comes after
// every header from outside the sweep, so inline functions those define (the
// job's, the reciprocals', the standard library's) stay plain wherever the
// linker keeps one copy of them. The library calls in here only where the
// platform reports AVX2 (cpu_features.h).
#include "simd.h"

#if defined(TESSIK32_X86_AVX2)
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "heap.h"
#include "reciprocal.h"
#include "resize_common.h"
#include "sweep/plan.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#define TESSIK32_SWEEP_AVX2 1
#include "x86/vector.h"
#define TESSIK32_SWEEP_VECTOR V256
#include "sweep/sweep_impl.h"

namespace tessik32 {

bool resizeAvx2(const Job &job) { return sweep(job); }

}  // namespace tessik32

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
#endif
