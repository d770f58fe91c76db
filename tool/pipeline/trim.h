// trim.h: the trim step: the rectangle to keep, by the border rule or the library's, kept in place.
#ifndef TESSIK32_TOOL_TRIM_H
#define TESSIK32_TOOL_TRIM_H

#include <cstdint>
#include <string>

#include "picture/image.h"

namespace tessik32_tool {

enum class TrimRule {
  kNone,
  // Bands at the edges whose pixels all lie within a threshold of the
  // top-left corner's colour: letterbox, pillarbox and scanner borders.
  kBorders,
  // The library's own rule (cropBitmapData): bands of identical lines, each
  // keeping its innermost line, rows only while the rectangle stays taller
  // than three quarters of its width.
  kLines,
};

// The border rule's default: a step of 10 in 255 in any channel, which JPEG's
// noise in a flat band stays within.
constexpr unsigned kDefaultTrimThreshold = 10;

struct Rectangle {
  std::uint32_t left, top, width, height;
};

// The rectangle the border rule keeps: without the rows and columns at the
// edges whose every pixel has each of R, G, B and A within `threshold` of
// the top-left pixel's (when that pixel is fully transparent, every pixel
// whose A is within `threshold` of 0, whatever its colour). A picture that is
// all border keeps its whole size. Reads the bands it removes and a pixel or
// a row past each, not the picture's inside.
Rectangle findBorders(const Image &image, unsigned threshold);

// The rectangle cropBitmapData gives, with every fully transparent pixel
// counted as one colour. Throws Failure.
Rectangle findLines(const Image &image);

// Moves the rectangle to the start of the picture's own memory, rows packed,
// and makes it the picture. No second buffer: each row lands at or before
// where it was read.
void keepRectangle(Image &image, const Rectangle &rectangle);

// The trim step of every command: finds the rectangle by `rule` and keeps it.
void trimPicture(Image &image, TrimRule rule, unsigned threshold);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_TRIM_H
