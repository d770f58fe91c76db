// simd.h: the one compile-time choice of vector code, shared by the crop and the resize, and the inlining macros.
//
// SSE2 is part of every x86-64 CPU and the agreed baseline of the 32-bit x86
// builds (-msse2), so where the compiler targets x86 with SSE2 the vector
// paths are built; everything else, or a build with TESSIK32_SCALAR, takes
// the portable code. The resize also has an AVX2 build of its sweep, chosen
// per call where the platform reports AVX2 (see cpu_features.h). Test builds
// can pin that choice with TESSIK32_FORCE_SSE2 or TESSIK32_FORCE_AVX2; the
// shipped library never sets either.
#ifndef TESSIK32_SIMD_H
#define TESSIK32_SIMD_H

#if !defined(TESSIK32_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define TESSIK32_X86_SIMD 1
// The AVX2 build needs a compiler that takes -mavx2 for one file: GCC and Clang.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(TESSIK32_FORCE_SSE2)
#define TESSIK32_X86_AVX2 1
#endif
#endif

// Small kernels called in the innermost loops: left to itself the compiler
// keeps some of them out of line, which costs a call and the spilling of
// every vector constant per target column.
#if defined(__GNUC__) || defined(__clang__)
#define TESSIK32_INLINE inline __attribute__((always_inline))
// The same for the lambdas of the row walks: one kept out of line reaches
// every local it captures through memory, and reloads each after every store
// to the pixels, which may alias anything.
#define TESSIK32_INLINE_LAMBDA __attribute__((always_inline))
// Rare steps kept out of the walks that would otherwise each carry a copy.
#define TESSIK32_NOINLINE __attribute__((noinline))
#else
#define TESSIK32_INLINE inline
#define TESSIK32_INLINE_LAMBDA
#define TESSIK32_NOINLINE
#endif

#endif  // TESSIK32_SIMD_H
