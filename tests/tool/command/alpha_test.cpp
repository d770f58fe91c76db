// alpha_test.cpp: the tessik32 command on transparent pictures: alpha averaged, no colour from hidden pixels.
#include "tool_harness.h"

namespace {

using namespace fixtures;  // NOLINT(google-build-using-namespace): the tests' shared vocabulary

const std::uint32_t kBlue = pixelFromBytes(0, 0, 255, 255);
// Fully transparent, hiding a colour that must never show.
const std::uint32_t kHiddenRed = pixelFromBytes(255, 0, 0, 0);

Picture halfTransparent(std::uint32_t width, std::uint32_t height) {
  Picture picture{width, height, {}};
  for (std::uint32_t row = 0; row < height; ++row) {
    for (std::uint32_t column = 0; column < width; ++column) {
      picture.pixels.push_back(column < width / 2 ? kBlue : kHiddenRed);
    }
  }
  return picture;
}

struct HalfCase {
  const char *name;
  std::uint32_t width, height;  // the target
  bool exactHalves;             // each output column comes from one half only
};

void PrintTo(const HalfCase &testCase, std::ostream *stream) { *stream << testCase.name; }

class HalfTransparentTest : public ToolTest, public ::testing::WithParamInterface<HalfCase> {};

// Left half opaque blue, right half transparent over red. Shrunk with any
// filter, no pixel shows red or a darker blue: every pixel is blue under some
// alpha or fully transparent. At exactly half size the box filters keep the
// halves whole: the left opaque blue, the right fully transparent. (Not at
// every size, nor with a filter that reaches further than the area it
// averages.)
TEST_P(HalfTransparentTest, KeepsTheHalvesApart) {
  const HalfCase &testCase = GetParam();
  writePng(file("in.png"), halfTransparent(64, 32), PngLayout::Rgba8);
  const std::string target = std::to_string(testCase.width) + "x" + std::to_string(testCase.height);
  for (const std::string filter : {"lanczos3", "cubic", "box", "library"}) {
    SCOPED_TRACE(filter);
    expectSuccess(run({"resize", "in.png", target, "out.png", "--filter", filter}));
    const Picture shrunk = pngPicture(file("out.png"));
    ASSERT_EQ(shrunk.width, testCase.width);
    ASSERT_EQ(shrunk.height, testCase.height);
    for (std::uint32_t row = 0; row < shrunk.height; ++row) {
      for (std::uint32_t column = 0; column < shrunk.width; ++column) {
        const std::uint32_t pixel = shrunk.pixels[std::size_t{row} * shrunk.width + column];
        const std::uint8_t alpha = byteOf(pixel, 3);
        if (alpha != 0) {
          EXPECT_EQ(pixel, pixelFromBytes(0, 0, 255, alpha)) << "at " << column << "," << row;
        }
        if (testCase.exactHalves && (filter == "box" || filter == "library")) {
          EXPECT_EQ(alpha, column < shrunk.width / 2 ? 255 : 0) << "at " << column << "," << row;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, HalfTransparentTest,
                         ::testing::Values(HalfCase{"half", 32, 16, true}, HalfCase{"quarter", 16, 8, false},
                                           HalfCase{"straddling", 21, 9, false}, HalfCase{"oneColumn", 1, 32, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// An opaque green rounded rectangle on transparent white: every corner of the
// thumbnail stays transparent, the middle stays exactly green, and the edges
// take no white from the hidden background.
TEST_F(ToolTest, RoundedCornersStayTransparentInTheThumbnail) {
  const std::uint32_t green = pixelFromBytes(30, 160, 60, 255);
  const std::uint32_t hiddenWhite = pixelFromBytes(255, 255, 255, 0);
  const double radius = 40;
  Picture picture{200, 200, {}};
  for (std::uint32_t row = 0; row < 200; ++row) {
    for (std::uint32_t column = 0; column < 200; ++column) {
      const double x = column + 0.5, y = row + 0.5;
      const double nearestX = std::min(std::max(x, radius), 200 - radius);
      const double nearestY = std::min(std::max(y, radius), 200 - radius);
      const bool inside = (x - nearestX) * (x - nearestX) + (y - nearestY) * (y - nearestY) <= radius * radius;
      picture.pixels.push_back(inside ? green : hiddenWhite);
    }
  }
  writePng(file("in.png"), picture, PngLayout::Rgba8);
  expectSuccess(run({"thumb", "in.png", "50x50", "out.png"}));
  const Picture thumbnail = pngPicture(file("out.png"));
  ASSERT_EQ(thumbnail.width, 50u);
  ASSERT_EQ(thumbnail.height, 50u);
  const auto at = [&](std::uint32_t column, std::uint32_t row) { return thumbnail.pixels[std::size_t{row} * 50 + column]; };
  for (const auto &[column, row] : {std::pair{0u, 0u}, {49u, 0u}, {0u, 49u}, {49u, 49u}}) {
    EXPECT_EQ(byteOf(at(column, row), 3), 0) << "corner " << column << "," << row;
  }
  EXPECT_EQ(at(25, 25), green);
  // Under partial alpha, colour is what the weighted averages leave of it.
  // Measured as it shows over a background, as colour times alpha, it is
  // within 3 of green's: the library truncates the weighted colour and the
  // alpha by less than 1 in each of its two passes, and dividing back rounds
  // by at most half a step. Hidden white leaking in would add up to alpha
  // itself, far more.
  for (std::uint32_t pixel : thumbnail.pixels) {
    const int alpha = byteOf(pixel, 3);
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_LE(std::abs(byteOf(pixel, channel) * alpha - byteOf(green, channel) * alpha), 3 * 255)
          << std::hex << pixel;
    }
  }
}

// Fully transparent pixels are one colour to the crop, whatever they hide:
// bands of transparent noise are trimmed like a plain border.
TEST_F(ToolTest, CropSeesAllFullyTransparentPixelsAsOne) {
  Random random(11);
  Picture picture = noisePicture(random, 40, 30);
  for (std::uint32_t row = 0; row < 30; ++row) {
    for (std::uint32_t column = 0; column < 40; ++column) {
      std::uint32_t &pixel = picture.pixels[std::size_t{row} * 40 + column];
      const bool band = row < 3 || row >= 27 || column < 5 || column >= 35;
      // Noise colour everywhere; alpha 0 in the bands, at least 1 inside.
      pixel = (pixel & 0x00FFFFFFu) | (band ? 0u : pixelFromBytes(0, 0, 0, std::max<std::uint8_t>(byteOf(pixel, 3), 1)));
    }
  }
  writePng(file("in.png"), picture, PngLayout::Rgba8);
  const Outcome result = run({"crop", "in.png", "-o", "out.png"});
  expectSuccess(result);
  // Each band keeps its innermost line: 5 columns trim to 4, 3 rows to 2.
  EXPECT_EQ(result.out, "4 2 32 26\n");
  // What is written is the picture's own pixels, hidden colours and all.
  expectSamePicture(pngPicture(file("out.png")), rectangleOf(picture, 4, 2, 32, 26));
}

}  // namespace
