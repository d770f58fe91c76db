// image.cpp: memory for pictures, their one alpha scan, and copying a rectangle of a picture into a picture of its own.
#include "picture/image.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tessik32_tool {

namespace {
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below two huge pages the saving is at most a few hundred small faults.
constexpr std::size_t kHugeFrom = 2 * kHugePage;
}  // namespace

void *takeLargeMemory(std::size_t bytes) {
  void *block = nullptr;
  if (bytes >= kHugeFrom && bytes <= SIZE_MAX - kHugePage) {
    // aligned_alloc wants a multiple of the alignment.
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    block = std::aligned_alloc(kHugePage, rounded);
#ifdef MADV_HUGEPAGE
    if (block) {
      // Only advice: where huge pages are off, small ones serve as before.
      madvise(block, rounded, MADV_HUGEPAGE);
    }
#endif
  } else {
    block = std::malloc(bytes == 0 ? 1 : bytes);
  }
  if (!block) {
    throw std::bad_alloc();
  }
  return block;
}

void giveBackLargeMemory(void *block) noexcept { std::free(block); }

bool isOpaque(const Image &image) {
  if (image.knownOpaque) {
    return true;
  }
  return std::all_of(image.pixels.begin(), image.pixels.end(), [](const std::uint32_t &pixel) {
    return reinterpret_cast<const std::uint8_t *>(&pixel)[3] == 255;
  });
}

Image copyRectangle(const Image &image, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                    std::uint32_t height) {
  Image part;
  part.width = width;
  part.height = height;
  part.iccProfile = image.iccProfile;
  part.knownOpaque = image.knownOpaque;
  part.pixels.resize(std::size_t{width} * height);
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint32_t *source = image.pixels.data() + (std::size_t{top} + row) * image.width + left;
    std::memcpy(part.pixels.data() + std::size_t{row} * width, source, std::size_t{width} * sizeof(std::uint32_t));
  }
  return part;
}

}  // namespace tessik32_tool
