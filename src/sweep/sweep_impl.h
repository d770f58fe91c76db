// sweep_impl.h: the whole vector sweep, written once; each instruction set's file includes it once, after its vector.h.
//
// Expects, before it, the instruction set's vector.h, which defines V128 (and
// any wider vector type) in an unnamed namespace within namespace tessik32,
// and TESSIK32_SWEEP_VECTOR naming the widest vector type of the build. The
// sweep lands in that unnamed namespace too, so that each build's copy stays
// its own, and the file names it through a function of its own that calls
// sweep(job). The headers below rely on one another in this order and on
// nothing else.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "heap.h"
#include "reciprocal.h"
#include "resize_common.h"
#include "simd.h"
#include "sweep/plan.h"

namespace tessik32 {
namespace {
using Widest = TESSIK32_SWEEP_VECTOR;
// clang-format off
#include "sweep/kernels.h"
#include "sweep/rows.h"
#include "sweep/row_groups.h"
using V = Widest;
#include "sweep/sweep.h"
// clang-format on
}  // namespace
}  // namespace tessik32
