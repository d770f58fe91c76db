// picture_files.h: the command's test fixtures: pictures, and files of every format it reads or writes, written and read back with the libraries directly.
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
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bitmaps.h"

namespace fixtures {

namespace fs = std::filesystem;
using testing_bitmaps::byteOf;
using testing_bitmaps::pixelFromBytes;
using testing_bitmaps::Random;

// Pixels as the command holds them: bytes R, G, B, A.
struct Picture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Stored row by row from the top with no padding, so the pixel at (x, y) is at y * width + x.
  // The helpers below index by that rule and need exactly width * height entries.
  std::vector<std::uint32_t> pixels;
};

// The caller must keep left + width and top + height inside the picture. Nothing checks this, and
// a rectangle too wide would pick up pixels from the start of the next row.
inline Picture rectangleOf(const Picture &picture, std::uint32_t left, std::uint32_t top, std::uint32_t width,
                    std::uint32_t height) {
  Picture part{width, height, {}};
  for (std::uint32_t row = 0; row < height; ++row) {
    for (std::uint32_t column = 0; column < width; ++column) {
      // The braces widen the row to size_t before the multiplication. In a picture 10 wide, left 2
      // and top 3 start at index 32.
      part.pixels.push_back(picture.pixels[std::size_t{top + row} * picture.width + left + column]);
    }
  }
  return part;
}

// Uniform bands of the first colour around content drawn from the others.
inline Picture bandedPicture(Random &random, std::uint32_t width, std::uint32_t height, std::uint32_t bandColumns,
                      std::uint32_t bandRows, const std::vector<std::uint32_t> &colours) {
  // Everything starts as colours[0] and the loops overwrite only the inside, which leaves the
  // bands. At least two colours are needed, as the content is drawn from index 1 on.
  Picture picture{width, height, std::vector<std::uint32_t>(std::size_t{width} * height, colours[0])};
  // The subtraction is unsigned, so a band must not exceed the picture's side. With height 10 and
  // bandRows 3, rows 3 to 6 get content.
  for (std::uint32_t row = bandRows; row < height - bandRows; ++row) {
    for (std::uint32_t column = bandColumns; column < width - bandColumns; ++column) {
      picture.pixels[std::size_t{row} * width + column] =
          colours[random.between(1, static_cast<std::uint32_t>(colours.size() - 1))];
    }
  }
  return picture;
}

inline Picture noisePicture(Random &random, std::uint32_t width, std::uint32_t height) {
  return Picture{width, height, testing_bitmaps::noise(random, width, height)};
}

// A photo-like picture: smooth gradients with a little grain, so that the
// decoder's reductions and a box filter agree closely, inside black bands.
inline Picture photo(std::uint32_t width, std::uint32_t height, std::uint32_t band, std::uint64_t seed) {
  // The generator is local, so the same arguments give the same picture whatever was drawn
  // elsewhere.
  Random random(seed);
  // Rows outside the loop keep this opaque black. The bands lie at the top and bottom only, since
  // the columns run the full width.
  Picture picture{width, height, std::vector<std::uint32_t>(std::size_t{width} * height, pixelFromBytes(0, 0, 0, 255))};
  for (std::uint32_t row = band; row < height - band; ++row) {
    for (std::uint32_t column = 0; column < width; ++column) {
      const auto grain = static_cast<std::uint8_t>(random.between(0, 6));
      // One grain value goes into all three colours, so it changes brightness more than hue. The
      // ranges are chosen to fit a byte: the blue quotient stays below 100, so its unsigned
      // subtraction cannot go under zero, and column 50 of 100 gives red 40 + 75 plus grain.
      picture.pixels[std::size_t{row} * width + column] = pixelFromBytes(
          static_cast<std::uint8_t>(40 + 150 * column / width + grain),
          static_cast<std::uint8_t>(60 + 120 * row / height + grain),
          static_cast<std::uint8_t>(200 - 100 * (column + row) / (width + height) + grain), 255);
    }
  }
  return picture;
}

