// decode_plan.cpp: the one place that turns what a command will do with a picture into what its decoder is asked for.
#include "pipeline/decode_plan.h"

#include <cstdint>

#include "picture/colour.h"
#include "picture/diagnostics.h"
#include "pipeline/band_shrink.h"
#include "pipeline/orientation.h"

namespace tessik32_tool {
namespace {

// The reduction and the stored thumbnail the request allows.
void planReduction(const ShrinkRequest &request, DecodeOptions &options) {
  // Twice the thumbnail's size each way leaves the filter at least two
  // pixels for every one it writes, so the decoder's reduction never does
  // all of the shrinking; twice the box would decode a 4:3 photo at twice
  // the size for a square box, for little gain (docs/command.md). Before a
  // trim the thumbnail's size is not known, and the box stands for it; an
  // open side asks for nothing, and twice a side past any picture's is
  // still past it.
  options.leastFor = [&request](Size shown) {
    const Size fitted = request.wholeFirst ? request.box : request.target(shown);
    const auto twice = [](std::uint32_t side) -> std::uint32_t {
      return side == kAnySide ? 0 : side > kAnySide / 2 ? kAnySide : 2 * side;
    };
    return Size{twice(fitted.width), twice(fitted.height)};
  };
  options.leastAsShown = request.turnsUpright;
  options.storedThumbnail = true;
  options.boxWidth = request.box.width == kAnySide ? 0 : request.box.width;
  options.boxHeight = request.box.height == kAnySide ? 0 : request.box.height;
}

}  // namespace

Image readPicture(const std::string &path, const DecodeOptions &options) {
  const PictureName scope(displayName(path));
  Image image = readImage(path, options);
  inksToRgb(image);
  return image;
}

Image readForShrink(const std::string &path, const ShrinkRequest &request) {
  DecodeOptions options;
  options.memory = request.memory;
  if (request.reduce) {
    planReduction(request, options);
  }
  // A turn changes which way is across: a picture to be turned is declined,
  // and decoded whole.
  BandShrink shrink(
      [&request](Size decoded, Orientation orientation) {
        const bool turns = request.turnsUpright && orientation != Orientation::kUpright;
        return turns ? decoded : request.target(decoded);
      },
      request.resample);
  if (!request.wholeFirst) {
    options.rows = &shrink;
  }
  Image image = readPicture(path, options);
  if (request.turnsUpright) {
    turnUpright(image);
  }
  return image;
}

}  // namespace tessik32_tool
