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
// transparency chunks become alpha; 16-bit samples keep their high byte.
// Throws Failure for anything that is not a complete, valid picture within
// the limits, warnings included.
Image decode(const std::uint8_t *bytes, std::size_t size, const std::string &name);

// Reads the file and decodes it as above. Throws Failure.
Image readImage(const std::string &path);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_DECODE_H
