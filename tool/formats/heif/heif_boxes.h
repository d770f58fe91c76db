// heif_boxes.h: what a HEIF file's grids, overlays and identities declare, read from its boxes before decoding.
#ifndef TESSIK32_TOOL_HEIF_BOXES_H
#define TESSIK32_TOOL_HEIF_BOXES_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/image.h"

namespace tessik32_tool {

// Reads what a HEIF file's derived images (grids, overlays, identities) need
// checked before libheif decodes them: into `canvases`, the output size that
// each grid ('grid') and overlay ('iovl') states in its own data, in the
// order the items are listed, since libheif takes memory for that canvas
// whatever the item's size box says and its API does not show it. False when
// a derived image refers to anything but a listed image, or a grid's or
// overlay's data cannot be found or is too short: the file is refused.
bool readDerivedImages(const std::uint8_t *bytes, std::size_t size, std::vector<Size> &canvases);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_HEIF_BOXES_H
