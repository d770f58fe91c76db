// heif_boxes.h: the canvas sizes a HEIF file's grid and overlay items declare, read from its boxes before decoding.
#ifndef TESSIK32_TOOL_HEIF_BOXES_H
#define TESSIK32_TOOL_HEIF_BOXES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image.h"

namespace tessik32_tool {

// The output size that each grid ('grid') and overlay ('iovl') item states in
// its own data, in the order the items are listed. libheif takes memory for
// that canvas whatever the item's size box says, and its API does not show it.
// False when such an item's data cannot be found or is too short: libheif
// cannot compose that item either, so the file is refused.
bool composedCanvasSizes(const std::uint8_t *bytes, std::size_t size, std::vector<Size> &sizes);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_HEIF_BOXES_H
