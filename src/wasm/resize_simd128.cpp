// resize_simd128.cpp: the vector sweep of the resize built for WebAssembly SIMD128.
#include "simd.h"

#if defined(TESSIK32_SIMD128)
#include "wasm/vector.h"
#define TESSIK32_SWEEP_VECTOR V128
#include "sweep/sweep_impl.h"

namespace tessik32 {

bool resizeSimd128(const Job &job) { return sweep(job); }

}  // namespace tessik32
#endif
