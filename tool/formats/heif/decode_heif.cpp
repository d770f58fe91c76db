// decode_heif.cpp: HEIC and AVIF through Debian's libheif, for untrusted input files: the primary image, turned, with alpha and profile.
#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/codecs.h"
#include "formats/heif/heif_boxes.h"
#include "formats/heif/heif_library.h"
#include "picture/byte_order.h"
#include "picture/colour.h"

namespace tessik32_tool {
namespace {

using HeifContext = HeifOwned<heif_context, &HeifLibrary::heif_context_free>;
using HeifHandle = HeifOwned<heif_image_handle, &HeifLibrary::heif_image_handle_release>;
using HeifImage = HeifOwned<heif_image, &HeifLibrary::heif_image_release>;
using HeifOptions = HeifOwned<heif_decoding_options, &HeifLibrary::heif_decoding_options_free>;
using HeifNclx = HeifOwned<heif_color_profile_nclx, &HeifLibrary::heif_nclx_color_profile_free>;

void check(const heif_error &error, const char *what) {
  if (error.code != heif_error_Ok) {
    throw Failure(std::string(what) + ": " + (error.message ? error.message : "unknown error"));
  }
}

// The picture's colours: its ICC profile, or one made from its colour
// description when that is not sRGB's (BT.709 primaries with sRGB's or an
// unspecified curve, which is how most encoders tag plain pictures).
std::vector<std::uint8_t> colourProfile(const HeifLibrary &libheif, const heif_image_handle *handle) {
  const std::size_t size = libheif.heif_image_handle_get_raw_color_profile_size(handle);
  if (size > 0) {
    std::vector<std::uint8_t> profile(size);
    check(libheif.heif_image_handle_get_raw_color_profile(handle, profile.data()), "cannot read the colour profile");
    return profile;
  }
  heif_color_profile_nclx *described = nullptr;
  const heif_error error = libheif.heif_image_handle_get_nclx_color_profile(handle, &described);
  // Owned whatever the outcome: libheif may hand out a description it also
  // reports an error for (primaries it does not know).
  const HeifNclx nclx(described);
  if (error.code != heif_error_Ok || !nclx) {
    return {};
  }
  const int primaries = nclx->color_primaries, transfer = nclx->transfer_characteristics;
  const bool plain = (primaries == 1 || primaries == 2) && (transfer == 2 || transfer == 13);
  if (plain) {
    return {};
  }
  std::vector<std::uint8_t> profile = profileFromDescription(
      Chromaticities{nclx->color_primary_red_x, nclx->color_primary_red_y, nclx->color_primary_green_x,
                     nclx->color_primary_green_y, nclx->color_primary_blue_x, nclx->color_primary_blue_y,
                     nclx->color_primary_white_x, nclx->color_primary_white_y},
      transfer);
  if (profile.empty()) {
    warn("the picture's colour description (transfer " + std::to_string(transfer) +
         ") has no plain curve; the colours are taken as sRGB");
  }
  return profile;
}

// The smallest of the file's thumbnails that covers the box as shown, or
// null: for a small output, decoding it rather than the whole picture saves
// nearly all of the work and the memory.
HeifHandle thumbnailFor(const HeifLibrary &libheif, const heif_image_handle *primary, const DecodeOptions &options) {
  const int count = libheif.heif_image_handle_get_number_of_thumbnails(primary);
  if (!options.storedThumbnail || count <= 0 || count > 16) {
    return nullptr;
  }
  heif_item_id ids[16];
  libheif.heif_image_handle_get_list_of_thumbnail_IDs(primary, ids, count);
  HeifHandle best;
  for (int index = 0; index < count; ++index) {
    heif_image_handle *candidate = nullptr;
    if (libheif.heif_image_handle_get_thumbnail(primary, ids[index], &candidate).code != heif_error_Ok) {
      continue;
    }
    HeifHandle owned(candidate);
    const auto width = static_cast<std::uint64_t>(libheif.heif_image_handle_get_width(candidate));
    const auto height = static_cast<std::uint64_t>(libheif.heif_image_handle_get_height(candidate));
    const bool enough = width >= options.boxWidth && height >= options.boxHeight;
    // The thumbnail must have the picture's alpha, or it shows a different picture.
    const bool sameAlpha = libheif.heif_image_handle_has_alpha_channel(candidate) ==
                           libheif.heif_image_handle_has_alpha_channel(primary);
    if (enough && sameAlpha &&
        (!best || width < static_cast<std::uint64_t>(libheif.heif_image_handle_get_width(best.get())))) {
      best = std::move(owned);
    }
  }
  return best;
}

// libheif's HEVC decoder hands its work to a thread of its own and waits
// for it; should that thread not start (under a limit on memory or on
// processes), it waits forever. So a thread is started here first, and if
// none can be, the picture is refused with the reason.
void refuseWithoutThreads() {
  try {
    std::thread([] {}).join();
  } catch (const std::system_error &error) {
    throw Failure(std::string("cannot start a thread for the HEIF decoder: ") + error.code().message());
  }
}

// Decodes the image with its transformations (rotation, mirror, crop) into
// interleaved 8-bit RGBA; libheif gives A = 255 where there is no alpha.
HeifImage decodeRgba(const HeifLibrary &libheif, const heif_image_handle *handle) {
  refuseWithoutThreads();
  const HeifOptions options(libheif.heif_decoding_options_alloc());
  if (!options) {
    throw std::bad_alloc();
  }
  options->convert_hdr_to_8bit = 1;
  // Damaged data is refused rather than shown half grey, as for the other formats.
  options->strict_decoding = 1;
  heif_image *decoded = nullptr;
  const heif_error error =
      libheif.heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, options.get());
  // Owned before the error is looked at, should libheif hand out a picture with one.
  HeifImage image(decoded);
  check(error, "corrupt or unsupported HEIF picture");
  // What libheif noticed but decoded past: refused as an error would be.
  heif_error warning{};
  if (libheif.heif_image_get_decoding_warnings(image.get(), 0, &warning, 1) > 0) {
    throw Failure(std::string("damaged HEIF picture: ") + (warning.message ? warning.message : "a warning"));
  }
  return image;
}

std::uint64_t pixelsOf(const HeifLibrary &libheif, const heif_image_handle *handle) {
  const int width = libheif.heif_image_handle_get_ispe_width(handle);
  const int height = libheif.heif_image_handle_get_ispe_height(handle);
  return width > 0 && height > 0 ? static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) : 0;
}

