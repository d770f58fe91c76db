// decode_jpeg.cpp: JPEG through Debian's TurboJPEG, for untrusted input files.
#include <turbojpeg.h>

#include <memory>

#include "decoders.h"

namespace tessik32_tool {
namespace {

struct TurboJpegDestroy {
  void operator()(void *handle) const { tjDestroy(handle); }
};

}  // namespace

Image decodeJpeg(const std::uint8_t *bytes, std::size_t size, const std::string &name) {
  std::unique_ptr<void, TurboJpegDestroy> decoder(tjInitDecompress());
  if (!decoder) {
    throw Failure(name, "cannot start the JPEG decoder");
  }
  // The file is at most kMaxFileBytes plus one read piece, within unsigned
  // long on every platform.
  const auto length = static_cast<unsigned long>(size);
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourSpace = 0;
  if (tjDecompressHeader3(decoder.get(), bytes, length, &width, &height, &subsampling, &colourSpace) != 0) {
    throw Failure(name, std::string("not a valid JPEG: ") + tjGetErrorStr2(decoder.get()));
  }
  if (width <= 0 || height <= 0) {
    throw Failure(name, "the picture declares no pixels");
  }
  checkDeclaredSize(name, static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));

  Image image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.resize(std::size_t{image.width} * image.height);
  // A warning (a truncated scan, corrupt entropy data) would otherwise come
  // back as a picture with grey or garbled parts: stop and refuse instead.
  // Progressive files are held to TurboJPEG's limit of 500 scans (encoders
  // write about 10), as a file of thousands of tiny scans would keep the
  // decoder busy for minutes.
  if (tjDecompress2(decoder.get(), bytes, length, reinterpret_cast<unsigned char *>(image.pixels.data()), width, 0,
                    height, TJPF_RGBA, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS) != 0) {
    throw Failure(name, std::string("corrupt or truncated JPEG: ") + tjGetErrorStr2(decoder.get()));
  }
  return image;
}

}  // namespace tessik32_tool
