// shrink.cpp: the shrink every picture goes through, transparency through the library's three colour channels: premultiply, shrink twice, divide back.
#include "pipeline/shrink.h"

#include <cstring>
#include <utility>

#include "pipeline/words.h"
#include "tessik32.h"

namespace tessik32_tool {
namespace {

std::uint8_t *bytesOf(std::uint32_t &pixel) { return reinterpret_cast<std::uint8_t *>(&pixel); }
const std::uint8_t *bytesOf(const std::uint32_t &pixel) { return reinterpret_cast<const std::uint8_t *>(&pixel); }

// Colour weighted by alpha, rounded to nearest: round(c * a / 255). As 255 is
// odd, c * a / 255 is never exactly a half, so adding 127 before the floor
// division rounds every value to its nearest integer. The result is at most a
// (c <= 255), and exactly c where a = 255.
std::uint8_t premultiply(std::uint32_t colour, std::uint32_t alpha) {
  return static_cast<std::uint8_t>((colour * alpha + 127) / 255);
}

// Back from weighted colour: round(p * 255 / a), halves up, written as
// floor((2 * p * 255 + a) / (2 * a)). The weighted colour of a shrunk pixel
// never exceeds its alpha (see below), so the result is at most 255; where
// a = 255 it is exactly p. A pixel with no alpha has no colour left to show.
std::uint8_t unpremultiply(std::uint32_t weighted, std::uint32_t alpha) {
  if (alpha == 0) {
    return 0;
  }
  return static_cast<std::uint8_t>((2 * weighted * 255 + alpha) / (2 * alpha));
}

}  // namespace

const Image &cropView(const Image &image, Image &copy) {
  if (image.knownOpaque) {
    return image;
  }
  bool hiddenColour = false;
  for (const std::uint32_t &pixel : image.pixels) {
    hiddenColour = hiddenColour || (bytesOf(pixel)[3] == 0 && pixel != 0);
  }
  if (!hiddenColour) {
    return image;
  }
  copy = image;
  for (std::uint32_t &pixel : copy.pixels) {
    if (bytesOf(pixel)[3] == 0) {
      pixel = 0;
    }
  }
  return copy;
}

// How the library's box groups carry alpha along.
//
// The resize averages bytes 0 to 2 and leaves byte 3 alone. Which source
// pixels (and then which rows) form each output's group, and which single
// pixels are copied at a row's end, depends on the four sizes only, never on
// the pixels. So two buffers of the same size shrunk to the same size are
// grouped identically: the colour buffer holds premultiplied colour, the
// alpha buffer holds alpha in its byte 0, and output pixel (y, x) of both
// comes from the very same source pixels.
//
// Each pass writes floor(sum / count) of its group, or copies one value; both
// keep an order between two inputs. Every premultiplied byte is at most its
// pixel's alpha, so after both passes every premultiplied output is at most
// the alpha output of the same pixel, which bounds the division back by 255.
//
// Both results are the library's truncated averages of 8-bit values; the only
// rounding added here is the two round-to-nearest steps above. A colour under
// a low alpha is kept to the precision alpha leaves it (to within about
// 255 / (2 * alpha) per channel); fully opaque regions keep the exact bytes
// of a direct shrink.
void splitAlpha(std::uint32_t *pixels, std::size_t count, std::uint32_t *alphas) {
  for (std::size_t index = 0; index < count; ++index) {
    std::uint8_t *colour = bytesOf(pixels[index]);
    const std::uint32_t alpha = colour[3];
    const std::uint8_t alphaAsColour[4] = {colour[3], 0, 0, 0};
    std::memcpy(&alphas[index], alphaAsColour, sizeof alphaAsColour);
    for (int channel = 0; channel < 3; ++channel) {
      colour[channel] = premultiply(colour[channel], alpha);
    }
  }
}

void joinAlpha(std::uint32_t *pixels, std::size_t stride, const std::uint32_t *alphas, std::size_t alphaStride,
               std::uint32_t width, std::uint32_t height) {
  for (std::uint32_t row = 0; row < height; ++row) {
    for (std::uint32_t column = 0; column < width; ++column) {
      std::uint8_t *pixel = bytesOf(pixels[row * stride + column]);
      const std::uint32_t alpha = bytesOf(alphas[row * alphaStride + column])[0];
      for (int channel = 0; channel < 3; ++channel) {
        pixel[channel] = unpremultiply(pixel[channel], alpha);
      }
      pixel[3] = static_cast<std::uint8_t>(alpha);
    }
  }
}

bool shrinkPicture(Image &image, std::uint32_t width, std::uint32_t height, Image &result) {
  // At its own size the library leaves every pixel as it is; weighting and
  // unweighting would lose colour under low alpha for nothing.
  if (width == image.width && height == image.height) {
    result = std::move(image);
    return true;
  }
  const bool opaque = isOpaque(image);
  PixelVector alphas;
  if (!opaque) {
    alphas.resize(image.pixels.size());
    splitAlpha(image.pixels.data(), image.pixels.size(), alphas.data());
  }
  if (resizeBitmapData(image.pixels.data(), width, height, image.width, image.height) != 1) {
    return false;
  }
  if (!opaque && resizeBitmapData(alphas.data(), width, height, image.width, image.height) != 1) {
    return false;
  }
  // The library leaves the result in the top-left corner at the old stride.
  result = copyRectangle(image, 0, 0, width, height);
  if (!opaque) {
    joinAlpha(result.pixels.data(), width, alphas.data(), image.width, width, height);
  }
  return true;
}

bool filterFromWord(const std::string &word, Filter &filter) {
  static const std::pair<const char *, Filter> kWords[] = {{"lanczos3", Filter::kLanczos3},
                                                           {"cubic", Filter::kCubic},
                                                           {"linear", Filter::kLinear},
                                                           {"box", Filter::kBox},
                                                           {"library", Filter::kLibrary}};
  return valueOfWord(word, kWords, filter);
}

const char *filterWords() { return "lanczos3, cubic, linear, box or library"; }

Image resamplePicture(Image &image, Size size, const ResampleOptions &options) {
  if (size == Size{image.width, image.height}) {
    return std::move(image);
  }
  Image result;
  result.width = size.width;
  result.height = size.height;
  result.pixels.resize(std::size_t{size.width} * size.height);
  Resampler resampler(Size{image.width, image.height}, size, options, isOpaque(image), result.pixels.data());
  for (std::uint32_t row = 0; row < image.height; ++row) {
    resampler.takeRow(image.pixels.data() + std::size_t{row} * image.width);
  }
  result.iccProfile = std::move(image.iccProfile);
  result.knownOpaque = image.knownOpaque;
  image.pixels = PixelVector();
  return result;
}

}  // namespace tessik32_tool
