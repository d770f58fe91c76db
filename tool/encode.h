// encode.h: turns a picture into the bytes of a file; writing them anywhere is output_file's job.
#ifndef TESSIK32_TOOL_ENCODE_H
#define TESSIK32_TOOL_ENCODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace tessik32_tool {

// The picture as an 8-bit PNG, RGB when every A is 255 and RGBA otherwise.
// `name` only goes into messages. Throws Failure.
std::vector<std::uint8_t> encodePng(const Image &image, const std::string &name);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_ENCODE_H
