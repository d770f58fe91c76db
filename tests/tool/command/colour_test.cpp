// colour_test.cpp: the command's colour profiles: conversion to sRGB against LittleCMS, kept profiles, refusals, CMYK.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "colour_fixture.h"
#include "tool_harness.h"

namespace {

using namespace fixtures;
using colour_fixture::Bytes;

// Noise in every byte, alpha included, with opaque corners so that no
// border counts as uniform whatever the trim's rule.
Picture noiseWithAlpha(std::uint32_t width, std::uint32_t height, std::uint64_t seed, bool opaque) {
  Random random(seed);
  Picture picture{width, height, testing_bitmaps::noise(random, width, height)};
  for (std::uint32_t &pixel : picture.pixels) {
    if (opaque) pixel |= 0xFF000000u;
  }
  return picture;
}

std::size_t lines(const std::string &text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

class ColourTest : public ThumbCommandTest {};

struct ProfileCase {
  const char *name;
  Bytes (*profile)();
  bool opaque;
  std::uint32_t boxWidth, boxHeight;  // the picture is 48 x 32
};

// The thumbnail of a PNG tagged with each profile is LittleCMS's conversion
// of the shrunk picture, alpha untouched, and carries no profile.
TEST_F(ColourTest, ThumbConvertsToSrgbAsLittleCmsDoes) {
  const ProfileCase cases[] = {
      {"Display P3 with alpha", colour_fixture::displayP3, false, 48, 32},
      {"Adobe RGB with alpha", colour_fixture::adobeRgb, false, 48, 32},
      {"channels swapped", colour_fixture::swappedChannels, true, 48, 32},
      {"Display P3, shrunk", colour_fixture::displayP3, true, 24, 16},
  };
  std::uint64_t seed = 1;
  for (const ProfileCase &test : cases) {
    SCOPED_TRACE(test.name);
    const Picture picture = noiseWithAlpha(48, 32, seed++, test.opaque);
    const Bytes profile = test.profile();
    writeBytes(file("in.png"), colour_fixture::pngWithProfile(picture, profile));
    const Outcome result =
        run({"thumb", "in.png", std::to_string(test.boxWidth) + "x" + std::to_string(test.boxHeight), "out.png"});
    fixtures::expectSuccess(result);
    const Picture expected =
        colour_fixture::toSrgb(fixtures::expectedShrink(picture, test.boxWidth, test.boxHeight), profile);
    // The model's picture, within 1 level, converted: a level's step may
    // widen to 2 through the conversion.
    fixtures::expectNearPicture(pngPicture(file("out.png")), expected, 2.0);
    EXPECT_TRUE(colour_fixture::pngProfile(readBytes(file("out.png"))).empty());
  }
}

struct JpegSegmentsCase {
  const char *name;
  std::size_t pieces;
  std::vector<int> numbers;
  bool used;  // false: the profile is set aside with a warning
};

// A JPEG's profile may be cut into several APP2 segments, in any order; a
// set with a piece missing or repeated is no profile.
TEST_F(ColourTest, JpegProfileSegmentsAreJoinedOrSetAside) {
  const JpegSegmentsCase cases[] = {
      {"one segment", 1, {}, true},
      {"three segments", 3, {}, true},
      {"three segments out of order", 3, {2, 3, 1}, true},
      {"the middle piece missing", 3, {1, 3}, false},
      {"a piece twice", 2, {1, 1}, false},
      {"a number over the count", 2, {1, 3}, false},
  };
  const Bytes profile = colour_fixture::displayP3();
  const Picture picture = photo(40, 30, 0, 7);
  const Bytes plain = jpegBytes(picture);
  const Picture stored = jpegPicture(plain);
  for (const JpegSegmentsCase &test : cases) {
    SCOPED_TRACE(test.name);
    writeBytes(file("in.jpg"), colour_fixture::jpegWithProfile(plain, profile, test.pieces, test.numbers));
    const Outcome result = run({"thumb", "in.jpg", "40x30", "out.png"});
    EXPECT_EQ(result.status, 0);
    fixtures::expectSamePicture(pngPicture(file("out.png")),
                                    test.used ? colour_fixture::toSrgb(stored, profile) : stored);
    EXPECT_EQ(lines(result.err), test.used ? 0u : 1u) << result.err;
  }
}

struct KeptCase {
  std::vector<std::string> command;
  const char *output;
  Bytes (*profileOf)(const Bytes &file);
};

// --keep-profile, and crop and resize always, write the stored pixels with
// the input's profile embedded.
TEST_F(ColourTest, KeptProfilesAreEmbeddedInEveryFormat) {
  const KeptCase cases[] = {
      {{"thumb", "in.png", "48x32", "--keep-profile"}, "out.png", colour_fixture::pngProfile},
      {{"thumb", "in.png", "24x16", "--keep-profile"}, "out.jpg", colour_fixture::jpegProfile},
      {{"thumb", "in.png", "24x16", "--keep-profile"}, "out.webp", colour_fixture::webpProfile},
      {{"resize", "in.png", "24x16"}, "out.png", colour_fixture::pngProfile},
      {{"crop", "in.png", "-o"}, "out.png", colour_fixture::pngProfile},
  };
  const Bytes profile = colour_fixture::adobeRgb();
  const Picture picture = noiseWithAlpha(48, 32, 3, true);
  writeBytes(file("in.png"), colour_fixture::pngWithProfile(picture, profile));
  for (const KeptCase &test : cases) {
    SCOPED_TRACE(test.command[0] + " " + test.output);
    std::vector<std::string> words = test.command;
    words.push_back(test.output);
    const Outcome result = run(words);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test.profileOf(readBytes(file(test.output))), profile);
    if (test.command[2] == "48x32") {
      fixtures::expectSamePicture(pngPicture(file(test.output)), picture);
    }
  }
}

// A profile LittleCMS refuses: one warning line, and the pixels as stored.
TEST_F(ColourTest, RefusedProfileWarnsAndTakesSrgb) {
  const Picture picture = noiseWithAlpha(20, 10, 5, false);
  const std::string text = "not a colour profile at all, but long enough to look like a header of one";
  writeBytes(file("in.png"), colour_fixture::pngWithProfile(picture, Bytes(text.begin(), text.end())));
  for (const char *keep : {"", "--keep-profile"}) {
    SCOPED_TRACE(keep);
    std::vector<std::string> words = {"thumb", "in.png", "20x10", "out.png"};
    if (*keep) words.push_back(keep);
    const Outcome result = run(words);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(lines(result.err), 1u) << result.err;
    EXPECT_NE(result.err.find("in.png: warning:"), std::string::npos) << result.err;
    fixtures::expectSamePicture(pngPicture(file("out.png")), picture);
    EXPECT_TRUE(colour_fixture::pngProfile(readBytes(file("out.png"))).empty());
  }
}

// A CMYK JPEG (TurboJPEG writes it as YCCK with Adobe's segment, so its
// samples count as inverted) goes through its press profile.
TEST_F(ColourTest, CmykJpegGoesThroughItsProfile) {
  const std::uint32_t width = 32, height = 24;
  Random random(11);
  std::vector<std::uint8_t> inks(std::size_t{width} * height * 4);
  for (std::size_t index = 0; index < inks.size(); ++index) {
    inks[index] = static_cast<std::uint8_t>(128 + index / 4 % width * 3 + random.between(0, 31));
  }
  tjhandle encoder = tjInitCompress();
  unsigned char *encoded = nullptr;
  unsigned long size = 0;
  ASSERT_EQ(tjCompress2(encoder, inks.data(), static_cast<int>(width), 0, static_cast<int>(height), TJPF_CMYK,
                        &encoded, &size, TJSAMP_444, 95, 0),
            0);
  const Bytes plain(encoded, encoded + size);
  tjFree(encoded);
  tjDestroy(encoder);
  // The samples as stored, decoded by TurboJPEG as the command decodes them.
  tjhandle decoder = tjInitDecompress();
  Picture stored{width, height, std::vector<std::uint32_t>(std::size_t{width} * height)};
  ASSERT_EQ(tjDecompress2(decoder, plain.data(), plain.size(), reinterpret_cast<unsigned char *>(stored.pixels.data()),
                          static_cast<int>(width), 0, static_cast<int>(height), TJPF_CMYK, 0),
            0);
  tjDestroy(decoder);
  const Bytes profile = colour_fixture::cmykProfile();
  writeBytes(file("in.jpg"), colour_fixture::jpegWithProfile(plain, profile, 2));
  const Outcome result = run({"thumb", "in.jpg", "32x24", "out.png", "--keep-profile"});
  fixtures::expectSuccess(result);
  fixtures::expectSamePicture(pngPicture(file("out.png")), colour_fixture::toSrgb(stored, profile, TYPE_CMYK_8_REV));
  // RGB pixels cannot carry a press profile, whatever was asked.
  EXPECT_TRUE(colour_fixture::pngProfile(readBytes(file("out.png"))).empty());
}

}  // namespace
