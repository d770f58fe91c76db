// resample_abi.cpp: the command's resampler and cover crop behind two C functions, a small library of its own for the Python package.
#include <cstdint>
#include <exception>

#include "pipeline/cover.h"
#include "pipeline/resample.h"

#if defined(_WIN32)
#define TESSIK32_RESAMPLE_EXPORT __declspec(dllexport)
#else
#define TESSIK32_RESAMPLE_EXPORT __attribute__((visibility("default")))
#endif

// Shrinks `pixels` (width x height, bytes R, G, B, A, rows packed) into
// `result` (newWidth x newHeight, likewise) with filter 0 (Lanczos3), 1
// (Catmull-Rom), 2 (linear) or 3 (box), in linear light when linearLight is
// not 0, colour weighted by alpha unless opaque is not 0. Each new side must
// be 1 to the old one. Returns 1, or 0 for arguments out of range or memory
// refused, with nothing written.
extern "C" TESSIK32_RESAMPLE_EXPORT std::int32_t tessik32Resample(const std::uint32_t *pixels, std::uint32_t width,
                                                                  std::uint32_t height, std::uint32_t *result,
                                                                  std::uint32_t newWidth, std::uint32_t newHeight,
                                                                  std::int32_t filter, std::int32_t linearLight,
                                                                  std::int32_t opaque) {
  using tessik32_tool::Filter;
  static const Filter kFilters[] = {Filter::kLanczos3, Filter::kCubic, Filter::kLinear, Filter::kBox};
  if (pixels == nullptr || result == nullptr || filter < 0 || filter > 3 || newWidth == 0 || newHeight == 0 ||
      newWidth > width || newHeight > height) {
    return 0;
  }
  try {
    const tessik32_tool::ResampleOptions options{kFilters[filter], linearLight != 0};
    tessik32_tool::Resampler resampler(tessik32_tool::Size{width, height}, tessik32_tool::Size{newWidth, newHeight},
                                       options, opaque != 0, result);
    for (std::uint32_t row = 0; row < height; ++row) {
      resampler.takeRow(pixels + std::size_t{row} * width);
    }
    return 1;
  } catch (const std::exception &) {
    return 0;
  }
}

// Where the windowWidth x windowHeight part of `pixels` (width x height,
// bytes R, G, B, A) that a cover keeps starts, into *left and *top, for
// position 0 to 10 in the order of the command's Position: centre, top,
// bottom, left, right, top-left, top-right, bottom-left, bottom-right,
// entropy, attention. The window is at most the picture each way. Returns
// 1, or 0 with nothing written for arguments out of range or memory refused.
extern "C" TESSIK32_RESAMPLE_EXPORT std::int32_t tessik32CoverOffset(const std::uint32_t *pixels, std::uint32_t width,
                                                                     std::uint32_t height, std::uint32_t windowWidth,
                                                                     std::uint32_t windowHeight, std::int32_t position,
                                                                     std::uint32_t *left, std::uint32_t *top) {
  if (pixels == nullptr || left == nullptr || top == nullptr || position < 0 ||
      position > static_cast<std::int32_t>(tessik32_tool::Position::kAttention) || windowWidth == 0 ||
      windowHeight == 0 || windowWidth > width || windowHeight > height) {
    return 0;
  }
  try {
    const tessik32_tool::Offset offset =
        tessik32_tool::coverOffset(pixels, tessik32_tool::Size{width, height},
                                   tessik32_tool::Size{windowWidth, windowHeight},
                                   static_cast<tessik32_tool::Position>(position));
    *left = offset.left;
    *top = offset.top;
    return 1;
  } catch (const std::exception &) {
    return 0;
  }
}