// A file that cannot be opened gives an empty vector, which pngPicture relies on. The stream
// buffer iterators take each byte as it is, where formatted reading would skip white space.
inline std::vector<std::uint8_t> readBytes(const fs::path &path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// An existing file is replaced. Binary mode keeps newline bytes from being translated on platforms
// that do so.
inline void writeBytes(const fs::path &path, const std::vector<std::uint8_t> &bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- PNG fixtures, written in each of the layouts a file may use ----

enum class PngLayout { Rgba8, Rgb8, Grey8, GreyAlpha8, PaletteWithAlpha, Rgba16, Rgb8Interlaced };

// What a layout can hold of a colour: the decoded pixel that a file storing it gives.
inline std::uint32_t representable(PngLayout layout, std::uint32_t pixel) {
  // Red stands for grey because writePng stores the red byte as the grey sample.
  const std::uint8_t red = byteOf(pixel, 0), alpha = byteOf(pixel, 3);
  switch (layout) {
    case PngLayout::Rgb8:
    case PngLayout::Rgb8Interlaced:
      return pixelFromBytes(red, byteOf(pixel, 1), byteOf(pixel, 2), 255);
    case PngLayout::Grey8:
      return pixelFromBytes(red, red, red, 255);
    case PngLayout::GreyAlpha8:
      return pixelFromBytes(red, red, red, alpha);
    // The remaining layouts keep all four bytes: the palette has its own alpha table, and a 16-bit
    // sample of v * 257 comes back as v.
    default:
      return pixel;
  }
}

// Lets a unique_ptr own the context, so it is also freed when a failed ASSERT or a failed decode
// returns early.
struct SpngFree {
  void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};

// A PNG of the picture in `layout`, with an eXIf chunk when `exif` is not
// empty.
inline void writePng(const fs::path &path, const Picture &picture, PngLayout layout = PngLayout::Rgba8,
                     const std::vector<std::uint8_t> &exif = {}) {
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  // This has to be set before encoding, because the finished file is fetched from libspng's own
  // buffer at the end.
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  // Zeroed so that the compression and filter methods, not set below, have the value 0 that PNG
  // requires.
  spng_ihdr header{};
  header.width = picture.width;
  header.height = picture.height;
  header.bit_depth = layout == PngLayout::Rgba16 ? 16 : 8;
  // Samples in the file's own layout, packed without row padding, as SPNG_FMT_PNG expects them in
  // the encode call.
  std::vector<unsigned char> data;
  for (std::uint32_t pixel : picture.pixels) {
    const unsigned char bytes[4] = {byteOf(pixel, 0), byteOf(pixel, 1), byteOf(pixel, 2), byteOf(pixel, 3)};
    switch (layout) {
      case PngLayout::Rgba8:
        data.insert(data.end(), bytes, bytes + 4);
        break;
      case PngLayout::Rgb8:
      case PngLayout::Rgb8Interlaced:
        data.insert(data.end(), bytes, bytes + 3);
        break;
      case PngLayout::Grey8:
        data.push_back(bytes[0]);
        break;
      case PngLayout::GreyAlpha8:
        data.insert(data.end(), {bytes[0], bytes[3]});
        break;
      case PngLayout::Rgba16:
        // v * 257 has the byte v in both halves, whatever the byte order.
        for (unsigned char byte : bytes) data.insert(data.end(), {byte, byte});
        break;
      // Nothing is added here. The indexes are gathered further down, together with the palette
      // they refer to.
      case PngLayout::PaletteWithAlpha:
        break;
    }
  }
  header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (layout == PngLayout::Rgb8 || layout == PngLayout::Rgb8Interlaced) header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
  if (layout == PngLayout::Grey8) header.color_type = SPNG_COLOR_TYPE_GRAYSCALE;
  if (layout == PngLayout::GreyAlpha8) header.color_type = SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  // Both Rgb8 layouts hand over the same samples in plain row order. Only this field differs, and
  // libspng splits the picture into passes itself.
  header.interlace_method = layout == PngLayout::Rgb8Interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  if (layout == PngLayout::PaletteWithAlpha) {
    header.color_type = SPNG_COLOR_TYPE_INDEXED;
    spng_plte palette{};
    spng_trns transparency{};
    // Maps each distinct pixel to its palette index in order of first appearance: pixels A, B, A
    // give indexes 0, 1, 0 and two entries. An index is one byte, so the picture may hold at most
    // 256 different pixels.
    std::map<std::uint32_t, unsigned char> indexes;
    for (std::uint32_t pixel : picture.pixels) {
      auto found = indexes.find(pixel);
      if (found == indexes.end()) {
        const auto index = static_cast<unsigned char>(indexes.size());
        found = indexes.emplace(pixel, index).first;
        palette.entries[index] = {byteOf(pixel, 0), byteOf(pixel, 1), byteOf(pixel, 2), 0};
        // PNG keeps palette alpha in a separate table. The map's key includes alpha, so one colour
        // with two alphas takes two entries.
        transparency.type3_alpha[index] = byteOf(pixel, 3);
      }
      data.push_back(found->second);
    }
    palette.n_entries = static_cast<std::uint32_t>(indexes.size());
    transparency.n_type3_entries = palette.n_entries;
    // The order matters: the header says that the picture is indexed, and the transparency table
    // may not have more entries than the palette set before it.
    ASSERT_EQ(spng_set_ihdr(context.get(), &header), 0);
    ASSERT_EQ(spng_set_plte(context.get(), &palette), 0);
    ASSERT_EQ(spng_set_trns(context.get(), &transparency), 0);
  } else {
    ASSERT_EQ(spng_set_ihdr(context.get(), &header), 0);
  }
  // The chunk takes a pointer to non-const data, hence a copy. It is declared outside the branch
  // so that the bytes still exist when the image is encoded.
  std::vector<std::uint8_t> exifCopy = exif;
  if (!exif.empty()) {
    spng_exif chunk{};
    chunk.length = exifCopy.size();
    chunk.data = reinterpret_cast<char *>(exifCopy.data());
    ASSERT_EQ(spng_set_exif(context.get(), &chunk), 0);
  }
  // Finalizing writes the closing chunk, without which the buffer would not hold a complete file.
  ASSERT_EQ(spng_encode_image(context.get(), data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t size = 0;
  int error = 0;
  // Ownership of the buffer passes to the caller, so it is copied to the file first and then
  // released with free.
  auto *encoded = static_cast<unsigned char *>(spng_get_png_buffer(context.get(), &size, &error));
  ASSERT_EQ(error, 0);
  writeBytes(path, std::vector<unsigned char>(encoded, encoded + size));
  std::free(encoded);
}

// The PNG at the path, read with libspng; an empty picture if it is not one
// (a command that failed may leave no file).
inline Picture pngPicture(const fs::path &path) {
  // Declared before the context, so it is destroyed after it: the context reads from these bytes
  // without owning them. When there are none, the header call below fails and the result is a 0 x
  // 0 picture.
  const std::vector<std::uint8_t> bytes = readBytes(path);
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(0));
  spng_set_png_buffer(context.get(), bytes.data(), bytes.size());
  spng_ihdr header{};
  if (spng_get_ihdr(context.get(), &header) != 0) return {};
  Picture picture{header.width, header.height, std::vector<std::uint32_t>(std::size_t{header.width} * header.height)};
  // Each layout is converted to RGBA bytes, so the result can be compared with `representable`.
  // Without the TRNS flag a palette's alpha would be ignored and read as opaque. The size is in
  // bytes, four to a pixel.
  if (spng_decode_image(context.get(), picture.pixels.data(), picture.pixels.size() * 4, SPNG_FMT_RGBA8,
                        SPNG_DECODE_TRNS) != 0) {
    return {};
  }
  return picture;
}

// The checksum PNG puts after each chunk, worked out bit by bit without a table. It starts from
// all ones and is inverted at the end.
inline std::uint32_t crc32(const unsigned char *data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t index = 0; index < size; ++index) {
    crc ^= data[index];
    // The subtraction gives a mask of all ones when the low bit is set and zero otherwise, so the
    // polynomial is mixed in only for a set bit.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Overwrites `size` bytes that must already exist, highest byte first: 0x01020304 with size 4 is
// written as 1, 2, 3, 4. A size above 4 would shift by more than the value's width.
inline void putBigEndian(std::vector<unsigned char> &bytes, std::size_t at, std::uint32_t value, int size) {
  for (int index = 0; index < size; ++index) {
    bytes[at + static_cast<std::size_t>(index)] = static_cast<unsigned char>(value >> (8 * (size - 1 - index)));
  }
}

// A lone signature and header chunk declaring a truecolour picture of the given size.
inline std::vector<unsigned char> pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
  std::vector<unsigned char> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Adds 13 bytes of header data and 4 of checksum, 33 bytes in all. They start as zero, which
  // leaves compression, filter and interlace at 0.
  bytes.resize(bytes.size() + 13 + 4);
  putBigEndian(bytes, 16, width, 4);
  putBigEndian(bytes, 20, height, 4);
  bytes[24] = 8;  // bit depth
  bytes[25] = 2;  // truecolour
  // The checksum covers the type and the data, 4 + 13 bytes from offset 12, but not the length. It
  // must be computed after the fields above are filled in.
  putBigEndian(bytes, 29, crc32(&bytes[12], 17), 4);
  return bytes;
}

// Offset of the first byte of the first chunk of the given type.
inline std::size_t pngChunk(const std::vector<unsigned char> &bytes, const char *type) {
  // Chunks begin after the 8-byte signature. The result points at the chunk's length field, so its
  // type is at + 4 and its data at + 8.
  for (std::size_t at = 8; at + 8 <= bytes.size();) {
    const std::uint32_t length = (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
                                 (std::uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
    if (std::equal(type, type + 4, bytes.begin() + static_cast<std::ptrdiff_t>(at + 4))) return at;
    // Length, type and checksum take 12 bytes besides the data: a 13-byte header chunk at 8 is
    // followed by one at 33.
    at += 12 + length;
  }
  // Records the failure without ending the test. The 0 returned cannot be mistaken for a chunk, as
  // the search starts at 8.
  ADD_FAILURE() << "no " << type << " chunk";
  return 0;
}

// ---- JPEG and WebP fixtures ----

inline std::vector<std::uint8_t> jpegBytes(const Picture &picture, int quality = 95, int subsampling = TJSAMP_444,
                                           int flags = 0) {
  tjhandle encoder = tjInitCompress();
  // A null buffer makes the library allocate one, which must go back through tjFree once the bytes
  // are copied.
  unsigned char *encoded = nullptr;
  unsigned long size = 0;
  // JPEG has no alpha, so the fourth byte of each pixel is skipped. The pitch of 0 means rows
  // without padding.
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
  // The header comes first because it gives the size the pixel buffer needs.
  EXPECT_EQ(tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling, &colourSpace), 0);
  Picture picture{static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                  std::vector<std::uint32_t>(std::size_t(width) * height)};
  // The library fills the alpha byte with 255, so pixels compare directly with opaque ones.
  EXPECT_EQ(tjDecompress2(decoder, bytes.data(), bytes.size(), reinterpret_cast<unsigned char *>(picture.pixels.data()),
                          width, 0, height, TJPF_RGBA, 0),
            0);
  tjDestroy(decoder);
  return picture;
}

// Offset of the baseline frame header's marker.
inline std::size_t jpegFrameHeader(const std::vector<unsigned char> &bytes) {
  // Starts after the two-byte start marker and looks at each byte pair. A progressive file has a
  // different frame marker and ends in the failure below.
  for (std::size_t at = 2; at + 1 < bytes.size(); ++at) {
    if (bytes[at] == 0xFF && bytes[at + 1] == 0xC0) return at;
  }
  ADD_FAILURE() << "no baseline frame header";
  return 0;
}

inline Picture webpPicture(const fs::path &path, bool &hasAlpha) {
  const std::vector<std::uint8_t> bytes = readBytes(path);
  WebPBitstreamFeatures features{};
  EXPECT_EQ(WebPGetFeatures(bytes.data(), bytes.size(), &features), VP8_STATUS_OK) << path;
  // Taken from the file's header, since the decoded pixels have an alpha byte whether or not the
  // file stores alpha.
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
    // The EXPECTs above do not stop the function, so this guards the indexing below. 256 is more
    // than two bytes can differ, and an empty picture gets it too, so two failed decodes do not
    // pass as equal.
    result.largest = 256;
    return result;
  }
  double sum = 0;
  for (std::size_t index = 0; index < left.pixels.size(); ++index) {
    for (int byte = 0; byte < 4; ++byte) {
      const int gap = std::abs(byteOf(left.pixels[index], byte) - byteOf(right.pixels[index], byte));
      result.largest = std::max(result.largest, gap);
      // Alpha counts towards the largest gap but not the mean. One pixel with gaps 3, 0, 6 and 9
      // gives largest 9 and mean 3.
      sum += byte < 3 ? gap : 0;
    }
  }
  result.mean = sum / (3.0 * left.pixels.size());
  return result;
}

}  // namespace fixtures

#endif  // TESSIK32_TESTS_PICTURE_FILES_H
