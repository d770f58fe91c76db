// lazy_library.h: a codec library opened by the dynamic loader when a picture first needs it.
#ifndef TESSIK32_TOOL_LAZY_LIBRARY_H
#define TESSIK32_TOOL_LAZY_LIBRARY_H

#include <string>

namespace tessik32_tool {

// A shared library being opened: find() fills each function pointer under
// its own name, and why() says what was missing, empty when nothing was.
class LibraryLoader {
 public:
  explicit LibraryLoader(const char *soname);

  template <typename Function>
  void find(Function &pointer, const char *function) {
    // A function pointer and dlsym's object pointer have the same size and
    // representation on every platform with a dynamic loader.
    pointer = reinterpret_cast<Function>(symbol(function));
  }

  const std::string &why() const { return why_; }

 private:
  void *symbol(const char *function);

  void *library_ = nullptr;
  const char *soname_;
  std::string why_;
};

// The two X-macros a library's function list is expanded with: a member
// declared for each function, under the library's own name, and each member
// filled from `loader`. Their argument names members, which parentheses would
// not.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define TESSIK32_LAZY_POINTER(function) decltype(&::function) function = nullptr;
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define TESSIK32_LAZY_FIND(function) loader.find(functions.function, #function);

// A library's functions, loaded at the first call from any thread and kept.
template <typename Functions>
class LazyLibrary {
 public:
  // `findAll(loader, functions)` finds every function the command calls;
  // `what` says what cannot be done without the library.
  template <typename FindAll>
  LazyLibrary(const char *soname, const char *what, FindAll findAll) : what_(what) {
    LibraryLoader loader(soname);
    findAll(loader, functions_);
    why_ = loader.why();
  }

  // The functions, or null if the library or one of them is missing.
  const Functions *functions() const { return why_.empty() ? &functions_ : nullptr; }

  // The functions, or Failure for the picture with what cannot be
  // done and why.
  const Functions &require() const;

  // The functions, for code that runs only once require() has succeeded:
  // what a loaded library's handles are released through.
  const Functions &loaded() const { return functions_; }

 private:
  Functions functions_;
  const char *what_;
  std::string why_;
};

// Defines `accessor()`, which returns the LazyLibrary of the `Functions`
// that `list` (an X-macro list) names, from `soname`.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define TESSIK32_LAZY_LIBRARY(Functions, accessor, soname, what, list)                                            \
  const LazyLibrary<Functions> &accessor() {                                                                      \
    static const LazyLibrary<Functions> library(soname, what,                                                     \
                                                [](LibraryLoader &loader, Functions &functions) {                 \
                                                  list(TESSIK32_LAZY_FIND)                                        \
                                                });                                                               \
    return library;                                                                                               \
  }
// NOLINTEND(bugprone-macro-parentheses)

// Throws Failure(what + ": " + why); kept out of the template.
[[noreturn]] void failLoading(const std::string &what, const std::string &why);

template <typename Functions>
const Functions &LazyLibrary<Functions>::require() const {
  if (!why_.empty()) {
    failLoading(what_, why_);
  }
  return functions_;
}

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_LAZY_LIBRARY_H
