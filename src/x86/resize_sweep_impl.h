// resize_sweep_impl.h: the whole vector sweep, written once; each instruction set's translation unit includes it once.
//
// Expects, before it: <cstddef>, <cstdint>, <cstring>, <type_traits>, the
// intrinsics header of the instruction set, heap.h, reciprocal.h,
// resize_common.h, simd.h and x86/resize_plan.h; TESSIK32_SWEEP_VECTOR naming the widest
// vector type of the build (V128 or V256), and TESSIK32_SWEEP_AVX2 defined in
// the AVX2 build. It must be included inside an anonymous namespace within
// namespace tessik32, so that each build's copy stays its own. The headers
// below rely on one another in this order and on nothing else.
// clang-format off
#include "x86/vector.h"
#include "x86/resize_kernels.h"
#include "x86/resize_rows.h"
#include "x86/resize_row_groups.h"
using V = TESSIK32_SWEEP_VECTOR;
#include "x86/resize_sweep.h"
// clang-format on
