// decode_tiff_test.cpp: the TIFF decoder on every sample layout it reads, against the samples the file stores, and its tags.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "colour_fixture.h"
#include "format_writers.h"
#include "formats/decode.h"
#include "refusals.h"
#include "warning_lines.h"

namespace {

using format_writers::Bytes;
using format_writers::TiffLayout;
using testing_bitmaps::byteOf;
using testing_bitmaps::pixelFromBytes;
using testing_bitmaps::Random;

// The name becomes part of the test's own name, so it must be unique and made of letters and
// digits only, as GoogleTest requires.
struct TiffCase {
  const char *name;
  TiffLayout layout;
};

// Random 8-bit values, stored at 16 bits as v * 257 so that any rounding of
// 16 bits to 8 gives v back; a CMYK file's black is none or full, where the
// plain conversion to light is exact.
std::vector<std::uint8_t> randomValues(std::size_t count, const TiffLayout &layout, Random &random) {
  std::vector<std::uint8_t> values(count);
  for (std::size_t index = 0; index < count; ++index) {
    values[index] = static_cast<std::uint8_t>(random.next());
    if (layout.photometric == PHOTOMETRIC_SEPARATED && index % layout.samplesPerPixel == 3) {
      // In a CMYK pixel the fourth sample is black. Pushing it to 0 or 255 makes the later product
      // with the light exact, so the test does not depend on how the decoder rounds.
      values[index] = values[index] < 128 ? 0 : 255;
    }
  }
  return values;
}

// What each pixel means, from its 8-bit values.
std::uint32_t meaning(const std::uint8_t *values, const TiffLayout &layout) {
  const bool alpha = layout.alpha != 0;
  // Alpha, when there is one, is the last sample of the pixel: the second for grey, the fourth for
  // RGB. The layout's samplesPerPixel must therefore count it.
  const std::uint8_t a = alpha ? values[layout.samplesPerPixel - 1] : 255;
  switch (layout.photometric) {
    case PHOTOMETRIC_MINISBLACK:
      return pixelFromBytes(values[0], values[0], values[0], a);
    case PHOTOMETRIC_SEPARATED: {
      // The light is 255 or 0 here because of how randomValues() picks black. With cyan 55 and no
      // black, red is (255 - 55) * 255 / 255 = 200; with full black every colour is 0.
      const unsigned light = 255u - values[3];
      return pixelFromBytes(static_cast<std::uint8_t>((255u - values[0]) * light / 255),
                            static_cast<std::uint8_t>((255u - values[1]) * light / 255),
                            static_cast<std::uint8_t>((255u - values[2]) * light / 255), 255);
    }
    default:
      return pixelFromBytes(values[0], values[1], values[2], a);
  }
}

// Holds no state of its own; it only carries the parameter, so each row of kLayouts runs as a
// separate test.
class TiffLayouts : public ::testing::TestWithParam<TiffCase> {};

// Strips or tiles (of 16, so that the 37 x 21 picture ends inside them),
// contiguous or separate planes, 8 or 16 bits: the pixels are the stored
// samples, rows as stored, an unassociated alpha's colours kept exactly.
TEST_P(TiffLayouts, GivesTheStoredSamples) {
  const TiffLayout &layout = GetParam().layout;
  const std::uint32_t width = 37, height = 21;
  Random random(31);
  // The values run pixel by pixel even for a layout with separate planes, and the comparison below
  // indexes them that way; splitting them into planes is the writer's work.
  const std::vector<std::uint8_t> values = randomValues(std::size_t{width} * height * layout.samplesPerPixel, layout, random);
  std::vector<std::uint16_t> samples(values.begin(), values.end());
  // Associated alpha means that the file holds colours already multiplied by it, so this is done
  // before writing. The alpha is read from values, which stays unchanged, as the expected colours
  // need it. The fixed 4 means that such a layout must be RGBA.
  if (layout.alpha == EXTRASAMPLE_ASSOCALPHA) {
    for (std::size_t index = 0; index < samples.size(); ++index) {
      const unsigned alpha = values[index / 4 * 4 + 3];
      if (index % 4 != 3) samples[index] = static_cast<std::uint16_t>((values[index] * alpha + 127) / 255);
    }
  }
  // This has to follow the multiplication, which fills the colours from the 8-bit values and would
  // overwrite scaled ones. The factor 257 takes 0 to 0 and 255 to 65535, so both ends of the range
  // are kept.
  if (layout.bitsPerSample == 16) {
    for (std::uint16_t &sample : samples) sample = static_cast<std::uint16_t>(sample * 257);
  }
  const Bytes file = format_writers::tiffBytes(width, height, layout, samples);
  const tessik32_tool::Image image = tessik32_tool::decode(file.data(), file.size(), "test.tif");
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(image.height, height);
  // The sides checked above are the stored ones in every layout, also for orientations 6 and 7,
  // which swap them when shown: the tag is passed on and the rows are not turned.
  EXPECT_EQ(static_cast<int>(image.orientation), layout.orientation);
  for (std::size_t pixel = 0; pixel < image.pixels.size(); ++pixel) {
    const std::uint32_t expected = meaning(&values[pixel * layout.samplesPerPixel], layout);
    if (layout.alpha == EXTRASAMPLE_ASSOCALPHA) {
      // Stored multiplied by alpha: divided back, as near as 8 bits allow
      // (each step of the stored value is 255 / alpha of the colour).
      const int alpha = byteOf(expected, 3);
      ASSERT_EQ(byteOf(image.pixels[pixel], 3), alpha);
      // At alpha 0 the stored colours are all 0 and nothing can be recovered, so only the alpha is
      // checked.
      for (int channel = 0; alpha > 0 && channel < 3; ++channel) {
        // Rounding the stored value loses up to half a step, about 128 / alpha of the colour, and
        // rounding the result adds up to 1. For 200 at alpha 10, (2000 + 127) / 255 stores 8,
        // which divides back to 204: off by 4, where 13.8 is allowed.
        ASSERT_NEAR(byteOf(image.pixels[pixel], channel), byteOf(expected, channel), 128.0 / alpha + 1) << pixel;
      }
      continue;
    }
    ASSERT_EQ(image.pixels[pixel], expected) << "pixel " << pixel;
  }
}

// After the name, each row gives samples per pixel, bits per sample, photometric, separate planes,
// tiles, kind of alpha (0 for none), orientation and profile. A new row needs a sample count that
// matches its photometric plus any alpha, since meaning() finds the samples by it.
const TiffCase kLayouts[] = {
    {"rgb8Strips", {3, 8, PHOTOMETRIC_RGB, false, false, 0, 1, {}}},
    {"rgb8Tiles", {3, 8, PHOTOMETRIC_RGB, false, true, 0, 1, {}}},
    {"rgb8SeparatePlanes", {3, 8, PHOTOMETRIC_RGB, true, false, 0, 1, {}}},
    {"rgb16Strips", {3, 16, PHOTOMETRIC_RGB, false, false, 0, 1, {}}},
    {"rgba16Tiles", {4, 16, PHOTOMETRIC_RGB, false, true, EXTRASAMPLE_UNASSALPHA, 1, {}}},
    {"rgba8Unassociated", {4, 8, PHOTOMETRIC_RGB, false, false, EXTRASAMPLE_UNASSALPHA, 1, {}}},
    {"rgba8Associated", {4, 8, PHOTOMETRIC_RGB, false, false, EXTRASAMPLE_ASSOCALPHA, 1, {}}},
    {"grey8", {1, 8, PHOTOMETRIC_MINISBLACK, false, false, 0, 1, {}}},
    {"grey16Tiles", {1, 16, PHOTOMETRIC_MINISBLACK, false, true, 0, 1, {}}},
    {"grey16Strips", {1, 16, PHOTOMETRIC_MINISBLACK, false, false, 0, 1, {}}},
    {"greyAlpha8", {2, 8, PHOTOMETRIC_MINISBLACK, false, false, EXTRASAMPLE_UNASSALPHA, 1, {}}},
    {"greyAlpha16Tiles", {2, 16, PHOTOMETRIC_MINISBLACK, false, true, EXTRASAMPLE_UNASSALPHA, 1, {}}},
    {"cmyk8", {4, 8, PHOTOMETRIC_SEPARATED, false, false, 0, 1, {}}},
    {"cmyk8Tiles", {4, 8, PHOTOMETRIC_SEPARATED, false, true, 0, 1, {}}},
    {"rgb8TurnedRight", {3, 8, PHOTOMETRIC_RGB, false, false, 0, 6, {}}},
    {"rgb8Transverse", {3, 8, PHOTOMETRIC_RGB, false, true, 0, 7, {}}},
    {"rgb8UpsideDown", {3, 8, PHOTOMETRIC_RGB, false, false, 0, 4, {}}},
};

INSTANTIATE_TEST_SUITE_P(Layouts, TiffLayouts, ::testing::ValuesIn(kLayouts),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TiffDecoder, KeepsAnRgbProfileAndSetsACmykOneAside) {
  // There are 48 samples, enough for 4 x 3 pixels of CMYK; the RGB file takes the first 4 * 3 * 3
  // = 36 of them.
  const std::vector<std::uint16_t> samples(4 * 3 * 4, 100);
  TiffLayout rgb{3, 8, PHOTOMETRIC_RGB, false, false, 0, 1, colour_fixture::displayP3()};
  const Bytes rgbFile = format_writers::tiffBytes(4, 3, rgb, std::vector<std::uint16_t>(samples.begin(), samples.begin() + 36));
  EXPECT_EQ(tessik32_tool::decode(rgbFile.data(), rgbFile.size(), "rgb.tif").iccProfile, rgb.profile);

  // The decoder turns CMYK samples into RGB pixels, which a CMYK profile would no longer describe.
  // So the image must come back without one, and a warning tells the user.
  TiffLayout cmyk{4, 8, PHOTOMETRIC_SEPARATED, false, false, 0, 1, colour_fixture::cmykProfile()};
  const Bytes cmykFile = format_writers::tiffBytes(4, 3, cmyk, samples);
  // Created after the RGB file has been decoded, so that the lines searched below come from the
  // CMYK file alone.
  const warning_lines::Collect warnings;
  EXPECT_TRUE(tessik32_tool::decode(cmykFile.data(), cmykFile.size(), "cmyk.tif").iccProfile.empty());
  EXPECT_NE(warnings.joined().find("cmyk.tif: warning: the colour profile is a CMYK one"), std::string::npos)
      << warnings.joined();
}

TEST(TiffDecoder, RefusesWhatItCannotShowWhole) {
  const TiffLayout layout{3, 8, PHOTOMETRIC_RGB, false, false, 0, 1, {}};
  // The first refusal keeps just the 8-byte header, whose offset then points at a directory beyond
  // the end of the data. The second loses the tail of the directory, although the pixels before it
  // are still there.
  const Bytes file = format_writers::tiffBytes(40, 30, layout, std::vector<std::uint16_t>(40 * 30 * 3, 9));
  refusals::expectRefused({
      {"no directory", Bytes(file.begin(), file.begin() + 8), tessik32_tool::kMaxPixels, "not a valid TIFF"},
      // libtiff writes the directory after the pixels.
      {"cut short", Bytes(file.begin(), file.end() - 40), tessik32_tool::kMaxPixels, "not a valid TIFF"},
      {"over the pixel limit", file, 40 * 30 - 1, "the declared size 40x30 is over the limit of 1199 pixels"},
  }, "test.tif");
}

}  // namespace