// libheif decodes into planes, one a sample (two bytes a sample past 8
// bits; counted here at full colour and with alpha where there is alpha),
// converts them to RGBA, and hands that over, for the pixels to be copied
// out; the HEVC decoder keeps its own planes meanwhile. Counted as the
// planes, the RGBA and the copy: 11 bytes a pixel at 8 bits, where a
// 4032x3024 photo took 9.1 (111 MB) at its peak.
void chargeHeifMemory(const HeifLibrary &libheif, const heif_image_handle *handle, std::uint64_t pixels,
                      const DecodeOptions &options) {
  const bool alpha = libheif.heif_image_handle_has_alpha_channel(handle) != 0;
  const std::uint64_t sampleBytes = libheif.heif_image_handle_get_luma_bits_per_pixel(handle) > 8 ? 2 : 1;
  const std::uint64_t planeBytes = pixels * (alpha ? 4 : 3) * sampleBytes;
  chargeDecodeMemory(pixels * 8 + planeBytes, pixels * 4, alpha, options);
}

// Undoes premultiplied alpha: colour * 255 / alpha, rounded to nearest.
void unpremultiply(Image &image) {
  for (std::uint32_t &pixel : image.pixels) {
    auto *bytes = reinterpret_cast<std::uint8_t *>(&pixel);
    const unsigned alpha = bytes[3];
    for (int channel = 0; channel < 3 && alpha != 0 && alpha != 255; ++channel) {
      const unsigned colour = (bytes[channel] * 255u + alpha / 2) / alpha;
      bytes[channel] = static_cast<std::uint8_t>(colour > 255 ? 255 : colour);
    }
  }
}

