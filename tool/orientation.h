// orientation.h: how a camera says its picture is to be shown (the EXIF orientation tag), and turning the pixels to match.
#ifndef TESSIK32_TOOL_ORIENTATION_H
#define TESSIK32_TOOL_ORIENTATION_H

#include <cstddef>
#include <cstdint>

#include "image.h"

namespace tessik32_tool {

// The orientation tag of the main picture (EXIF's first image directory), or
// kUpright when there is none or its value is not 1 to 8. `exif` is either a
// JPEG file, whose APP1 segment is looked for, or EXIF data as a PNG's eXIf
// chunk holds it (the TIFF header first). Debian's libexif does the parsing;
// damaged EXIF data only ever gives kUpright.
Orientation jpegOrientation(const std::uint8_t *bytes, std::size_t size);
Orientation exifOrientation(const std::uint8_t *tiff, std::size_t size);

// Whether showing the picture in this orientation swaps its width and height.
bool swapsSides(Orientation orientation);

// Turns the picture as it is to be shown. Mirrors and the half turn move the
// pixels within the picture's own memory; the other four take a second buffer
// of the same size for the picture and then free the first.
void turnUpright(Image &image, Orientation orientation);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_ORIENTATION_H
