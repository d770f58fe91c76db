// encoders.h: the encoder of each format; encode() scans for alpha once and picks among them.
#ifndef TESSIK32_TOOL_ENCODERS_H
#define TESSIK32_TOOL_ENCODERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "picture/image.h"

namespace tessik32_tool {

// `opaque` says that every pixel's A is 255, as encode() found it.
std::vector<std::uint8_t> encodePng(const Image &image, bool opaque, const std::string &name);
std::vector<std::uint8_t> encodeJpeg(const Image &image, bool opaque, int quality, const std::string &name);
std::vector<std::uint8_t> encodeWebp(const Image &image, bool opaque, int quality, const std::string &name);
std::vector<std::uint8_t> encodeAvif(const Image &image, bool opaque, int quality, const std::string &name);

// Whether libheif has an AV1 encoder here (Debian's comes with libaom).
bool canEncodeAvif();

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_ENCODERS_H
