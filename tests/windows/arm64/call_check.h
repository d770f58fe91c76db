// call_check.h: calls into the DLL with the callee-saved registers loaded, and reports which of them the callee broke.
#ifndef TESSIK32_TESTS_ARM64_CALL_CHECK_H
#define TESSIK32_TESTS_ARM64_CALL_CHECK_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace pe_arm64 {

// One call, as call_check.S reads and fills it; the static_assert keeps the
// offsets spelled out there in step.
struct CallFrame {
  const void *function;
  std::uint64_t arguments[8];  // x0 to x7
  std::uint64_t result;        // x0 afterwards
  // x18 to x29 before the call and after it. Windows keeps x18 for the
  // thread's own block and expects it untouched; x19 to x29 are callee-saved.
  std::uint64_t registersIn[12], registersOut[12];
  std::uint64_t vectorsIn[8], vectorsOut[8];  // d8 to d15, callee-saved
  std::uint64_t stackBefore, stackAfter;
};
static_assert(offsetof(CallFrame, result) == 72 && offsetof(CallFrame, registersIn) == 80 &&
                  offsetof(CallFrame, registersOut) == 176 && offsetof(CallFrame, vectorsIn) == 272 &&
                  offsetof(CallFrame, vectorsOut) == 336 && offsetof(CallFrame, stackBefore) == 400 &&
                  offsetof(CallFrame, stackAfter) == 408,
              "call_check.S reads and writes CallFrame at these offsets");

// Calls frame.function with fresh values in the callee-saved registers and
// returns what it returned; `faults` gets one line for each register or the
// stack pointer it did not hand back as it found them. Thread-safe.
std::uint64_t callChecked(const void *function, std::initializer_list<std::uint64_t> arguments, std::string &faults);

}  // namespace pe_arm64

#endif  // TESSIK32_TESTS_ARM64_CALL_CHECK_H
