// encode_webp.cpp: lossy WebP output through Debian's libwebp, into memory, alpha kept.
#include <webp/encode.h>

#include "encoders.h"

namespace tessik32_tool {
namespace {

// The format's own limit on each side.
constexpr std::uint32_t kMaxWebpSide = 16383;

// Frees what the encoder took, on every way out.
struct WebpEncoding {
  WebPPicture picture{};
  WebPMemoryWriter writer{};
  WebpEncoding() { WebPMemoryWriterInit(&writer); }
  WebpEncoding(const WebpEncoding &) = delete;
  WebpEncoding &operator=(const WebpEncoding &) = delete;
  ~WebpEncoding() {
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);
  }
};

}  // namespace

std::vector<std::uint8_t> encodeWebp(const Image &image, bool opaque, int quality, const std::string &name) {
  if (image.width > kMaxWebpSide || image.height > kMaxWebpSide) {
    throw Failure(name, "WebP holds at most " + std::to_string(kMaxWebpSide) + " pixels a side; this picture is " +
                            std::to_string(image.width) + "x" + std::to_string(image.height));
  }
  WebPConfig config;
  WebpEncoding encoding;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&encoding.picture)) {
    throw Failure(name, "cannot start the WebP encoder");
  }
  config.quality = static_cast<float>(quality);
  encoding.picture.use_argb = 1;
  // Sides of at most 16383 keep these in int. Rows are packed, so the stride
  // is the width in bytes. An opaque picture is imported without its alpha
  // bytes, so the file has no alpha and the encoder need not look for any.
  encoding.picture.width = static_cast<int>(image.width);
  encoding.picture.height = static_cast<int>(image.height);
  encoding.picture.writer = WebPMemoryWrite;
  encoding.picture.custom_ptr = &encoding.writer;
  const auto *rgba = reinterpret_cast<const std::uint8_t *>(image.pixels.data());
  const int stride = static_cast<int>(image.width * 4);
  const int imported = opaque ? WebPPictureImportRGBX(&encoding.picture, rgba, stride)
                              : WebPPictureImportRGBA(&encoding.picture, rgba, stride);
  if (!imported || !WebPEncode(&config, &encoding.picture)) {
    throw Failure(name, "cannot encode the WebP picture");
  }
  return std::vector<std::uint8_t>(encoding.writer.mem, encoding.writer.mem + encoding.writer.size);
}

}  // namespace tessik32_tool
