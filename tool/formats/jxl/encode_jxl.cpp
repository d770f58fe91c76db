// encode_jxl.cpp: JPEG XL files through Debian's libjxl: lossy at a quality, alpha and the colour profile kept.
#include <cmath>
#include <memory>
#include <vector>

#include "formats/codecs.h"
#include "formats/jxl/jxl_library.h"

namespace tessik32_tool {
namespace {

// libjxl's functions, once encodeJxl has made sure they are loaded.
const JxlLibrary &libjxl() { return lazyJxl().loaded(); }

struct EncoderDestroy {
  void operator()(JxlEncoder *encoder) const { libjxl().JxlEncoderDestroy(encoder); }
};

// The quality scale JPEG users know, as libjxl's own tools map it onto
// distance (how far, in just noticeable differences, the result may stray):
// 90 is 1.0, visually lossless; 100 is lossless.
float distanceFor(int quality) {
  if (quality >= 30) {
    return 0.1f + static_cast<float>(100 - quality) * 0.09f;
  }
  return 6.4f + std::pow(2.5f, static_cast<float>(30 - quality) / 5.0f) / 6.25f;
}

[[noreturn]] void refuse() { throw Failure("libjxl cannot encode the picture"); }

void describe(JxlEncoder *encoder, const Image &image, bool opaque, bool lossless) {
  JxlBasicInfo info{};
  libjxl().JxlEncoderInitBasicInfo(&info);
  info.xsize = image.width;
  info.ysize = image.height;
  info.bits_per_sample = 8;
  info.num_color_channels = 3;
  info.alpha_bits = opaque ? 0 : 8;
  info.num_extra_channels = opaque ? 0 : 1;
  // Lossy files are stored in libjxl's own colour space, which is what makes
  // them small; lossless ones keep the samples.
  info.uses_original_profile = lossless ? JXL_TRUE : JXL_FALSE;
  if (libjxl().JxlEncoderSetBasicInfo(encoder, &info) != JXL_ENC_SUCCESS) {
    refuse();
  }
  JxlColorEncoding srgb{};
  libjxl().JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
  const JxlEncoderStatus colour =
      image.iccProfile.empty()
          ? libjxl().JxlEncoderSetColorEncoding(encoder, &srgb)
          : libjxl().JxlEncoderSetICCProfile(encoder, image.iccProfile.data(), image.iccProfile.size());
  if (colour != JXL_ENC_SUCCESS) {
    refuse();
  }
}

}  // namespace

std::vector<std::uint8_t> encodeJxl(const Image &image, bool opaque, int quality) {
  const std::unique_ptr<JxlEncoder, EncoderDestroy> encoder(lazyJxl().require().JxlEncoderCreate(nullptr));
  if (!encoder) {
    refuse();
  }
  const bool lossless = quality >= 100;
  describe(encoder.get(), image, opaque, lossless);
  JxlEncoderFrameSettings *settings = libjxl().JxlEncoderFrameSettingsCreate(encoder.get(), nullptr);
  if (settings == nullptr ||
      libjxl().JxlEncoderSetFrameLossless(settings, lossless ? JXL_TRUE : JXL_FALSE) != JXL_ENC_SUCCESS ||
      (!lossless && libjxl().JxlEncoderSetFrameDistance(settings, distanceFor(quality)) != JXL_ENC_SUCCESS)) {
    refuse();
  }
  // libjxl takes four samples a pixel only with an alpha channel.
  std::vector<std::uint8_t> rgb;
  if (opaque) {
    rgb.reserve(image.pixels.size() * 3);
    for (const std::uint32_t pixel : image.pixels) {
      const auto *bytes = reinterpret_cast<const std::uint8_t *>(&pixel);
      rgb.insert(rgb.end(), bytes, bytes + 3);
    }
  }
  const JxlPixelFormat format{opaque ? 3u : 4u, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  const void *samples = opaque ? static_cast<const void *>(rgb.data()) : image.pixels.data();
  const std::size_t sampleBytes = opaque ? rgb.size() : image.pixels.size() * sizeof(std::uint32_t);
  if (libjxl().JxlEncoderAddImageFrame(settings, &format, samples, sampleBytes) != JXL_ENC_SUCCESS) {
    refuse();
  }
  libjxl().JxlEncoderCloseInput(encoder.get());
  std::vector<std::uint8_t> bytes(std::size_t{1} << 16);
  std::size_t used = 0;
  for (;;) {
    std::uint8_t *next = bytes.data() + used;
    std::size_t left = bytes.size() - used;
    const JxlEncoderStatus status = libjxl().JxlEncoderProcessOutput(encoder.get(), &next, &left);
    used = static_cast<std::size_t>(next - bytes.data());
    if (status == JXL_ENC_SUCCESS) {
      bytes.resize(used);
      return bytes;
    }
    if (status != JXL_ENC_NEED_MORE_OUTPUT) {
      refuse();
    }
    bytes.resize(bytes.size() * 2);
  }
}

}  // namespace tessik32_tool