// Whether the file is an ISO base media file whose file-type box names one
// of the brands: its major brand at 8, the minor version at 12, then the
// compatible brands.
template <std::size_t kCount>
bool hasBrand(const std::uint8_t *bytes, std::size_t size, const char *const (&brands)[kCount]) {
  if (size < 16 || std::memcmp(bytes + 4, "ftyp", 4) != 0) {
    return false;
  }
  const std::size_t boxSize = bigEndian32(bytes);
  const std::size_t end = boxSize < size ? boxSize : size;
  for (std::size_t at = 8; at + 4 <= end; at += at == 8 ? 8 : 4) {
    for (const char *brand : brands) {
      if (std::memcmp(bytes + at, brand, 4) == 0) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

// The brands libheif reads as a still picture: AVIF (AV1), and HEIC (HEVC)
// with the general image brands, which AVIF files carry too. Both go
// through one decoder, so a file the two would claim is simply called AVIF.
bool isAvif(const std::uint8_t *bytes, std::size_t size) {
  static const char *const kBrands[] = {"avif", "avis"};
  return hasBrand(bytes, size, kBrands);
}

bool isHeic(const std::uint8_t *bytes, std::size_t size) {
  static const char *const kBrands[] = {"heic", "heix", "heim", "heis", "mif1"};
  return !isAvif(bytes, size) && hasBrand(bytes, size, kBrands);
}

namespace {

// The sizes the file declares, each held to the pixel limit before anything
// is decoded: the primary picture's as stored, before any rotation, and the
// canvas each grid or overlay declares in its own data, which its size box
// need not match. Returns the canvases.
std::vector<Size> checkDeclaredSizes(const HeifLibrary &libheif, const std::uint8_t *bytes, std::size_t size,
                                     const heif_image_handle *primary, std::uint64_t maxPixels) {
  checkDeclaredSize(static_cast<std::uint64_t>(libheif.heif_image_handle_get_ispe_width(primary)),
                    static_cast<std::uint64_t>(libheif.heif_image_handle_get_ispe_height(primary)), maxPixels);
  std::vector<Size> canvases;
  if (!readDerivedImages(bytes, size, canvases)) {
    throw Failure("corrupt or unsupported HEIF picture");
  }
  for (const Size &canvas : canvases) {
    checkDeclaredSize(canvas.width, canvas.height, maxPixels);
  }
  return canvases;
}

// The decoded RGBA plane copied into a picture of its own, alpha as stored
// (not premultiplied).
Image pictureOf(const HeifLibrary &libheif, const heif_image *decoded, const heif_image_handle *chosen,
                std::uint64_t maxPixels) {
  Image image;
  const int width = libheif.heif_image_get_width(decoded, heif_channel_interleaved);
  const int height = libheif.heif_image_get_height(decoded, heif_channel_interleaved);
  checkDeclaredSize(static_cast<std::uint64_t>(width < 0 ? 0 : width),
                    static_cast<std::uint64_t>(height < 0 ? 0 : height), maxPixels);
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.knownOpaque = libheif.heif_image_handle_has_alpha_channel(chosen) == 0;
  int stride = 0;
  const std::uint8_t *rows = libheif.heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
  if (!rows || stride < width * 4) {
    throw Failure("corrupt or unsupported HEIF picture");
  }
  image.pixels.resize(std::size_t{image.width} * image.height);
  for (std::uint32_t row = 0; row < image.height; ++row) {
    std::memcpy(image.pixels.data() + std::size_t{row} * image.width, rows + std::size_t{row} * stride,
                std::size_t{image.width} * 4);
  }
  if (!image.knownOpaque && libheif.heif_image_handle_is_premultiplied_alpha(chosen)) {
    unpremultiply(image);
  }
  return image;
}

}  // namespace

Image decodeHeif(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options) {
  const HeifLibrary &libheif = heifLibrary();
  const HeifContext context(libheif.heif_context_alloc());
  if (!context) {
    throw std::bad_alloc();
  }
  // libheif decodes a grid's tiles on threads of its own, and a thread it
  // cannot start (under a limit on memory or processes) left it waiting
  // forever or ended the process. The tiles are decoded on this thread: a
  // batch keeps every core busy with pictures anyway.
  libheif.heif_context_set_max_decoding_threads(context.get(), 0);
  check(libheif.heif_context_read_from_memory_without_copy(context.get(), bytes, size, nullptr),
        "not a valid HEIF picture");
  heif_image_handle *primary = nullptr;
  check(libheif.heif_context_get_primary_image_handle(context.get(), &primary), "no picture in the HEIF file");
  const HeifHandle handle(primary);
  const std::vector<Size> canvases = checkDeclaredSizes(libheif, bytes, size, primary, options.maxPixels);
  const HeifHandle thumbnail = thumbnailFor(libheif, primary, options);
  const heif_image_handle *chosen = thumbnail ? thumbnail.get() : primary;
  std::uint64_t pixels = pixelsOf(libheif, chosen);
  for (const Size &canvas : canvases) {
    if (!thumbnail) {
      pixels = std::max(pixels, std::uint64_t{canvas.width} * canvas.height);
    }
  }
  chargeHeifMemory(libheif, chosen, pixels, options);
  const HeifImage decoded = decodeRgba(libheif, chosen);
  Image image = pictureOf(libheif, decoded.get(), chosen, options.maxPixels);
  // libheif has applied the file's own rotation and mirror, which replace
  // any EXIF orientation: the picture is upright as it stands.
  image.orientation = Orientation::kUpright;
  image.iccProfile = colourProfile(libheif, primary);
  return image;
}

}  // namespace tessik32_tool
