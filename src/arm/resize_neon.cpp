// resize_neon.cpp: the vector sweep of the resize built for NEON, which every AArch64 CPU has.
#include "simd.h"

#if defined(TESSIK32_NEON)
#include "arm/vector.h"
#define TESSIK32_SWEEP_VECTOR V128
#include "sweep/sweep_impl.h"

namespace tessik32 {

bool resizeNeon(const Job &job) { return sweep(job); }

}  // namespace tessik32
#endif
