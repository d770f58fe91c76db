// simd.h: the one compile-time choice of vector code, shared by the crop and the resize, and the inlining macros.
//
// Each instruction set the library has vector code for is a folder of its own
// (x86/, arm/, wasm/) holding its vector type and the files that build the
// sweep with it; the code written against the vector type lives in sweep/.
// Exactly one of the macros below is defined where the compiler targets such
// a set, and none with TESSIK32_SCALAR, which leaves the portable code.
// - x86 with SSE2: SSE2 is part of every x86-64 CPU and the agreed baseline
//   of the 32-bit x86 builds (-msse2). The resize also has an AVX2 build of
//   its sweep, chosen per call where the platform reports AVX2 (see
//   cpu_features.h). Test builds can pin that choice with TESSIK32_FORCE_SSE2
//   or TESSIK32_FORCE_AVX2; the shipped library never sets either.
// - AArch64: NEON is part of every such CPU, so it needs no check.
// - WebAssembly with the SIMD128 proposal (-msimd128): the module either
//   validates on the engine or does not load, so there is nothing to check.
#ifndef TESSIK32_SIMD_H
#define TESSIK32_SIMD_H

#if !defined(TESSIK32_SCALAR) && (defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2))
#define TESSIK32_X86_SIMD 1
// The AVX2 build needs a compiler that takes -mavx2 for one file: GCC and Clang.
#if (defined(__GNUC__) || defined(__clang__)) && !defined(TESSIK32_FORCE_SSE2)
#define TESSIK32_X86_AVX2 1
#endif
#elif !defined(TESSIK32_SCALAR) && defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define TESSIK32_NEON 1
#elif !defined(TESSIK32_SCALAR) && defined(__wasm_simd128__)
#define TESSIK32_SIMD128 1
#endif

#if defined(TESSIK32_X86_SIMD) || defined(TESSIK32_NEON) || defined(TESSIK32_SIMD128)
#define TESSIK32_VECTOR_SWEEP 1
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

namespace tessik32 {

// The order a vector type's pickFromTwo<kPick> takes four 32-bit lanes in:
// lanes `a0` and `a1` of its first argument, then `b0` and `b1` of its
// second, two bits each, lane 0 lowest.
constexpr int pickLanes(int a0, int a1, int b0, int b1) { return a0 | a1 << 2 | b0 << 4 | b1 << 6; }

}  // namespace tessik32

#endif  // TESSIK32_SIMD_H
