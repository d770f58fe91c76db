// decode_tiff.cpp: TIFF through Debian's libtiff, for untrusted input files: the first page, whatever its layout.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/codecs.h"
#include "formats/memory_reader.h"
#include "formats/tiff/tiff_library.h"
#include "picture/colour.h"
#include "picture/diagnostics.h"

namespace tessik32_tool {
namespace {

// libtiff's functions, once decodeTiff has made sure they are loaded.
const TiffLibrary &libtiff() { return lazyTiff().loaded(); }

// libtiff reads through these, from the file's bytes in memory, which it
// also takes as a mapping so that uncompressed strips are not copied.
struct TiffSource {
  MemoryReader file;  // cppcheck-suppress unusedStructMember ; read through the handle libtiff passes back
  // libtiff's last error, for the message.
  std::string error;
};

tmsize_t readFromMemory(thandle_t handle, void *out, tmsize_t length) {
  return static_cast<tmsize_t>(
      static_cast<TiffSource *>(handle)->file.read(out, static_cast<std::size_t>(length > 0 ? length : 0)));
}

tmsize_t refuseWriting(thandle_t, void *, tmsize_t) { return -1; }

toff_t seekInMemory(thandle_t handle, toff_t offset, int whence) {
  MemoryReader &file = static_cast<TiffSource *>(handle)->file;
  const std::uint64_t base = whence == SEEK_CUR ? file.position : whence == SEEK_END ? file.size : 0;
  if (offset > UINT64_MAX - base) {
    return static_cast<toff_t>(-1);
  }
  file.position = static_cast<std::size_t>(std::min<std::uint64_t>(base + offset, SIZE_MAX));
  return file.position;
}

int closeNothing(thandle_t) { return 0; }
toff_t sizeOf(thandle_t handle) { return static_cast<TiffSource *>(handle)->file.size; }

int mapMemory(thandle_t handle, void **base, toff_t *size) {
  const MemoryReader &file = static_cast<TiffSource *>(handle)->file;
  *base = const_cast<std::uint8_t *>(file.bytes);  // libtiff only reads a mapping opened read-only
  *size = file.size;
  return 1;
}

void unmapNothing(thandle_t, void *, toff_t) {}

int keepError(TIFF *, void *user, const char *module, const char *format, va_list arguments) {
  char message[512];
  std::vsnprintf(message, sizeof message, format, arguments);
  static_cast<TiffSource *>(user)->error = std::string(module ? module : "libtiff") + ": " + message;
  return 1;
}

// Warnings (unknown tags and the like) leave the picture whole, and most
// files from cameras and scanners have some: they are not shown.
int ignoreWarning(TIFF *, void *, const char *, const char *, va_list) { return 1; }

struct TiffClose {
  void operator()(TIFF *tiff) const { libtiff().TIFFClose(tiff); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions *options) const { libtiff().TIFFOpenOptionsFree(options); }
};

TIFF *openTiff(TiffSource &source, std::uint64_t maxPixels) {
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(libtiff().TIFFOpenOptionsAlloc());
  if (!options) {
    throw std::bad_alloc();
  }
  // No single buffer need be larger than the largest picture the limit lets
  // through, at 16-bit RGBA in one strip.
  libtiff().TIFFOpenOptionsSetMaxSingleMemAlloc(
      options.get(),
      static_cast<tmsize_t>(std::min<std::uint64_t>(maxPixels * 8, static_cast<std::uint64_t>(INT64_MAX))));
  libtiff().TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &source);
  libtiff().TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, &source);
  // "m" would stop libtiff from mapping; "h" reads only the header until asked.
  return libtiff().TIFFClientOpenExt("input", "r", &source, readFromMemory, refuseWriting, seekInMemory, closeNothing,
                                     sizeOf, mapMemory, unmapNothing, options.get());
}

[[noreturn]] void refuse(const TiffSource &source, const char *what) {
  throw Failure(std::string(what) + (source.error.empty() ? "" : ": " + source.error));
}

