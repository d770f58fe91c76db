// decode_png.cpp: PNG through Debian's libspng, for untrusted input files.
#include <spng.h>

#include <memory>
#include <new>

#include "decoders.h"
#include "orientation.h"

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

}  // namespace

Image decodePng(const std::uint8_t *bytes, std::size_t size, const std::string &name,
                 std::uint64_t maxPixels) {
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

  spng_ihdr header{};
  int error = spng_get_ihdr(context.get(), &header);
  if (error != 0) {
    throw Failure(name, std::string("not a valid PNG: ") + spng_strerror(error));
  }
  checkDeclaredSize(name, header.width, header.height, maxPixels);

  Image image;
  image.width = header.width;
  image.height = header.height;
  image.pixels.resize(std::size_t{header.width} * header.height);
  // Alpha comes from the colour type or from a transparency chunk; pictures
  // with neither come out with A = 255. Gamma is left as stored. An animated
  // PNG's extra frames live in chunks of their own, which are skipped (their
  // checksums still checked): what is decoded is the picture in the image
  // data, the first frame or the default picture shown where animation is not
  // supported.
  error = spng_decode_image(context.get(), image.pixels.data(), image.pixels.size() * sizeof(std::uint32_t),
                            SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  if (error != 0) {
    throw Failure(name, std::string("corrupt or truncated PNG: ") + spng_strerror(error));
  }
  // The chunks after the image data, up to the end chunk, are read too, so
  // that their checksums are checked and a file cut short after its pixels is
  // refused like any other truncated file.
  error = spng_decode_chunks(context.get());
  if (error != 0) {
    throw Failure(name, std::string("corrupt or truncated PNG: ") + spng_strerror(error));
  }
  // The eXIf chunk, before or after the image data, holds EXIF data without
  // the "Exif" header JPEG files put before it.
  // Grey, RGB and palette pictures have alpha only through a transparency
  // chunk (read by now, wherever it was).
  spng_trns transparency{};
  image.knownOpaque = header.color_type != SPNG_COLOR_TYPE_GRAYSCALE_ALPHA &&
                      header.color_type != SPNG_COLOR_TYPE_TRUECOLOR_ALPHA &&
                      spng_get_trns(context.get(), &transparency) != 0;
  spng_iccp profile{};
  if (spng_get_iccp(context.get(), &profile) == 0 && profile.profile && profile.profile_len > 0) {
    const auto *begin = reinterpret_cast<const std::uint8_t *>(profile.profile);
    image.iccProfile.assign(begin, begin + profile.profile_len);
  }
  spng_exif exif{};
  if (spng_get_exif(context.get(), &exif) == 0 && exif.data) {
    image.orientation = exifOrientation(reinterpret_cast<const std::uint8_t *>(exif.data), exif.length);
  }
  return image;
}

}  // namespace tessik32_tool
