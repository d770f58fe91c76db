// call_check.cpp: fresh register values for each checked call, and what the callee broke.
#include "call_check.h"

#include <atomic>
#include <initializer_list>

extern "C" void checkedCall(pe_arm64::CallFrame *frame);

namespace pe_arm64 {

std::uint64_t callChecked(const void *function, std::initializer_list<std::uint64_t> arguments, std::string &faults) {
  static std::atomic<std::uint64_t> calls{0};
  CallFrame frame{};
  frame.function = function;
  std::size_t index = 0;
  for (const std::uint64_t argument : arguments) frame.arguments[index++] = argument;
  // Values that differ from call to call and register to register, so that a
  // callee cannot hand them back by luck.
  const std::uint64_t seed = (calls++ + 1) * 0x9E3779B97F4A7C15u;
  for (index = 0; index < 12; index++) frame.registersIn[index] = seed ^ (0x1800000000000000u + (index << 40));
  for (index = 0; index < 8; index++) frame.vectorsIn[index] = ~seed ^ (0xD800000000000000u + (index << 40));
  checkedCall(&frame);
  for (index = 0; index < 12; index++) {
    if (frame.registersOut[index] != frame.registersIn[index]) {
      faults += "x" + std::to_string(18 + index) + " not preserved\n";
    }
  }
  for (index = 0; index < 8; index++) {
    if (frame.vectorsOut[index] != frame.vectorsIn[index]) faults += "d" + std::to_string(8 + index) + " not preserved\n";
  }
  if (frame.stackAfter != frame.stackBefore) faults += "the stack pointer moved\n";
  return frame.result;
}

}  // namespace pe_arm64
