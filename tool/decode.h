// decode.h: turns a file's bytes into a picture, whatever format its first bytes show.
#ifndef TESSIK32_TOOL_DECODE_H
#define TESSIK32_TOOL_DECODE_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "image.h"

namespace tessik32_tool {

// Decodes a PNG or a JPEG, told apart by their signatures, not by the name;
// `name` only goes into messages. Pixels without alpha get A = 255; PNG
// transparency chunks become alpha; 16-bit samples keep their high byte; CMYK
// and YCCK JPEGs become RGB; an animated PNG gives its first frame. Throws
// Failure for anything that is not a complete, valid picture of at most
// `maxPixels` pixels, warnings and bad checksums included.
Image decode(const std::uint8_t *bytes, std::size_t size, const std::string &name,
             std::uint64_t maxPixels = kMaxPixels);

// Reads the file, or standard input for "-", and decodes it as above. A file
// over kMaxFileBytes is refused from its size, before it is read. Throws Failure.
Image readImage(const std::string &path);

// The name messages use for the path: "standard input" for "-".
std::string displayName(const std::string &path);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_DECODE_H
