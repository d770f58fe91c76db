// phone_pictures.cpp: writes the benchmark's phone photos: 12 MP, tagged Display P3, as JPEG and as HEIC.
//
// Usage: tessik32_phone_pictures FOLDER. Takes the top-left 4032x3024 of
// FOLDER/photo.jpg (written by tessik32_thumb_pictures) and writes
// FOLDER/phone.jpg, with the profile in an APP2 segment as phones store it,
// and FOLDER/phone.heic, HEVC at quality 80 with the profile and a 320-pixel
// thumbnail, the layout of a phone's HEIC.
#include <lcms2.h>
#include <libheif/heif.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
constexpr int kWidth = 4032, kHeight = 3024;

// Ends the process with status 1, so callers need no error path after it and may treat what they
// checked as valid.
void fail(const std::string &what) {
  std::fprintf(stderr, "tessik32_phone_pictures: %s\n", what.c_str());
  std::exit(1);
}

// A failed open also leaves the stream in a failed state, so the one check after the write covers
// both.
void writeFile(const std::string &path, const Bytes &bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!file) fail("cannot write " + path);
}

Bytes displayP3() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  // In order: exponent, scale, offset, linear slope and threshold. Inputs from 0.04045 up use the
  // power curve and smaller ones the straight line; both give about 0.0031 at the threshold, so
  // the curve has no step.
  const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve *curve = cmsBuildParametricToneCurve(nullptr, 4, srgbCurve);
  // All three channels share one curve, which is why it is freed once below.
  cmsToneCurve *curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsUInt32Number size = 0;
  // The first call has no buffer and only reports the size; the second fills a buffer of that
  // size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  Bytes bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  cmsFreeToneCurve(curve);
  return bytes;
}

// The top-left kWidth x kHeight of the JPEG, as RGB.
Bytes phoneCrop(const std::string &path) {
  std::ifstream file(path, std::ios::binary);
  const Bytes jpeg((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourSpace = 0;
  // A missing file yields an empty buffer, which fails the header check and ends in the same
  // message. The size test keeps the row copies below inside the decoded picture.
  if (tjDecompressHeader3(decoder, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourSpace) != 0 ||
      width < kWidth || height < kHeight) {
    fail("cannot read " + path);
  }
  Bytes rgb(std::size_t(width) * height * 3);
  tjDecompress2(decoder, jpeg.data(), jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0);
  tjDestroy(decoder);
  Bytes crop;
  for (int row = 0; row < kHeight; ++row) {
    // Rows are packed at the full picture's width: at 6000 pixels each row is 18000 bytes, of
    // which the first 12096 are kept.
    const auto start = rgb.begin() + std::ptrdiff_t(row) * width * 3;
    crop.insert(crop.end(), start, start + kWidth * 3);
  }
  return crop;
}

Bytes phoneJpeg(const Bytes &rgb, const Bytes &profile) {
  tjhandle encoder = tjInitCompress();
  unsigned char *encoded = nullptr;
  unsigned long size = 0;
  // With encoded null, TurboJPEG allocates the output itself, so it must be given back with
  // tjFree.
  if (tjCompress2(encoder, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &encoded, &size, TJSAMP_420, 90, 0) != 0) {
    fail("cannot encode the JPEG");
  }
  // The profile in one APP2 segment right after the start marker.
  Bytes bytes(encoded, encoded + 2);
  // The segment length counts its own 2 bytes, the 12-byte name, the 2 chunk numbers and the
  // profile, but not the marker. It has 16 bits, so the profile may hold at most 65519 bytes.
  const std::size_t length = 2 + 12 + 2 + profile.size();
  // High byte first: a 500-byte profile gives length 516, stored as 2 then 4.
  bytes.insert(bytes.end(), {0xFF, 0xE2, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)});
  const char name[] = "ICC_PROFILE";
  // Twelve bytes are the eleven characters plus the terminating zero, which belongs to the
  // identifier.
  bytes.insert(bytes.end(), name, name + 12);
  // Chunk 1 of 1, as the whole profile sits in this segment.
  bytes.insert(bytes.end(), {1, 1});
  bytes.insert(bytes.end(), profile.begin(), profile.end());
  bytes.insert(bytes.end(), encoded + 2, encoded + size);
  tjFree(encoded);
  tjDestroy(encoder);
  return bytes;
}

// Called by heif_context_write with the Bytes passed to it as the last argument. It appends, so
// output arriving in several pieces keeps its order.
heif_error append(heif_context *, const void *data, std::size_t size, void *bytes) {
  const auto *begin = static_cast<const unsigned char *>(data);
  static_cast<Bytes *>(bytes)->insert(static_cast<Bytes *>(bytes)->end(), begin, begin + size);
  return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

Bytes phoneHeic(const Bytes &rgb, const Bytes &profile) {
  heif_context *context = heif_context_alloc();
  heif_image *image = nullptr;
  heif_image_create(kWidth, kHeight, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image);
  heif_image_add_plane(image, heif_channel_interleaved, kWidth, kHeight, 8);
  int stride = 0;
  unsigned char *rows = heif_image_get_plane(image, heif_channel_interleaved, &stride);
  for (int row = 0; row < kHeight; ++row) {
    // The plane's stride may be larger than the 12096 bytes of a packed row, so rows are copied
    // one by one.
    std::copy_n(rgb.begin() + std::ptrdiff_t(row) * kWidth * 3, kWidth * 3, rows + std::ptrdiff_t(row) * stride);
  }
  heif_image_set_raw_color_profile(image, "prof", profile.data(), profile.size());
  heif_encoder *encoder = nullptr;
  if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code != heif_error_Ok) {
    fail("libheif has no HEVC encoder");
  }
  // Set before either encode, as the picture and its thumbnail share this encoder.
  heif_encoder_set_lossy_quality(encoder, 80);
  heif_image_handle *handle = nullptr;
  heif_image_handle *thumbnail = nullptr;
  Bytes bytes;
  heif_writer writer{1, append};
  // The order matters: the thumbnail is attached through the handle that the first encode fills,
  // and the write comes last to include both. The 320 bounds the longer side, so 4032x3024 becomes
  // 320x240.
  if (heif_context_encode_image(context, image, encoder, nullptr, &handle).code != heif_error_Ok ||
      heif_context_encode_thumbnail(context, image, handle, encoder, nullptr, 320, &thumbnail).code != heif_error_Ok ||
      heif_context_write(context, &writer, &bytes).code != heif_error_Ok) {
    fail("cannot encode the HEIC");
  }
  heif_image_handle_release(thumbnail);
  heif_image_handle_release(handle);
  heif_encoder_release(encoder);
  heif_image_release(image);
  heif_context_free(context);
  return bytes;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessik32_phone_pictures FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  // Both files are encoded from these same pixels and this profile, so the HEIC carries no losses
  // from phone.jpg.
  const Bytes rgb = phoneCrop(folder + "/photo.jpg");
  const Bytes profile = displayP3();
  writeFile(folder + "/phone.jpg", phoneJpeg(rgb, profile));
  writeFile(folder + "/phone.heic", phoneHeic(rgb, profile));
  return 0;
}
