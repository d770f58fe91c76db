// decode_webp.cpp: WebP through Debian's libwebp, for untrusted input files; still pictures only.
#include <webp/decode.h>

#include <cstring>
#include <vector>

#include "formats/codecs.h"

namespace tessik32_tool {
namespace {

std::uint32_t littleEndian32(const std::uint8_t *bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

// The body of the file's ICCP chunk, or empty. Chunks follow the 12-byte
// RIFF header, each a four-letter type, a little-endian length and the body,
// padded to an even length; only an extended file (VP8X first) has an ICCP.
std::vector<std::uint8_t> iccProfile(const std::uint8_t *bytes, std::size_t size) {
  std::size_t position = 12;
  while (position + 8 <= size) {
    const std::uint32_t length = littleEndian32(bytes + position + 4);
    if (length > size - position - 8) {
      break;
    }
    if (std::memcmp(bytes + position, "ICCP", 4) == 0) {
      return std::vector<std::uint8_t>(bytes + position + 8, bytes + position + 8 + length);
    }
    // The profile comes before the picture's data, so a long search means none.
    if (std::memcmp(bytes + position, "VP8 ", 4) == 0 || std::memcmp(bytes + position, "VP8L", 4) == 0) {
      break;
    }
    position += 8 + std::size_t{length} + (length & 1);
  }
  return {};
}

}  // namespace

bool isWebp(const std::uint8_t *bytes, std::size_t size) {
  // A RIFF container whose form type, after the 4-byte length, is WEBP.
  return size >= 12 && bytes[0] == 'R' && bytes[1] == 'I' && bytes[2] == 'F' && bytes[3] == 'F' && bytes[8] == 'W' &&
         bytes[9] == 'E' && bytes[10] == 'B' && bytes[11] == 'P';
}

Image decodeWebp(const std::uint8_t *bytes, std::size_t size, const std::string &name, const DecodeOptions &options) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK) {
    throw Failure(name, "not a valid WebP picture");
  }
  if (features.has_animation) {
    throw Failure(name, "an animated WebP is not supported, only still pictures");
  }
  if (features.width <= 0 || features.height <= 0) {
    throw Failure(name, "the picture declares no pixels");
  }
  checkDeclaredSize(name, static_cast<std::uint64_t>(features.width), static_cast<std::uint64_t>(features.height),
                    options.maxPixels);
  // Besides the pixels, the lossless decoder keeps a picture of its own in
  // 32-bit pixels, and so may alpha beside lossy data: measured, 2.1 GB for
  // a 16383 x 16383 lossless file. Lossy data is decoded a few rows at a time.
  const std::uint64_t pixelBytes = static_cast<std::uint64_t>(features.width) * features.height * 4;
  const bool ownCopy = features.format != 1 || features.has_alpha;
  chargeDecodeMemory(name, ownCopy ? 2 * pixelBytes : pixelBytes, pixelBytes, features.has_alpha != 0, options);

  Image image;
  image.knownOpaque = !features.has_alpha;
  image.width = static_cast<std::uint32_t>(features.width);
  image.height = static_cast<std::uint32_t>(features.height);
  image.pixels.resize(std::size_t{image.width} * image.height);
  // WebP sides are at most 16383, so the stride fits in int. Pictures without
  // alpha come out with A = 255. A truncated or corrupt file gives no picture
  // at all, never a partial one.
  if (!WebPDecodeRGBAInto(bytes, size, reinterpret_cast<std::uint8_t *>(image.pixels.data()),
                          image.pixels.size() * sizeof(std::uint32_t), static_cast<int>(image.width * 4))) {
    throw Failure(name, "corrupt or truncated WebP picture");
  }
  image.iccProfile = iccProfile(bytes, size);
  return image;
}

}  // namespace tessik32_tool
