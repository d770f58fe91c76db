// decode_jpeg_test.cpp: the JPEG decoder's reductions, and the pixel limit counted on the pixels it decodes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "exif_fixture.h"
#include "formats/codecs.h"
#include "formats/decode.h"
#include "picture_files.h"
#include "pipeline/thumb.h"
#include "warning_lines.h"

namespace {

using namespace fixtures;
using exif_fixture::tiffWithOrientation;

// ---- the decoder's reductions ----

// JPEG sides and the least size asked for, as stored unless `asShown`, with
// the size TurboJPEG's chosen reduction gives (it rounds each side up).
struct ReductionCase {
  const char *name;
  std::uint32_t width, height;
  int orientation;
  std::uint32_t leastWidth, leastHeight;
  bool asShown;
  std::uint32_t decodedWidth, decodedHeight;
};

TEST(JpegReduction, IsTheLargestThatLeavesTheLeastSizeAsked) {
  const ReductionCase cases[] = {
      {"exactly twice a 100 box at 1/4", 800, 800, 1, 200, 200, false, 200, 200},
      {"just under twice at 1/4, so 1/2", 796, 800, 1, 200, 200, false, 398, 400},
      {"just under twice in height only", 800, 796, 1, 200, 200, false, 400, 398},
      {"a side rounding up to exactly twice", 797, 800, 1, 200, 200, false, 200, 200},
      {"1/8 when it leaves enough", 1600, 1600, 1, 200, 200, false, 200, 200},
      {"no reduction leaves enough", 300, 300, 1, 200, 200, false, 300, 300},
      {"nothing asked: full size", 1600, 1600, 1, 0, 0, false, 1600, 1600},
      {"a tall box binds the width", 1600, 400, 1, 100, 200, false, 800, 200},
      {"turned a quarter, counted as shown", 1600, 400, 6, 100, 200, true, 400, 100},
      {"turned a quarter, counted as stored", 1600, 400, 6, 100, 200, false, 800, 200},
      {"a half turn keeps the sides", 1600, 400, 3, 100, 200, true, 800, 200},
  };
  for (const ReductionCase &testCase : cases) {
    const Picture stored = photo(testCase.width, testCase.height, 0, 3);
    std::vector<std::uint8_t> bytes = jpegBytes(stored, 80, TJSAMP_420);
    if (testCase.orientation != 1) {
      bytes = exif_fixture::withApp1(bytes, tiffWithOrientation(static_cast<std::uint16_t>(testCase.orientation), true));
    }
    tessik32_tool::DecodeOptions options;
    options.leastWidth = testCase.leastWidth;
    options.leastHeight = testCase.leastHeight;
    options.leastAsShown = testCase.asShown;
    const tessik32_tool::Image image = tessik32_tool::decode(bytes.data(), bytes.size(), "fixture.jpg", options);
    EXPECT_EQ(image.width, testCase.decodedWidth) << testCase.name;
    EXPECT_EQ(image.height, testCase.decodedHeight) << testCase.name;
    EXPECT_EQ(static_cast<int>(image.orientation), testCase.orientation) << testCase.name;
  }
}

// The least size may follow from the picture's own, as shown: a thumbnail
// asks for twice the size it is fitted to, so a 4:3 photo for a square box
// is decoded at 1/8 where twice the box would take 1/4.
TEST(JpegReduction, TheLeastSizeMayComeFromThePicturesSizeAsShown) {
  for (const int orientation : {1, 6}) {
    std::vector<std::uint8_t> bytes = jpegBytes(photo(1600, 1200, 0, 3), 80, TJSAMP_420);
    if (orientation != 1) {
      bytes = exif_fixture::withApp1(bytes, tiffWithOrientation(static_cast<std::uint16_t>(orientation), true));
    }
    tessik32_tool::DecodeOptions options;
    options.leastAsShown = true;
    tessik32_tool::Size seen{0, 0};
    options.leastFor = [&](tessik32_tool::Size shown) {
      seen = shown;
      const tessik32_tool::Size fitted = tessik32_tool::fitInBox(shown, tessik32_tool::Size{100, 100});
      return tessik32_tool::Size{2 * fitted.width, 2 * fitted.height};
    };
    const tessik32_tool::Image image = tessik32_tool::decode(bytes.data(), bytes.size(), "fixture.jpg", options);
    const bool turned = orientation == 6;
    EXPECT_EQ(seen, turned ? (tessik32_tool::Size{1200, 1600}) : (tessik32_tool::Size{1600, 1200})) << orientation;
    EXPECT_EQ(image.width, 200u) << orientation;
    EXPECT_EQ(image.height, 150u) << orientation;
  }
}

// A progressive JPEG is held whole as coefficients even when decoded at 1/8.
// Its decoder may take what the largest picture the limit lets through takes;
// past that the file is refused with that reason, while the same picture in
// one scan, needing no such buffer, still decodes at the reduction.
TEST(JpegReduction, AProgressiveFileIsHeldToTheMemoryOfThePixelLimit) {
  const Picture stored = photo(2048, 2048, 0, 4);
  tessik32_tool::DecodeOptions options;
  options.leastWidth = 256;
  options.leastHeight = 256;
  // 256 x 256 decoded is within the limit; the coefficients take 24 MiB, over
  // the 832 KiB its 1088 KiB leave beside the 256 KiB of pixels.
  options.maxPixels = std::uint64_t{1} << 18;
  const std::vector<std::uint8_t> oneScan = jpegBytes(stored, 80, TJSAMP_444);
  const tessik32_tool::Image image = tessik32_tool::decode(oneScan.data(), oneScan.size(), "one-scan.jpg", options);
  EXPECT_EQ(image.width, 256u);
  const std::vector<std::uint8_t> progressive = jpegBytes(stored, 80, TJSAMP_444, TJFLAG_PROGRESSIVE);
  try {
    tessik32_tool::decode(progressive.data(), progressive.size(), "progressive.jpg", options);
    ADD_FAILURE() << "the progressive file was decoded";
  } catch (const tessik32_tool::Failure &failure) {
    EXPECT_STREQ(failure.what(),
                 "progressive.jpg: a progressive JPEG this large needs over 832 KiB of working memory, more than "
                 "the limit allows");
  }
  options.maxPixels = std::uint64_t{1} << 24;
  const tessik32_tool::Image allowed =
      tessik32_tool::decode(progressive.data(), progressive.size(), "progressive.jpg", options);
  EXPECT_EQ(allowed.pixels, image.pixels);
}

// ---- the pixel limit counts the pixels decoded ----

TEST(PixelLimit, HoldsForThePixelsAJpegIsDecodedAt) {
  // 800x800 at 1/8 is 100x100: 10,000 pixels, at 1/4 40,000.
  const std::vector<std::uint8_t> bytes = jpegBytes(photo(800, 800, 0, 57), 80, TJSAMP_420);
  const auto decodeFor = [&](std::uint64_t least, std::uint64_t limit) {
    tessik32_tool::DecodeOptions options;
    options.leastWidth = least;
    options.leastHeight = least;
    options.maxPixels = limit;
    return tessik32_tool::decode(bytes.data(), bytes.size(), "big.jpg", options);
  };
  EXPECT_EQ(decodeFor(100, 10000).width, 100u);
  EXPECT_EQ(decodeFor(200, 40000).width, 200u);
  EXPECT_THROW(decodeFor(101, 39999), tessik32_tool::Failure);
  EXPECT_THROW(decodeFor(0, 640000 - 1), tessik32_tool::Failure);  // full size, as --exact decodes
  EXPECT_EQ(decodeFor(0, 640000).width, 800u);
  try {
    decodeFor(101, 39999);
  } catch (const tessik32_tool::Failure &failure) {
    EXPECT_NE(std::string(failure.what()).find("800x800, at 1/4 200x200, is over the limit"), std::string::npos)
        << failure.what();
  }
}

// ---- a file that fails to read ----

// A JPEG's scans are read from its file as they are decoded; should the
// read fail (a disk's EIO, here a descriptor not open for reading), that is
// what the message says, not that the file is corrupt.
TEST(JpegFile, AReadErrorInTheScansIsReportedAsOne) {
  const std::vector<std::uint8_t> bytes = jpegBytes(photo(256, 256, 0, 58), 80, TJSAMP_420);
  std::size_t header = 2;
  while (header < bytes.size() && !tessik32_tool::reachesFirstScan(bytes.data(), header)) ++header;
  header += 100;  // into the first scan's data
  ASSERT_LT(header, bytes.size());
  char path[] = "/tmp/tessik32-unreadable-XXXXXX";
  const int made = mkstemp(path);
  ASSERT_GE(made, 0);
  const int unreadable = open(path, O_WRONLY);  // every read fails with EBADF
  close(made);
  unlink(path);
  ASSERT_GE(unreadable, 0);
  try {
    const tessik32_tool::PictureName scope("photo.jpg");
    tessik32_tool::decodeJpegFile(bytes.data(), header, unreadable, tessik32_tool::DecodeOptions());
    ADD_FAILURE() << "decoded without its scans";
  } catch (const tessik32_tool::Failure &failure) {
    EXPECT_STREQ(failure.what(), "photo.jpg: cannot read: Bad file descriptor");
  }
  close(unreadable);
}

// ---- damage libjpeg forgives, and damage it does not ----

// Stray bytes before a marker, as some editors leave before their own
// segments, leave every pixel as it was: a warning, and the picture. A scan
// cut short would leave grey rows, and is refused.
TEST(JpegDamage, StrayBytesAreAWarningAndACutScanIsRefused) {
  const Picture stored = photo(48, 32, 0, 5);
  const std::vector<std::uint8_t> sound = jpegBytes(stored, 90, TJSAMP_420);
  std::vector<std::uint8_t> stray = exif_fixture::withApp1(sound, tiffWithOrientation(1, false));
  // After the APP1 segment, before the marker that follows it.
  const std::size_t app1End = 4 + (std::size_t{stray[4]} << 8 | stray[5]);
  stray.insert(stray.begin() + static_cast<std::ptrdiff_t>(app1End), 16, 0x00);
  const tessik32_tool::Image expected = tessik32_tool::decode(sound.data(), sound.size(), "sound.jpg");
  {
    const warning_lines::Collect warnings;
    const tessik32_tool::Image image = tessik32_tool::decode(stray.data(), stray.size(), "stray.jpg");
    EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), expected.pixels.begin(), expected.pixels.end()));
    ASSERT_EQ(warnings.lines().size(), 1u) << warnings.joined();
    EXPECT_NE(warnings.lines()[0].find("stray.jpg: warning: Corrupt JPEG data: 16 extraneous bytes before marker"),
              std::string::npos)
        << warnings.lines()[0];
  }
  const std::vector<std::uint8_t> cut(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(sound.size() * 3 / 4));
  try {
    tessik32_tool::decode(cut.data(), cut.size(), "cut.jpg");
    ADD_FAILURE() << "decoded";
  } catch (const tessik32_tool::Failure &failure) {
    EXPECT_NE(std::string(failure.what()).find("Premature end of JPEG file"), std::string::npos) << failure.what();
  }
}

}  // namespace
