// decode_png.cpp: PNG through Debian's libspng for its chunks and interlaced pictures, and libdeflate for the rows of the others.
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/codecs.h"
#include "formats/exif.h"
#include "formats/png/png_image_data.h"
#include "formats/png/png_rows.h"

namespace tessik32_tool {
namespace {

// Ancillary PNG chunks (text, colour profiles, ...) that the decoder keeps in
// memory are capped together at 64 MiB; the pixels need none of them, and a
// file stuffed with them should not cost more memory than that.
constexpr std::size_t kChunkCacheBytes = std::size_t{64} << 20;

struct SpngFree {
  void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

void failOnError(int error, const std::string &name) {
  if (error != 0) {
    throw Failure(name, std::string("corrupt or truncated PNG: ") + spng_strerror(error));
  }
}

// Inflates the image data whole and undoes each row's filter. The inflated
// rows go at the end of the picture's own memory, where turning each row into
// RGBA, from the top, never overwrites a row not yet read: the pixels of rows
// 0 to y end at or before the inflated row y + 1 starts. The compressed
// stream, where it has to be put together from several chunks, goes before
// them, in memory the pixels take over once it is inflated. Only where the
// inflated rows are larger than the picture (16-bit RGB and RGBA) do they get
// memory of their own.
void decodeRows(const PngImageData &data, const spng_ihdr &header, const PngColours &colours, Image &image,
                const std::string &name) {
  const auto type = static_cast<PngColourType>(header.color_type);
  const unsigned bitsPerPixel = pngBitsPerPixel(type, header.bit_depth);
  const unsigned pixelBytes = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;
  const std::size_t rowBytes = (std::size_t{header.width} * bitsPerPixel + 7) / 8;
  const std::size_t inflatedBytes = std::size_t{header.height} * (1 + rowBytes);
  const std::size_t pixelCount = std::size_t{header.width} * header.height;
  const std::size_t workBytes = data.joinBytes() + inflatedBytes;
  std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>> ownMemory;
  std::uint8_t *work = nullptr;
  if (inflatedBytes <= pixelCount * 4 + std::size_t{header.height} * 4) {
    const std::size_t words = std::max(pixelCount, (workBytes + 3) / 4);
    image.pixels.resize(words);
    work = reinterpret_cast<std::uint8_t *>(image.pixels.data()) + words * 4 - workBytes;
  } else {
    image.pixels.resize(pixelCount);
    ownMemory.resize(workBytes);
    work = ownMemory.data();
  }
  std::uint8_t *inflated = work + data.joinBytes();
  inflatePngImageData(data, work, inflated, inflatedBytes, name);

  const PngRowExpander expand = pngRowExpander(type, header.bit_depth);
  std::vector<std::uint8_t> above(rowBytes), current(rowBytes);
  auto *rgba = reinterpret_cast<std::uint8_t *>(image.pixels.data());
  for (std::uint32_t row = 0; row < header.height; ++row) {
    const std::uint8_t *filtered = inflated + std::size_t{row} * (1 + rowBytes);
    if (!unfilterPngRow(filtered[0], filtered + 1, above.data(), current.data(), rowBytes, pixelBytes)) {
      throw Failure(name, "corrupt or truncated PNG: a row has an unknown filter type");
    }
    expand(current.data(), header.width, colours, rgba + std::size_t{row} * header.width * 4);
    above.swap(current);
  }
  image.pixels.resize(pixelCount);
}

// What decoding takes at its peak: the pixels, and the inflated rows too
// where they do not fit in the pixels' memory (16-bit RGB and RGBA, see
// decodeRows). libspng decodes an interlaced picture a row at a time.
std::uint64_t decodingBytes(const spng_ihdr &header) {
  const std::uint64_t pixels = std::uint64_t{header.width} * header.height * 4;
  if (header.interlace_method != SPNG_INTERLACE_NONE) {
    return pixels;
  }
  const unsigned bits = pngBitsPerPixel(static_cast<PngColourType>(header.color_type), header.bit_depth);
  const std::uint64_t inflated = std::uint64_t{header.height} * (1 + (std::uint64_t{header.width} * bits + 7) / 8);
  return inflated <= pixels + std::uint64_t{header.height} * 4 ? pixels : pixels + inflated;
}

// A decoder of the file's bytes, held to the limits below.
SpngContext openPng(const std::uint8_t *bytes, std::size_t size) {
  SpngContext context(spng_ctx_new(0));
  if (!context) {
    throw std::bad_alloc();
  }
  // No chunk can be longer than the file that holds it. Held to that, the
  // decoder refuses a chunk whose declared length runs past the end before it
  // takes memory for it; otherwise a 100-byte file declaring a 1 GiB text
  // chunk has it allocate the gigabyte and free it again. The PNG maximum,
  // 2^31 - 1, stays the bound for larger files.
  const std::size_t longestChunk = size < 0x7fffffff ? size : 0x7fffffff;
  spng_set_chunk_limits(context.get(), longestChunk, kChunkCacheBytes);
  // A bad checksum means a damaged file, whatever the chunk: by default the
  // decoder would drop an ancillary chunk with one and go on, so that a broken
  // transparency chunk quietly turned the picture opaque.
  spng_set_crc_action(context.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_png_buffer(context.get(), bytes, size);
  return context;
}


// The picture's rows through libspng, which reads interlaced pictures too.
void decodeWithSpng(spng_ctx *context, Image &image, const std::string &name) {
  failOnError(spng_decode_image(context, image.pixels.data(), image.pixels.size() * sizeof(std::uint32_t),
                                SPNG_FMT_RGBA8, SPNG_DECODE_TRNS),
              name);
  // The chunks after the image data, up to the end chunk, are read too, so
  // that their checksums are checked and a file cut short after its pixels is
  // refused like any other truncated file.
  failOnError(spng_decode_chunks(context), name);
}

// The palette and the transparent colour, as libspng read them from the
// chunks before the image data.
PngColours coloursOf(spng_ctx *context) {
  PngColours colours;
  spng_plte palette{};
  spng_trns transparency{};
  const bool hasPalette = spng_get_plte(context, &palette) == 0;
  const bool hasTransparency = spng_get_trns(context, &transparency) == 0;
  for (std::uint32_t entry = 0; hasPalette && entry < palette.n_entries; ++entry) {
    const std::uint8_t alpha =
        hasTransparency && entry < transparency.n_type3_entries ? transparency.type3_alpha[entry] : 255;
    const std::uint8_t rgba[4] = {palette.entries[entry].red, palette.entries[entry].green,
                                  palette.entries[entry].blue, alpha};
    std::memcpy(&colours.palette[entry], rgba, 4);
  }
  for (std::uint32_t entry = hasPalette ? palette.n_entries : 0; entry < 256; ++entry) {
    const std::uint8_t black[4] = {0, 0, 0, 255};
    std::memcpy(&colours.palette[entry], black, 4);
  }
  colours.hasKey = hasTransparency;
  colours.keyGrey = transparency.gray;
  colours.keyRed = transparency.red;
  colours.keyGreen = transparency.green;
  colours.keyBlue = transparency.blue;
  return colours;
}

}  // namespace

bool isPng(const std::uint8_t *bytes, std::size_t size) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return size >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

Image decodePng(const std::uint8_t *bytes, std::size_t size, const std::string &name, const DecodeOptions &options) {
  const SpngContext context = openPng(bytes, size);
  spng_ihdr header{};
  int error = spng_get_ihdr(context.get(), &header);
  if (error != 0) {
    throw Failure(name, std::string("not a valid PNG: ") + spng_strerror(error));
  }
  checkDeclaredSize(name, header.width, header.height, options.maxPixels);
  // The chunks up to the image data.
  failOnError(spng_decode_chunks(context.get()), name);
  spng_trns keyed{};
  chargeDecodeMemory(name, decodingBytes(header), std::uint64_t{header.width} * header.height * 4,
                     header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                         header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                         spng_get_trns(context.get(), &keyed) == 0,
                     options);

  Image image;
  image.width = header.width;
  image.height = header.height;
  // Alpha comes from the colour type or from a transparency chunk; pictures
  // with neither come out with A = 255. Gamma is left as stored. An animated
  // PNG's extra frames live in chunks of their own, which are skipped (their
  // checksums still checked): what is decoded is the picture in the image
  // data, the first frame or the default picture shown where animation is not
  // supported.
  spng_exif exif{};
  const bool exifBefore = spng_get_exif(context.get(), &exif) == 0 && exif.data;
  if (exifBefore) {
    image.orientation = exifOrientation(reinterpret_cast<const std::uint8_t *>(exif.data), exif.length);
  }
  if (header.interlace_method != SPNG_INTERLACE_NONE) {
    image.pixels.resize(std::size_t{header.width} * header.height);
    decodeWithSpng(context.get(), image, name);
    // The eXIf chunk may also come after the image data.
    if (!exifBefore && spng_get_exif(context.get(), &exif) == 0 && exif.data) {
      image.orientation = exifOrientation(reinterpret_cast<const std::uint8_t *>(exif.data), exif.length);
    }
  } else {
    const PngImageData data = readPngImageData(bytes, size, name, exifBefore);
    decodeRows(data, header, coloursOf(context.get()), image, name);
    if (!data.exifAfter.empty()) {
      image.orientation = exifOrientation(data.exifAfter.data(), data.exifAfter.size());
    }
  }
  // Grey, RGB and palette pictures have alpha only through a transparency
  // chunk, which comes before the image data.
  spng_trns transparency{};
  image.knownOpaque = header.color_type != SPNG_COLOR_TYPE_GRAYSCALE_ALPHA &&
                      header.color_type != SPNG_COLOR_TYPE_TRUECOLOR_ALPHA &&
                      spng_get_trns(context.get(), &transparency) != 0;
  // A colour profile comes before the image data.
  spng_iccp profile{};
  if (spng_get_iccp(context.get(), &profile) == 0 && profile.profile && profile.profile_len > 0) {
    const auto *begin = reinterpret_cast<const std::uint8_t *>(profile.profile);
    image.iccProfile.assign(begin, begin + profile.profile_len);
  }
  return image;
}

}  // namespace tessik32_tool
