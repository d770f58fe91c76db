// thumb_test.cpp: tessik32 thumb on generated pictures: the reductions it asks for, orientation, output formats and batches.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "exif_fixture.h"
#include "formats/decode.h"
#include "tool_harness.h"
#include "resample_model.h"
#include "tessik32.h"

namespace {

using namespace fixtures;
using exif_fixture::tiffWithOrientation;

// The thumbnail of the whole picture as TurboJPEG decodes it: the library's
// crop, the rectangle copied out, and the library's shrink or the model of
// the command's default filter.
Picture fullSizeThumbnail(const Picture &decoded, std::uint32_t boxWidth, bool library) {
  std::uint32_t left = 0, top = 0, width = 0, height = 0;
  EXPECT_EQ(cropBitmapData(decoded.pixels.data(), decoded.width, decoded.height, &left, &top, &width, &height), 1);
  std::vector<std::uint32_t> trimmed;
  for (std::uint32_t row = 0; row < height; ++row) {
    const auto start = decoded.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{top + row} * decoded.width + left);
    trimmed.insert(trimmed.end(), start, start + width);
  }
  // The box fitted as the command documents it, for a square box and a
  // rectangle wider than tall (as both fixtures below are): the width takes
  // the box's, the height is rounded to nearest.
  const std::uint32_t newWidth = std::min(boxWidth, width);
  const auto newHeight = static_cast<std::uint32_t>((2ull * newWidth * height + width) / (2ull * width));
  if (!library) {
    return Picture{newWidth, newHeight,
                   resample_model::resample(trimmed, width, height, newWidth, newHeight,
                                            tessik32_tool::Filter::kLanczos3, false)};
  }
  EXPECT_EQ(resizeBitmapData(trimmed.data(), newWidth, newHeight, width, height), 1);
  Picture result{newWidth, newHeight, {}};
  for (std::uint32_t row = 0; row < newHeight; ++row) {
    const auto start = trimmed.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * width);
    result.pixels.insert(result.pixels.end(), start, start + newWidth);
  }
  return result;
}

TEST_F(ThumbCommandTest, ExactGivesTheFullSizePixelsAndTheReductionStaysClose) {
  // Black bands above and below, tall enough for the crop to trim rows.
  const std::vector<std::uint8_t> banded = jpegBytes(photo(1200, 1000, 200, 7), 90, TJSAMP_420);
  writeBytes(file("banded.jpg"), banded);
  // A tag that asks for nothing changes nothing.
  writeBytes(file("tagged.jpg"), exif_fixture::withApp1(banded, tiffWithOrientation(1, false)));
  const Picture expected = fullSizeThumbnail(jpegPicture(banded), 100, true);
  const Picture modelled = fullSizeThumbnail(jpegPicture(banded), 100, false);
  for (const char *input : {"banded.jpg", "tagged.jpg"}) {
    ASSERT_EQ(run({"thumb", "--exact", "--trim=lines", input, "100x100", "exact.png", "--filter", "library"}).status, 0)
        << input;
    EXPECT_EQ(difference(pngPicture(file("exact.png")), expected).largest, 0) << input;
    ASSERT_EQ(run({"thumb", "--exact", "--trim=lines", input, "100x100", "exact.png"}).status, 0) << input;
    EXPECT_LE(difference(pngPicture(file("exact.png")), modelled).largest, 1) << input;
  }
  // 1200x900 leaves 300x225 at 1/4, over twice the box, so this one is
  // decoded at a quarter and the filter does the rest; with nothing to trim,
  // both ways cover the same pixels.
  const std::vector<std::uint8_t> plain = jpegBytes(photo(1200, 900, 0, 8), 90, TJSAMP_420);
  writeBytes(file("plain.jpg"), plain);
  for (const bool library : {true, false}) {
    std::vector<std::string> words = {"thumb", "plain.jpg", "100x100", "reduced.png"};
    if (library) {
      words.insert(words.end(), {"--filter", "library"});
    }
    ASSERT_EQ(run(words).status, 0);
    const Difference gap =
        difference(pngPicture(file("reduced.png")), fullSizeThumbnail(jpegPicture(plain), 100, library));
    EXPECT_LE(gap.largest, 12) << library;
    EXPECT_LE(gap.mean, 1.5) << library;
  }
}

