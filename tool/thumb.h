// thumb.h: the steps of a thumbnail: decode no larger than needed, turn upright, trim, shrink to fit a box, encode.
#ifndef TESSIK32_TOOL_THUMB_H
#define TESSIK32_TOOL_THUMB_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli.h"
#include "image.h"

namespace tessik32_tool {

enum class OutputFormat { kPng, kJpeg, kWebp };

struct ThumbSettings {
  Size box{0, 0};
  // Decode a JPEG at full size rather than at the largest of the decoder's
  // reductions that still leaves twice the box each way.
  bool exact = false;
  // Turn the picture as its EXIF orientation tag says before trimming.
  bool rotate = true;
  // The encoders' quality for JPEG and WebP, 1 to 100.
  int quality = 85;
};

// The largest size inside the box with the rectangle's aspect ratio, each side
// rounded to the nearest pixel (halves up) and at least 1, never larger than
// the rectangle itself.
Size fitInBox(Size rectangle, Size box);

// The format an output name asks for by its extension (.png, .jpg, .jpeg or
// .webp, in any case). A name without an extension, such as "-" or a device,
// gets PNG. Returns false for any other extension.
bool formatFromName(const std::string &path, OutputFormat &format);

// Reads a picture for `box`: with `exact` false a JPEG is decoded at the
// largest reduction by 1/2, 1/4 or 1/8 that leaves at least twice the box's
// width and twice its height, counted as the picture is shown when `rotate`
// is set. Throws Failure.
Image readForBox(const std::string &path, Size box, bool exact, bool rotate);

// The thumbnail of the file at `path`, encoded. Throws Failure.
std::vector<std::uint8_t> makeThumbnail(const std::string &path, const ThumbSettings &settings, OutputFormat format);

// Moves the width x height rectangle at (left, top) to the start of the
// picture's own memory, rows packed, and makes it the picture. No second
// buffer: each row lands at or before where it was read.
void keepRectangle(Image &image, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_THUMB_H
