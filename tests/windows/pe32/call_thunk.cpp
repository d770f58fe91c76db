// call_thunk.cpp: the C++ side of the call thunk: register values to hand over, and the reading of what came back.
#include "call_thunk.h"

#include <atomic>
#include <cstdio>

extern "C" void pe32CallThunk(pe32::CallFrame *frame);

namespace pe32 {

void call(CallFrame &frame) { pe32CallThunk(&frame); }

void chooseRegisterValues(CallFrame &frame) {
  // A counter shared by all threads, spread over all 32 bits by an odd
  // multiplier, so each call and each register gets a value of its own.
  static std::atomic<std::uint32_t> counter{1};
  const std::uint32_t seed = counter.fetch_add(4) * 0x9E3779B1u;
  frame.ebxIn = seed ^ 0x0B0B0B0Bu;
  frame.esiIn = (seed + 0x9E3779B1u) ^ 0x51515151u;
  frame.ediIn = (seed + 2 * 0x9E3779B1u) ^ 0xD1D1D1D1u;
  frame.ebpIn = (seed + 3 * 0x9E3779B1u) ^ 0xB9B9B9B9u;
}

std::string conventionFaults(const CallFrame &frame, Convention convention) {
  std::string faults;
  const auto add = [&faults](const char *format, auto... values) {
    char line[160];
    std::snprintf(line, sizeof line, format, values...);
    faults += line;
    faults += '\n';
  };
  const struct {
    const char *name;
    std::uint32_t in, out;
  } kept[] = {{"ebx", frame.ebxIn, frame.ebxOut},
              {"esi", frame.esiIn, frame.esiOut},
              {"edi", frame.ediIn, frame.ediOut},
              {"ebp", frame.ebpIn, frame.ebpOut}};
  for (const auto &reg : kept) {
    if (reg.in != reg.out) add("%s changed from 0x%08x to 0x%08x", reg.name, reg.in, reg.out);
  }
  const std::uint32_t expectedPop = convention == Convention::cdeclCall ? 0 : 4 * frame.argumentCount;
  const std::uint32_t popped = frame.stackAfter - frame.stackAtCall;
  if (popped != expectedPop) {
    add("the callee popped %d bytes of arguments, not %u (%s)", static_cast<int>(popped), expectedPop,
        convention == Convention::cdeclCall ? "cdecl: the caller pops them" : "stdcall pops its own");
  }
  constexpr std::uint32_t kDirectionFlag = 1u << 10;
  if (frame.flagsOut & kDirectionFlag) add("the direction flag is set on return");
  if (frame.mxcsrOut != frame.mxcsrIn) add("MXCSR changed from 0x%04x to 0x%04x", frame.mxcsrIn, frame.mxcsrOut);
  // The thunk's own promise: a wrong alignment here would make every other
  // finding meaningless.
  if (frame.stackAtCall % 16 != frame.stackOffset) {
    add("the thunk set esp to %u past a 16-byte boundary, not %u", frame.stackAtCall % 16, frame.stackOffset);
  }
  return faults;
}

}  // namespace pe32