// libtiff hands an unassociated alpha's colours over multiplied by alpha,
// which would lose most of a faint pixel's colour; told the alpha is
// associated, it copies the samples as stored. Returns what the file said.
std::uint16_t copyAlphaAsStored(TIFF *tiff) {
  std::uint16_t count = 0;
  std::uint16_t *kinds = nullptr;
  if (!libtiff().TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) || count == 0) {
    return EXTRASAMPLE_UNSPECIFIED;
  }
  const std::uint16_t stored = kinds[0];
  if (stored == EXTRASAMPLE_UNASSALPHA) {
    std::vector<std::uint16_t> associated(kinds, kinds + count);
    associated[0] = EXTRASAMPLE_ASSOCALPHA;
    libtiff().TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, count, associated.data());
  }
  return stored;
}

// Colours stored multiplied by alpha, divided back, rounding to nearest.
void unpremultiply(Image &image) {
  for (std::uint32_t &pixel : image.pixels) {
    auto *bytes = reinterpret_cast<std::uint8_t *>(&pixel);
    const unsigned alpha = bytes[3];
    for (int channel = 0; alpha != 0 && alpha != 255 && channel < 3; ++channel) {
      bytes[channel] = static_cast<std::uint8_t>(std::min(255u, (bytes[channel] * 255u + alpha / 2) / alpha));
    }
  }
}

// The ICC profile tag; a CMYK one is set aside, as libtiff turns inks into
// RGB by plain arithmetic.
std::vector<std::uint8_t> profileOf(TIFF *tiff) {
  std::uint32_t length = 0;
  const std::uint8_t *data = nullptr;
  if (!libtiff().TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &data) || data == nullptr || length == 0) {
    return {};
  }
  std::vector<std::uint8_t> profile(data, data + length);
  if (isCmykProfile(profile)) {
    warn("the colour profile is a CMYK one; the inks are converted without it");
    return {};
  }
  return profile;
}

// 16-bit grey, with or without alpha, stored contiguously. libtiff 4.5's RGBA
// reader garbles the right edge of such tiles (it skips a partial tile's tail
// in samples, not bytes) and drops their alpha; these are read here instead:
// the high byte of each sample, as libtiff's reader takes it.
bool isGrey16(TIFF *tiff) {
  std::uint16_t bits = 0, samples = 0, photometric = 0, planes = 0;
  libtiff().TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  libtiff().TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  libtiff().TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planes);
  libtiff().TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  return bits == 16 && (samples == 1 || samples == 2) && planes == PLANARCONFIG_CONTIG &&
         (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE);
}

// One block (a tile, or a strip as wide as the picture) of `blockWidth` x
// `rows` samples into the picture at (left, top), cut at its edges.
void putGrey16(const std::uint16_t *block, std::uint32_t blockWidth, std::uint32_t rows, std::uint32_t left,
               std::uint32_t top, unsigned samples, bool alpha, bool inverted, Image &image) {
  for (std::uint32_t y = 0; y < rows && top + y < image.height; ++y) {
    for (std::uint32_t x = 0; x < blockWidth && left + x < image.width; ++x) {
      const std::uint16_t *sample = block + (std::size_t{y} * blockWidth + x) * samples;
      const auto grey = static_cast<std::uint8_t>(inverted ? 255 - (sample[0] >> 8) : sample[0] >> 8);
      const std::uint8_t rgba[4] = {grey, grey, grey, static_cast<std::uint8_t>(alpha ? sample[1] >> 8 : 255)};
      std::memcpy(&image.pixels[std::size_t{top + y} * image.width + left + x], rgba, 4);
    }
  }
}