// ---- crop to fill ----

// Bands of three colours across a wide picture: the box is filled, and the
// position says which band shows at each side. A JPEG is shrunk while it is
// decoded, a PNG with alpha whole; the same crop comes out of both.
TEST_F(ThumbCommandTest, CoverFillsTheBoxAndKeepsThePartAsked) {
  Picture picture{600, 400, {}};
  const std::uint32_t colours[3] = {pixelFromBytes(220, 30, 30, 255), pixelFromBytes(30, 200, 30, 255),
                                    pixelFromBytes(30, 30, 220, 200)};
  for (std::uint32_t y = 0; y < 400; ++y) {
    for (std::uint32_t x = 0; x < 600; ++x) {
      picture.pixels.push_back(colours[x / 200]);
    }
  }
  writePng(file("bands.png"), picture);
  Picture opaque = picture;
  for (std::uint32_t &pixel : opaque.pixels) pixel |= pixelFromBytes(0, 0, 0, 255);
  writeBytes(file("bands.jpg"), jpegBytes(opaque, 95, TJSAMP_444));
  struct Case {
    const char *position;
    int leftBand, rightBand;  // the band shown at the thumbnail's left and right edges
  };
  const Case cases[] = {{"centre", 0, 2}, {"left", 0, 1}, {"right", 1, 2}};
  for (const char *input : {"bands.png", "bands.jpg"}) {
    for (const Case &testCase : cases) {
      ASSERT_EQ(run({"thumb", input, "100x100", "out.png", "--fit", "cover", "--position", testCase.position}).status, 0);
      const Picture thumbnail = pngPicture(file("out.png"));
      ASSERT_EQ(thumbnail.width, 100u) << input << " " << testCase.position;
      ASSERT_EQ(thumbnail.height, 100u) << input << " " << testCase.position;
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(byteOf(thumbnail.pixels[50 * 100 + 2], channel), byteOf(colours[testCase.leftBand], channel), 8)
            << input << " " << testCase.position;
        EXPECT_NEAR(byteOf(thumbnail.pixels[50 * 100 + 97], channel), byteOf(colours[testCase.rightBand], channel), 8)
            << input << " " << testCase.position;
      }
    }
  }
  // A box with an open side has no shape to fill; --position needs a cover.
  EXPECT_EQ(run({"thumb", "bands.png", "100x", "out.png", "--fit", "cover"}).status, 2);
  EXPECT_EQ(run({"thumb", "bands.png", "100x100", "out.png", "--position", "top"}).status, 2);
}

// ---- orientation ----

// Six colours far apart, so that no two neighbours match and the crop keeps
// every pixel:
//   a b c
//   d e f
const std::vector<std::uint32_t> kCorners = {
    pixelFromBytes(250, 20, 20, 255), pixelFromBytes(20, 250, 20, 255), pixelFromBytes(20, 20, 250, 255),
    pixelFromBytes(250, 250, 20, 255), pixelFromBytes(20, 250, 250, 255), pixelFromBytes(250, 20, 250, 255)};

// Where each stored pixel a..f (0..5) is shown, row by row, and the shown size.
struct ShownCase {
  int orientation;
  std::uint32_t width, height;
  std::vector<int> shown;
};
const ShownCase kShown[] = {
    {1, 3, 2, {0, 1, 2, 3, 4, 5}}, {2, 3, 2, {2, 1, 0, 5, 4, 3}}, {3, 3, 2, {5, 4, 3, 2, 1, 0}},
    {4, 3, 2, {3, 4, 5, 0, 1, 2}}, {5, 2, 3, {0, 3, 1, 4, 2, 5}}, {6, 2, 3, {3, 0, 4, 1, 5, 2}},
    {7, 2, 3, {5, 2, 4, 1, 3, 0}}, {8, 2, 3, {2, 5, 1, 4, 0, 3}},
};

