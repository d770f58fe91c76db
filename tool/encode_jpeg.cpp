// encode_jpeg.cpp: JPEG output through Debian's TurboJPEG, into memory.
#include <turbojpeg.h>

#include <memory>

#include "encoders.h"
#include "handles.h"

namespace tessik32_tool {
namespace {

// JPEG has no alpha: a pixel that is not opaque is shown over white, as on a
// page, so that transparent parts neither vanish into black nor show the
// colour they hide. c * a / 255 + 255 - a, rounded to nearest: with
// t = c * a + 255 * (255 - a) + 127, t / 255 is exact within 0..255.
void flattenOverWhite(PixelVector &pixels) {
  for (std::uint32_t &pixel : pixels) {
    auto *bytes = reinterpret_cast<unsigned char *>(&pixel);
    const unsigned alpha = bytes[3];
    for (int channel = 0; channel < 3; ++channel) {
      bytes[channel] = static_cast<unsigned char>((bytes[channel] * alpha + 255 * (255 - alpha) + 127) / 255);
    }
    bytes[3] = 255;
  }
}

}  // namespace

std::vector<std::uint8_t> encodeJpeg(const Image &image, bool opaque, int quality, const std::string &name) {
  const Image *source = &image;
  Image flattened;
  if (!opaque) {
    flattened.width = image.width;
    flattened.height = image.height;
    flattened.pixels = image.pixels;
    flattenOverWhite(flattened.pixels);
    source = &flattened;
  }
  Handle<void, tjDestroy> encoder(tjInitCompress());
  if (!encoder) {
    throw Failure(name, "cannot start the JPEG encoder");
  }
  unsigned char *encoded = nullptr;
  unsigned long size = 0;
  // 4:2:0, as cameras and most thumbnails are stored; baseline, which every
  // viewer reads. TurboJPEG takes its sizes as int: a picture this command
  // holds has sides of at most 2^28.
  const int status = tjCompress2(encoder.get(), reinterpret_cast<const unsigned char *>(source->pixels.data()),
                                 static_cast<int>(source->width), 0, static_cast<int>(source->height), TJPF_RGBA,
                                 &encoded, &size, TJSAMP_420, quality, 0);
  const Handle<unsigned char, tjFree> owned(encoded);
  if (status != 0) {
    throw Failure(name, std::string("cannot encode the JPEG: ") + tjGetErrorStr2(encoder.get()));
  }
  return std::vector<std::uint8_t>(encoded, encoded + size);
}

}  // namespace tessik32_tool
