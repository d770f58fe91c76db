// byte_order.h: the four-letter names and big-endian numbers of PNG's chunks and HEIF's boxes.
#ifndef TESSIK32_TOOL_BYTE_ORDER_H
#define TESSIK32_TOOL_BYTE_ORDER_H

#include <cstdint>

namespace tessik32_tool {

// A chunk's or box's type as the number its four letters make, first letter highest.
constexpr std::uint32_t fourCc(const char (&name)[5]) {
  return std::uint32_t{static_cast<std::uint8_t>(name[0])} << 24 |
         std::uint32_t{static_cast<std::uint8_t>(name[1])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(name[2])} << 8 | std::uint32_t{static_cast<std::uint8_t>(name[3])};
}

inline std::uint32_t bigEndian32(const std::uint8_t *bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_BYTE_ORDER_H