TEST_F(ThumbCommandTest, PngEXifOrientationTurnsThePixelsBeforeTheTrim) {
  const Picture stored{3, 2, kCorners};
  for (const ShownCase &testCase : kShown) {
    writePng(file("tagged.png"), stored, PngLayout::Rgba8,
             tiffWithOrientation(static_cast<std::uint16_t>(testCase.orientation), false));
    ASSERT_EQ(run({"thumb", "tagged.png", "8x8", "out.png"}).status, 0) << testCase.orientation;
    const Picture shown = pngPicture(file("out.png"));
    Picture expected{testCase.width, testCase.height, {}};
    for (int index : testCase.shown) {
      expected.pixels.push_back(kCorners[static_cast<std::size_t>(index)]);
    }
    EXPECT_EQ(difference(shown, expected).largest, 0) << "orientation " << testCase.orientation;

    ASSERT_EQ(run({"thumb", "--no-rotate", "tagged.png", "8x8", "kept.png"}).status, 0);
    EXPECT_EQ(difference(pngPicture(file("kept.png")), stored).largest, 0) << "orientation " << testCase.orientation;
  }
}

// A colour moved towards the middle of the range by `slope` (at most 30).
std::uint32_t shaded(std::uint32_t colour, std::uint32_t slope) {
  const auto shade = [&](int byte) {
    const int value = byteOf(colour, byte);
    return static_cast<std::uint8_t>(value > 128 ? value - static_cast<int>(slope) : value + static_cast<int>(slope));
  };
  return pixelFromBytes(shade(0), shade(1), shade(2), 255);
}

// In a JPEG the six colours are blocks of 16 x 16 pixels with a faint slope,
// so that no two neighbouring columns or rows are alike; each block's middle
// is checked, within what JPEG at quality 100 keeps.
TEST_F(ThumbCommandTest, JpegApp1OrientationTurnsThePixelsBeforeTheTrim) {
  constexpr std::uint32_t kBlock = 16;
  Picture stored{3 * kBlock, 2 * kBlock, {}};
  for (std::uint32_t row = 0; row < stored.height; ++row) {
    for (std::uint32_t column = 0; column < stored.width; ++column) {
      const std::uint32_t corner = kCorners[(row / kBlock) * 3 + column / kBlock];
      stored.pixels.push_back(shaded(corner, column % kBlock + row % kBlock));
    }
  }
  const std::vector<std::uint8_t> plain = jpegBytes(stored, 100, TJSAMP_444);
  for (const ShownCase &testCase : kShown) {
    writeBytes(file("tagged.jpg"),
               exif_fixture::withApp1(plain, tiffWithOrientation(static_cast<std::uint16_t>(testCase.orientation), true)));
    ASSERT_EQ(run({"thumb", "tagged.jpg", "100x100", "out.png"}).status, 0) << testCase.orientation;
    const Picture shown = pngPicture(file("out.png"));
    ASSERT_EQ(shown.width, testCase.width * kBlock) << testCase.orientation;
    ASSERT_EQ(shown.height, testCase.height * kBlock) << testCase.orientation;
    for (std::uint32_t block = 0; block < testCase.shown.size(); ++block) {
      const std::uint32_t middle = shown.pixels[std::size_t{(block / testCase.width) * kBlock + kBlock / 2} * shown.width +
                                                (block % testCase.width) * kBlock + kBlock / 2];
      const std::uint32_t expected = shaded(kCorners[static_cast<std::size_t>(testCase.shown[block])], kBlock);
      for (int byte = 0; byte < 3; ++byte) {
        EXPECT_NEAR(byteOf(middle, byte), byteOf(expected, byte), 8)
            << "orientation " << testCase.orientation << ", shown block " << block;
      }
    }
  }
}

// ---- output formats ----

