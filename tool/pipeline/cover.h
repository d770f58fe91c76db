// cover.h: crop to fill: the size that covers a box, and which part of it to keep, by place, detail or salience.
#ifndef TESSIK32_TOOL_PIPELINE_COVER_H
#define TESSIK32_TOOL_PIPELINE_COVER_H

#include <cstdint>

#include "picture/image.h"

namespace tessik32_tool {

// Which box-size part of a picture that covers the box is kept.
enum class Position {
  kCentre,
  kTop,
  kBottom,
  kLeft,
  kRight,
  kTopLeft,
  kTopRight,
  kBottomLeft,
  kBottomRight,
  kEntropy,    // the part whose luminance histogram holds the most information
  kAttention,  // the part with the most saturated colour, skin tones and luminance edges
};

// The smallest size with the rectangle's aspect ratio that covers the box,
// the other side rounded to the nearest pixel (halves up); the rectangle
// itself where that would enlarge it on either side. Both sides of the box
// are given.
Size coverBox(Size rectangle, Size box);

// Where the `window`-size part of the picture (width x height pixels of R,
// G, B, A, rows packed) to keep starts. The window is at most the picture
// on each side, and only one side is ever shorter, so the part slides
// along one axis.
struct Offset {
  std::uint32_t left;
  std::uint32_t top;
};
Offset coverOffset(const std::uint32_t *pixels, Size picture, Size window, Position position);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_PIPELINE_COVER_H
