// trim.cpp: the border rule, reading only the bands it removes; the library's rule; keeping a rectangle in place.
#include "pipeline/trim.h"

#include <algorithm>
#include <cstring>

#include "pipeline/shrink.h"
#include "tessik32.h"

namespace tessik32_tool {
namespace {

// Pixels are compared in blocks of this many, byte by byte against a
// pattern of the bounds, a loop the compiler turns into vector compares.
constexpr std::size_t kBlock = 16;

// The colours that count as background: each byte of a pixel between its
// channel's low and high bound.
class Background {
 public:
  Background(std::uint32_t corner, unsigned threshold) {
    std::uint8_t corners[4];
    std::memcpy(corners, &corner, 4);
    // A transparent corner: any colour under alpha near 0.
    const bool clear = corners[3] == 0;
    for (std::size_t byte = 0; byte < sizeof low_; ++byte) {
      const unsigned channel = byte % 4;
      const bool anyColour = clear && channel != 3;
      const unsigned value = corners[channel];
      low_[byte] = anyColour ? 0 : static_cast<std::uint8_t>(value > threshold ? value - threshold : 0);
      high_[byte] = anyColour ? 255 : static_cast<std::uint8_t>(std::min(255u, value + threshold));
    }
  }

  bool matches(const std::uint32_t *pixel) const {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(pixel);
    for (std::size_t byte = 0; byte < 4; ++byte) {
      if (bytes[byte] < low_[byte] || bytes[byte] > high_[byte]) {
        return false;
      }
    }
    return true;
  }

  // The count of pixels from the start of the run that match, up to `count`.
  std::size_t leading(const std::uint32_t *pixels, std::size_t count) const {
    std::size_t at = 0;
    while (at + kBlock <= count && blockMatches(pixels + at)) {
      at += kBlock;
    }
    while (at < count && matches(pixels + at)) {
      ++at;
    }
    return at;
  }

  // The count of pixels from the end of the run that match, up to `count`.
  std::size_t trailing(const std::uint32_t *pixels, std::size_t count) const {
    std::size_t matched = 0;
    while (matched + kBlock <= count && blockMatches(pixels + count - matched - kBlock)) {
      matched += kBlock;
    }
    while (matched < count && matches(pixels + count - matched - 1)) {
      ++matched;
    }
    return matched;
  }

 private:
  bool blockMatches(const std::uint32_t *pixels) const {
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(pixels);
    unsigned outside = 0;
    for (std::size_t byte = 0; byte < sizeof low_; ++byte) {
      outside |= static_cast<unsigned>(bytes[byte] < low_[byte]) | static_cast<unsigned>(bytes[byte] > high_[byte]);
    }
    return outside == 0;
  }

  std::uint8_t low_[4 * kBlock];
  std::uint8_t high_[4 * kBlock];
};

}  // namespace

Rectangle findBorders(const Image &image, unsigned threshold) {
  const Rectangle whole{0, 0, image.width, image.height};
  if (image.pixels.empty()) {
    return whole;
  }
  const Background background(image.pixels[0], threshold);
  const std::size_t width = image.width;
  const auto row = [&](std::size_t index) { return image.pixels.data() + index * width; };
  std::size_t top = 0;
  while (top < image.height && background.leading(row(top), width) == width) {
    ++top;
  }
  if (top == image.height) {
    return whole;
  }
  // Row `top` holds a pixel unlike the background, which bounds every scan
  // below: the bottom stops at it, and so do the side bands.
  std::size_t bottom = image.height;
  while (background.leading(row(bottom - 1), width) == width) {
    --bottom;
  }
  // Each row's scans stop at the narrowest band found so far. Row `top`
  // comes first, so the right band never reaches past its pixel that is
  // unlike the background, which is at or right of `left`.
  std::size_t left = width;
  std::size_t right = width;
  for (std::size_t index = top; index < bottom; ++index) {
    left = background.leading(row(index), left);
    right = std::min(right, width - left);
    right = background.trailing(row(index) + width - right, right);
  }
  return Rectangle{static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top),
                   static_cast<std::uint32_t>(width - left - right), static_cast<std::uint32_t>(bottom - top)};
}

Rectangle findLines(const Image &image) {
  Image copy;
  const Image &view = cropView(image, copy);
  Rectangle found{};
  if (cropBitmapData(view.pixels.data(), view.width, view.height, &found.left, &found.top, &found.width,
                     &found.height) != 1) {
    throw Failure("the library refused to crop the picture");
  }
  return found;
}

void keepRectangle(Image &image, const Rectangle &rectangle) {
  std::uint32_t *pixels = image.pixels.data();
  const std::size_t stride = image.width;
  // Row r moves from (top + r) * stride + left to r * width, never later, so
  // rows moved first are never overwritten before they are read; memmove
  // handles a row that overlaps its own new place.
  for (std::size_t row = 0; row < rectangle.height; ++row) {
    const std::uint32_t *from = pixels + (rectangle.top + row) * stride + rectangle.left;
    std::uint32_t *to = pixels + row * rectangle.width;
    if (from != to) {
      std::memmove(to, from, std::size_t{rectangle.width} * sizeof(std::uint32_t));
    }
  }
  image.pixels.resize(std::size_t{rectangle.width} * rectangle.height);  // never reallocates when shrinking
  image.width = rectangle.width;
  image.height = rectangle.height;
}

void trimPicture(Image &image, TrimRule rule, unsigned threshold) {
  switch (rule) {
    case TrimRule::kBorders:
      keepRectangle(image, findBorders(image, threshold));
      return;
    case TrimRule::kLines:
      keepRectangle(image, findLines(image));
      return;
    case TrimRule::kNone:
      return;
  }
}

}  // namespace tessik32_tool
