// exif.h: how a camera says its picture is to be shown: the EXIF orientation tag, read from a JPEG or a PNG's eXIf chunk.
#ifndef TESSIK32_TOOL_EXIF_H
#define TESSIK32_TOOL_EXIF_H

#include <cstddef>
#include <cstdint>

#include "picture/image.h"

namespace tessik32_tool {

// The orientation tag of the main picture (EXIF's first image directory), or
// kUpright when there is none or its value is not 1 to 8. `exif` is either a
// JPEG file, whose APP1 segment is looked for, or EXIF data as a PNG's eXIf
// chunk holds it (the TIFF header first). Debian's libexif does the parsing;
// damaged EXIF data only ever gives kUpright.
Orientation jpegOrientation(const std::uint8_t *bytes, std::size_t size);
Orientation exifOrientation(const std::uint8_t *tiff, std::size_t size);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_EXIF_H
