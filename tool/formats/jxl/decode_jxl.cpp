// decode_jxl.cpp: JPEG XL through Debian's libjxl, for untrusted input files; an animation gives its first frame.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/codecs.h"
#include "formats/jxl/jxl_library.h"

namespace tessik32_tool {
namespace {

// libjxl's functions, once decodeJxl has made sure they are loaded.
const JxlLibrary &libjxl() { return lazyJxl().loaded(); }

struct DecoderDestroy {
  void operator()(JxlDecoder *decoder) const { libjxl().JxlDecoderDestroy(decoder); }
};

[[noreturn]] void refuse() { throw Failure("corrupt or truncated JPEG XL picture"); }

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
  if (libjxl().JxlDecoderGetColorAsEncodedProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &encoding) ==
          JXL_DEC_SUCCESS &&
      isSrgb(encoding)) {
    return {};
  }
  std::size_t size = 0;
  if (libjxl().JxlDecoderGetICCProfileSize(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) != JXL_DEC_SUCCESS) {
    return {};
  }
  std::vector<std::uint8_t> profile(size);
  if (libjxl().JxlDecoderGetColorAsICCProfile(decoder, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, profile.data(), size) !=
      JXL_DEC_SUCCESS) {
    return {};
  }
  return profile;
}

// The header's size is held to the limit before any pixel memory is taken.
void takeBasicInfo(JxlDecoder *decoder, Image &image, const DecodeOptions &options) {
  JxlBasicInfo info{};
  if (libjxl().JxlDecoderGetBasicInfo(decoder, &info) != JXL_DEC_SUCCESS) {
    refuse();
  }
  checkDeclaredSize(info.xsize, info.ysize, options.maxPixels);
  // libjxl works on planes of 32-bit floats, three colours and alpha, beside
  // the 8-bit pixels it hands over.
  const std::uint64_t pixelBytes = std::uint64_t{info.xsize} * info.ysize * 4;
  chargeDecodeMemory(pixelBytes + pixelBytes * (info.alpha_bits ? 4 : 3), pixelBytes, info.alpha_bits != 0,
                     options);
  image.width = info.xsize;
  image.height = info.ysize;
  image.knownOpaque = info.alpha_bits == 0;
  image.orientation = info.orientation >= 1 && info.orientation <= 8 ? static_cast<Orientation>(info.orientation)
                                                                     : Orientation::kUpright;
}

}  // namespace

bool isJxl(const std::uint8_t *bytes, std::size_t size) {
  // A bare codestream, or the container's signature box; told here rather
  // than by libjxl, so that telling a file's format loads no library.
  static constexpr std::uint8_t kContainer[] = {0, 0, 0, 12, 'J', 'X', 'L', ' ', 0x0d, 0x0a, 0x87, 0x0a};
  return (size >= 2 && bytes[0] == 0xff && bytes[1] == 0x0a) ||
         (size >= sizeof kContainer && std::memcmp(bytes, kContainer, sizeof kContainer) == 0);
}

// The pixels come as stored, with the orientation in Image::orientation as
// for EXIF; alpha stored premultiplied is divided back.
Image decodeJxl(const std::uint8_t *bytes, std::size_t size, const DecodeOptions &options) {
  const std::unique_ptr<JxlDecoder, DecoderDestroy> decoder(lazyJxl().require().JxlDecoderCreate(nullptr));
  if (!decoder || libjxl().JxlDecoderSetKeepOrientation(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      libjxl().JxlDecoderSetUnpremultiplyAlpha(decoder.get(), JXL_TRUE) != JXL_DEC_SUCCESS ||
      libjxl().JxlDecoderSubscribeEvents(
          decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      libjxl().JxlDecoderSetInput(decoder.get(), bytes, size) != JXL_DEC_SUCCESS) {
    throw Failure("cannot start the JPEG XL decoder");
  }
  libjxl().JxlDecoderCloseInput(decoder.get());
  const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
  Image image;
  for (;;) {
    switch (libjxl().JxlDecoderProcessInput(decoder.get())) {
      case JXL_DEC_BASIC_INFO:
        takeBasicInfo(decoder.get(), image, options);
        break;
      case JXL_DEC_COLOR_ENCODING:
        image.iccProfile = profileOf(decoder.get());
        break;
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        image.pixels.resize(std::size_t{image.width} * image.height);
        std::size_t needed = 0;
        if (libjxl().JxlDecoderImageOutBufferSize(decoder.get(), &format, &needed) != JXL_DEC_SUCCESS ||
            needed != image.pixels.size() * sizeof(std::uint32_t) ||
            libjxl().JxlDecoderSetImageOutBuffer(decoder.get(), &format, image.pixels.data(), needed) !=
                JXL_DEC_SUCCESS) {
          refuse();
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE:
        // The first frame, composed on the canvas: an animation's others are
        // not decoded.
        return image;
      default:
        // An error, or input that ends before the first frame does.
        refuse();
    }
  }
}

}  // namespace tessik32_tool
