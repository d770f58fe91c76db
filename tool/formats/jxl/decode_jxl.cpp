// decode_jxl.cpp: JPEG XL through Debian's libjxl, for untrusted input files; an animation gives its first frame.
#include <jxl/decode.h>
#include <jxl/decode_cxx.h>

#include <string>
#include <vector>

#include "formats/codecs.h"

namespace tessik32_tool {
namespace {

[[noreturn]] void refuse(const std::string &name) { throw Failure(name, "corrupt or truncated JPEG XL picture"); }

// Whether the colours the decoder gives are sRGB's, so that no profile need
// go with them.
bool isSrgb(const JxlColorEncoding &encoding) {
  return encoding.color_space != JXL_COLOR_SPACE_UNKNOWN && encoding.color_space != JXL_COLOR_SPACE_XYB &&
         encoding.white_point == JXL_WHITE_POINT_D65 && encoding.transfer_function == JXL_TRANSFER_FUNCTION_SRGB &&
         (encoding.color_space == JXL_COLOR_SPACE_GRAY || encoding.primaries == JXL_PRIMARIES_SRGB);
}

// The profile of the colours the decoder gives, empty for sRGB.
std::vector<std::uint8_t> profileOf(JxlDecoder *decoder) {
  JxlColorEncoding encoding{};
  if (JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
          JXL_DEC_SUCCESS &&
      isSrgb(encoding)) {
    return {};
  }
  std::size_t size = 0;
  if (JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS) {
    return {};
  }
  std::vector<std::uint8_t> profile(size);
  if (JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(), size) !=
      JXL_DEC_SUCCESS) {
    return {};
  }
  return profile;
}

// The header's size is held to the limit before any pixel memory is taken.
void takeBasicInfo(JxlDecoder *decoder, Image &image, const std::string &name, const DecodeOptions &options) {
  JxlBasicInfo info{};
  if (JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) {
    refuse(name);
  }
  checkDeclaredSize(name, info.xsize, info.ysize, options.maxPixels);
  // libjxl works on planes of 32-bit floats, three colours and alpha, beside
  // the 8-bit pixels it hands over.
  const std::uint64_t pixelBytes = std::uint64_t{info.xsize} * info.ysize * 4;
  chargeDecodeMemory(name, pixelBytes + pixelBytes * (info.alpha_bits ? 4 : 3), pixelBytes, info.alpha_bits != 0,
                     options);
  image.width = info.xsize;
  image.height = info.ysize;
  image.knownOpaque = info.alpha_bits == 0;
  image.orientation = info.orientation >= 1 && info.orientation <= 8 ? static_cast<Orientation>(info.orientation)
                                                                     : Orientation::kUpright;
}

}  // namespace

bool isJxl(const std::uint8_t *bytes, std::size_t size) {
  const JxlSignature signature = JxlSignatureCheck(bytes, size);
  return signature == JXL_SIG_CODESTREAM || signature == JXL_SIG_CONTAINER;
}

// The pixels come as stored, with the orientation in Image::orientation as
// for EXIF; alpha stored premultiplied is divided back.
Image decodeJxl(const std::uint8_t *bytes, std::size_t size, const std::string &name, const DecodeOptions &options) {
  const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
  if (!decoder || JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) !=
          JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder.get(), bytes, size) != JXL_DEC_SUCCESS) {
    throw Failure(name, "cannot start the JPEG XL decoder");
  }
  JxlDecoderCloseInput(decoder.get());
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  Image image;
  for (;;) {
    switch (JxlDecoderProcessInput(decoder.get())) {
      case JXL_DEC_BASIC_INFO:
        takeBasicInfo(decoder.get(), image, name, options);
        break;
      case JXL_DEC_COLOR_ENCODING:
        image.iccProfile = profileOf(decoder.get());
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        image.pixels.resize(std::size_t{image.width} * image.height);
        std::size_t needed = 0;
        if (JxlDecoderImageOutBufferSize(decoder.get(), &format, &needed) != JXL_DEC_SUCCESS ||
            needed != image.pixels.size() * sizeof(std::uint32_t) ||
            JxlDecoderSetImageOutBuffer(decoder.get(), &format, image.pixels.data(), needed) != JXL_DEC_SUCCESS) {
          refuse(name);
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        // The first frame, composed on the canvas: an animation's others are
        // not decoded.
        return image;
      default:
        // An error, or input that ends before the first frame does.
        refuse(name);
    }
  }
}

}  // namespace tessik32_tool
