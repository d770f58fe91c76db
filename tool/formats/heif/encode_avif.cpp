// encode_avif.cpp: AVIF output through Debian's libheif and the AV1 encoder it finds, into memory, alpha and profile kept.
#include <cstring>

#include "formats/codecs.h"
#include "formats/heif/heif_library.h"

namespace tessik32_tool {
namespace {

using HeifContext = HeifOwned<heif_context, &HeifLibrary::heif_context_free>;
using HeifImage = HeifOwned<heif_image, &HeifLibrary::heif_image_release>;
using HeifEncoder = HeifOwned<heif_encoder, &HeifLibrary::heif_encoder_release>;

// Turns a libheif status into a Failure, so the calls below can be written in sequence; a null
// message is replaced because adding a null pointer to a std::string is undefined.
void check(const heif_error &error) {
  if (error.code != heif_error_Ok) {
    throw Failure(std::string("cannot encode the AVIF picture: ") + (error.message ? error.message : "unknown"));
  }
}

// libheif's write callback: `bytes` is the vector encodeAvif() hands to heif_context_write(). It
// appends rather than assigns, so output arriving in several pieces keeps its order.
heif_error appendBytes(heif_context *, const void *data, std::size_t size, void *bytes) {
  const auto *begin = static_cast<const std::uint8_t *>(data);
  static_cast<std::vector<std::uint8_t> *>(bytes)->insert(static_cast<std::vector<std::uint8_t> *>(bytes)->end(),
                                                          begin, begin + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The pixels in an interleaved plane of libheif's own, without byte 3 when opaque.
HeifImage heifPicture(const HeifLibrary &libheif, const Image &image, bool opaque) {
  heif_image *created = nullptr;
  check(libheif.heif_image_create(static_cast<int>(image.width), static_cast<int>(image.height), heif_colorspace_RGB,
                          opaque ? heif_chroma_interleaved_RGB : heif_chroma_interleaved_RGBA, &created));
  // Owned before the next check, which may throw and would otherwise leak the image.
  HeifImage picture(created);
  check(libheif.heif_image_add_plane(picture.get(), heif_channel_interleaved, static_cast<int>(image.width),
                             static_cast<int>(image.height), 8));
  int stride = 0;
  std::uint8_t *rows = libheif.heif_image_get_plane(picture.get(), heif_channel_interleaved, &stride);
  const std::size_t pixelBytes = opaque ? 3 : 4;
  for (std::uint32_t row = 0; row < image.height; ++row) {
    const auto *from = reinterpret_cast<const std::uint8_t *>(image.pixels.data() + std::size_t{row} * image.width);
    // Rows are stepped by libheif's stride, which may exceed the pixel bytes: 5 opaque pixels fill
    // 15 bytes, but the next row can start later than that.
    std::uint8_t *to = rows + std::size_t{row} * static_cast<std::size_t>(stride);
    for (std::uint32_t column = 0; column < image.width; ++column) {
      // Source pixels are 4 bytes apart whatever the output: for an opaque picture, column 2 is
      // read from byte 8 and its three colour bytes land at byte 6.
      std::memcpy(to + std::size_t{column} * pixelBytes, from + std::size_t{column} * 4, pixelBytes);
    }
  }
  if (!image.iccProfile.empty()) {
    const heif_error error =
        libheif.heif_image_set_raw_color_profile(picture.get(), "prof", image.iccProfile.data(), image.iccProfile.size());
    check(error);
  }
  return picture;
}

}  // namespace

// A null library gives false here instead of an exception, so this can be asked before any
// encoding is tried.
bool canEncodeAvif() {
  const HeifLibrary *libheif = loadHeif();
  return libheif && libheif->heif_have_encoder_for_format(heif_compression_AV1) != 0;
}

std::vector<std::uint8_t> encodeAvif(const Image &image, bool opaque, int quality) {
  const HeifLibrary &libheif = heifLibrary();
  const HeifContext context(libheif.heif_context_alloc());
  if (!context) {
    throw std::bad_alloc();
  }
  heif_encoder *found = nullptr;
  check(libheif.heif_context_get_encoder_for_format(context.get(), heif_compression_AV1, &found));
  // Declared after the context, so it is released before it, also when a later check throws.
  const HeifEncoder encoder(found);
  check(libheif.heif_encoder_set_lossy_quality(encoder.get(), quality));
  const HeifImage picture = heifPicture(libheif, image, opaque);
  // The compressed picture stays inside the context; no handle to it is requested, and the write
  // below serialises the whole context.
  check(libheif.heif_context_encode_image(context.get(), picture.get(), encoder.get(), nullptr, nullptr));
  std::vector<std::uint8_t> bytes;
  heif_writer writer{1, appendBytes};
  check(libheif.heif_context_write(context.get(), &writer, &bytes));
  return bytes;
}

}  // namespace tessik32_tool
