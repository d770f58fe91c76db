// decode_png.cpp: PNG through Debian's libspng for its chunks and interlaced pictures, and libdeflate for the rows of the others.
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <new>
#include <vector>

#include "formats/codecs.h"
#include "formats/exif.h"
#include "formats/png/png_image_data.h"
#include "formats/png/png_row_inflater.h"
#include "formats/png/png_rows.h"
#include "picture/diagnostics.h"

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

void failOnError(int error) {
  if (error != 0) {
    throw Failure(std::string("corrupt or truncated PNG: ") + spng_strerror(error));
  }
}

// Turns the rows as stored, one after another, into RGBA: undoes each row's
// filter against the row above, then expands its samples.
class RowTurner {
 public:
  RowTurner(const spng_ihdr &header, const PngColours &colours)
      : colours_(colours), width_(header.width) {
    const auto type = static_cast<PngColourType>(header.color_type);
    const unsigned bitsPerPixel = pngBitsPerPixel(type, header.bit_depth);
    pixelBytes_ = bitsPerPixel < 8 ? 1 : bitsPerPixel / 8;
    rowBytes_ = (std::size_t{header.width} * bitsPerPixel + 7) / 8;
    expand_ = pngRowExpander(type, header.bit_depth);
    above_.resize(rowBytes_);
    current_.resize(rowBytes_);
  }

  // `filtered` is the filter type byte, then the row.
  void turn(const std::uint8_t *filtered, std::uint8_t *rgba) {
    if (!unfilterPngRow(filtered[0], filtered + 1, above_.data(), current_.data(), rowBytes_, pixelBytes_)) {
      throw Failure("corrupt or truncated PNG: a row has an unknown filter type");
    }
    expand_(current_.data(), width_, colours_, rgba);
    above_.swap(current_);
  }

 private:
  const PngColours &colours_;
  std::uint32_t width_;
  unsigned pixelBytes_ = 1;
  std::size_t rowBytes_ = 0;
  PngRowExpander expand_ = nullptr;
  std::vector<std::uint8_t> above_, current_;
};

// Inflates the image data whole and undoes each row's filter. The inflated
// rows go at the end of the picture's own memory, where turning each row into
// RGBA, from the top, never overwrites a row not yet read: the pixels of rows
// 0 to y end at or before the inflated row y + 1 starts. The compressed
// stream, where it has to be put together from several chunks, goes before
// them, in memory the pixels take over once it is inflated. Only where the
// inflated rows are larger than the picture (16-bit RGB and RGBA) do they get
// memory of their own.
using WorkMemory = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// Whether `inflated` bytes of rows fit at the end of the picture's own memory.
bool fitsInPixels(std::uint64_t inflated, const spng_ihdr &header) {
  return inflated <= std::uint64_t{header.width} * header.height * 4 + std::uint64_t{header.height} * 4;
}

// Inflates the image data into `inflatedBytes` at the end of the picture's
// memory, or in `ownMemory` where it does not fit there; returns where.
std::uint8_t *inflateRows(const PngImageData &data, std::size_t inflatedBytes, const spng_ihdr &header, Image &image,
                          WorkMemory &ownMemory) {
  const std::size_t pixelCount = std::size_t{header.width} * header.height;
  const std::size_t workBytes = data.joinBytes() + inflatedBytes;
  std::uint8_t *work = nullptr;
  if (fitsInPixels(inflatedBytes, header)) {
    const std::size_t words = std::max(pixelCount, (workBytes + 3) / 4);
    image.pixels.resize(words);
    work = reinterpret_cast<std::uint8_t *>(image.pixels.data()) + words * 4 - workBytes;
  } else {
    image.pixels.resize(pixelCount);
    ownMemory.resize(workBytes);
    work = ownMemory.data();
  }
  inflatePngImageData(data, work, work + data.joinBytes(), inflatedBytes);
  return work + data.joinBytes();
}

