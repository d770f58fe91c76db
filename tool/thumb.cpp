// thumb.cpp: the steps of a thumbnail, each over the one buffer the picture was decoded into.
#include "thumb.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "alpha.h"
#include "decode.h"
#include "encode.h"
#include "orientation.h"
#include "tessik32.h"

namespace tessik32_tool {

Size fitInBox(Size rectangle, Size box) {
  if (rectangle.width <= box.width && rectangle.height <= box.height) {
    return rectangle;
  }
  // The rectangle has at most 2^28 pixels, so each of its sides is at most
  // 2^28, and these products of a side and a box side (below 2^32) stay below
  // 2^60.
  const std::uint64_t widthBound = std::uint64_t{box.width} * rectangle.height;
  const std::uint64_t heightBound = std::uint64_t{box.height} * rectangle.width;
  if (widthBound <= heightBound) {
    // The width binds, and box.width < rectangle.width: had it not been, the
    // comparison would give box.height >= rectangle.height and the rectangle
    // would have fitted. So the numerator below stays under 2^61 + 2^28.
    const std::uint64_t height = (2 * widthBound + rectangle.width) / (2 * std::uint64_t{rectangle.width});
    return Size{box.width, static_cast<std::uint32_t>(height == 0 ? 1 : height)};
  }
  // Likewise the height binds with box.height < rectangle.height.
  const std::uint64_t width = (2 * heightBound + rectangle.height) / (2 * std::uint64_t{rectangle.height});
  return Size{static_cast<std::uint32_t>(width == 0 ? 1 : width), box.height};
}

bool formatFromName(const std::string &path, OutputFormat &format) {
  const std::string::size_type slash = path.rfind('/');
  const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string::size_type dot = fileName.rfind('.');
  // A leading dot marks a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) {
    format = OutputFormat::kPng;
    return true;
  }
  std::string extension = fileName.substr(dot + 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
  if (extension == "png") {
    format = OutputFormat::kPng;
  } else if (extension == "jpg" || extension == "jpeg") {
    format = OutputFormat::kJpeg;
  } else if (extension == "webp") {
    format = OutputFormat::kWebp;
  } else {
    return false;
  }
  return true;
}

void keepRectangle(Image &image, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height) {
  std::uint32_t *pixels = image.pixels.data();
  const std::size_t stride = image.width;
  // Row r moves from r * stride + top * stride + left to r * width, never
  // later, so rows moved first are never overwritten before they are read;
  // memmove handles a row that overlaps its own new place.
  for (std::size_t row = 0; row < height; ++row) {
    const std::uint32_t *from = pixels + (top + row) * stride + left;
    std::uint32_t *to = pixels + row * width;
    if (from != to) {
      std::memmove(to, from, std::size_t{width} * sizeof(std::uint32_t));
    }
  }
  image.pixels.resize(std::size_t{width} * height);  // never reallocates when shrinking
  image.width = width;
  image.height = height;
}

Image readForBox(const std::string &path, Size box, bool exact, bool rotate) {
  DecodeOptions options;
  if (!exact) {
    // Twice the box each way leaves the box filter at least two pixels to
    // average each way for every one it writes, so the decoder's reduction
    // never does all of the shrinking. Sides of the box are below 2^32, so
    // twice them fits in 64 bits.
    options.leastWidth = 2 * std::uint64_t{box.width};
    options.leastHeight = 2 * std::uint64_t{box.height};
    options.leastAsShown = rotate;
  }
  Image image = readImage(path, options);
  if (rotate) {
    turnUpright(image, image.orientation);
  }
  return image;
}

std::vector<std::uint8_t> makeThumbnail(const std::string &path, const ThumbSettings &settings, OutputFormat format) {
  const std::string name = displayName(path);
  Image image = readForBox(path, settings.box, settings.exact, settings.rotate);

  Image cropCopy;
  const Image &view = cropView(image, cropCopy);
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
  if (cropBitmapData(view.pixels.data(), view.width, view.height, &left, &top, &width, &height) != 1) {
    throw Failure(name, "the library refused to crop the picture");
  }
  cropCopy = Image();
  keepRectangle(image, left, top, width, height);

  const Size size = fitInBox(Size{width, height}, settings.box);
  Image thumbnail;
  if (!shrinkPicture(image, size.width, size.height, thumbnail)) {
    throw Failure(name, "the library refused to shrink the picture (out of memory?)");
  }
  switch (format) {
    case OutputFormat::kJpeg:
      return encodeJpeg(thumbnail, settings.quality, name);
    case OutputFormat::kWebp:
      return encodeWebp(thumbnail, settings.quality, name);
    case OutputFormat::kPng:
      break;
  }
  return encodePng(thumbnail, name);
}

}  // namespace tessik32_tool
