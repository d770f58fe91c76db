// resize_sse2.cpp: the vector sweep of the resize built for SSE2, the baseline of every x86 CPU the library runs on.
#include "simd.h"

#if defined(TESSIK32_X86_SIMD)
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "heap.h"
#include "reciprocal.h"
#include "resize_common.h"
#include "x86/resize_plan.h"

namespace tessik32 {
namespace {
#define TESSIK32_SWEEP_VECTOR V128
#include "x86/resize_sweep_impl.h"
}  // namespace

bool resizeSse2(const Job &job) { return sweep(job); }

}  // namespace tessik32
#endif
