// picture_files.h: test fixtures in every format the command reads or writes, read back with the libraries directly.
#ifndef TESSIK32_TESTS_PICTURE_FILES_H
#define TESSIK32_TESTS_PICTURE_FILES_H

#include <gtest/gtest.h>
#include <spng.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "tool_harness.h"

namespace picture_files {

namespace fs = std::filesystem;
using testing_bitmaps::byteOf;
using testing_bitmaps::pixelFromBytes;
using testing_bitmaps::Random;

// Pixels as the command holds them: bytes R, G, B, A.
using tool_harness::Picture;

inline std::vector<std::uint8_t> readBytes(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void writeBytes(const fs::path &path, const std::vector<std::uint8_t> &bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- fixtures and an independent reading of every format, with the libraries directly ----

inline std::vector<std::uint8_t> jpegBytes(const Picture &picture, int quality = 95, int subsampling = TJSAMP_444,
                                           int flags = 0) {
  tjhandle encoder = tjInitCompress();
  unsigned char *encoded = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(encoder, reinterpret_cast<const unsigned char *>(picture.pixels.data()),
                        static_cast<int>(picture.width), 0, static_cast<int>(picture.height), TJPF_RGBA, &encoded,
                        &size, subsampling, quality, flags),
            0);
  std::vector<std::uint8_t> bytes(encoded, encoded + size);
  tjFree(encoded);
  tjDestroy(encoder);
  return bytes;
}

inline Picture jpegPicture(const std::vector<std::uint8_t> &bytes) {
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourSpace = 0;
  EXPECT_EQ(tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling, &colourSpace), 0);
  Picture picture{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  std::vector<std::uint32_t>(std::size_t(width) * height)};
  EXPECT_EQ(tjDecompress2(decoder, bytes.data(), bytes.size(), reinterpret_cast<unsigned char *>(picture.pixels.data()),
                          width, 0, height, TJPF_RGBA, 0),
            0);
  tjDestroy(decoder);
  return picture;
}

struct SpngFree {
  void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};

// An 8-bit RGBA PNG, with an eXIf chunk when `exif` is not empty.
inline void writePng(const fs::path &path, const Picture &picture, const std::vector<std::uint8_t> &exif = {}) {
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = picture.width;
  header.height = picture.height;
  header.bit_depth = 8;
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  ASSERT_EQ(spng_set_ihdr(context.get(), &header), 0);
  std::vector<std::uint8_t> exifCopy = exif;
  if (!exif.empty()) {
    spng_exif chunk{};
    chunk.length = exifCopy.size();
    chunk.data = reinterpret_cast<char *>(exifCopy.data());
    ASSERT_EQ(spng_set_exif(context.get(), &chunk), 0);
  }
  ASSERT_EQ(spng_encode_image(context.get(), picture.pixels.data(), picture.pixels.size() * 4, SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE),
            0);
  std::size_t size = 0;
  int error = 0;
  void *encoded = spng_get_png_buffer(context.get(), &size, &error);
  ASSERT_NE(encoded, nullptr);
  const auto *begin = static_cast<const std::uint8_t *>(encoded);
  writeBytes(path, std::vector<std::uint8_t>(begin, begin + size));
  std::free(encoded);
}

inline Picture pngPicture(const fs::path &path) {
  const std::vector<std::uint8_t> bytes = readBytes(path);
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(0));
  spng_set_png_buffer(context.get(), bytes.data(), bytes.size());
  spng_ihdr header{};
  EXPECT_EQ(spng_get_ihdr(context.get(), &header), 0) << path;
  Picture picture{header.width, header.height, std::vector<std::uint32_t>(std::size_t{header.width} * header.height)};
  EXPECT_EQ(spng_decode_image(context.get(), picture.pixels.data(), picture.pixels.size() * 4, SPNG_FMT_RGBA8,
                              SPNG_DECODE_TRNS),
            0);
  return picture;
}

inline Picture webpPicture(const fs::path &path, bool &hasAlpha) {
  const std::vector<std::uint8_t> bytes = readBytes(path);
  WebPBitstreamFeatures features{};
  EXPECT_EQ(WebPGetFeatures(bytes.data(), bytes.size(), &features), VP8_STATUS_OK) << path;
  hasAlpha = features.has_alpha != 0;
  Picture picture{static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height),
                  std::vector<std::uint32_t>(std::size_t(features.width) * features.height)};
  EXPECT_NE(WebPDecodeRGBAInto(bytes.data(), bytes.size(), reinterpret_cast<std::uint8_t *>(picture.pixels.data()),
                               picture.pixels.size() * 4, features.width * 4),
            nullptr);
  return picture;
}

// The largest difference of any byte between two pictures of the same size,
// and the mean over the colour bytes.
struct Difference {
  int largest = 0;
  double mean = 0;
};

inline Difference difference(const Picture &left, const Picture &right) {
  EXPECT_EQ(left.width, right.width);
  EXPECT_EQ(left.height, right.height);
  Difference result;
  if (left.pixels.size() != right.pixels.size() || left.pixels.empty()) {
    result.largest = 256;
    return result;
  }
  double sum = 0;
  for (std::size_t index = 0; index < left.pixels.size(); ++index) {
    for (int byte = 0; byte < 4; ++byte) {
      const int gap = std::abs(byteOf(left.pixels[index], byte) - byteOf(right.pixels[index], byte));
      result.largest = std::max(result.largest, gap);
      sum += byte < 3 ? gap : 0;
    }
  }
  result.mean = sum / (3.0 * left.pixels.size());
  return result;
}

// A photo-like picture: smooth gradients with a little grain, so that the
// decoder's reductions and a box filter agree closely, inside black bands.
inline Picture photo(std::uint32_t width, std::uint32_t height, std::uint32_t band, std::uint64_t seed) {
  Random random(seed);
  Picture picture{width, height, std::vector<std::uint32_t>(std::size_t{width} * height, pixelFromBytes(0, 0, 0, 255))};
  for (std::uint32_t row = band; row < height - band; ++row) {
    for (std::uint32_t column = 0; column < width; ++column) {
      const auto grain = static_cast<std::uint8_t>(random.between(0, 6));
      picture.pixels[std::size_t{row} * width + column] = pixelFromBytes(
          static_cast<std::uint8_t>(40 + 150 * column / width + grain),
          static_cast<std::uint8_t>(60 + 120 * row / height + grain),
          static_cast<std::uint8_t>(200 - 100 * (column + row) / (width + height) + grain), 255);
    }
  }
  return picture;
}

// ---- running the command ----

// The command runs as in the other command tests: in a work folder of its own.
using tool_harness::Outcome;
class ThumbCommandTest : public tool_harness::ToolTest {};

}  // namespace picture_files

#endif  // TESSIK32_TESTS_PICTURE_FILES_H