TEST_F(ThumbCommandTest, EachOutputFormatReadsBackWithItsOwnLibrary) {
  // A photo with a fully transparent red hole: formats with alpha keep it,
  // JPEG shows it over white. In the 80x60 thumbnail the hole covers columns
  // 32 to 63 and rows 16 to 47, whole blocks of JPEG's 16 x 16 pixels; the
  // filter reaches 3 pixels into it from the photo around.
  Picture picture = photo(160, 120, 0, 11);
  for (std::uint32_t row = 32; row < 96; ++row) {
    for (std::uint32_t column = 64; column < 128; ++column) {
      picture.pixels[std::size_t{row} * 160 + column] = pixelFromBytes(255, 0, 0, 0);
    }
  }
  writePng(file("hole.png"), picture);
  ASSERT_EQ(run({"thumb", "hole.png", "80x80", "thumb.png"}).status, 0);
  const Picture reference = pngPicture(file("thumb.png"));
  ASSERT_EQ(reference.width, 80u);
  ASSERT_EQ(reference.height, 60u);

  for (const char *name : {"thumb.jpg", "THUMB.JPEG"}) {
    ASSERT_EQ(run({"thumb", "hole.png", "80x80", name}).status, 0) << name;
    const Picture jpeg = jpegPicture(readBytes(file(name)));
    ASSERT_EQ(jpeg.width, 80u);
    ASSERT_EQ(jpeg.height, 60u);
    for (std::uint32_t row = 0; row < 16; ++row) {
      for (std::uint32_t column = 0; column < 16; ++column) {
        const std::size_t photoIndex = std::size_t{row} * 80 + column;
        const std::size_t holeIndex = std::size_t{row + 16} * 80 + column + 32;
        for (int byte = 0; byte < 3; ++byte) {
          EXPECT_NEAR(byteOf(jpeg.pixels[photoIndex], byte), byteOf(reference.pixels[photoIndex], byte), 12) << name;
          const bool inside = row >= 3 && row < 13 && column >= 3 && column < 13;
          EXPECT_GE(byteOf(jpeg.pixels[holeIndex], byte), inside ? 245 : 0) << name;
        }
      }
    }
  }

  ASSERT_EQ(run({"thumb", "hole.png", "80x80", "thumb.webp"}).status, 0);
  bool hasAlpha = false;
  const Picture webp = webpPicture(file("thumb.webp"), hasAlpha);
  EXPECT_TRUE(hasAlpha);
  ASSERT_EQ(webp.width, 80u);
  ASSERT_EQ(webp.height, 60u);
  for (std::size_t index = 0; index < webp.pixels.size(); ++index) {
    EXPECT_EQ(byteOf(webp.pixels[index], 3), byteOf(reference.pixels[index], 3)) << index;
  }
  writePng(file("opaque.png"), photo(160, 120, 0, 12));
  ASSERT_EQ(run({"thumb", "opaque.png", "80x80", "opaque.webp"}).status, 0);
  webpPicture(file("opaque.webp"), hasAlpha);
  EXPECT_FALSE(hasAlpha) << "an opaque thumbnail needs no alpha in the file";

  // Quality reaches both lossy encoders.
  for (const char *extension : {".jpg", ".webp"}) {
    ASSERT_EQ(run({"thumb", "--quality", "20", "opaque.png", "80x80", std::string("low") + extension}).status, 0);
    ASSERT_EQ(run({"thumb", "--quality=95", "opaque.png", "80x80", std::string("high") + extension}).status, 0);
    EXPECT_LT(fs::file_size(file(std::string("low") + extension)), fs::file_size(file(std::string("high") + extension)))
        << extension;
  }
}

// A JPEG keeps its chroma whole unless 4:2:0 is asked for, in every
// command that writes one; a value that names neither is refused.
TEST_F(ThumbCommandTest, JpegChromaIsWholeUnlessAskedOtherwise) {
  writePng(file("in.png"), photo(160, 120, 0, 14));
  const auto sampling = [&](const char *name) {
    const std::vector<std::uint8_t> bytes = readBytes(file(name));
    tjhandle decoder = tjInitDecompress();
    int width = 0, height = 0, subsampling = -1, colourSpace = 0;
    EXPECT_EQ(tjDecompressHeader3(decoder, bytes.data(), bytes.size(), &width, &height, &subsampling, &colourSpace), 0);
    tjDestroy(decoder);
    return subsampling;
  };
  ASSERT_EQ(run({"thumb", "in.png", "80x80", "whole.jpg"}).status, 0);
  EXPECT_EQ(sampling("whole.jpg"), TJSAMP_444);
  ASSERT_EQ(run({"thumb", "in.png", "80x80", "quarter.jpg", "--subsampling", "420"}).status, 0);
  EXPECT_EQ(sampling("quarter.jpg"), TJSAMP_420);
  ASSERT_EQ(run({"resize", "in.png", "80x60", "resized.jpg", "--subsampling=4:2:0"}).status, 0);
  EXPECT_EQ(sampling("resized.jpg"), TJSAMP_420);
  ASSERT_EQ(run({"crop", "in.png", "-o", "cropped.jpg"}).status, 0);
  EXPECT_EQ(sampling("cropped.jpg"), TJSAMP_444);
  EXPECT_EQ(run({"thumb", "in.png", "80x80", "bad.jpg", "--subsampling", "422"}).status, 2);
}

