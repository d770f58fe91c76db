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

namespace tessik32 {
namespace {
// clang-format off
#include "x86/vector.h"
#include "x86/resize_plan.h"
#include "x86/resize_kernels.h"
#include "x86/resize_rows.h"
#include "x86/resize_row_groups.h"
using V = V128;
#include "x86/resize_sweep.h"
// clang-format on
}  // namespace

bool resizeSse2(const Job &job) { return sweep(job); }

}  // namespace tessik32
#endif
