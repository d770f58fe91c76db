// image.cpp: copying a rectangle of a picture into a picture of its own.
#include "image.h"

#include <cstring>

namespace tessik32_tool {

Image copyRectangle(const Image &image, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                    std::uint32_t height) {
  Image part;
  part.width = width;
  part.height = height;
  part.pixels.resize(std::size_t{width} * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t *source = image.pixels.data() + (std::size_t{top} + row) * image.width + left;
    std::memcpy(part.pixels.data() + std::size_t{row} * width, source, std::size_t{width} * sizeof(std::uint32_t));
  }
  return part;
}

}  // namespace tessik32_tool
