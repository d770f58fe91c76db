// encode_webp.cpp: lossy WebP output through Debian's libwebp, into memory, alpha kept.
#include <webp/encode.h>

#include <memory>

#include "encode.h"

namespace tessik32_tool {
namespace {

struct WebPDelete {
  void operator()(std::uint8_t *block) const { WebPFree(block); }
};

// The format's own limit on each side.
constexpr std::uint32_t kMaxWebpSide = 16383;

}  // namespace

std::vector<std::uint8_t> encodeWebp(const Image &image, int quality, const std::string &name) {
  if (image.width > kMaxWebpSide || image.height > kMaxWebpSide) {
    throw Failure(name, "WebP holds at most " + std::to_string(kMaxWebpSide) + " pixels a side; this picture is " +
                            std::to_string(image.width) + "x" + std::to_string(image.height));
  }
  std::uint8_t *encoded = nullptr;
  // Rows are packed, so the stride is the width in bytes; both fit in int
  // with sides of at most 16383. The encoder leaves alpha out of the file when
  // every pixel is opaque.
  const std::size_t size =
      WebPEncodeRGBA(reinterpret_cast<const std::uint8_t *>(image.pixels.data()), static_cast<int>(image.width),
                     static_cast<int>(image.height), static_cast<int>(image.width * 4), static_cast<float>(quality),
                     &encoded);
  const std::unique_ptr<std::uint8_t, WebPDelete> owned(encoded);
  if (size == 0 || !encoded) {
    throw Failure(name, "cannot encode the WebP picture");
  }
  return std::vector<std::uint8_t>(encoded, encoded + size);
}

}  // namespace tessik32_tool
