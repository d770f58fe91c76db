// cpu_features.h: whether the CPU and the system let the library run AVX2 code, asked per call from the platform's own record.
//
// The platforms read the CPU's features once at start-up and keep them; asking
// costs a few nanoseconds and leaves the library without state of its own.
// A CPUID instruction per call would not do: under a hypervisor it traps, at
// about 1.5 microseconds each on the machines this was measured on. Where the
// platform keeps no such record the answer is no, and the SSE2 sweep runs.
#ifndef TESSIK32_CPU_FEATURES_H
#define TESSIK32_CPU_FEATURES_H

#include <cstdint>  // on glibc, defines __GLIBC__ for the test below

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__) && defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
// glibc's header spells its results with C's _Bool, which GCC's C++ takes as
// an extension and Clang's does not.
#if defined(__clang__)
#define _Bool bool  // NOLINT(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define TESSIK32_GLIBC_CPU_FEATURES 1
#endif

namespace tessik32 {

inline bool cpuRunsAvx2() {
#if defined(_WIN32)
  // PF_AVX2_INSTRUCTIONS_AVAILABLE, known to Windows 10 and later; older
  // systems answer no, and older SDK headers lack the name.
  return IsProcessorFeaturePresent(40) != 0;
#elif defined(TESSIK32_GLIBC_CPU_FEATURES)
  // Active, not merely present: the system also saves the 256-bit registers.
  return CPU_FEATURE_ACTIVE(AVX2);
#else
  return false;
#endif
}

}  // namespace tessik32

#endif  // TESSIK32_CPU_FEATURES_H
