// call_thunk.h: calls into the DLL with a chosen stack alignment and reports what the callee did to the caller's state.
#ifndef TESSIK32_TESTS_PE32_CALL_THUNK_H
#define TESSIK32_TESTS_PE32_CALL_THUNK_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace pe32 {

// One call, as call_thunk.S reads and fills it. The field offsets are
// spelled out again in the assembly; the static_asserts below keep the two
// in step.
struct CallFrame {
  // In:
  const void *function;
  const std::uint32_t *arguments;  // pushed right to left, so arguments[0] ends up nearest the return address
  std::uint32_t argumentCount;
  std::uint32_t stackOffset;  // esp at the call instruction, in bytes past a 16-byte boundary: 0, 4, 8 or 12
  std::uint32_t ebxIn, esiIn, ediIn, ebpIn;  // values the callee must hand back unchanged
  // Out:
  std::uint32_t result;       // eax
  std::uint32_t stackAtCall;  // esp just before `call` pushed the return address
  std::uint32_t stackAfter;   // esp once the callee returned
  std::uint32_t ebxOut, esiOut, ediOut, ebpOut;
  std::uint32_t flagsOut;  // EFLAGS once the callee returned
  std::uint32_t mxcsrIn, mxcsrOut;
};

static_assert(offsetof(CallFrame, function) == 0 && offsetof(CallFrame, arguments) == 4 &&
              offsetof(CallFrame, argumentCount) == 8 && offsetof(CallFrame, stackOffset) == 12 &&
              offsetof(CallFrame, ebxIn) == 16 && offsetof(CallFrame, ebpIn) == 28 &&
              offsetof(CallFrame, result) == 32 && offsetof(CallFrame, stackAtCall) == 36 &&
              offsetof(CallFrame, stackAfter) == 40 && offsetof(CallFrame, ebxOut) == 44 &&
              offsetof(CallFrame, ebpOut) == 56 && offsetof(CallFrame, flagsOut) == 60 &&
              offsetof(CallFrame, mxcsrIn) == 64 && offsetof(CallFrame, mxcsrOut) == 68,
              "call_thunk.S reads and writes CallFrame at these offsets");

// The calling conventions whose stack balance the check knows: cdecl leaves
// the arguments for the caller to pop, stdcall pops them itself.
enum class Convention { cdeclCall, stdcallCall };

// Calls frame.function as Windows code would be called: arguments on the
// stack at the requested alignment, the direction flag clear, and the four
// callee-saved registers loaded with frame.*In. Thread-safe.
void call(CallFrame &frame);

// What the callee broke, one line per fault, or "" when it kept every rule of
// `convention`: the callee-saved registers (ebx, esi, edi, ebp), the stack
// pointer (cdecl pops nothing, stdcall pops its arguments), the direction
// flag left clear, and MXCSR as it was.
std::string conventionFaults(const CallFrame &frame, Convention convention);

// Fills the *In registers with values that differ from call to call, so that
// a callee cannot keep them by luck.
void chooseRegisterValues(CallFrame &frame);

}  // namespace pe32

#endif  // TESSIK32_TESTS_PE32_CALL_THUNK_H
