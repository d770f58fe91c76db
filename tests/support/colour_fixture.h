// colour_fixture.h: colour profiles made with LittleCMS for the tests, the files that embed them, and LittleCMS's own conversion.
#ifndef TESSIK32_TESTS_COLOUR_FIXTURE_H
#define TESSIK32_TESTS_COLOUR_FIXTURE_H

#include <gtest/gtest.h>
#include <lcms2.h>
#include <spng.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "picture_files.h"

namespace colour_fixture {

using Bytes = std::vector<std::uint8_t>;
using fixtures::Picture;

inline Bytes saved(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  EXPECT_TRUE(cmsSaveProfileToMem(profile, nullptr, &size));
  Bytes bytes(size);
  EXPECT_TRUE(cmsSaveProfileToMem(profile, bytes.data(), &size));
  cmsCloseProfile(profile);
  return bytes;
}

// An RGB profile with the primaries given (x, y of red, green and blue), a
// D65 white and the curve x^gamma, or sRGB's curve for gamma 0.
inline Bytes rgbProfile(const double primaries[6], double gamma) {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE triple{{primaries[0], primaries[1], 1.0},
                               {primaries[2], primaries[3], 1.0},
                               {primaries[4], primaries[5], 1.0}};
  const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  cmsToneCurve *curve = gamma == 0 ? cmsBuildParametricToneCurve(nullptr, 4, srgbCurve)
                                   : cmsBuildGamma(nullptr, gamma);
  cmsToneCurve *curves[3] = {curve, curve, curve};
  const Bytes bytes = saved(cmsCreateRGBProfile(&white, &triple, curves));
  cmsFreeToneCurve(curve);
  return bytes;
}

inline Bytes displayP3() {
  const double primaries[6] = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060};
  return rgbProfile(primaries, 0);
}

inline Bytes adobeRgb() {
  const double primaries[6] = {0.640, 0.330, 0.210, 0.710, 0.150, 0.060};
  return rgbProfile(primaries, 563.0 / 256.0);
}

// sRGB's primaries taken in the order blue, red, green: stored red is shown
// as blue, green as red and blue as green.
inline Bytes swappedChannels() {
  const double primaries[6] = {0.150, 0.060, 0.640, 0.330, 0.300, 0.600};
  return rgbProfile(primaries, 0);
}

// A press profile: CMYK to Lab through a table sampled from the plain ink
// formula with a tint, so that a conversion without it shows.
inline Bytes cmykProfile() {
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
  cmsHTRANSFORM toLab = cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsPipeline *pipeline = cmsPipelineAlloc(nullptr, 4, 3);
  cmsStage *table = cmsStageAllocCLut16bit(nullptr, 9, 4, 3, nullptr);
  const auto sample = [](const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo) -> cmsInt32Number {
    const double light = 1 - in[3] / 65535.0;
    const double rgb[3] = {(1 - in[0] / 65535.0) * light * 0.9, (1 - in[1] / 65535.0) * light * 0.8,
                           (1 - in[2] / 65535.0) * light};
    cmsCIELab colour{};
    cmsDoTransform(static_cast<cmsHTRANSFORM>(cargo), rgb, &colour, 1);
    cmsFloat2LabEncoded(out, &colour);
    return 1;
  };
  cmsStageSampleCLut16bit(table, sample, toLab, 0);
  // The file's table type wants curves on both sides of the table: identities.
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
  cmsPipelineInsertStage(pipeline, cmsAT_END, table);
  cmsPipelineInsertStage(pipeline, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigOutputClass);
  cmsSetColorSpace(profile, cmsSigCmykData);
  cmsSetPCS(profile, cmsSigLabData);
  cmsWriteTag(profile, cmsSigAToB0Tag, pipeline);
  cmsCIEXYZ d50 = *cmsD50_XYZ();
  cmsWriteTag(profile, cmsSigMediaWhitePointTag, &d50);
  cmsPipelineFree(pipeline);
  cmsDeleteTransform(toLab);
  cmsCloseProfile(lab);
  cmsCloseProfile(srgb);
  return saved(profile);
}

// The pixels as LittleCMS converts them from the profile to sRGB, alpha kept:
// what the command should write. Screen profiles go colorimetrically, press
// profiles perceptually.
inline Picture toSrgb(const Picture &picture, const Bytes &profile, cmsUInt32Number format = TYPE_RGBA_8) {
  cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size()));
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  const bool inks = T_COLORSPACE(format) == PT_CMYK;
  cmsHTRANSFORM transform =
      cmsCreateTransform(source, format, srgb, TYPE_RGBA_8,
                         inks ? INTENT_PERCEPTUAL : INTENT_RELATIVE_COLORIMETRIC, inks ? 0 : cmsFLAGS_COPY_ALPHA);
  EXPECT_NE(transform, nullptr);
  Picture result = picture;
  cmsDoTransform(transform, picture.pixels.data(), result.pixels.data(),
                 static_cast<cmsUInt32Number>(picture.pixels.size()));
  if (inks) {
    for (std::uint32_t &pixel : result.pixels) pixel |= 0xFF000000u;
  }
  cmsDeleteTransform(transform);
  cmsCloseProfile(srgb);
  cmsCloseProfile(source);
  return result;
}

