// commands_test.cpp: runs the tessik32 command on generated PNG and JPEG files and checks what it prints and writes.
#include "tool_harness.h"

namespace {

using namespace fixtures;  // NOLINT(google-build-using-namespace): the tests' shared vocabulary

// ---- crop ----

struct CropCase {
  const char *name;
  PngLayout layout;
  bool alphaOnly;  // every pixel black, the picture drawn in alpha alone
};

void PrintTo(const CropCase &testCase, std::ostream *stream) { *stream << testCase.name; }

class CropTest : public ToolTest, public ::testing::WithParamInterface<CropCase> {};

// The rectangle printed is the library's on the pixels the file holds, and the
// file written is that rectangle, whatever layout the input used.
TEST_P(CropTest, PrintsTheLibrarysRectangleAndWritesIt) {
  const CropCase &testCase = GetParam();
  Random random(static_cast<std::uint64_t>(testCase.layout) * 31 + testCase.alphaOnly);
  std::vector<std::uint32_t> colours;
  for (int index = 0; index < 12; ++index) {
    const auto value = static_cast<std::uint32_t>(random.next());
    const std::uint32_t colour = testCase.alphaOnly ? pixelFromBytes(0, 0, 0, byteOf(value, 3)) : value;
    colours.push_back(representable(testCase.layout, colour));
  }
  const Picture picture = bandedPicture(random, 61, 47, 9, 4, colours);
  writePng(file("in.png"), picture, testCase.layout);

  const Outcome result = run({"crop", "in.png", "--output", "out.png"});
  expectSuccess(result);
  const model::Rectangle expected = libraryCrop(transparentAsOne(picture));
  EXPECT_EQ(result.out, printed(expected));
  // Bands 9 columns wide each keep their innermost column.
  EXPECT_EQ(expected.left, 8u);
  expectSamePicture(pngPicture(file("out.png")),
                    rectangleOf(picture, expected.left, expected.top, expected.width, expected.height));
}

INSTANTIATE_TEST_SUITE_P(Layouts, CropTest,
                         ::testing::Values(CropCase{"rgba8", PngLayout::Rgba8, false},
                                           CropCase{"rgb8", PngLayout::Rgb8, false},
                                           CropCase{"grey8", PngLayout::Grey8, false},
                                           CropCase{"greyAlpha8", PngLayout::GreyAlpha8, false},
                                           CropCase{"paletteWithAlpha", PngLayout::PaletteWithAlpha, false},
                                           CropCase{"rgba16", PngLayout::Rgba16, false},
                                           CropCase{"rgb8Interlaced", PngLayout::Rgb8Interlaced, false},
                                           CropCase{"alphaOnly", PngLayout::Rgba8, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- resize ----

struct ResizeCase {
  std::uint32_t width, height;
};

void PrintTo(const ResizeCase &testCase, std::ostream *stream) {
  *stream << testCase.width << "x" << testCase.height;
}

class ResizeTest : public ToolTest, public ::testing::WithParamInterface<ResizeCase> {};

// The file holds the resampled picture, with alpha filtered and colour
// weighted by it; with --filter library an opaque picture's is exactly the
// corner the library leaves, written as RGB.
TEST_P(ResizeTest, WritesTheTargetCorner) {
  Random random(GetParam().width * 1000 + GetParam().height);
  const Picture picture = noisePicture(random, 40, 30);
  Picture opaque = picture;
  for (std::uint32_t &pixel : opaque.pixels) pixel |= pixelFromBytes(0, 0, 0, 255);
  writePng(file("in.png"), picture, PngLayout::Rgba8);
  writePng(file("opaque.png"), opaque, PngLayout::Rgba8);
  const std::string target = std::to_string(GetParam().width) + "x" + std::to_string(GetParam().height);

  expectSuccess(run({"resize", "in.png", target, "out.png"}));
  expectNearPicture(pngPicture(file("out.png")), expectedShrink(picture, GetParam().width, GetParam().height));

  expectSuccess(run({"resize", "opaque.png", target, "opaque-out.png", "--filter", "library"}));
  std::vector<std::uint32_t> libraryOutput = opaque.pixels;
  ASSERT_EQ(model::resize(libraryOutput, GetParam().width, GetParam().height, opaque.width, opaque.height), 1);
  expectSamePicture(pngPicture(file("opaque-out.png")),
                    rectangleOf(Picture{opaque.width, opaque.height, libraryOutput}, 0, 0, GetParam().width,
                                GetParam().height));
  const std::vector<unsigned char> written = readBytes(file("opaque-out.png"));
  ASSERT_GT(written.size(), 25u);
  EXPECT_EQ(written[25], SPNG_COLOR_TYPE_TRUECOLOR) << "an opaque picture is written as RGB";
}

INSTANTIATE_TEST_SUITE_P(Targets, ResizeTest,
                         ::testing::Values(ResizeCase{40, 30}, ResizeCase{39, 29}, ResizeCase{20, 15},
                                           ResizeCase{7, 30}, ResizeCase{40, 1}, ResizeCase{1, 1}));

// ---- thumb ----

struct ThumbCase {
  const char *name;
  std::uint32_t width, height;  // of the picture
  std::uint32_t bandColumns, bandRows;
  std::uint32_t boxWidth, boxHeight;
  std::uint32_t expectedWidth, expectedHeight;  // worked out by hand from the trimmed rectangle
};

void PrintTo(const ThumbCase &testCase, std::ostream *stream) { *stream << testCase.name; }

class ThumbTest : public ToolTest, public ::testing::WithParamInterface<ThumbCase> {};

// With the library's trim, the thumbnail has the trimmed rectangle's aspect,
// as large as fits the box, and holds the shrink of that rectangle.
TEST_P(ThumbTest, FitsTheBoxWithTheTrimmedAspect) {
  const ThumbCase &testCase = GetParam();
  Random random(testCase.width * 7919 + testCase.height);
  Picture picture = noisePicture(random, testCase.width, testCase.height);
  const std::uint32_t black = pixelFromBytes(0, 0, 0, 255);
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    for (std::uint32_t column = 0; column < picture.width; ++column) {
      if (row < testCase.bandRows || row >= picture.height - testCase.bandRows || column < testCase.bandColumns ||
          column >= picture.width - testCase.bandColumns) {
        picture.pixels[std::size_t{row} * picture.width + column] = black;
      }
    }
  }
  writePng(file("in.png"), picture, PngLayout::Rgba8);
  const std::string box = std::to_string(testCase.boxWidth) + "x" + std::to_string(testCase.boxHeight);

  expectSuccess(run({"thumb", "--trim=lines", "in.png", box, "out.png"}));
  const Picture thumbnail = pngPicture(file("out.png"));
  EXPECT_EQ(thumbnail.width, testCase.expectedWidth);
  EXPECT_EQ(thumbnail.height, testCase.expectedHeight);

  const model::Rectangle found = libraryCrop(transparentAsOne(picture));
  const Picture trimmed = rectangleOf(picture, found.left, found.top, found.width, found.height);
  expectNearPicture(thumbnail, expectedShrink(trimmed, testCase.expectedWidth, testCase.expectedHeight));
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, ThumbTest,
    ::testing::Values(
        // 300 x 200 into 100 x 100: the width binds, 200 / 3 = 66.7 rounds up.
        ThumbCase{"wideInSquare", 300, 200, 0, 0, 100, 100, 100, 67},
        ThumbCase{"tallInSquare", 200, 300, 0, 0, 100, 100, 67, 100},
        ThumbCase{"exactFit", 300, 200, 0, 0, 150, 200, 150, 100},
        // Bands of 20 columns and 10 rows around 80 x 80 trim to 82 x 82.
        ThumbCase{"trimmedFirst", 120, 100, 20, 10, 41, 60, 41, 41},
        // 4 x 3 into 2 x 2: a height of 1.5 rounds half up to 2.
        ThumbCase{"halfRoundsUp", 4, 3, 0, 0, 2, 2, 2, 2},
        // 0.03 of a pixel still gives one.
        ThumbCase{"thinWide", 1000, 3, 0, 0, 10, 10, 10, 1},
        ThumbCase{"thinTall", 3, 1000, 0, 0, 10, 10, 1, 10},
        // A rectangle that fits keeps its size: nothing is enlarged.
        ThumbCase{"neverEnlarges", 50, 40, 0, 0, 400, 300, 50, 40}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- JPEG input ----

class JpegTest : public ToolTest, public ::testing::WithParamInterface<int> {};

// A JPEG's pixels are those TurboJPEG decodes, cropped and shrunk like a PNG's.
TEST_P(JpegTest, IsDecodedLikeAnyPicture) {
  // A smooth gradient inside grey bands, as a photo would be compressed.
  Picture picture{96, 64, std::vector<std::uint32_t>(96 * 64, pixelFromBytes(40, 40, 40, 255))};
  for (std::uint32_t row = 16; row < 48; ++row) {
    for (std::uint32_t column = 24; column < 72; ++column) {
      picture.pixels[std::size_t{row} * 96 + column] = pixelFromBytes(
          static_cast<std::uint8_t>(column * 3), static_cast<std::uint8_t>(row * 4), 200, 255);
    }
  }
  const std::vector<unsigned char> jpeg = jpegBytes(picture, 90, GetParam());
  writeBytes(file("in.jpg"), jpeg);
  const Picture decoded = jpegPicture(jpeg);

  const Outcome cropped = run({"crop", "in.jpg", "--output", "out.png"});
  expectSuccess(cropped);
  const model::Rectangle expected = libraryCrop(decoded);
  EXPECT_EQ(cropped.out, printed(expected));
  expectSamePicture(pngPicture(file("out.png")),
                    rectangleOf(decoded, expected.left, expected.top, expected.width, expected.height));

  expectSuccess(run({"thumb", "in.jpg", "24x24", "thumb.png"}));
  const Picture thumbnail = pngPicture(file("thumb.png"));
  EXPECT_LE(thumbnail.width, 24u);
  EXPECT_LE(thumbnail.height, 24u);
  EXPECT_TRUE(thumbnail.width == 24 || thumbnail.height == 24);
}

INSTANTIATE_TEST_SUITE_P(Subsamplings, JpegTest, ::testing::Values(TJSAMP_444, TJSAMP_420, TJSAMP_GRAY));

// ---- failures ----

struct BadCase {
  const char *name;
  std::vector<std::string> arguments;
  const char *namedFile;  // the file the message must name
  const char *reason;     // a part of the reason it must give
};

void PrintTo(const BadCase &testCase, std::ostream *stream) { *stream << testCase.name; }

class BadInputTest : public ToolTest, public ::testing::WithParamInterface<BadCase> {
 protected:
  // Every fixture the cases refer to, made fresh in each test's folder.
  void makeFixtures() {
    Random random(5);
    const Picture picture = noisePicture(random, 40, 30);
    writePng(file("good.png"), picture, PngLayout::Rgba8);
    const std::vector<unsigned char> png = readBytes(file("good.png"));

    writeBytes(file("existing.png"), {'o', 'l', 'd'});
    writeBytes(file("empty.png"), {});
    writeBytes(file("notes.txt"), {'h', 'e', 'l', 'l', 'o', '\n'});
    fs::create_directory(file("folder"));
    writeBytes(file("cut.png"), std::vector<unsigned char>(png.begin(), png.begin() + png.size() / 2));

    std::vector<unsigned char> badChecksum = png;
    badChecksum[pngChunk(png, "IDAT") + 20] ^= 0x55;
    writeBytes(file("checksum.png"), badChecksum);

    // A broken compression header under a correct checksum.
    std::vector<unsigned char> badData = png;
    const std::size_t data = pngChunk(png, "IDAT");
    const std::uint32_t length = (std::uint32_t{png[data]} << 24) | (std::uint32_t{png[data + 1]} << 16) |
                                 (std::uint32_t{png[data + 2]} << 8) | png[data + 3];
    badData[data + 8] = 0;
    badData[data + 9] = 0;
    putBigEndian(badData, data + 8 + length, crc32(&badData[data + 4], 4 + length), 4);
    writeBytes(file("stream.png"), badData);

    writeBytes(file("huge.png"), pngHeaderOnly(20000, 20000));
    // One row more than 16384 x 16384, which is exactly the limit.
    writeBytes(file("justover.png"), pngHeaderOnly(16384, 16385));

    const std::vector<unsigned char> jpeg = jpegBytes(picture, 90, TJSAMP_420);
    writeBytes(file("cut.jpg"), std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3));
    std::vector<unsigned char> noTable = jpeg;
    // The first component's quantisation table becomes one never defined.
    noTable[jpegFrameHeader(jpeg) + 12] = 3;
    writeBytes(file("table.jpg"), noTable);
    std::vector<unsigned char> hugeJpeg = jpeg;
    putBigEndian(hugeJpeg, jpegFrameHeader(jpeg) + 5, 20000, 2);
    putBigEndian(hugeJpeg, jpegFrameHeader(jpeg) + 7, 20000, 2);
    writeBytes(file("huge.jpg"), hugeJpeg);
  }
};

// A clean refusal: a normal exit with a non-zero status, one line naming the
// file and the reason, and the folder exactly as it was: no output, no
// leftover temporary file, no existing file touched.
TEST_P(BadInputTest, IsRefusedWithAMessageAndNoFileChanged) {
  makeFixtures();
  const auto before = snapshot();
  const Outcome result = run(GetParam().arguments);
  EXPECT_TRUE(result.exited) << "ended by a signal";
  EXPECT_NE(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.find("tessik32: " + std::string(GetParam().namedFile) + ": "), 0u) << result.err;
  EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(snapshot() == before) << "the folder changed";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputTest,
    ::testing::Values(
        BadCase{"missingFile", {"crop", "missing.png"}, "missing.png", "No such file"},
        BadCase{"folderAsInput", {"thumb", "folder", "10x10", "out.png"}, "folder", "directory"},
        BadCase{"emptyFile", {"crop", "empty.png", "--output", "out.png"}, "empty.png", "empty"},
        BadCase{"notAPicture", {"thumb", "notes.txt", "10x10", "out.png"}, "notes.txt", "not a PNG, JPEG, WebP, HEIC, AVIF, JPEG XL, GIF or TIFF"},
        BadCase{"truncatedPng", {"thumb", "cut.png", "10x10", "existing.png"}, "cut.png", "truncated"},
        BadCase{"pngChecksum", {"resize", "checksum.png", "5x5", "out.png"}, "checksum.png", "checksum"},
        BadCase{"pngStream", {"crop", "stream.png", "--output", "out.png"}, "stream.png", "corrupt"},
        BadCase{"pngOverLimit", {"crop", "huge.png"}, "huge.png", "over the limit of 268435456 pixels"},
        BadCase{"pngJustOverLimit", {"crop", "justover.png"}, "justover.png", "16384x16385 is over the limit"},
        BadCase{"truncatedJpeg", {"thumb", "cut.jpg", "10x10", "out.png"}, "cut.jpg", "Premature end"},
        BadCase{"jpegTable", {"resize", "table.jpg", "5x5", "existing.png"}, "table.jpg", "table"},
        BadCase{"jpegOverLimit", {"crop", "huge.jpg"}, "huge.jpg", "20000x20000 is over the limit"},
        BadCase{"zeroTarget", {"resize", "good.png", "0x5", "out.png"}, "good.png", "at least 1"},
        BadCase{"zeroBox", {"thumb", "good.png", "10x0", "out.png"}, "good.png", "at least 1"},
        BadCase{"malformedTarget", {"resize", "good.png", "10by10", "out.png"}, "good.png", "not a size"},
        BadCase{"targetTooWide", {"resize", "good.png", "41x30", "out.png"}, "good.png", "larger than the picture"},
        BadCase{"targetTooTall", {"resize", "good.png", "40x31", "existing.png"}, "good.png", "larger than the picture"},
        BadCase{"outputFolderMissing", {"thumb", "good.png", "10x10", "nowhere/out.png"}, "nowhere/out.png",
                "No such file"},
        BadCase{"outputIsAFolder", {"crop", "good.png", "--output", "folder"}, "folder", "is a directory"},
        BadCase{"outputUnderAFile", {"resize", "good.png", "5x5", "notes.txt/out.png"}, "notes.txt/out.png",
                "Not a directory"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- the command line itself ----

TEST_F(ToolTest, HelpAndVersionGoToStandardOutput) {
  struct Case {
    std::vector<std::string> arguments;
    const char *start;
  };
  const Case cases[] = {{{"--version"}, "tessik32 " TESSIK32_VERSION "\n"},
                        {{"--help"}, "usage: tessik32 COMMAND"},
                        {{"crop", "--help"}, "usage: tessik32 crop IMAGE"},
                        {{"resize", "--help"}, "usage: tessik32 resize IMAGE"},
                        {{"thumb", "--help"}, "usage: tessik32 thumb IMAGE"}};
  for (const Case &testCase : cases) {
    const Outcome result = run(testCase.arguments);
    expectSuccess(result);
    EXPECT_EQ(result.out.rfind(testCase.start, 0), 0u) << result.out;
  }
}

TEST_F(ToolTest, CommandLineMistakesExitWithTwo) {
  const std::vector<std::string> cases[] = {
      {}, {"shrink", "a.png"}, {"crop"}, {"crop", "a.png", "b.png"}, {"crop", "a.png", "--size"},
      {"crop", "a.png", "--output"}, {"resize", "a.png", "10x10"}, {"thumb", "a.png", "10x10", "b.png", "c.png"}};
  for (const auto &arguments : cases) {
    const Outcome result = run(arguments);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
}

}  // namespace
