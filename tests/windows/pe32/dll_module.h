// dll_module.h: tessik32.dll loaded by the test loader, attached as Windows attaches a DLL, its exports called through the thunk.
#ifndef TESSIK32_TESTS_PE32_DLL_MODULE_H
#define TESSIK32_TESTS_PE32_DLL_MODULE_H

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kernel32.h"
#include "pe_image.h"

namespace dll_module {

// What one call of the entry point (DllMain) did.
struct EntryCall {
  std::uint32_t result;
  std::string conventionFaults;  // from pe32::conventionFaults, stdcall with three arguments
  kernel32::ThreadLibraryCalls threadLibraryCalls;  // DisableThreadLibraryCalls during this call
  int heapRequests;
};

// The loader's reasons for calling DllMain.
constexpr std::uint32_t kProcessDetach = 0;
constexpr std::uint32_t kProcessAttach = 1;

class Module {
 public:
  // Maps the DLL and calls its entry point for process attach, as
  // LoadLibrary does (reserved argument null). Throws pe::LoadError.
  Module(const std::vector<std::uint8_t> &file, pe::Placement placement);
  // Calls the entry point for process detach unless detach() did, then unmaps.
  ~Module();
  Module(const Module &) = delete;
  Module &operator=(const Module &) = delete;

  const pe::Image &image() const { return *image_; }
  const EntryCall &attach() const { return attach_; }
  EntryCall detach();

  // The two exports, looked up by name.
  const void *crop() const { return crop_; }
  const void *resize() const { return resize_; }

 private:
  EntryCall callEntry(std::uint32_t reason);

  std::unique_ptr<pe::Image> image_;
  EntryCall attach_{};
  bool detached_ = false;
  const void *crop_ = nullptr;
  const void *resize_ = nullptr;
};

// Makes a crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE) print which call of the
// DLL was under way, at which stack offset, and where in the DLL the
// faulting instruction lies, before the process ends as it would have.
void reportCrashesInCalls();

// Calls an export as a cdecl function with the stack at `stackOffset` past a
// 16-byte boundary, and records a GoogleTest failure, naming the export, for
// each rule it breaks: the calling convention, the heap's use (flags, handle,
// guard bytes), and the export's own use of the heap (a crop takes no memory;
// a resize asks for at most one block and, if it got one, gives it back
// before returning; a successful resize got one).
std::uint32_t callCrop(const void *function, std::initializer_list<std::uint32_t> arguments, std::uint32_t stackOffset);
std::uint32_t callResize(const void *function, std::initializer_list<std::uint32_t> arguments,
                         std::uint32_t stackOffset);

// A pointer as the 32-bit argument the DLL receives.
template <typename T>
std::uint32_t argument(T *pointer) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

}  // namespace dll_module

#endif  // TESSIK32_TESTS_PE32_DLL_MODULE_H
