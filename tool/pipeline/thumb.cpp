// thumb.cpp: the steps of a thumbnail, each over the one buffer the picture was decoded into.
#include "pipeline/thumb.h"

#include <algorithm>
#include <utility>

#include "formats/decode.h"
#include "formats/encode.h"
#include "picture/colour.h"
#include "picture/diagnostics.h"
#include "pipeline/shrink.h"
#include "pipeline/words.h"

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

bool positionFromWord(const std::string &word, Position &position) {
  static const std::pair<const char *, Position> kWords[] = {
      {"centre", Position::kCentre},         {"center", Position::kCentre},
      {"top", Position::kTop},               {"bottom", Position::kBottom},
      {"left", Position::kLeft},             {"right", Position::kRight},
      {"top-left", Position::kTopLeft},      {"top-right", Position::kTopRight},
      {"bottom-left", Position::kBottomLeft}, {"bottom-right", Position::kBottomRight},
      {"entropy", Position::kEntropy},       {"attention", Position::kAttention}};
  return valueOfWord(word, kWords, position);
}

const char *positionWords() {
  return "centre, top, bottom, left, right, top-left, top-right, bottom-left, bottom-right, entropy or attention";
}

namespace {

// The size the shrink makes: the size that fits the box, or that covers it.
Size shrunkSize(Size rectangle, const ThumbSettings &settings) {
  return settings.cover ? coverBox(rectangle, settings.box) : fitInBox(rectangle, settings.box);
}

// A cover's window: the box, or the picture where it is narrower or lower.
Image keepWindow(Image &picture, const ThumbSettings &settings) {
  const Size window{std::min(settings.box.width, picture.width), std::min(settings.box.height, picture.height)};
  if (window == Size{picture.width, picture.height}) {
    return std::move(picture);
  }
  const Offset offset = coverOffset(picture.pixels.data(), Size{picture.width, picture.height}, window, settings.position);
  return copyRectangle(picture, offset.left, offset.top, window.width, window.height);
}

}  // namespace

Image readForBox(const std::string &path, const ThumbSettings &settings, MemoryTicket *memory) {
  ShrinkRequest request;
  request.target = [&settings](Size shown) { return shrunkSize(shown, settings); };
  request.resample = settings.resample;
  request.turnsUpright = settings.rotate;
  request.wholeFirst = settings.trim != TrimRule::kNone;
  request.reduce = !settings.exact;
  request.box = settings.box;
  request.memory = memory;
  return readForShrink(path, request);
}

Image shrinkStep(Image &image, Size size, const ResampleOptions &resample) {
  if (resample.filter != Filter::kLibrary) {
    return resamplePicture(image, size, resample);
  }
  Image result;
  if (!shrinkPicture(image, size.width, size.height, result)) {
    throw shrinkRefused();
  }
  return result;
}

std::vector<std::uint8_t> makeThumbnail(const std::string &path, const ThumbSettings &settings) {
  const PictureName scope(displayName(path));
  // Held until the thumbnail is made, and given back before it is written.
  MemoryTicket memory(settings.memory);
  Image image = readForBox(path, settings, &memory);
  trimPicture(image, settings.trim, settings.trimThreshold);
  // A picture that arrives shrunk already fits the box, and is kept as it is.
  Image shrunk = shrinkStep(image, shrunkSize(Size{image.width, image.height}, settings), settings.resample);
  Image thumbnail = settings.cover ? keepWindow(shrunk, settings) : std::move(shrunk);
  // The small picture is converted: the same colours for a fraction of the work.
  settleProfile(thumbnail, settings.keepProfile);
  return encode(thumbnail, *settings.format, settings.quality, settings.chroma);
}

}  // namespace tessik32_tool
