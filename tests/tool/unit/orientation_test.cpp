// orientation_test.cpp: the EXIF orientation tag as the command reads it, and the eight ways of turning pixels upright.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdint>
#include <vector>

#include "bitmaps.h"
#include "exif_fixture.h"
#include "formats/exif.h"
#include "pipeline/orientation.h"

namespace {

using tessik32_tool::Image;
using exif_fixture::tiffWithOrientation;
using tessik32_tool::Orientation;

// A small grey JPEG with the TIFF structure in an APP1 segment.
std::vector<std::uint8_t> jpegWithExif(const std::vector<std::uint8_t> &tiff) {
  // Mid-grey in each sample; only the headers matter to the orientation tests, so the content can
  // be flat.
  std::vector<std::uint8_t> pixels(16 * 8 * 3, 128);
  tjhandle encoder = tjInitCompress();
  // A null buffer and a size of 0 make TurboJPEG allocate the output itself, so the bytes are
  // copied into a vector before tjFree releases them.
  unsigned char *encoded = nullptr;
  unsigned long size = 0;
  // A pitch of 0 means tightly packed rows, here 16 * 3 = 48 bytes each.
  EXPECT_EQ(tjCompress2(encoder, pixels.data(), 16, 0, 8, TJPF_RGB, &encoded, &size, TJSAMP_444, 90, 0), 0);
  std::vector<std::uint8_t> jpeg(encoded, encoded + size);
  tjFree(encoded);
  tjDestroy(encoder);
  return exif_fixture::withApp1(jpeg, tiff);
}

// Each of the eight values goes through both readers, as a bare TIFF structure and inside a JPEG,
// in both byte orders; a reader that took the bytes in one fixed order would fail half of the
// rounds.
TEST(OrientationTag, IsReadFromEitherByteOrderInPngAndJpegData) {
  for (int value = 1; value <= 8; ++value) {
    for (bool bigEndian : {false, true}) {
      const std::vector<std::uint8_t> tiff = tiffWithOrientation(static_cast<std::uint16_t>(value), bigEndian);
      EXPECT_EQ(static_cast<int>(tessik32_tool::exifOrientation(tiff.data(), tiff.size())), value)
          << "eXIf, big-endian " << bigEndian;
      const std::vector<std::uint8_t> jpeg = jpegWithExif(tiff);
      EXPECT_EQ(static_cast<int>(tessik32_tool::jpegOrientation(jpeg.data(), jpeg.size())), value)
          << "APP1, big-endian " << bigEndian;
    }
  }
}

// A tag that can't be used must give kUpright rather than an error, so that a picture with bad
// metadata is still shown as stored.
TEST(OrientationTag, AnythingButAValidMainPictureTagIsUpright) {
  struct Case {
    const char *name;
    std::vector<std::uint8_t> tiff;
  };
  std::vector<std::uint8_t> truncated = tiffWithOrientation(6, false);
  // The structure is valid up to the cut, so only a check against the given size can stop the
  // reader from running past the end.
  truncated.resize(truncated.size() - 8);
  const std::vector<Case> cases = {
      {"value 0", tiffWithOrientation(0, false)},
      {"value 9", tiffWithOrientation(9, true)},
      {"only in the preview's directory", tiffWithOrientation(6, false, true)},
      {"a LONG rather than a SHORT", tiffWithOrientation(6, false, false, 4)},
      {"cut off inside the entry", truncated},
      {"no TIFF header", {'n', 'o', 't', ' ', 'E', 'X', 'I', 'F'}},
      {"empty", {}},
  };
  for (const Case &testCase : cases) {
    EXPECT_EQ(tessik32_tool::exifOrientation(testCase.tiff.data(), testCase.tiff.size()), Orientation::kUpright)
        << testCase.name;
    // The empty structure is tried only as bare data here; the other cases are also wrapped in a
    // JPEG, where the segment walk comes first.
    if (!testCase.tiff.empty()) {
      const std::vector<std::uint8_t> jpeg = jpegWithExif(testCase.tiff);
      EXPECT_EQ(tessik32_tool::jpegOrientation(jpeg.data(), jpeg.size()), Orientation::kUpright) << testCase.name;
    }
  }
  // A size of 2 leaves just the SOI marker, so the reader must stop before it looks for a
  // following segment.
  const std::vector<std::uint8_t> plainJpeg = jpegWithExif({});
  EXPECT_EQ(tessik32_tool::jpegOrientation(plainJpeg.data(), 2), Orientation::kUpright) << "cut after the SOI";
}

// The pixel count must equal width * height, which isn't checked here. The orientation keeps the
// Image default until the caller sets it.
Image pictureOf(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t> &pixels) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(pixels.begin(), pixels.end());
  return image;
}

