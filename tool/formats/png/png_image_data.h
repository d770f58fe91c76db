// png_image_data.h: the chunks of a PNG walked and checked, its colour profile read, and its image data inflated whole.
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
  // What other readers forgive once the image data is in, to be noted when
  // the picture is: the file ends (whole or inside a chunk) before its end
  // chunk, or an IDAT chunk stands apart from the others, and is ignored.
  bool endMissing = false;
  bool dataApart = false;

  // The memory inflating needs to put the pieces together first: none when
  // one chunk holds the whole stream.
  std::size_t joinBytes() const { return pieces.size() > 1 ? streamSize : 0; }
};

// The chunks before the image data, walked before libspng reads them, so
// that a chunk whose length runs past the end of the file is refused before
// any memory is taken for it. The colour profile is read here rather than by
// libspng, so that a damaged one is set aside with a warning, not the picture.
struct PngPrelude {
  // Where the iCCP chunk is, from its length field to past its checksum, for
  // libspng to skip; both 0 without one.
  std::size_t profileStart = 0;
  std::size_t profileEnd = 0;
  // The profile inflated, empty for none or a damaged one.
  std::vector<std::uint8_t> profile;
};

// Throws Failure for a file that ends before its image data;
// a profile larger than `mostProfileBytes` counts as damaged.
PngPrelude readPngPrelude(const std::uint8_t *bytes, std::size_t size, std::size_t mostProfileBytes);

// Reads a PNG whose chunks before the image data have been read and checked
// already: from the first IDAT chunk to the IEND chunk, with every chunk's
// checksum checked. Throws Failure for a damaged chunk or a
// critical chunk other than IEND or IDAT after the image data. `hasExif` says whether an eXIf chunk came before the image
// data, so that a second one is ignored.
PngImageData readPngImageData(const std::uint8_t *bytes, std::size_t size, bool hasExif);

// Inflates the zlib stream into exactly `outSize` bytes at `out`, having put
// its pieces together at `joinAt` (joinBytes() bytes apart from the output).
// Throws Failure for a damaged stream, or one that gives fewer or more bytes;
// bytes after its end are ignored with a warning.
void inflatePngImageData(const PngImageData &data, std::uint8_t *joinAt, std::uint8_t *out, std::size_t outSize);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_PNG_IMAGE_DATA_H
