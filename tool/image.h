// image.h: the picture the command works on, its failures, and the limits every input is held to.
#ifndef TESSIK32_TOOL_IMAGE_H
#define TESSIK32_TOOL_IMAGE_H

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

namespace tessik32_tool {

// Hands out memory without filling it: a vector of pixels grows by default-
// initialising them, which for integers writes nothing. Every decoder writes
// each pixel before anything reads one, and zero-filling a 24-megapixel photo
// first costs 96 MB of writes and page faults, as much time as decoding it.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  explicit UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}
  template <typename U>
  void construct(U *place) noexcept(std::is_nothrow_default_constructible<U>::value) {
    ::new (static_cast<void *>(place)) U;
  }
  template <typename U, typename... Arguments>
  void construct(U *place, Arguments &&...arguments) {
    ::new (static_cast<void *>(place)) U(std::forward<Arguments>(arguments)...);
  }
};

// Pixel memory: resize() leaves new pixels unwritten, for the decoder to fill.
using PixelVector = std::vector<std::uint32_t, UninitialisedAllocator<std::uint32_t>>;

// A picture in the layout the library works on: width x height pixels, rows
// packed top first, each pixel the bytes R, G, B, A in memory order.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelVector pixels;
};

// Pictures may declare at most 2^28 pixels (16384 x 16384): 1 GiB of RGBA in
// memory, which a resize then needs a second time for the output. A header
// declaring more is refused before any pixel memory is taken.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

// Files are read whole; 1 GiB is far beyond any PNG or JPEG of kMaxPixels
// pixels that a camera or an encoder with compression produces.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

// A failure the command reports as one line: the file concerned and why.
class Failure : public std::runtime_error {
 public:
  Failure(const std::string &path, const std::string &reason) : std::runtime_error(path + ": " + reason) {}
};

// The width x height rectangle at (left, top), copied into a picture of its own.
Image copyRectangle(const Image &image, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                    std::uint32_t height);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_IMAGE_H