// The stored picture is
//   a b c
//   d e f
// and each orientation names where its rows and columns are to be shown.
TEST(TurnUpright, GivesTheShownPictureForEachOrientation) {
  // Six distinct values, so that a misplaced pixel can't go unnoticed.
  const std::uint32_t a = 1, b = 2, c = 3, d = 4, e = 5, f = 6;
  struct Case {
    int orientation;
    std::uint32_t width, height;
    std::vector<std::uint32_t> shown;
  };
  // Orientation 6 is a quarter turn right: the left column read from the bottom up, d a, becomes
  // the top row, and the 3x2 picture becomes 2x3. Orientation 5 swaps rows with columns, which
  // gives a d, b e, c f.
  const Case cases[] = {
      {1, 3, 2, {a, b, c, d, e, f}}, {2, 3, 2, {c, b, a, f, e, d}}, {3, 3, 2, {f, e, d, c, b, a}},
      {4, 3, 2, {d, e, f, a, b, c}}, {5, 2, 3, {a, d, b, e, c, f}}, {6, 2, 3, {d, a, e, b, f, c}},
      {7, 2, 3, {f, c, e, b, d, a}}, {8, 2, 3, {c, f, b, e, a, d}},
  };
  for (const Case &testCase : cases) {
    Image image = pictureOf(3, 2, {a, b, c, d, e, f});
    image.orientation = static_cast<Orientation>(testCase.orientation);
    tessik32_tool::turnUpright(image);
    EXPECT_EQ(image.orientation, Orientation::kUpright) << "turned once, never again";
    EXPECT_EQ(image.width, testCase.width) << "orientation " << testCase.orientation;
    EXPECT_EQ(image.height, testCase.height) << "orientation " << testCase.orientation;
    EXPECT_EQ(std::vector<std::uint32_t>(image.pixels.begin(), image.pixels.end()), testCase.shown)
        << "orientation " << testCase.orientation;
    // Orientations 5 to 8 exchange width and height, and 1 to 4 keep them.
    EXPECT_EQ(tessik32_tool::swapsSides(static_cast<Orientation>(testCase.orientation)), testCase.orientation >= 5);
  }
}

// On pictures larger than the 64-pixel tiles, with odd sides: turns that
// undo each other give the stored picture back, and two quarter turns make
// the half turn, which moves pixels along a different path.
TEST(TurnUpright, QuarterTurnsComposeAcrossTileEdges) {
  testing_bitmaps::Random random(14);
  // 131 is 2 * 64 + 3 and 67 is 64 + 3, so partial tiles are left over along both sides.
  const std::uint32_t width = 131, height = 67;
  const std::vector<std::uint32_t> stored = testing_bitmaps::noise(random, width, height);
  // Each call starts from a fresh copy of the stored picture. The orientation has to be set again
  // before each turn, because turnUpright leaves it at upright.
  const auto turned = [&](std::initializer_list<int> orientations) {
    Image image = pictureOf(width, height, stored);
    for (int orientation : orientations) {
      image.orientation = static_cast<Orientation>(orientation);
      tessik32_tool::turnUpright(image);
    }
    return image;
  };
  const auto same = [](const Image &left, const Image &right) {
    return left.width == right.width && left.height == right.height && left.pixels == right.pixels;
  };
  const Image original = pictureOf(width, height, stored);
  EXPECT_TRUE(same(turned({6, 8}), original));
  EXPECT_TRUE(same(turned({8, 6}), original));
  // Orientations 5 and 7 mirror the picture across a diagonal, so each is its own inverse, while 6
  // and 8 undo each other.
  EXPECT_TRUE(same(turned({5, 5}), original));
  EXPECT_TRUE(same(turned({7, 7}), original));
  EXPECT_TRUE(same(turned({6, 6}), turned({3})));
  EXPECT_TRUE(same(turned({6, 6, 6}), turned({8})));
  EXPECT_TRUE(same(turned({2, 6}), turned({7})));  // mirrored, then a quarter turn right
  EXPECT_TRUE(same(turned({6, 2}), turned({5})));
  // Mirroring left to right and then top to bottom is the same as a half turn.
  EXPECT_TRUE(same(turned({2, 4}), turned({3})));
}

}  // namespace