bool readGrey16(TIFF *tiff, Image &image, bool alpha) {
  std::uint16_t samples = 1, photometric = 0;
  libtiff().TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  libtiff().TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  const bool inverted = photometric == PHOTOMETRIC_MINISWHITE;
  std::uint32_t blockWidth = image.width, blockHeight = 0;
  const bool tiled = libtiff().TIFFIsTiled(tiff) != 0;
  if (tiled) {
    libtiff().TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &blockWidth);
    libtiff().TIFFGetField(tiff, TIFFTAG_TILELENGTH, &blockHeight);
  } else {
    libtiff().TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &blockHeight);
    blockHeight = std::min(blockHeight, image.height);
  }
  const tmsize_t blockBytes = tiled ? libtiff().TIFFTileSize(tiff) : libtiff().TIFFStripSize(tiff);
  if (blockWidth == 0 || blockHeight == 0 ||
      blockBytes < static_cast<tmsize_t>(std::uint64_t{blockWidth} * blockHeight * samples * 2)) {
    return false;
  }
  std::vector<std::uint16_t> block(static_cast<std::size_t>(blockBytes) / 2 + 1);
  for (std::uint32_t top = 0; top < image.height; top += blockHeight) {
    for (std::uint32_t left = 0; left < image.width; left += blockWidth) {
      const tmsize_t got =
          tiled ? libtiff().TIFFReadTile(tiff, block.data(), left, top, 0, 0)
                : libtiff().TIFFReadEncodedStrip(tiff, libtiff().TIFFComputeStrip(tiff, top, 0), block.data(), -1);
      const std::uint32_t rows = std::min(blockHeight, image.height - top);
      if (got < static_cast<tmsize_t>(std::uint64_t{blockWidth} * (tiled ? blockHeight : rows) * samples * 2)) {
        return false;
      }
      putGrey16(block.data(), blockWidth, rows, left, top, samples, alpha && samples == 2, inverted, image);
    }
  }
  return true;
}

}  // namespace

bool isTiff(const std::uint8_t *bytes, std::size_t size) {
  // Byte order, then 42 (classic) or 43 (BigTIFF) in that order.
  return size >= 4 && ((bytes[0] == 'I' && bytes[1] == 'I' && (bytes[2] == 42 || bytes[2] == 43) && bytes[3] == 0) ||
                       (bytes[0] == 'M' && bytes[1] == 'M' && bytes[2] == 0 && (bytes[3] == 42 || bytes[3] == 43)));
}

// Every layout libtiff's RGBA reader knows (1 to 16 bits, strips or tiles,
// contiguous or separate planes, grey, palette, RGB, YCbCr, CMYK, with or
// without alpha) comes out as 8-bit RGBA, rows as stored; the orientation tag
// goes into Image::orientation as for EXIF.
Image decodeTiff(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options) {
  lazyTiff().require();  // a Failure naming the file if libtiff is missing
  TiffSource source{{bytes, size, 0}, {}};
  const std::unique_ptr<TIFF, TiffClose> tiff(openTiff(source, options.maxPixels));
  if (!tiff) {
    refuse(source, "not a valid TIFF");
  }
  std::uint32_t width = 0, height = 0;
  libtiff().TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width);
  libtiff().TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height);
  checkDeclaredSize(width, height, options.maxPixels);
  // Besides the pixels, libtiff holds one strip or tile as stored.
  const std::uint64_t pixelBytes = std::uint64_t{width} * height * 4;
  const std::uint64_t block = static_cast<std::uint64_t>(std::max<tmsize_t>(
      0, libtiff().TIFFIsTiled(tiff.get()) ? libtiff().TIFFTileSize(tiff.get()) : libtiff().TIFFStripSize(tiff.get())));
  chargeDecodeMemory(pixelBytes + block, pixelBytes, true, options);
  const std::uint16_t alpha = copyAlphaAsStored(tiff.get());
  char why[1024] = {};
  TIFFRGBAImage reader{};
  if (!libtiff().TIFFRGBAImageOK(tiff.get(), why) || !libtiff().TIFFRGBAImageBegin(&reader, tiff.get(), 1, why)) {
    throw Failure(std::string("unsupported TIFF: ") + why);
  }
  Image image;
  image.width = width;
  image.height = height;
  image.orientation = reader.orientation >= 1 && reader.orientation <= 8 ? static_cast<Orientation>(reader.orientation)
                                                                         : Orientation::kUpright;
  // Asked for the file's own orientation, libtiff flips nothing.
  reader.req_orientation = reader.orientation;
  image.knownOpaque = reader.alpha == 0;
  image.pixels.resize(std::size_t{width} * height);
  const bool read = isGrey16(tiff.get()) ? readGrey16(tiff.get(), image, alpha != EXTRASAMPLE_UNSPECIFIED)
                                         : libtiff().TIFFRGBAImageGet(&reader, image.pixels.data(), width, height) != 0;
  libtiff().TIFFRGBAImageEnd(&reader);
  if (!read) {
    refuse(source, "corrupt or truncated TIFF");
  }
  if (alpha == EXTRASAMPLE_ASSOCALPHA) {
    unpremultiply(image);
  }
  image.iccProfile = profileOf(tiff.get());
  return image;
}

}  // namespace tessik32_tool
