// resize_sse2.cpp: the vector sweep of the resize built for SSE2, the baseline of every x86 CPU the library runs on.
#include "simd.h"

#if defined(TESSIK32_X86_SIMD)
#include "x86/vector.h"
#define TESSIK32_SWEEP_VECTOR V128
#include "sweep/sweep_impl.h"

namespace tessik32 {

bool resizeSse2(const Job &job) { return sweep(job); }

}  // namespace tessik32
#endif
