// codecs.h: each format's signature test, decoder and encoder, named by the format's row in the registry.
#ifndef TESSIK32_TOOL_CODECS_H
#define TESSIK32_TOOL_CODECS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/decode.h"
#include "formats/encode.h"
#include "picture/image.h"

namespace tessik32_tool {

// Called with the header's size, before any pixel memory is taken.
void checkDeclaredSize(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels);

// Called before any pixel memory is taken with what the decoding takes at
// its peak, `bytes`, and the picture's own pixel bytes: refuses a decoding
// over decodeMemoryLimit(), then holds the larger of `bytes` and, for a
// picture that may hold alpha, twice its pixels (the shrink averages alpha
// in a second buffer) on the options' ticket.
void chargeDecodeMemory(std::uint64_t bytes, std::uint64_t pixelBytes, bool alpha,
                        const DecodeOptions &options);
// The same without the refusal, for a decoder held to the limit by its own cap.
void holdDecodeMemory(std::uint64_t bytes, std::uint64_t pixelBytes, bool alpha, const DecodeOptions &options);

// png/
bool isPng(const std::uint8_t *bytes, std::size_t size);
Image decodePng(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options);
std::vector<std::uint8_t> encodePng(const Image &image, bool opaque, int quality);

// jpeg/
bool isJpeg(const std::uint8_t *bytes, std::size_t size);
Image decodeJpeg(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options);
// The same for a file whose first `size` bytes are in memory and whose rest
// is read from `descriptor` a piece at a time, so that it is never held whole.
// The bytes in memory reach the first scan (see reachesFirstScan), or are the
// whole file.
Image decodeJpegFile(const std::uint8_t *start, std::size_t size, int descriptor, const DecodeOptions &options);
// Whether the bytes hold a JPEG's segments up to the start of its first scan.
bool reachesFirstScan(const std::uint8_t *bytes, std::size_t size);
// The denominator of TurboJPEG's reduction for a width x height JPEG: the
// largest of 8, 4 and 2 that leaves at least leastWidth x leastHeight pixels
// (TurboJPEG rounds each side up), or 1.
int jpegReduction(std::uint64_t width, std::uint64_t height, std::uint64_t leastWidth, std::uint64_t leastHeight);
// The reduction the options ask for, 1 when they ask for none: the largest
// that leaves the least size they ask of a width x height picture, counted as
// shown if they say so. WebP is decoded at the same reductions.
int reductionFor(int width, int height, Orientation orientation, const DecodeOptions &options);
std::vector<std::uint8_t> encodeJpeg(const Image &image, bool opaque, int quality);
// The same with the chroma sampled as asked; encodeJpeg() keeps it whole.
std::vector<std::uint8_t> encodeJpegSampled(const Image &image, bool opaque, int quality, ChromaSampling chroma);

// webp/
bool isWebp(const std::uint8_t *bytes, std::size_t size);
Image decodeWebp(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options);
std::vector<std::uint8_t> encodeWebp(const Image &image, bool opaque, int quality);

// heif/: HEIC and AVIF, told apart by their brands, through one decoder; with
// storedThumbnail, the file's smallest thumbnail that covers the box stands
// in for the picture.
bool isHeic(const std::uint8_t *bytes, std::size_t size);
bool isAvif(const std::uint8_t *bytes, std::size_t size);
Image decodeHeif(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options);
std::vector<std::uint8_t> encodeAvif(const Image &image, bool opaque, int quality);
// Whether libheif has an AV1 encoder here (Debian's comes with libaom).
bool canEncodeAvif();

// gif/: the first frame.
bool isGif(const std::uint8_t *bytes, std::size_t size);
Image decodeGif(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options);

// tiff/: the first page.
bool isTiff(const std::uint8_t *bytes, std::size_t size);
Image decodeTiff(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options);

// jxl/: JPEG XL, an animation's first frame.
bool isJxl(const std::uint8_t *bytes, std::size_t size);
Image decodeJxl(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options);
std::vector<std::uint8_t> encodeJxl(const Image &image, bool opaque, int quality);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_CODECS_H
