// decode_jxl_test.cpp: the JPEG XL decoder's pixels, orientation, profile and first frame, and the encoder read back.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "format_writers.h"
#include "formats/decode.h"
#include "refusals.h"
#include "colour_fixture.h"
#include "formats/encode.h"
#include "formats/registry.h"

namespace {

using format_writers::Bytes;
using format_writers::JxlFrame;
using testing_bitmaps::Random;

JxlFrame randomFrame(std::uint32_t width, std::uint32_t height, bool alpha, Random &random) {
  JxlFrame frame;
  for (std::size_t index = 0; index < std::size_t{width} * height * 4; ++index) {
    // Without alpha each fourth byte is a fixed 255 and draws nothing from the generator, so an
    // opaque frame uses three random values a pixel and one with alpha four.
    frame.rgba.push_back(!alpha && index % 4 == 3 ? 255 : static_cast<std::uint8_t>(random.next()));
  }
  return frame;
}

Bytes bytesOf(const tessik32_tool::Image &image) {
  // Each pixel is read as its four bytes in memory order, which lets the result be compared
  // directly with a frame's R, G, B, A samples.
  const auto *begin = reinterpret_cast<const std::uint8_t *>(image.pixels.data());
  return Bytes(begin, begin + image.pixels.size() * 4);
}

tessik32_tool::Image decoded(const Bytes &file) { return tessik32_tool::decode(file.data(), file.size(), "test.jxl"); }

// Lossless files give their samples back, as stored whatever the
// orientation, with the orientation reported; an animation its first frame.
TEST(JxlDecoder, GivesTheStoredSamplesOfTheFirstFrame) {
  // The orientations are numbered as in EXIF. Value 6 would swap the sides of a picture that had
  // been turned, so the 19 x 11 expected in every case also shows that the decoder reports the
  // turn and does not apply it.
  const struct {
    const char *name;
    bool alpha;
    std::uint32_t orientation;
    int frames;
  } cases[] = {
      {"rgb", false, 1, 1},
      {"rgba", true, 1, 1},
      {"turned right", false, 6, 1},
      {"mirrored with alpha", true, 2, 1},
      {"an animation", true, 1, 2},
  };
  Random random(41);
  for (const auto &testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::vector<JxlFrame> frames;
    // Each frame draws fresh random samples, so in the animation case the second differs from the
    // first, and giving the wrong one fails the comparison with frames[0].
    for (int frame = 0; frame < testCase.frames; ++frame) frames.push_back(randomFrame(19, 11, testCase.alpha, random));
    const tessik32_tool::Image image =
        decoded(format_writers::jxlBytes(19, 11, testCase.alpha, frames, testCase.orientation));
    ASSERT_EQ(image.width, 19u);
    ASSERT_EQ(image.height, 11u);
    EXPECT_EQ(bytesOf(image), frames[0].rgba);
    EXPECT_EQ(static_cast<std::uint32_t>(image.orientation), testCase.orientation);
    EXPECT_EQ(image.knownOpaque, !testCase.alpha);
    EXPECT_TRUE(image.iccProfile.empty()) << "sRGB needs no profile";
  }
}

// Colours that are not sRGB's come with the profile that says what they are.
TEST(JxlDecoder, GivesAProfileForColoursOtherThanSrgb) {
  Random random(42);
  // The last argument asks the writer for colours other than sRGB; the 1 before it is the upright
  // orientation.
  const Bytes file = format_writers::jxlBytes(8, 8, false, {randomFrame(8, 8, false, random)}, 1, true);
  const tessik32_tool::Image image = decoded(file);
  // An ICC profile starts with a 128-byte header and a 4-byte tag count, so 132 is the least a
  // real one can have. Checking this first also keeps the read of bytes 16 to 19, the header's
  // colour space field, inside the profile.
  ASSERT_GE(image.iccProfile.size(), 132u);
  EXPECT_EQ(std::string(image.iccProfile.begin() + 16, image.iccProfile.begin() + 20), "RGB ");
}

TEST(JxlDecoder, RefusesWhatItCannotShowWhole) {
  Random random(43);
  // Random samples compress badly, so the file is mostly pixel data and a cut at two thirds falls
  // within it. The limit of 1199 is one less than the 40 * 30 = 1200 pixels declared.
  const Bytes file = format_writers::jxlBytes(40, 30, false, {randomFrame(40, 30, false, random)});
  refusals::expectRefused({
      {"cut short", Bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3)),
       tessik32_tool::kMaxPixels, "corrupt or truncated JPEG XL picture"},
      {"over the pixel limit", file, 40 * 30 - 1, "the declared size 40x30 is over the limit of 1199 pixels"},
  }, "test.jxl");
}

// ---- the encoder, read back ----

tessik32_tool::Image pictureOf(const JxlFrame &frame, std::uint32_t width, std::uint32_t height) {
  tessik32_tool::Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(std::size_t{width} * height);
  // The copy takes its length from the frame, not from the picture, so the frame must hold exactly
  // width * height * 4 bytes; a longer one would write past the pixels.
  std::memcpy(image.pixels.data(), frame.rgba.data(), frame.rgba.size());
  return image;
}

// At quality 100 the file is lossless: every sample and the alpha come back,
// with the profile the picture carries; below, the colours come back close.
TEST(JxlEncoder, WritesWhatTheDecoderReadsBack) {
  const tessik32_tool::Format &jxl = *tessik32_tool::formatOfWord("jxl");
  Random random(44);
  // Alpha is random too, so the exact comparison also covers the colours of pixels that are partly
  // or wholly clear, which a lossless file has to keep.
  tessik32_tool::Image picture = pictureOf(randomFrame(23, 9, true, random), 23, 9);
  picture.iccProfile = colour_fixture::displayP3();
  const Bytes lossless = tessik32_tool::encode(picture, jxl, 100);
  const tessik32_tool::Image back = decoded(lossless);
  EXPECT_EQ(bytesOf(back), bytesOf(picture));
  // Only the presence of a profile is checked here, not that its bytes equal the ones written.
  EXPECT_FALSE(back.iccProfile.empty());

  // A gentle ramp, red rising by 8 a column and green by 8 a row up to 248, suits lossy coding, so
  // small limits on the error can hold. It carries no profile and is opaque throughout, and both
  // should still be true of what is read back.
  tessik32_tool::Image smooth;
  smooth.width = 32;
  smooth.height = 32;
  for (std::uint32_t y = 0; y < 32; ++y) {
    for (std::uint32_t x = 0; x < 32; ++x) smooth.pixels.push_back(testing_bitmaps::pixelFromBytes(
        static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8), 100, 255));
  }
  const Bytes lossy = tessik32_tool::encode(smooth, jxl, 90);
  const tessik32_tool::Image near = decoded(lossy);
  EXPECT_TRUE(near.iccProfile.empty());
  EXPECT_TRUE(near.knownOpaque);
  double total = 0;
  for (std::size_t at = 0; at < smooth.pixels.size(); ++at) {
    for (int channel = 0; channel < 4; ++channel) {
      const int difference =
          std::abs(testing_bitmaps::byteOf(near.pixels[at], channel) - testing_bitmaps::byteOf(smooth.pixels[at], channel));
      // Two limits work together: no single channel may be off by more than 32, and the average
      // below may not pass 2. Over 32 * 32 * 4 = 4096 values that allows a total of 8192. Alpha is
      // counted in the average as well.
      ASSERT_LE(difference, 32) << at;
      total += difference;
    }
  }
  EXPECT_LE(total / (smooth.pixels.size() * 4), 2.0);
}

}  // namespace
