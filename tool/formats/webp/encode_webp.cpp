// encode_webp.cpp: lossy WebP output through Debian's libwebp, into memory, alpha kept.
#include <webp/encode.h>
#include <webp/mux.h>

#include "formats/codecs.h"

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

struct MuxDelete {
  void operator()(WebPMux *mux) const { WebPMuxDelete(mux); }
};

// The file rewritten by libwebpmux with the profile in an ICCP chunk, which
// makes it an extended file.
std::vector<std::uint8_t> withIccProfile(const std::uint8_t *file, std::size_t size,
                                         const std::vector<std::uint8_t> &profile) {
  const WebPData picture{file, size};
  const std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxCreate(&picture, 0));
  const WebPData chunk{profile.data(), profile.size()};
  WebPData assembled{nullptr, 0};
  if (!mux || WebPMuxSetChunk(mux.get(), "ICCP", &chunk, 0) != WEBP_MUX_OK ||
      WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
    throw Failure("cannot add the colour profile to the WebP picture");
  }
  std::vector<std::uint8_t> bytes(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> encodeWebp(const Image &image, bool opaque, int quality) {
  if (image.width > kMaxWebpSide || image.height > kMaxWebpSide) {
    throw Failure("WebP holds at most " + std::to_string(kMaxWebpSide) + " pixels a side; this picture is " +
                  std::to_string(image.width) + "x" + std::to_string(image.height));
  }
  WebPConfig config;
  WebpEncoding encoding;
  if (!WebPConfigInit(&config) || !WebPPictureInit(&encoding.picture)) {
    throw Failure("cannot start the WebP encoder");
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
    throw Failure("cannot encode the WebP picture");
  }
  if (!image.iccProfile.empty()) {
    return withIccProfile(encoding.writer.mem, encoding.writer.size, image.iccProfile);
  }
  return std::vector<std::uint8_t>(encoding.writer.mem, encoding.writer.mem + encoding.writer.size);
}

}  // namespace tessik32_tool
