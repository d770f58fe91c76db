// model_library.cpp: the literal models behind a plain C interface, for the Python package's tests.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "model.h"

// Both return what the model returns, 1 or 0, or -1 when the model caught a
// mistake of its own (an index outside the bitmap), which must not cross into
// the C caller as an exception.

extern "C" std::int32_t modelResize(std::uint32_t *pixels, std::uint32_t newWidth, std::uint32_t newHeight,
                                    std::uint32_t width, std::uint32_t height) {
  try {
    std::vector<std::uint32_t> bitmap(pixels, pixels + std::size_t{width} * height);
    const int result = model::resize(bitmap, newWidth, newHeight, width, height);
    if (result == 1) {
      for (std::size_t index = 0; index < bitmap.size(); index++) pixels[index] = bitmap[index];
    }
    return result;
  } catch (const std::exception &) {
    return -1;
  }
}

// Writes left, top, width and height to `rectangle` on success.
extern "C" std::int32_t modelCrop(const std::uint32_t *pixels, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t *rectangle) {
  try {
    const std::vector<std::uint32_t> bitmap(pixels, pixels + std::size_t{width} * height);
    model::Rectangle found{};
    const int result = model::crop(bitmap, width, height, found);
    if (result == 1) {
      rectangle[0] = found.left;
      rectangle[1] = found.top;
      rectangle[2] = found.width;
      rectangle[3] = found.height;
    }
    return result;
  } catch (const std::exception &) {
    return -1;
  }
}
