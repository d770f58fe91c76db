// handles.h: ownership of file descriptors and of the C libraries' handles, released on every way out.
#ifndef TESSIK32_TOOL_HANDLES_H
#define TESSIK32_TOOL_HANDLES_H

#include <unistd.h>

#include <memory>

namespace tessik32_tool {

// A file descriptor, closed when it goes out of scope if it is owned (a
// descriptor the process was started with, such as standard input, is not).
class Descriptor {
 public:
  explicit Descriptor(int descriptor, bool owned = true) : descriptor_(descriptor), owned_(owned) {}
  Descriptor(const Descriptor &) = delete;
  Descriptor &operator=(const Descriptor &) = delete;
  ~Descriptor() {
    if (owned_ && descriptor_ >= 0) {
      close(descriptor_);
    }
  }
  int get() const { return descriptor_; }
  // Closes it now and returns close()'s result: closing can report a write
  // error that the writes did not.
  int release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return owned_ ? close(descriptor) : 0;
  }

 private:
  int descriptor_;
  bool owned_;
};

// Calls a library's own release function on a handle.
template <auto release>
struct ReleaseWith {
  template <typename T>
  void operator()(T *handle) const {
    release(handle);
  }
};

// A library handle of type T, released by `release` when it goes out of
// scope: Handle<spng_ctx, spng_ctx_free>, Handle<void, tjDestroy>.
template <typename T, auto release>
using Handle = std::unique_ptr<T, ReleaseWith<release>>;

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_HANDLES_H
