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

// Baseline JPEG, 4:2:0, at `quality` (1 to 100). JPEG has no alpha: pixels
// that are not opaque are shown over white. Throws Failure.
std::vector<std::uint8_t> encodeJpeg(const Image &image, int quality, const std::string &name);

// Lossy WebP at `quality` (0 to 100), alpha kept. Throws Failure.
std::vector<std::uint8_t> encodeWebp(const Image &image, int quality, const std::string &name);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_ENCODE_H
