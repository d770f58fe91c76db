// decoders.h: the decoder of each format, and the checks they share; decode() picks among them.
#ifndef TESSIK32_TOOL_DECODERS_H
#define TESSIK32_TOOL_DECODERS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "image.h"

namespace tessik32_tool {

bool isPng(const std::uint8_t *bytes, std::size_t size);
bool isJpeg(const std::uint8_t *bytes, std::size_t size);

// Called with the header's size, before any pixel memory is taken.
void checkDeclaredSize(const std::string &name, std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels);

Image decodePng(const std::uint8_t *bytes, std::size_t size, const std::string &name,
                 std::uint64_t maxPixels);
Image decodeJpeg(const std::uint8_t *bytes, std::size_t size, const std::string &name,
                 std::uint64_t maxPixels);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_DECODERS_H
