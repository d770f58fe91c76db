// decode_webp.cpp: WebP through Debian's libwebp, for untrusted input files; an animation gives its first frame.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/codecs.h"
#include "formats/exif.h"

namespace tessik32_tool {
namespace {

struct DemuxFree {
  void operator()(WebPDemuxer *demuxer) const { WebPDemuxDelete(demuxer); }
};
struct AnimationFree {
  void operator()(WebPAnimDecoder *decoder) const { WebPAnimDecoderDelete(decoder); }
};

// The body of the container's first chunk of this type (ICCP, EXIF), or empty.
std::vector<std::uint8_t> chunkBody(const WebPDemuxer *demuxer, const char *type) {
  WebPChunkIterator chunk{};
  std::vector<std::uint8_t> body;
  if (WebPDemuxGetChunk(demuxer, type, 1, &chunk)) {
    body.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  return body;
}

// The EXIF chunk holds TIFF data, though some writers put JPEG's "Exif\0\0"
// before it.
Orientation orientationOf(const std::vector<std::uint8_t> &exif) {
  static const std::uint8_t kJpegPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
  const bool prefixed = exif.size() >= sizeof kJpegPrefix && std::memcmp(exif.data(), kJpegPrefix, 6) == 0;
  const std::size_t skip = prefixed ? sizeof kJpegPrefix : 0;
  return exif.empty() ? Orientation::kUpright : exifOrientation(exif.data() + skip, exif.size() - skip);
}

// The first frame of an animation as shown: drawn on the canvas, which libwebp
// holds twice while it composes frames.
void decodeFirstFrame(const std::uint8_t *bytes, std::size_t size, Image &image) {
  WebPAnimDecoderOptions options{};
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{bytes, size};
  const std::unique_ptr<WebPAnimDecoder, AnimationFree> decoder(WebPAnimDecoderNew(&data, &options));
  WebPAnimInfo info{};
  std::uint8_t *canvas = nullptr;
  int timestamp = 0;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) || info.canvas_width != image.width ||
      info.canvas_height != image.height || !WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
    throw Failure("corrupt or truncated WebP animation");
  }
  std::memcpy(image.pixels.data(), canvas, image.pixels.size() * sizeof(std::uint32_t));
}

// Besides the pixels, the lossless decoder keeps a picture of its own in
// 32-bit pixels at full size, and so may alpha beside lossy data: measured,
// 2.1 GB for a 16383 x 16383 lossless file. Lossy data is decoded a few rows
// at a time. An animation is composed on two canvases of libwebp's, then
// copied.
void chargeWebpMemory(const WebPBitstreamFeatures &features, const Image &image, const DecodeOptions &options) {
  const std::uint64_t pixelBytes = std::uint64_t{image.width} * image.height * 4;
  const std::uint64_t fullBytes = static_cast<std::uint64_t>(features.width) * features.height * 4;
  const bool ownCopy = features.format != 1 || features.has_alpha;
  const std::uint64_t decoding = features.has_animation ? 3 * fullBytes : pixelBytes + (ownCopy ? fullBytes : 0);
  chargeDecodeMemory(decoding, pixelBytes, features.has_alpha != 0, options);
}

// A still picture into the image's pixels, scaled to its size when `scaled`,
// with libwebp's second thread or without it.
VP8StatusCode decodeStillOnce(const std::uint8_t *bytes, std::size_t size, Image &image, bool scaled, bool threads) {
  WebPDecoderConfig config{};
  if (!WebPInitDecoderConfig(&config)) {
    throw Failure("cannot start the WebP decoder");
  }
  // WebP sides are at most 16383, so the sizes and the stride fit in int.
  config.options.use_scaling = scaled ? 1 : 0;
  config.options.scaled_width = static_cast<int>(image.width);
  config.options.scaled_height = static_cast<int>(image.height);
  config.options.use_threads = threads ? 1 : 0;
  config.output.colorspace = MODE_RGBA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t *>(image.pixels.data());
  config.output.u.RGBA.stride = static_cast<int>(image.width * 4);
  config.output.u.RGBA.size = image.pixels.size() * sizeof(std::uint32_t);
  const VP8StatusCode status = WebPDecode(bytes, size, &config);
  WebPFreeDecBuffer(&config.output);
  return status;
}

// Pictures without alpha come out with A = 255. A truncated or corrupt file
// gives no picture at all, never a partial one. Reading the bitstream takes
// most of a lossy picture's time, so libwebp's second thread rebuilds, filters
// and scales each row of blocks meanwhile (docs/performance.md); a thread
// that cannot start fails the decoding as lack of memory, and the picture is
// then decoded on this thread alone.
void decodeStill(const std::uint8_t *bytes, std::size_t size, Image &image, bool scaled) {
  VP8StatusCode status = decodeStillOnce(bytes, size, image, scaled, true);
  if (status == VP8_STATUS_OUT_OF_MEMORY) {
    status = decodeStillOnce(bytes, size, image, scaled, false);
  }
  if (status == VP8_STATUS_OUT_OF_MEMORY) {
    throw std::bad_alloc();
  }
  if (status != VP8_STATUS_OK) {
    throw Failure("corrupt or truncated WebP picture");
  }
}

}  // namespace

bool isWebp(const std::uint8_t *bytes, std::size_t size) {
  // A RIFF container whose form type, after the 4-byte length, is WEBP.
  return size >= 12 && bytes[0] == 'R' && bytes[1] == 'I' && bytes[2] == 'F' && bytes[3] == 'F' && bytes[8] == 'W' &&
         bytes[9] == 'E' && bytes[10] == 'B' && bytes[11] == 'P';
}

Image decodeWebp(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options) {
  WebPBitstreamFeatures features{};
  if (WebPGetFeatures(bytes, size, &features) != VP8_STATUS_OK) {
    throw Failure("not a valid WebP picture");
  }
  // For an animation, the size is the canvas every frame is drawn on.
  if (features.width <= 0 || features.height <= 0) {
    throw Failure("the picture declares no pixels");
  }
  const WebPData data{bytes, size};
  const std::unique_ptr<WebPDemuxer, DemuxFree> demuxer(WebPDemux(&data));
  if (!demuxer) {
    throw Failure("corrupt or truncated WebP picture");
  }
  Image image;
  image.knownOpaque = !features.has_alpha;
  image.iccProfile = chunkBody(demuxer.get(), "ICCP");
  image.orientation = orientationOf(chunkBody(demuxer.get(), "EXIF"));
  // A lossy still picture is decoded at the reduction a JPEG would be,
  // through libwebp's own scaler, which averages as it goes, so it is never
  // held at full size. A lossless one is decoded whole inside libwebp however
  // it is scaled, and so is decoded at full size.
  const bool lossy = features.format == 1 && !features.has_animation;
  const int denominator = lossy ? reductionFor(features.width, features.height, image.orientation, options) : 1;
  image.width = static_cast<std::uint32_t>((features.width + denominator - 1) / denominator);
  image.height = static_cast<std::uint32_t>((features.height + denominator - 1) / denominator);
  checkDeclaredSize(image.width, image.height, options.maxPixels);
  chargeWebpMemory(features, image, options);
  image.pixels.resize(std::size_t{image.width} * image.height);
  if (features.has_animation) {
    decodeFirstFrame(bytes, size, image);
  } else {
    decodeStill(bytes, size, image, denominator > 1);
  }
  return image;
}

}  // namespace tessik32_tool
