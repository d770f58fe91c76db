// decoders.h: the decoder of each format, and the checks they share; decode() picks among them.
#ifndef TESSIK32_TOOL_DECODERS_H
#define TESSIK32_TOOL_DECODERS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/decode.h"
#include "picture/image.h"

namespace tessik32_tool {

bool isPng(const std::uint8_t *bytes, std::size_t size);
bool isJpeg(const std::uint8_t *bytes, std::size_t size);
bool isWebp(const std::uint8_t *bytes, std::size_t size);
bool isHeif(const std::uint8_t *bytes, std::size_t size);

// Called with the header's size, before any pixel memory is taken.
void checkDeclaredSize(const std::string &name, std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels);

Image decodePng(const std::uint8_t *bytes, std::size_t size, const std::string &name,
                 std::uint64_t maxPixels);
Image decodeJpeg(const std::uint8_t *bytes, std::size_t size, const std::string &name,
                 const DecodeOptions &options);
// The same for a file whose first `size` bytes are in memory and whose rest
// is read from `descriptor` a piece at a time, so that it is never held whole.
// The bytes in memory reach the first scan (see reachesFirstScan), or are the
// whole file.
Image decodeJpegFile(const std::uint8_t *start, std::size_t size, int descriptor, const std::string &name,
                     const DecodeOptions &options);
// Whether the bytes hold a JPEG's segments up to the start of its first scan.
bool reachesFirstScan(const std::uint8_t *bytes, std::size_t size);
Image decodeWebp(const std::uint8_t *bytes, std::size_t size, const std::string &name,
                 std::uint64_t maxPixels);

// HEIC and AVIF: with storedThumbnail, the file's smallest thumbnail that
// covers the box stands in for the picture.
Image decodeHeif(const std::uint8_t *bytes, std::size_t size, const std::string &name,
                 const DecodeOptions &options);

// The denominator of TurboJPEG's reduction for a width x height JPEG: the
// largest of 8, 4 and 2 that leaves at least leastWidth x leastHeight pixels
// (TurboJPEG rounds each side up), or 1.
int jpegReduction(std::uint64_t width, std::uint64_t height, std::uint64_t leastWidth, std::uint64_t leastHeight);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_DECODERS_H
