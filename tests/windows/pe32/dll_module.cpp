// dll_module.cpp: attaching and detaching the loaded DLL, and calling its exports with every check in place.
#include "dll_module.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "call_thunk.h"

namespace dll_module {
namespace {

// What the calling thread is doing in the DLL, for the report of a crash.
struct CallInProgress {
  const char *name;
  std::uint32_t stackOffset;
};
thread_local const CallInProgress *callInProgress = nullptr;

// The images loaded at the moment, so a crash report can give the faulting
// instruction's offset in the module, to look up in `objdump -d`.
constexpr int kMaxImages = 4;
const pe::Image *images[kMaxImages] = {};

// A crash inside the DLL would otherwise say only "segmentation fault".
// Prints the export (or entry) and stack offset of the call under way and
// where the instruction lies, then lets the signal end the process as usual.
void reportCrash(int signal, siginfo_t *info, void *context) {
  const auto instruction = static_cast<std::uint32_t>(static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_EIP]);
  char report[512];
  int length = std::snprintf(report, sizeof report, "\n%s at instruction 0x%08x (data address %p)", strsignal(signal),
                             instruction, info->si_addr);
  if (const CallInProgress *call = callInProgress) {
    length += std::snprintf(report + length, sizeof report - length,
                            " during a call of %s with the stack %u bytes past a 16-byte boundary", call->name,
                            call->stackOffset);
  }
  for (const pe::Image *image : images) {
    const auto base = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(image ? image->base() : nullptr));
    if (image != nullptr && instruction - base < image->imageSize()) {
      length += std::snprintf(report + length, sizeof report - length,
                              ", in the DLL at RVA 0x%x (address 0x%08x when at its preferred base)",
                              instruction - base, instruction - base + image->preferredBase());
    }
  }
  length += std::snprintf(report + length, sizeof report - length, "\n");
  if (write(STDERR_FILENO, report, static_cast<std::size_t>(length)) < 0) {
    // Nothing more can be said; the signal follows all the same.
  }
  raise(signal);  // SA_RESETHAND restored the default action
}

void registerImage(const pe::Image *image, const pe::Image *in) {
  for (const pe::Image *&slot : images) {
    if (slot == in) {
      slot = image;
      return;
    }
  }
}

// The stack offset of the entry point's calls: 4 past a 16-byte boundary,
// one of the alignments Windows may hand a DLL's entry.
constexpr std::uint32_t kEntryStackOffset = 4;

pe32::CallFrame callWith(const char *name, const void *function, const std::uint32_t *arguments, std::uint32_t count,
                         std::uint32_t stackOffset) {
  const CallInProgress call{name, stackOffset};
  callInProgress = &call;
  pe32::CallFrame frame{};
  frame.function = function;
  frame.arguments = arguments;
  frame.argumentCount = count;
  frame.stackOffset = stackOffset;
  pe32::chooseRegisterValues(frame);
  pe32::call(frame);
  callInProgress = nullptr;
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
      callWith(name, function, arguments.begin(), static_cast<std::uint32_t>(arguments.size()), stackOffset);
  delta = heapDelta(before, kernel32::threadHeapUse());
  const std::string faults = pe32::conventionFaults(frame, pe32::Convention::cdeclCall);
  if (!faults.empty()) ADD_FAILURE() << name << " at stack offset " << stackOffset << ":\n" << faults;
  const std::string heapFaults = kernel32::takeThreadHeapFaults();
  if (!heapFaults.empty()) ADD_FAILURE() << name << " misused the heap:\n" << heapFaults;
  return frame.result;
}

}  // namespace

Module::Module(const std::vector<std::uint8_t> &file, pe::Placement placement)
    : image_(std::make_unique<pe::Image>(file, placement, kernel32::bindings())) {
  if (image_->entryPoint() == nullptr) throw pe::LoadError("the module has no entry point");
  registerImage(image_.get(), nullptr);
  attach_ = callEntry(kProcessAttach);
  crop_ = image_->exportByName("cropBitmapData");
  resize_ = image_->exportByName("resizeBitmapData");
}

Module::~Module() {
  if (!detached_) detach();
  registerImage(nullptr, image_.get());
}

void reportCrashesInCalls() {
  struct sigaction action {};
  action.sa_sigaction = reportCrash;
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) sigaction(signal, &action, nullptr);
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
  const pe32::CallFrame frame = callWith(reason == kProcessAttach ? "DllMain (process attach)" : "DllMain (process detach)",
                                            image_->entryPoint(), arguments, 3, kEntryStackOffset);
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
