// thumb.h: the steps of a thumbnail: decode no larger than needed, turn upright, trim if asked, shrink to fit a box, encode.
#ifndef TESSIK32_TOOL_THUMB_H
#define TESSIK32_TOOL_THUMB_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/encode.h"
#include "picture/image.h"
#include "picture/memory_budget.h"
#include "pipeline/cover.h"
#include "pipeline/decode_plan.h"
#include "pipeline/resample.h"
#include "pipeline/trim.h"

namespace tessik32_tool {

struct ThumbSettings {
  // The box; a side may be kAnySide.
  Size box{0, 0};
  // Decode a JPEG at full size rather than at the largest of the decoder's
  // reductions that still leaves twice the thumbnail's size each way.
  bool exact = false;
  // Turn the picture as its EXIF orientation tag says before trimming.
  bool rotate = true;
  TrimRule trim = TrimRule::kNone;
  unsigned trimThreshold = kDefaultTrimThreshold;
  const Format *format = &defaultOutputFormat();
  // The encoders' quality for JPEG and WebP, 1 to 100.
  int quality = kDefaultQuality;
  // A JPEG's chroma: whole (4:4:4) unless asked.
  ChromaSampling chroma = ChromaSampling::k444;
  // Keep the stored pixels and their colour profile, for the encoder to
  // embed, rather than converting them to sRGB.
  bool keepProfile = false;
  // The filter of the shrink, and whether it averages in linear light.
  ResampleOptions resample;
  // Fill the box, cropping what sticks out, rather than fit inside it; and
  // which part is kept. Both sides of the box are then given.
  bool cover = false;
  Position position = Position::kCentre;
  // The batch's memory, which the picture's decoding is held against while
  // its thumbnail is made; none for a single picture.
  MemoryBudget *memory = nullptr;
};

// The largest size inside the box with the rectangle's aspect ratio, each side
// rounded to the nearest pixel (halves up) and at least 1, never larger than
// the rectangle itself. A side of the box may be kAnySide.
Size fitInBox(Size rectangle, Size box);

// "centre", "top", "bottom", "left", "right", "top-left", "top-right",
// "bottom-left", "bottom-right", "entropy" or "attention".
bool positionFromWord(const std::string &word, Position &position);
const char *positionWords();

// Reads a picture for the settings' box through readForShrink (decode_plan.h):
// reduced by the decoder unless `exact` is set, turned upright when `rotate`
// is, and already shrunk to fit the box when there is nothing to trim and
// the decoder could shrink it band by band. What the decoding takes is held
// on `memory`, if given. Throws Failure.
Image readForBox(const std::string &path, const ThumbSettings &settings, MemoryTicket *memory = nullptr);

// The shrink step of every command: the picture shrunk to `size` with the
// filter, in a picture of its own; `image` is used up. Throws Failure.
Image shrinkStep(Image &image, Size size, const ResampleOptions &resample);

// The thumbnail of the file at `path`, encoded. Throws Failure.
std::vector<std::uint8_t> makeThumbnail(const std::string &path, const ThumbSettings &settings);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_THUMB_H