TEST_F(ThumbCommandTest, AnUnknownExtensionIsRefusedUnlessAFormatIsNamed) {
  writePng(file("in.png"), photo(40, 30, 0, 13));
  const Outcome refused = run({"thumb", "in.png", "20x20", "out.bmp"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("out.bmp"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--format"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(file("out.bmp")));

  ASSERT_EQ(run({"thumb", "--format", "jpeg", "in.png", "20x20", "out.bmp"}).status, 0);
  const std::vector<std::uint8_t> jpeg = readBytes(file("out.bmp"));
  ASSERT_GE(jpeg.size(), 2u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  // No extension at all: PNG, as the command always wrote.
  ASSERT_EQ(run({"thumb", "in.png", "20x20", "plain"}).status, 0);
  EXPECT_EQ(pngPicture(file("plain")).width, 20u);

  EXPECT_EQ(run({"thumb", "--format", "gif", "in.png", "20x20", "out.png"}).status, 2);
  EXPECT_EQ(run({"thumb", "--quality", "0", "in.png", "20x20", "out.jpg"}).status, 2);
  EXPECT_EQ(run({"thumb", "--quality", "101", "in.png", "20x20", "out.jpg"}).status, 2);
  EXPECT_EQ(run({"thumb", "in.png", "20x20", "out.jpg", "--quality"}).status, 2);
}

// ---- batches ----

TEST_F(ThumbCommandTest, ABatchWritesEveryGoodInputAndNamesEachBadOne) {
  fs::create_directory(file("in"));
  writePng(file("in/one.png"), photo(120, 90, 10, 21));
  writeBytes(file("in/two.jpg"), jpegBytes(photo(200, 100, 0, 22)));
  std::vector<std::uint8_t> broken = jpegBytes(photo(200, 100, 0, 23));
  broken.resize(broken.size() / 2);
  writeBytes(file("in/broken.jpg"), broken);
  writePng(file("in/three.png"), photo(50, 40, 0, 24));
  for (const char *threads : {"1", "3"}) {
    fs::remove_all(file("out"));
    fs::create_directory(file("out"));
    const Outcome outcome = run({"thumb", "-j", threads, "-s", "32x32", "-o", "out/%s.png", "in/one.png",
                                 "in/broken.jpg", "in/two.jpg", "in/three.png"});
    EXPECT_EQ(outcome.status, 1) << threads;
    // One line, naming the bad file.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_NE(outcome.err.find("in/broken.jpg"), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(file("out/broken.png")));
    for (const char *input : {"one.png", "two.jpg", "three.png"}) {
      const std::string stem = std::string(input).substr(0, std::string(input).find('.'));
      ASSERT_TRUE(fs::exists(file("out/" + stem + ".png"))) << input << " with -j " << threads;
      // Each as the one-picture form makes it.
      ASSERT_EQ(run({"thumb", std::string("in/") + input, "32x32", "single.png"}).status, 0);
      EXPECT_EQ(readBytes(file("out/" + stem + ".png")), readBytes(file("single.png"))) << input;
    }
  }
  EXPECT_EQ(run({"thumb", "-s", "32x32", "-o", "out/%s.png", "in/one.png"}).status, 0);
}

// Jobs run on several threads at once, and each warning names its own job's
// picture, not one that another thread is working on.
TEST_F(ThumbCommandTest, ABatchsWarningsEachNameTheirOwnPicture) {
  fs::create_directory(file("in"));
  fs::create_directory(file("out"));
  std::vector<std::string> arguments = {"thumb", "-j", "4", "-s", "16", "-o", "out/%s.png"};
  std::vector<std::string> expected;
  for (int index = 0; index < 24; ++index) {
    const std::string name = "in/p" + std::to_string(index) + ".png";
    writePng(file(name), photo(90 + static_cast<std::uint32_t>(index), 60, 0, 50 + static_cast<unsigned>(index)));
    std::vector<std::uint8_t> bytes = readBytes(file(name));
    bytes.resize(bytes.size() - 12);  // the end chunk
    writeBytes(file(name), bytes);
    arguments.push_back(name);
    expected.push_back("tessik32: " + name + ": warning: the file ends before its end chunk");
  }
  const Outcome outcome = run(arguments);
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = outcome.err.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(outcome.err.substr(start, end - start));
  }
  std::sort(lines.begin(), lines.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
}

// A batch stopped by SIGTERM or SIGINT removes the temporary files it was
// writing, then exits as a shell reports the signal. Each run is stopped at
// another moment after its first thumbnail, in a batch that takes longer
// than that, so that most stops find files being written.
TEST_F(ThumbCommandTest, ASignalledBatchLeavesNoTemporaryFiles) {
  fs::create_directories(file("in"));
  writePng(file("in/p0.png"), photo(300, 200, 0, 41));
  std::vector<std::string> arguments = {"thumb", "-s", "64", "-o", "out/%s.png"};
  for (int index = 0; index < 400; ++index) {
    const std::string name = "in/p" + std::to_string(index) + ".png";
    if (index > 0) fs::create_hard_link(file("in/p0.png"), file(name));
    arguments.push_back(name);
  }
  int stopped = 0;
  for (const int signal : {SIGTERM, SIGINT}) {
    for (const int milliseconds : {0, 20, 60}) {
      SCOPED_TRACE(testing::Message() << "signal " << signal << " after " << milliseconds << " ms");
      fs::remove_all(file("out"));
      fs::create_directory(file("out"));
      fixtures::RunOptions options;
      // Once the first thumbnail is in place the batch is writing: the
      // signal comes that long after.
      options.whileRunning = [&](pid_t command) {
        for (int waited = 0; waited < 20000 && fs::is_empty(file("out")); ++waited) usleep(1000);
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        kill(command, signal);
      };
      const Outcome outcome = run(arguments, options);
      ASSERT_TRUE(outcome.exited);
      if (outcome.status != 0) {
        EXPECT_EQ(outcome.status, 128 + signal);
        ++stopped;
      }
      for (const auto &entry : fs::directory_iterator(file("out"))) {
        EXPECT_EQ(entry.path().filename().string().rfind(".tessik32-", 0), std::string::npos) << entry.path();
      }
    }
  }
  EXPECT_GT(stopped, 0) << "every batch ended before its signal: the test needs a longer batch";
}

// What a batch killed outright left behind is removed by the next batch
// writing there once it is a day old, if it is the caller's and of the
// command's own naming.
TEST_F(ThumbCommandTest, ABatchRemovesItsOwnStaleTemporaryFiles) {
  fs::create_directories(file("out"));
  writePng(file("in.png"), photo(40, 30, 0, 42));
  const auto age = [&](const std::string &name, int hours) {
    writeBytes(file("out/" + name), {1, 2, 3});
    const timespec times[2] = {{std::time(nullptr) - hours * 3600, 0}, {std::time(nullptr) - hours * 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file("out/" + name).c_str(), times, 0), 0);
  };
  age(".tessik32-aB3xY9", 25);   // stale: removed
  age(".tessik32-fresh1", 1);    // a running batch's, perhaps: kept
  age(".tessik32-toolong1", 48); // not the command's naming: kept
  age("notes.txt", 48);
  std::vector<std::string> kept = {".tessik32-fresh1", ".tessik32-toolong1", "in.png", "notes.txt"};
  if (geteuid() == 0) {
    age(".tessik32-others", 48);  // another user's: kept
    ASSERT_EQ(chown(file("out/.tessik32-others").c_str(), 65534, 65534), 0);
    kept.insert(kept.begin() + 1, ".tessik32-others");
  }
  fixtures::expectSuccess(run({"thumb", "-s", "8", "-o", "out/%s.png", "in.png"}));
  std::vector<std::string> names;
  for (const auto &entry : fs::directory_iterator(file("out"))) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, kept);
}

// "...png" has the stem "..": with %s as a folder, its thumbnail would climb
// out of the folder the pattern names. Such an input is refused on its own,
// and the batch goes on.
TEST_F(ThumbCommandTest, AStemOfADotOrTwoIsRefusedForThatInput) {
  fs::create_directories(file("site/thumbs/good"));
  for (const char *name : {"...png", "..png", "good.png"}) writePng(file(name), photo(40, 30, 0, 37));
  const Outcome outcome =
      run({"thumb", "-s", "8x8", "-o", "site/thumbs/%s/index.png", "...png", "..png", "good.png"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_NE(outcome.err.find("tessik32: ...png: its name without the extension is '..'"), std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find("tessik32: ..png: its name without the extension is '.'"), std::string::npos)
      << outcome.err;
  EXPECT_TRUE(fs::exists(file("site/thumbs/good/index.png")));
  EXPECT_FALSE(fs::exists(file("site/index.png")));
  EXPECT_FALSE(fs::exists(file("site/thumbs/index.png")));
}

TEST_F(ThumbCommandTest, ABatchWhoseOutputsMeetIsRefusedBeforeAnyWork) {
  fs::create_directories(file("a"));
  fs::create_directories(file("b"));
  fs::create_directories(file("out"));
  writePng(file("a/same.png"), photo(40, 30, 0, 31));
  writePng(file("b/same.png"), photo(40, 30, 0, 32));
  writeBytes(file("a/other.jpg"), jpegBytes(photo(40, 30, 0, 33)));
  writeBytes(file("bad.png"), {1, 2, 3});
  writePng(file("a/left.png"), photo(40, 30, 0, 35));
  writePng(file("a/right.png"), photo(40, 30, 0, 36));
  fs::create_directories(file("elsewhere/left"));
  fs::create_directory_symlink("../elsewhere/left", file("out/left"));
  fs::create_directory_symlink("../elsewhere/left", file("out/right"));
  struct Case {
    const char *name;
    std::vector<std::string> arguments;
    const char *named;
  };
  const Case cases[] = {
      {"one stem in two folders", {"thumb", "-s", "8x8", "-o", "out/%s.png", "bad.png", "a/same.png", "b/same.png"},
       "b/same.png"},
      {"no %s", {"thumb", "-s", "8x8", "-o", "out/all.png", "a/same.png", "bad.png"}, "out/all.png"},
      {"one folder by two names", {"thumb", "-s", "8x8", "-o", "out/%s/thumb.png", "a/left.png", "a/right.png"},
       "a/right.png"},
      {"over another input", {"thumb", "-s", "8x8", "-o", "a/%s.png", "bad.png", "a/other.jpg", "a/other.png"},
       "a/other.jpg"},
  };
  for (const Case &testCase : cases) {
    if (std::string(testCase.name) == "over another input") {
      writePng(file("a/other.png"), photo(40, 30, 0, 34));
    }
    const auto before = fs::file_size(file("a/same.png"));
    const Outcome outcome = run(testCase.arguments);
    EXPECT_EQ(outcome.status, 2) << testCase.name;
    EXPECT_NE(outcome.err.find(testCase.named), std::string::npos) << testCase.name << ": " << outcome.err;
    // Refused before any work: the corrupt input was never read, nothing written.
    EXPECT_EQ(outcome.err.find("bad.png:"), std::string::npos) << testCase.name << ": " << outcome.err;
    EXPECT_TRUE(fs::is_empty(file("elsewhere/left"))) << testCase.name;
    for (const auto &entry : fs::directory_iterator(file("out"))) {
      EXPECT_TRUE(entry.is_symlink()) << testCase.name << ": " << entry.path();
    }
    EXPECT_EQ(fs::file_size(file("a/same.png")), before);
  }
}

}  // namespace
