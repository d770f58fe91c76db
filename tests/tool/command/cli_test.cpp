// cli_test.cpp: the command line as typed: sizes, formats by name, outputs that are inputs, large JPEG files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "exif_fixture.h"
#include "formats/decode.h"
#include "tool_harness.h"

namespace {

using namespace fixtures;

// ---- sizes ----

TEST_F(ThumbCommandTest, SizesAreReadAsPeopleTypeThem) {
  writePng(file("in.png"), photo(400, 300, 0, 51));
  struct Case {
    std::vector<std::string> arguments;
    std::uint32_t width, height;
  };
  const Case cases[] = {
      {{"thumb", "in.png", "200X200", "out.png"}, 200, 150},
      {{"thumb", "in.png", "100", "out.png"}, 100, 75},
      {{"thumb", "in.png", "x60", "out.png"}, 80, 60},
      {{"thumb", "in.png", "120x", "out.png"}, 120, 90},
      {{"thumb", "-s", "100", "-o", "%s-out.png", "in.png"}, 100, 75},
      {{"resize", "in.png", "100X50", "out.png"}, 100, 50},
      {{"resize", "in.png", "100x", "out.png"}, 100, 75},
      {{"resize", "in.png", "x100", "out.png"}, 133, 100},
  };
  for (const Case &testCase : cases) {
    const Outcome outcome = run(testCase.arguments);
    ASSERT_EQ(outcome.status, 0) << testCase.arguments[2] << ": " << outcome.err;
    const Picture made = pngPicture(file(testCase.arguments[1] == "-s" ? "in-out.png" : "out.png"));
    EXPECT_EQ(made.width, testCase.width) << testCase.arguments[2];
    EXPECT_EQ(made.height, testCase.height) << testCase.arguments[2];
  }
  // resize only shrinks, and wants its target: mistakes in the command line.
  for (const char *target : {"401x300", "400x301", "401x", "x301", "100", "x", "10y10", "-5x5"}) {
    const Outcome outcome = run({"resize", "in.png", target, "big.png"});
    EXPECT_EQ(outcome.status, 2) << target << ": " << outcome.err;
    EXPECT_FALSE(fs::exists(file("big.png"))) << target;
  }
}

// ---- output formats ----

std::string kindOf(const std::vector<std::uint8_t> &bytes) {
  if (bytes.size() >= 8 && bytes[0] == 0x89 && bytes[1] == 'P') return "png";
  if (bytes.size() >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return "jpeg";
  if (bytes.size() >= 12 && std::string(bytes.begin() + 8, bytes.begin() + 12) == "WEBP") return "webp";
  return "other";
}

TEST_F(ThumbCommandTest, EveryCommandWritesTheFormatItsOutputIsNamedFor) {
  writePng(file("in.png"), photo(64, 48, 4, 52));
  struct Case {
    std::vector<std::string> arguments;
    const char *output;
    const char *kind;
  };
  const Case cases[] = {
      {{"resize", "in.png", "32x24", "r.jpg"}, "r.jpg", "jpeg"},
      {{"resize", "in.png", "32x24", "r.JPEG"}, "r.JPEG", "jpeg"},
      {{"resize", "in.png", "32x24", "-o", "r.webp"}, "r.webp", "webp"},
      {{"resize", "in.png", "32x24", "r.png"}, "r.png", "png"},
      {{"resize", "--format", "webp", "in.png", "32x24", "r.png"}, "r.png", "webp"},
      {{"crop", "in.png", "-o", "c.jpg"}, "c.jpg", "jpeg"},
      {{"crop", "in.png", "-o", "c.webp"}, "c.webp", "webp"},
      {{"crop", "--format=jpeg", "in.png", "-o", "c"}, "c", "jpeg"},
      {{"thumb", "in.png", "32x32", "t.webp"}, "t.webp", "webp"},
  };
  for (const Case &testCase : cases) {
    const Outcome outcome = run(testCase.arguments);
    ASSERT_EQ(outcome.status, 0) << testCase.output << ": " << outcome.err;
    EXPECT_EQ(kindOf(readBytes(file(testCase.output))), testCase.kind) << testCase.output;
  }
  EXPECT_EQ(jpegPicture(readBytes(file("r.jpg"))).width, 32u);
  // Quality reaches resize's encoder too; an unknown name is refused.
  ASSERT_EQ(run({"resize", "--quality", "10", "in.png", "64x48", "low.jpg"}).status, 0);
  ASSERT_EQ(run({"resize", "--quality=98", "in.png", "64x48", "high.jpg"}).status, 0);
  EXPECT_LT(fs::file_size(file("low.jpg")), fs::file_size(file("high.jpg")));
  EXPECT_EQ(run({"resize", "in.png", "32x24", "r.gif"}).status, 2);
  EXPECT_FALSE(fs::exists(file("r.gif")));
}

// ---- outputs that are inputs ----

TEST_F(ThumbCommandTest, AnOutputThatIsAnInputIsRefusedBeforeAnyWork) {
  fs::create_directory(file("photos"));
  writeBytes(file("photos/a.jpg"), jpegBytes(photo(120, 90, 0, 53)));
  writeBytes(file("photos/b.jpg"), jpegBytes(photo(120, 90, 0, 54)));
  fs::create_symlink("photos/a.jpg", file("link.jpg"));
  fs::create_hard_link(file("photos/a.jpg"), file("hard.jpg"));
  const std::vector<std::string> cases[] = {
      {"thumb", "photos/a.jpg", "64x64", "photos/a.jpg"},
      {"thumb", "photos/a.jpg", "64x64", "./photos/../photos/a.jpg"},
      {"thumb", "photos/a.jpg", "64x64", "link.jpg"},
      {"thumb", "link.jpg", "64x64", "photos/a.jpg"},
      {"thumb", "photos/a.jpg", "64x64", "-o", "hard.jpg"},
      {"resize", "photos/a.jpg", "60x45", "hard.jpg"},
      {"crop", "photos/a.jpg", "-o", "link.jpg"},
      // A photo folder thumbnailed onto itself.
      {"thumb", "-s", "64x64", "-o", "photos/%s.jpg", "photos/a.jpg", "photos/b.jpg"},
      {"thumb", "-s", "64x64", "-o", "%s.jpg", "link.jpg", "photos/b.jpg"},
      {"thumb", "-s", "64x64", "-o", "photos/a.jpg", "hard.jpg"},
  };
  for (const std::vector<std::string> &arguments : cases) {
    const auto before = snapshot();
    const Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 2) << arguments.back() << ": " << outcome.err;
    EXPECT_NE(outcome.err.find("refusing to write over it"), std::string::npos) << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_TRUE(snapshot() == before) << arguments.back();
  }
}

TEST_F(ThumbCommandTest, ABatchWithoutAnOutputWritesBesideEachInput) {
  fs::create_directory(file("photos"));
  writeBytes(file("photos/a.JPG"), jpegBytes(photo(120, 90, 0, 55)));
  writePng(file("b.png"), photo(90, 120, 0, 56));
  const Outcome outcome = run({"thumb", "-s", "64", "photos/a.JPG", "b.png"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(jpegPicture(readBytes(file("photos/tn_a.jpg"))).width, 64u);
  EXPECT_EQ(jpegPicture(readBytes(file("tn_b.jpg"))).height, 64u);
  // Run again over everything there, thumbnails included: a thumbnail's own
  // thumbnail would land on another input, so nothing is written.
  const auto before = snapshot();
  EXPECT_EQ(run({"thumb", "-s", "64", "photos/a.JPG", "photos/tn_a.jpg"}).status, 2);
  EXPECT_TRUE(snapshot() == before);
}

// ---- a large JPEG file is read a piece at a time ----

// Segments of `size` filler bytes each (APP13, which nothing reads), put
// before the frame so that the segments before the first scan span several
// of the pieces the file is read in.
std::vector<std::uint8_t> withFiller(std::vector<std::uint8_t> jpeg, int segments, std::size_t size) {
  std::vector<std::uint8_t> filler;
  for (int segment = 0; segment < segments; ++segment) {
    filler.insert(filler.end(), {0xFF, 0xED, static_cast<std::uint8_t>((size + 2) >> 8),
                                 static_cast<std::uint8_t>(size + 2)});
    filler.insert(filler.end(), size, static_cast<std::uint8_t>('a' + segment));
  }
  jpeg.insert(jpeg.begin() + 2, filler.begin(), filler.end());
  return jpeg;
}

TEST_F(ThumbCommandTest, ALargeJpegFileGivesThePixelsOfTheWholeFileInMemory) {
  Random random(58);
  Picture picture = photo(720, 480, 0, 58);
  for (std::uint32_t &pixel : picture.pixels) pixel ^= static_cast<std::uint32_t>(random.next()) & 0x1f1f1fu;
  const std::vector<std::uint8_t> plain = jpegBytes(picture, 95, TJSAMP_420);
  // EXIF data first, then 180 KB of other segments: the header alone takes
  // three pieces, and the scan many more.
  const std::vector<std::uint8_t> bytes =
      exif_fixture::withApp1(withFiller(plain, 3, 60000), exif_fixture::tiffWithOrientation(6, true));
  ASSERT_GT(bytes.size(), 300000u);
  writeBytes(file("big.jpg"), bytes);
  // At its own size resize writes the decoded pixels as they are.
  ASSERT_EQ(run({"resize", "big.jpg", "720x480", "whole.png"}).status, 0);
  EXPECT_EQ(difference(pngPicture(file("whole.png")), jpegPicture(plain)).largest, 0);
  // Read from the file and from standard input (whole, in memory), the
  // thumbnail is the same, turned as the tag says.
  ASSERT_EQ(run({"thumb", "big.jpg", "100x100", "file.png"}).status, 0);
  fixtures::RunOptions fromInput;
  fromInput.input = file("big.jpg");
  ASSERT_EQ(run({"thumb", "-", "100x100", "input.png"}, fromInput).status, 0);
  EXPECT_EQ(readBytes(file("file.png")), readBytes(file("input.png")));
  EXPECT_EQ(pngPicture(file("file.png")).width, 67u);
  // Cut short, it is refused as a whole file in memory is.
  writeBytes(file("cut.jpg"), std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + bytes.size() * 3 / 4));
  const Outcome cut = run({"thumb", "cut.jpg", "100x100", "cut.png"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.err.find("Premature end of JPEG file"), std::string::npos) << cut.err;
  EXPECT_FALSE(fs::exists(file("cut.png")));
}

}  // namespace