// An 8-bit RGBA PNG with an iCCP chunk holding the profile.
inline Bytes pngWithProfile(const Picture &picture, const Bytes &profile) {
  std::unique_ptr<spng_ctx, fixtures::SpngFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{picture.width, picture.height, 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
  EXPECT_EQ(spng_set_ihdr(context.get(), &header), 0);
  Bytes copy = profile;
  spng_iccp chunk{};
  std::strcpy(chunk.profile_name, "test");
  chunk.profile_len = copy.size();
  chunk.profile = reinterpret_cast<char *>(copy.data());
  EXPECT_EQ(spng_set_iccp(context.get(), &chunk), 0);
  EXPECT_EQ(spng_encode_image(context.get(), picture.pixels.data(), picture.pixels.size() * 4, SPNG_FMT_PNG,
                              SPNG_ENCODE_FINALIZE),
            0);
  std::size_t size = 0;
  int error = 0;
  void *encoded = spng_get_png_buffer(context.get(), &size, &error);
  Bytes bytes(static_cast<std::uint8_t *>(encoded), static_cast<std::uint8_t *>(encoded) + size);
  std::free(encoded);
  return bytes;
}

// The profile of a PNG's iCCP chunk, inflated, or empty.
inline Bytes pngProfile(const Bytes &file) {
  std::unique_ptr<spng_ctx, fixtures::SpngFree> context(spng_ctx_new(0));
  spng_set_png_buffer(context.get(), file.data(), file.size());
  spng_iccp chunk{};
  if (spng_get_iccp(context.get(), &chunk) != 0) return {};
  return Bytes(chunk.profile, chunk.profile + chunk.profile_len);
}

// The JPEG with the profile cut into `pieces` APP2 segments after its start
// marker, numbered as `numbers` says (1 to pieces when empty).
inline Bytes jpegWithProfile(const Bytes &jpeg, const Bytes &profile, std::size_t pieces,
                             std::vector<int> numbers = {}) {
  if (numbers.empty()) {
    for (std::size_t index = 0; index < pieces; ++index) numbers.push_back(static_cast<int>(index + 1));
  }
  Bytes bytes(jpeg.begin(), jpeg.begin() + 2);
  const std::size_t piece = (profile.size() + pieces - 1) / pieces;
  for (int number : numbers) {
    const std::size_t start = std::min(profile.size(), (static_cast<std::size_t>(number) - 1) * piece);
    const std::size_t length = std::min(piece, profile.size() - start);
    const std::size_t field = 2 + 12 + 2 + length;
    bytes.insert(bytes.end(), {0xFF, 0xE2, static_cast<std::uint8_t>(field >> 8), static_cast<std::uint8_t>(field)});
    const char name[] = "ICC_PROFILE";
    bytes.insert(bytes.end(), name, name + 12);
    bytes.push_back(static_cast<std::uint8_t>(number));
    bytes.push_back(static_cast<std::uint8_t>(pieces));
    bytes.insert(bytes.end(), profile.begin() + static_cast<std::ptrdiff_t>(start),
                 profile.begin() + static_cast<std::ptrdiff_t>(start + length));
  }
  bytes.insert(bytes.end(), jpeg.begin() + 2, jpeg.end());
  return bytes;
}

// The JPEG's profile, its APP2 segments joined in the order they come.
inline Bytes jpegProfile(const Bytes &file) {
  Bytes profile;
  std::size_t position = 2;
  while (position + 4 <= file.size() && file[position] == 0xFF && file[position + 1] != 0xDA) {
    const std::size_t length = std::size_t{file[position + 2]} << 8 | file[position + 3];
    if (file[position + 1] == 0xE2 && length > 16 && std::memcmp(&file[position + 4], "ICC_PROFILE", 12) == 0) {
      profile.insert(profile.end(), file.begin() + static_cast<std::ptrdiff_t>(position + 18),
                     file.begin() + static_cast<std::ptrdiff_t>(position + 2 + length));
    }
    position += 2 + length;
  }
  return profile;
}

// The body of a WebP file's ICCP chunk, or empty.
inline Bytes webpProfile(const Bytes &file) {
  std::size_t position = 12;
  while (position + 8 <= file.size()) {
    const std::uint32_t length = file[position + 4] | file[position + 5] << 8 | file[position + 6] << 16 |
                                 static_cast<std::uint32_t>(file[position + 7]) << 24;
    if (std::memcmp(&file[position], "ICCP", 4) == 0) {
      return Bytes(file.begin() + static_cast<std::ptrdiff_t>(position + 8),
                   file.begin() + static_cast<std::ptrdiff_t>(position + 8 + length));
    }
    position += 8 + length + (length & 1);
  }
  return {};
}

}  // namespace colour_fixture

#endif  // TESSIK32_TESTS_COLOUR_FIXTURE_H
