// encode_jpeg.cpp: JPEG output through Debian's TurboJPEG, into memory.
#include <turbojpeg.h>

#include <algorithm>
#include <memory>

#include "formats/codecs.h"
#include "picture/handles.h"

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

// The file with the profile in APP2 "ICC_PROFILE" segments after its start
// marker and its JFIF segment, split where a segment's 64 KiB would overflow.
std::vector<std::uint8_t> withIccProfile(const unsigned char *file, unsigned long size,
                                         const std::vector<std::uint8_t> &profile) {
  static const char kName[] = "ICC_PROFILE";  // with its terminating zero
  constexpr std::size_t kPiece = 65535 - 2 - sizeof kName - 2;
  const std::size_t count = (profile.size() + kPiece - 1) / kPiece;
  // The count is one byte: a profile over 255 pieces (16 MiB), which no real
  // one comes near, cannot be stored.
  if (count > 255) {
    return std::vector<std::uint8_t>(file, file + size);
  }
  // TurboJPEG writes the start marker, then APP0 (JFIF) with its length.
  std::size_t split = 2;
  if (size >= 6 && file[2] == 0xFF && file[3] == 0xE0) {
    split = 4 + (std::size_t{file[4]} << 8 | file[5]);
  }
  std::vector<std::uint8_t> bytes(file, file + split);
  for (std::size_t index = 0; index < count; ++index) {
    const std::size_t length = std::min(kPiece, profile.size() - index * kPiece);
    const std::size_t field = 2 + sizeof kName + 2 + length;
    bytes.insert(bytes.end(), {0xFF, 0xE2, static_cast<std::uint8_t>(field >> 8), static_cast<std::uint8_t>(field)});
    bytes.insert(bytes.end(), kName, kName + sizeof kName);
    bytes.push_back(static_cast<std::uint8_t>(index + 1));
    bytes.push_back(static_cast<std::uint8_t>(count));
    bytes.insert(bytes.end(), profile.begin() + static_cast<std::ptrdiff_t>(index * kPiece),
                 profile.begin() + static_cast<std::ptrdiff_t>(index * kPiece + length));
  }
  bytes.insert(bytes.end(), file + split, file + size);
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> encodeJpeg(const Image &image, bool opaque, int quality) {
  return encodeJpegSampled(image, opaque, quality, ChromaSampling::k444);
}

std::vector<std::uint8_t> encodeJpegSampled(const Image &image, bool opaque, int quality, ChromaSampling chroma) {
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
    throw Failure("cannot start the JPEG encoder");
  }
  unsigned char *encoded = nullptr;
  unsigned long size = 0;
  // Baseline, which every viewer reads. TurboJPEG takes its sizes as int: a
  // picture this command holds has sides of at most 2^28.
  const int status = tjCompress2(encoder.get(), reinterpret_cast<const unsigned char *>(source->pixels.data()),
                                 static_cast<int>(source->width), 0, static_cast<int>(source->height), TJPF_RGBA,
                                 &encoded, &size, chroma == ChromaSampling::k420 ? TJSAMP_420 : TJSAMP_444, quality, 0);
  const Handle<unsigned char, tjFree> owned(encoded);
  if (status != 0) {
    throw Failure(std::string("cannot encode the JPEG: ") + tjGetErrorStr2(encoder.get()));
  }
  if (!image.iccProfile.empty()) {
    return withIccProfile(encoded, size, image.iccProfile);
  }
  return std::vector<std::uint8_t>(encoded, encoded + size);
}

}  // namespace tessik32_tool
