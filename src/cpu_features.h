// cpu_features.h: whether the CPU and the system let the library run AVX2 code, asked per call from a record kept since load.
//
// The record is read once, when the module loads, and is only read after
// that; asking costs a few nanoseconds and leaves the library without state of
// its own. A CPUID instruction per call would not do: under a hypervisor it
// traps, at about 1.5 microseconds each on the machines this was measured on.
// Where no such record exists the answer is no, and the SSE2 sweep runs.
#ifndef TESSIK32_CPU_FEATURES_H
#define TESSIK32_CPU_FEATURES_H

#if defined(_WIN32)
#include <windows.h>
#endif

namespace tessik32 {

inline bool cpuRunsAvx2() {
#if defined(_WIN32)
  // PF_AVX2_INSTRUCTIONS_AVAILABLE, known to Windows 10 and later; older
  // systems answer no, and older SDK headers lack the name.
  return IsProcessorFeaturePresent(40) != 0;
#elif (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  // The compiler runtime's record (libgcc or compiler-rt, linked in, filled by
  // a constructor at load): it reports AVX2 only when XGETBV shows that the
  // system also saves the 256-bit registers. It needs nothing newer from the
  // C library than any x86 glibc has.
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

}  // namespace tessik32

#endif  // TESSIK32_CPU_FEATURES_H
