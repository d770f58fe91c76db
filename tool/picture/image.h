// image.h: the picture the command works on, its failures, and the limits every input is held to.
#ifndef TESSIK32_TOOL_IMAGE_H
#define TESSIK32_TOOL_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <utility>
#include <vector>

#include "picture/diagnostics.h"

namespace tessik32_tool {

// Memory for pictures and files, which may run to a gigabyte. Blocks of
// 4 MiB and more are aligned to 2 MiB and marked for the kernel's huge pages:
// page faults are dear on virtual machines. Measured on this one, faulting in
// the 96 MB of a 24-megapixel photo took 0.9 to 1.1 s in 4 KiB pages and 30 to
// 120 ms in 2 MiB pages. Throws std::bad_alloc when refused.
void *takeLargeMemory(std::size_t bytes);
void giveBackLargeMemory(void *block) noexcept;

// Hands out that memory without filling it: a vector grows by default-
// initialising its new elements, which for integers writes nothing. Every
// decoder writes each pixel before anything reads one, and zero-filling a
// picture first would be one more pass over all of its memory.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  explicit UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept {}
  T *allocate(std::size_t count) {
    if (count > SIZE_MAX / sizeof(T)) {
      throw std::bad_alloc();
    }
    return static_cast<T *>(takeLargeMemory(count * sizeof(T)));
  }
  void deallocate(T *block, std::size_t) noexcept { giveBackLargeMemory(block); }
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

// The values of the EXIF orientation tag: where the stored picture's first
// row and first column belong when it is shown. 1 is upright as stored; 2 to
// 4 are mirrored or turned half way round; 5 to 8 swap width and height.
enum class Orientation : std::uint8_t {
  kUpright = 1,
  kMirrored = 2,              // left and right swapped
  kHalfTurn = 3,              // turned 180 degrees
  kUpsideDownMirrored = 4,    // top and bottom swapped
  kTransposed = 5,            // first row belongs in the first column
  kQuarterTurnRight = 6,      // shown turned 90 degrees clockwise
  kTransverse = 7,            // first row belongs in the last column, upside down
  kQuarterTurnLeft = 8,       // shown turned 90 degrees anticlockwise
};

// Whether showing the picture in this orientation swaps its width and height.
inline bool swapsSides(Orientation orientation) { return static_cast<int>(orientation) >= 5; }

// What a pixel's four bytes hold: R, G, B, A; or a press's inks C, M, Y, K
// (a CMYK or YCCK JPEG), plain, or inverted (255 for no ink) as Adobe's files
// store them.
enum class Samples : std::uint8_t { kRgba, kInks, kInvertedInks };

// A picture's width and height, or a box's.
struct Size {
  std::uint32_t width;
  std::uint32_t height;

  bool operator==(const Size &other) const { return width == other.width && height == other.height; }
  bool operator!=(const Size &other) const { return !(*this == other); }
};

// A box side left open ("200x"): no picture this command holds reaches it.
constexpr std::uint32_t kAnySide = UINT32_MAX;

// A picture in the layout the library works on: width x height pixels, rows
// packed top first, each pixel the bytes R, G, B, A in memory order.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PixelVector pixels;
  // As the file's EXIF data says the picture is to be shown; the pixels are
  // as stored until turnUpright() (pipeline/orientation.h) has turned them and
  // marked them upright.
  Orientation orientation = Orientation::kUpright;
  // Set by a decoder when the file cannot hold a pixel that is not opaque (a
  // JPEG, a PNG or WebP without alpha), so that nothing need scan the
  // pixels to find out. False says nothing either way.
  bool knownOpaque = false;
  // The ICC colour profile the file embeds, as stored (a PNG's iCCP chunk
  // already inflated), or empty for none: the pixels are then taken as sRGB.
  std::vector<std::uint8_t> iccProfile;
  // What each pixel's bytes hold as decoded; the pipeline turns inks into
  // R, G, B, 255 (inksToRgb, colour.h) before any other step.
  Samples samples = Samples::kRgba;
};

// Pictures are decoded to at most 2^28 pixels (16384 x 16384): 1 GiB of RGBA
// in memory, which a resize then needs a second time for the output. A header
// declaring more, or for a JPEG decoded at a reduction, a reduction with more,
// is refused before any pixel memory is taken.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

// Files are read whole, except a JPEG file's scans; 1 GiB is far beyond any
// PNG or JPEG of kMaxPixels pixels that a camera or an encoder with
// compression produces.
constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;

// A failure the command reports as one line: the file concerned and why.
class Failure : public std::runtime_error {
 public:
  Failure(const std::string &path, const std::string &reason) : std::runtime_error(path + ": " + reason) {}
  // About the picture the thread's PictureName scope names.
  explicit Failure(const std::string &reason) : Failure(pictureName(), reason) {}
};

// A shrink the library refused: the sizes are checked before, so only its
// memory can have run out.
inline Failure shrinkRefused() {
  return Failure("the library refused to shrink the picture (out of memory?)");
}

// Whether every pixel's A is 255: known from the file, or found by a scan.
bool isOpaque(const Image &image);

// The width x height rectangle at (left, top), copied into a picture of its own.
Image copyRectangle(const Image &image, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                    std::uint32_t height);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_IMAGE_H
