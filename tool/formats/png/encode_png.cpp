// encode_png.cpp: PNG output through Debian's libspng, into memory.
#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "formats/codecs.h"
#include "picture/handles.h"

namespace tessik32_tool {

// PNG is lossless: it has no quality to take.
std::vector<std::uint8_t> encodePng(const Image &image, bool opaque, int /*quality*/) {
  // The encoder takes rows in the file's own layout: RGB drops byte 3.
  std::vector<unsigned char> rows;
  const auto *pixelBytes = reinterpret_cast<const unsigned char *>(image.pixels.data());
  if (opaque) {
    rows.resize(image.pixels.size() * 3);
    for (std::size_t index = 0; index < image.pixels.size(); ++index) {
      std::memcpy(&rows[index * 3], pixelBytes + index * 4, 3);
    }
  } else {
    rows.assign(pixelBytes, pixelBytes + image.pixels.size() * 4);
  }

  Handle<spng_ctx, spng_ctx_free> context(spng_ctx_new(SPNG_CTX_ENCODER));
  if (!context) {
    throw std::bad_alloc();
  }
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = image.width;
  header.height = image.height;
  header.bit_depth = 8;
  header.color_type = opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  int error = spng_set_ihdr(context.get(), &header);
  if (error == 0 && !image.iccProfile.empty()) {
    // The encoder compresses the profile into the iCCP chunk itself.
    spng_iccp profile{};
    std::memcpy(profile.profile_name, "ICC profile", sizeof "ICC profile");
    profile.profile_len = image.iccProfile.size();
    profile.profile = const_cast<char *>(reinterpret_cast<const char *>(image.iccProfile.data()));
    error = spng_set_iccp(context.get(), &profile);
  }
  if (error == 0) {
    error = spng_encode_image(context.get(), rows.data(), rows.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
  }
  std::size_t size = 0;
  Handle<void, std::free> encoded;
  if (error == 0) {
    encoded.reset(spng_get_png_buffer(context.get(), &size, &error));
  }
  if (error != 0 || !encoded) {
    throw Failure(std::string("cannot encode the PNG: ") + spng_strerror(error));
  }
  const auto *begin = static_cast<const std::uint8_t *>(encoded.get());
  return std::vector<std::uint8_t>(begin, begin + size);
}

}  // namespace tessik32_tool
