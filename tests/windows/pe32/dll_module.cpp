// dll_module.cpp: attaching and detaching the loaded DLL, and calling its exports with every check in place.
#include "dll_module.h"

#include <gtest/gtest.h>

#include "call_thunk.h"

namespace dll_module {
namespace {

// The stack offset of the entry point's calls: 4 past a 16-byte boundary,
// one of the alignments Windows may hand a DLL's entry.
constexpr std::uint32_t kEntryStackOffset = 4;

pe32::CallFrame callWith(const void *function, const std::uint32_t *arguments, std::uint32_t count,
                         std::uint32_t stackOffset) {
  pe32::CallFrame frame{};
  frame.function = function;
  frame.arguments = arguments;
  frame.argumentCount = count;
  frame.stackOffset = stackOffset;
  pe32::chooseRegisterValues(frame);
  pe32::call(frame);
  return frame;
}

struct HeapDelta {
  int requests, blocks, releases;
};

HeapDelta heapDelta(const kernel32::HeapUse &before, const kernel32::HeapUse &after) {
  return {after.requests - before.requests, after.blocks - before.blocks, after.releases - before.releases};
}

// The checks every export call shares; returns the change in heap use.
std::uint32_t callExport(const char *name, const void *function, std::initializer_list<std::uint32_t> arguments,
                         std::uint32_t stackOffset, HeapDelta &delta) {
  const kernel32::HeapUse before = kernel32::threadHeapUse();
  const pe32::CallFrame frame =
      callWith(function, arguments.begin(), static_cast<std::uint32_t>(arguments.size()), stackOffset);
  delta = heapDelta(before, kernel32::threadHeapUse());
  const std::string faults = pe32::conventionFaults(frame, pe32::Convention::cdeclCall);
  if (!faults.empty()) ADD_FAILURE() << name << " at stack offset " << stackOffset << ":\n" << faults;
  const std::string heapFaults = kernel32::takeThreadHeapFaults();
  if (!heapFaults.empty()) ADD_FAILURE() << name << " misused the heap:\n" << heapFaults;
  return frame.result;
}

}  // namespace

Module::Module(const std::vector<std::uint8_t> &file, pe32::Placement placement)
    : image_(std::make_unique<pe32::Image>(file, placement, kernel32::bindings())) {
  if (image_->entryPoint() == nullptr) throw pe32::LoadError("the module has no entry point");
  attach_ = callEntry(kProcessAttach);
  crop_ = image_->exportByName("cropBitmapData");
  resize_ = image_->exportByName("resizeBitmapData");
}

Module::~Module() {
  if (!detached_) detach();
}

EntryCall Module::detach() {
  detached_ = true;
  return callEntry(kProcessDetach);
}

// DllMain(module, reason, reserved) is stdcall: it pops its 12 bytes itself.
EntryCall Module::callEntry(std::uint32_t reason) {
  kernel32::resetThreadLibraryCalls();
  const kernel32::HeapUse before = kernel32::threadHeapUse();
  const std::uint32_t arguments[] = {argument(image_->base()), reason, 0};
  const pe32::CallFrame frame = callWith(image_->entryPoint(), arguments, 3, kEntryStackOffset);
  EntryCall call{};
  call.result = frame.result;
  call.conventionFaults = pe32::conventionFaults(frame, pe32::Convention::stdcallCall);
  call.threadLibraryCalls = kernel32::threadLibraryCalls();
  call.heapRequests = kernel32::threadHeapUse().requests - before.requests;
  return call;
}

std::uint32_t callCrop(const void *function, std::initializer_list<std::uint32_t> arguments, std::uint32_t stackOffset) {
  HeapDelta delta{};
  const std::uint32_t result = callExport("cropBitmapData", function, arguments, stackOffset, delta);
  if (delta.requests != 0) ADD_FAILURE() << "cropBitmapData asked the heap for " << delta.requests << " blocks";
  return result;
}

std::uint32_t callResize(const void *function, std::initializer_list<std::uint32_t> arguments,
                         std::uint32_t stackOffset) {
  HeapDelta delta{};
  const std::uint32_t result = callExport("resizeBitmapData", function, arguments, stackOffset, delta);
  if (delta.requests > 1) ADD_FAILURE() << "resizeBitmapData asked the heap for " << delta.requests << " blocks";
  if (delta.releases != delta.blocks) {
    ADD_FAILURE() << "resizeBitmapData returned holding " << delta.blocks - delta.releases << " heap blocks";
  }
  if (result == 1 && delta.blocks != 1) {
    ADD_FAILURE() << "resizeBitmapData succeeded with " << delta.blocks << " heap blocks, not its one block of sums";
  }
  return result;
}

}  // namespace dll_module
