// png_image_data.h: the chunks of a PNG from its image data on, checked, and the image data inflated whole.
#ifndef TESSIK32_TOOL_PNG_IMAGE_DATA_H
#define TESSIK32_TOOL_PNG_IMAGE_DATA_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessik32_tool {

// The compressed image data of a PNG, in the bodies of its IDAT chunks, and
// what the chunks after them held that the decoder uses.
struct PngImageData {
  struct Piece {
    const std::uint8_t *bytes;
    std::size_t size;
  };
  std::vector<Piece> pieces;
  std::size_t streamSize = 0;
  // The body of an eXIf chunk after the image data, empty if there is none.
  std::vector<std::uint8_t> exifAfter;

  // The memory inflating needs to put the pieces together first: none when
  // one chunk holds the whole stream.
  std::size_t joinBytes() const { return pieces.size() > 1 ? streamSize : 0; }
};

// Reads a PNG whose chunks before the image data have been read and checked
// already: from the first IDAT chunk to the IEND chunk, with every chunk's
// checksum checked. Throws Failure (naming `name`) for a damaged or truncated
// file, an IDAT chunk apart from the others, or a critical chunk other than
// IEND after them. `hasExif` says whether an eXIf chunk came before the image
// data, so that a second one is ignored.
PngImageData readPngImageData(const std::uint8_t *bytes, std::size_t size, const std::string &name, bool hasExif);

// Inflates the zlib stream into exactly `outSize` bytes at `out`, having put
// its pieces together at `joinAt` (joinBytes() bytes apart from the output).
// Throws Failure for a damaged stream, or one that gives fewer or more bytes,
// or that has bytes after its end.
void inflatePngImageData(const PngImageData &data, std::uint8_t *joinAt, std::uint8_t *out, std::size_t outSize,
                         const std::string &name);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_PNG_IMAGE_DATA_H