// The bytes an interlaced picture's seven passes inflate to: each pass's
// rows with their filter bytes; a pass with no pixels has no rows.
std::uint64_t interlacedBytes(const spng_ihdr &header, unsigned bitsPerPixel) {
  // Each pass's first column and row, and its steps across and down.
  struct Pass {
    std::uint32_t column, row, across, down;
  };
  static const Pass kPasses[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  std::uint64_t bytes = 0;
  for (const Pass &pass : kPasses) {
    const std::uint64_t width =
        header.width > pass.column ? (header.width - pass.column + pass.across - 1) / pass.across : 0;
    const std::uint64_t height = header.height > pass.row ? (header.height - pass.row + pass.down - 1) / pass.down : 0;
    if (width > 0 && height > 0) {
      bytes += height * (1 + (width * bitsPerPixel + 7) / 8);
    }
  }
  return bytes;
}

void decodeRows(const PngImageData &data, const spng_ihdr &header, const PngColours &colours, Image &image) {
  const auto type = static_cast<PngColourType>(header.color_type);
  const unsigned bitsPerPixel = pngBitsPerPixel(type, header.bit_depth);
  const std::size_t rowBytes = (std::size_t{header.width} * bitsPerPixel + 7) / 8;
  const std::size_t inflatedBytes = std::size_t{header.height} * (1 + rowBytes);
  const std::size_t pixelCount = std::size_t{header.width} * header.height;
  WorkMemory ownMemory;
  const std::uint8_t *inflated = inflateRows(data, inflatedBytes, header, image, ownMemory);

  RowTurner turner(header, colours);
  auto *rgba = reinterpret_cast<std::uint8_t *>(image.pixels.data());
  for (std::uint32_t row = 0; row < header.height; ++row) {
    turner.turn(inflated + std::size_t{row} * (1 + rowBytes), rgba + std::size_t{row} * header.width * 4);
  }
  image.pixels.resize(pixelCount);
}

// What decoding takes at its peak: the pixels, and the inflated rows too
// where they do not fit in the pixels' memory (16-bit RGB and RGBA, see
// decodeRows). libspng decodes an interlaced picture a row at a time.
std::uint64_t decodingBytes(const spng_ihdr &header) {
  const std::uint64_t pixels = std::uint64_t{header.width} * header.height * 4;
  const unsigned bits = pngBitsPerPixel(static_cast<PngColourType>(header.color_type), header.bit_depth);
  const std::uint64_t inflated = header.interlace_method != SPNG_INTERLACE_NONE
                                     ? interlacedBytes(header, bits)
                                     : std::uint64_t{header.height} * (1 + (std::uint64_t{header.width} * bits + 7) / 8);
  return fitsInPixels(inflated, header) ? pixels : pixels + inflated;
}

// Inflates the image data a row at a time and hands the rows to the sink a
// band at a time: only a band of the picture is ever in memory.
void sendRows(const PngImageData &data, const spng_ihdr &header, const PngColours &colours, RowSink &sink) {
  const unsigned bitsPerPixel = pngBitsPerPixel(static_cast<PngColourType>(header.color_type), header.bit_depth);
  PngRowInflater rows(data, (std::size_t{header.width} * bitsPerPixel + 7) / 8, header.height);
  RowTurner turner(header, colours);
  for (std::uint32_t row = 0; row < header.height;) {
    const std::uint32_t count = std::min(sink.bandRows(), header.height - row);
    auto *band = reinterpret_cast<std::uint8_t *>(sink.band());
    for (std::uint32_t inBand = 0; inBand < count; ++inBand) {
      turner.turn(rows.next(), band + std::size_t{inBand} * header.width * 4);
    }
    sink.take(count);
    row += count;
  }
  rows.finish();
}

// The file's bytes as libspng reads them: all but the colour profile's chunk.
struct SpngSource {
  const std::uint8_t *bytes;
  std::size_t size;
  std::size_t skipFrom;
  std::size_t skipTo;
  std::size_t position = 0;
};

int readSkippingProfile(spng_ctx *, void *user, void *destination, std::size_t length) {
  SpngSource &source = *static_cast<SpngSource *>(user);
  auto *out = static_cast<std::uint8_t *>(destination);
  while (length > 0) {
    if (source.position == source.skipFrom) {
      source.position = source.skipTo;
    }
    const std::size_t until = source.position < source.skipFrom ? source.skipFrom : source.size;
    const std::size_t step = std::min(length, until - source.position);
    if (step == 0) {
      return SPNG_IO_EOF;
    }
    std::memcpy(out, source.bytes + source.position, step);
    source.position += step;
    out += step;
    length -= step;
  }
  return 0;
}

// A decoder of the file's bytes, held to the limits below. Every chunk before
// the image data has been held to the end of the file already, so libspng's
// limit on one chunk is the format's own; a file stuffed with ancillary
// chunks is held to the cache limit, which also bounds what a compressed text
// chunk inflates to.
SpngContext openPng(SpngSource &source) {
  SpngContext context(spng_ctx_new(0));
  if (!context) {
    throw std::bad_alloc();
  }
  spng_set_chunk_limits(context.get(), 0x7fffffff, kChunkCacheBytes);
  // A bad checksum means a damaged file, whatever the chunk: by default the
  // decoder would drop an ancillary chunk with one and go on, so that a broken
  // transparency chunk quietly turned the picture opaque.
  spng_set_crc_action(context.get(), SPNG_CRC_ERROR, SPNG_CRC_ERROR);
  spng_set_png_stream(context.get(), readSkippingProfile, &source);
  return context;
}

// The picture's rows through libspng, which reads interlaced pictures too.
void decodeWithSpng(spng_ctx *context, Image &image) {
  failOnError(spng_decode_image(context, image.pixels.data(), image.pixels.size() * sizeof(std::uint32_t),
                                SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
}

// Once the picture is in: what was forgiven after its image data.
void noteForgiven(const PngImageData &data) {
  if (data.dataApart) {
    warn("an IDAT chunk stands apart from the image data and is ignored");
  }
  if (data.endMissing) {
    warn("the file ends before its end chunk");
  }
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

// A transparent grey or RGB colour beyond what the samples can hold is read
// by its low bits, as libpng reads it (a 1-bit picture's 255 picks white),
// by the row functions and libspng alike: libspng, left to itself, compares
// a grey one as stored and matches no sample.
void keepKeyToSampleBits(spng_ctx *context, const spng_ihdr &header) {
  spng_trns transparency{};
  if (header.bit_depth == 16 || header.color_type == SPNG_COLOR_TYPE_INDEXED ||
      spng_get_trns(context, &transparency) != 0) {
    return;
  }
  const auto bits = static_cast<std::uint16_t>((1u << header.bit_depth) - 1);
  if ((transparency.gray | transparency.red | transparency.green | transparency.blue) <= bits) {
    return;
  }
  transparency.gray &= bits;
  transparency.red &= bits;
  transparency.green &= bits;
  transparency.blue &= bits;
  failOnError(spng_set_trns(context, &transparency));
  warn("the transparent colour is out of the samples' range; its low bits are used");
}

// What the chunks say, read before any row: all of them, those after the
// image data too, which the file in memory makes cheap.
struct PngChunks {
  spng_ihdr header{};
  PngPrelude prelude;
  PngImageData data;
  Orientation orientation = Orientation::kUpright;
  bool opaque = false;
};

// The header is held to `mostPixels` before anything else is read.
PngChunks readChunks(spng_ctx *context, SpngSource &source, std::uint64_t mostPixels) {
  PngChunks chunks;
  const int error = spng_get_ihdr(context, &chunks.header);
  if (error != 0) {
    throw Failure(std::string("not a valid PNG: ") + spng_strerror(error));
  }
  checkDeclaredSize(chunks.header.width, chunks.header.height, mostPixels);
  // The header chunk comes first; the profile's chunk, which libspng is to
  // skip, after it.
  chunks.prelude = readPngPrelude(source.bytes, source.size, kChunkCacheBytes);
  if (chunks.prelude.profileEnd > chunks.prelude.profileStart) {
    source.skipFrom = chunks.prelude.profileStart;
    source.skipTo = chunks.prelude.profileEnd;
  }
  // The chunks up to the image data.
  failOnError(spng_decode_chunks(context));
  keepKeyToSampleBits(context, chunks.header);
  // Gamma is left as stored. An animated PNG's extra frames live in chunks of
  // their own, which are skipped (their checksums still checked): what is
  // decoded is the picture in the image data, the first frame or the default
  // picture shown where animation is not supported.
  spng_exif exif{};
  const bool exifBefore = spng_get_exif(context, &exif) == 0 && exif.data;
  if (exifBefore) {
    chunks.orientation = exifOrientation(reinterpret_cast<const std::uint8_t *>(exif.data), exif.length);
  }
  // The chunks after the image data are walked in any case, so that their
  // checksums are checked, and an eXIf chunk there is read.
  chunks.data = readPngImageData(source.bytes, source.size, exifBefore);
  if (!chunks.data.exifAfter.empty()) {
    chunks.orientation = exifOrientation(chunks.data.exifAfter.data(), chunks.data.exifAfter.size());
  }
  // Alpha comes from the colour type or from a transparency chunk, which
  // comes before the image data; pictures with neither come out with A = 255.
  spng_trns transparency{};
  chunks.opaque = chunks.header.color_type != SPNG_COLOR_TYPE_GRAYSCALE_ALPHA &&
                  chunks.header.color_type != SPNG_COLOR_TYPE_TRUECOLOR_ALPHA &&
                  spng_get_trns(context, &transparency) != 0;
  return chunks;
}

// The picture held whole: interlaced through libspng, the others through
// libdeflate and the command's row filters.
void decodeWhole(spng_ctx *context, const PngChunks &chunks, Image &image, const DecodeOptions &options) {
  const spng_ihdr &header = chunks.header;
  checkDeclaredSize(header.width, header.height, options.maxPixels);
  chargeDecodeMemory(decodingBytes(header), std::uint64_t{header.width} * header.height * 4, !chunks.opaque,
                     options);
  image.width = header.width;
  image.height = header.height;
  if (header.interlace_method == SPNG_INTERLACE_NONE) {
    decodeRows(chunks.data, header, coloursOf(context), image);
    return;
  }
  // libspng stops reading the image data once it has its rows: a stream with
  // more rows after them, or cut short of its checksum, would pass. The data
  // is inflated once here first, into the memory the pixels will take, and
  // held to the same rules as a picture that is not interlaced.
  {
    WorkMemory ownMemory;
    const unsigned bits = pngBitsPerPixel(static_cast<PngColourType>(header.color_type), header.bit_depth);
    inflateRows(chunks.data, static_cast<std::size_t>(interlacedBytes(header, bits)), header, image, ownMemory);
  }
  image.pixels.resize(std::size_t{header.width} * header.height);
  decodeWithSpng(context, image);
}

}  // namespace

bool isPng(const std::uint8_t *bytes, std::size_t size) {
  static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return size >= sizeof kSignature && std::memcmp(bytes, kSignature, sizeof kSignature) == 0;
}

Image decodePng(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options) {
  SpngSource source{bytes, size, size, size};
  const SpngContext context = openPng(source);
  // A picture too large to hold whole may still go through a row sink, up to
  // as many pixels as a JPEG decoded at 1/8 may have.
  PngChunks chunks = readChunks(context.get(), source, options.rows ? options.maxPixels * 64 : options.maxPixels);
  const spng_ihdr &header = chunks.header;
  Image image;
  image.orientation = chunks.orientation;
  image.knownOpaque = chunks.opaque;
  // Interlaced pictures arrive in seven passes, each over the whole picture,
  // so no row is complete before the last: they are decoded whole by libspng.
  const Size decoded{header.width, header.height};
  if (options.rows && header.interlace_method == SPNG_INTERLACE_NONE &&
      (chunks.opaque ? options.rows->accepts(decoded, image.orientation)
                     : options.rows->acceptsWithAlpha(decoded, image.orientation))) {
    // Only the inflater's blocks of rows and a row or two are the decoder's own.
    holdDecodeMemory(PngRowInflater::memoryFor(std::uint64_t{header.width} * 8) + std::uint64_t{header.width} * 16, 0,
                     false, options);
    sendRows(chunks.data, header, coloursOf(context.get()), *options.rows);
    options.rows->finish(image);
  } else {
    decodeWhole(context.get(), chunks, image, options);
  }
  noteForgiven(chunks.data);
  image.iccProfile = std::move(chunks.prelude.profile);
  return image;
}

}  // namespace tessik32_tool
