// trim_test.cpp: the border trim against a literal model, and thumb's trim choices on flags, photos and video stills.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "picture_files.h"
#include "pipeline/trim.h"

namespace {

using namespace picture_files;
using tessik32_tool::Rectangle;

// ---- the border rule against a literal model ----

// The rule as the help states it, one pixel and one line at a time: a
// pixel is background when each byte is within the threshold of the
// top-left pixel's (only alpha counts under a fully transparent corner), and
// whole lines of background go from each edge, rows first.
bool isBackground(std::uint32_t pixel, std::uint32_t corner, unsigned threshold) {
  for (int byte = 0; byte < 4; ++byte) {
    if (byteOf(corner, 3) == 0 && byte < 3) continue;
    if (static_cast<unsigned>(std::abs(byteOf(pixel, byte) - byteOf(corner, byte))) > threshold) return false;
  }
  return true;
}

Rectangle modelBorders(const Picture &picture, unsigned threshold) {
  const std::uint32_t corner = picture.pixels[0];
  const auto at = [&](std::uint32_t row, std::uint32_t column) {
    return isBackground(picture.pixels[std::size_t{row} * picture.width + column], corner, threshold);
  };
  const auto rowIsBackground = [&](std::uint32_t row) {
    for (std::uint32_t column = 0; column < picture.width; ++column)
      if (!at(row, column)) return false;
    return true;
  };
  std::uint32_t top = 0, bottom = picture.height;
  while (top < bottom && rowIsBackground(top)) ++top;
  if (top == bottom) return Rectangle{0, 0, picture.width, picture.height};
  while (rowIsBackground(bottom - 1)) --bottom;
  const auto columnIsBackground = [&](std::uint32_t column) {
    for (std::uint32_t row = top; row < bottom; ++row)
      if (!at(row, column)) return false;
    return true;
  };
  std::uint32_t left = 0, right = picture.width;
  while (columnIsBackground(left)) ++left;
  while (columnIsBackground(right - 1)) --right;
  return Rectangle{left, top, right - left, bottom - top};
}

tessik32_tool::Image imageOf(const Picture &picture) {
  tessik32_tool::Image image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels.assign(picture.pixels.begin(), picture.pixels.end());
  return image;
}

// A background colour with each byte moved by up to `spread` (kept in 0..255).
std::uint32_t near(Random &random, std::uint32_t colour, unsigned spread) {
  const auto moved = [&](int byte) {
    const int value = byteOf(colour, byte) + static_cast<int>(random.between(0, 2 * spread)) - static_cast<int>(spread);
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
  };
  return pixelFromBytes(moved(0), moved(1), moved(2), moved(3));
}

TEST(BorderTrim, FindsTheModelsRectangleOnRandomBandedPictures) {
  Random random(41);
  for (int round = 0; round < 400; ++round) {
    const std::uint32_t width = random.between(1, 70), height = random.between(1, 40);
    const std::uint32_t colour = random.between(0, 3) == 0
                                     ? pixelFromBytes(9, 200, 3, 0)
                                     : pixelFromBytes(static_cast<std::uint8_t>(random.between(0, 255)), 5, 250, 255);
    const unsigned threshold = random.between(0, 3) == 0 ? 0 : random.between(1, 30);
    // Bands of background noise up to and a little past the threshold, a
    // content rectangle of noise, and now and then a stray pixel in a band.
    Picture picture{width, height, {}};
    const std::uint32_t left = random.between(0, width), right = random.between(left, width);
    const std::uint32_t top = random.between(0, height), bottom = random.between(top, height);
    for (std::uint32_t row = 0; row < height; ++row) {
      for (std::uint32_t column = 0; column < width; ++column) {
        const bool inside = row >= top && row < bottom && column >= left && column < right;
        const bool stray = random.between(0, 400) == 0;
        picture.pixels.push_back(inside || stray ? static_cast<std::uint32_t>(random.next())
                                                 : near(random, colour, threshold + random.between(0, 1)));
      }
    }
    const Rectangle expected = modelBorders(picture, threshold);
    const Rectangle found = tessik32_tool::findBorders(imageOf(picture), threshold);
    EXPECT_EQ(found.left, expected.left) << "round " << round;
    EXPECT_EQ(found.top, expected.top) << "round " << round;
    EXPECT_EQ(found.width, expected.width) << "round " << round;
    EXPECT_EQ(found.height, expected.height) << "round " << round;
  }
}

// ---- thumb's trim choices, as a user meets them ----

// Horizontal stripes, as on a flag: every column alike.
Picture stripes(std::uint32_t width, std::uint32_t height) {
  Picture picture{width, height, {}};
  const std::uint32_t colours[3] = {pixelFromBytes(0, 0, 0, 255), pixelFromBytes(221, 0, 0, 255),
                                    pixelFromBytes(255, 206, 0, 255)};
  for (std::uint32_t row = 0; row < height; ++row)
    picture.pixels.insert(picture.pixels.end(), width, colours[row * 3 / height]);
  return picture;
}

Picture gradient(std::uint32_t width, std::uint32_t height) {
  Picture picture{width, height, {}};
  for (std::uint32_t row = 0; row < height; ++row)
    for (std::uint32_t column = 0; column < width; ++column)
      picture.pixels.push_back(pixelFromBytes(static_cast<std::uint8_t>(255 * column / width), 80, 120, 255));
  return picture;
}

Picture oneColour(std::uint32_t width, std::uint32_t height) {
  return Picture{width, height,
                 std::vector<std::uint32_t>(std::size_t{width} * height, pixelFromBytes(30, 90, 200, 255))};
}

// A photo inside black bands, `sides` columns left and right and `rows`
// above and below, whose pixels vary by up to `grain` as in a video still.
Picture framed(std::uint32_t width, std::uint32_t height, std::uint32_t sides, std::uint32_t rows, unsigned grain,
               std::uint64_t seed) {
  const Picture inside = photo(width - 2 * sides, height - 2 * rows, 0, seed);
  Random random(seed);
  Picture picture{width, height, {}};
  for (std::uint32_t index = 0; index < width * height; ++index) {
    const auto level = static_cast<std::uint8_t>(random.between(0, grain));
    picture.pixels.push_back(pixelFromBytes(level, level, level, 255));
  }
  for (std::uint32_t row = 0; row < inside.height; ++row)
    for (std::uint32_t column = 0; column < inside.width; ++column)
      picture.pixels[std::size_t{row + rows} * width + column + sides] =
          inside.pixels[std::size_t{row} * inside.width + column];
  return picture;
}

struct TrimCase {
  const char *name;
  Picture picture;
  bool asJpeg;
  std::vector<std::string> options;
  std::uint32_t width, height;  // of the 200x200 thumbnail
};

TEST_F(ThumbCommandTest, TrimsBordersOnlyWhenAskedAndOnlyBorders) {
  // Bands end on JPEG's 16-pixel blocks, so the photo's edge does not ring into them.
  const Picture pillarboxed = framed(640, 360, 144, 0, 4, 4);  // 352x360 inside
  const Picture letterboxed = framed(640, 360, 0, 48, 4, 5);   // 640x264 inside, near 2.39:1
  const Picture cleanLetterbox = framed(640, 360, 0, 48, 0, 5);
  const TrimCase cases[] = {
      // Nothing is trimmed by default: the thumbnail has the whole picture's aspect.
      {"flag stripes", stripes(300, 200), false, {}, 200, 133},
      {"gradient", gradient(300, 200), false, {}, 200, 133},
      {"one colour", oneColour(300, 200), false, {}, 200, 133},
      {"photo", photo(400, 300, 0, 3), true, {}, 200, 150},
      {"pillarboxed", pillarboxed, true, {}, 200, 113},
      // --trim takes the bands, noise and all, on every side.
      // The decoder's smooth chroma upsampling widens the photo by a pixel
      // each side: 354x360.
      {"pillarboxed, trimmed", pillarboxed, true, {"--trim"}, 197, 200},
      {"letterboxed, trimmed", letterboxed, true, {"--trim"}, 200, 83},
      {"letterboxed, trimmed as borders", letterboxed, true, {"--trim=borders"}, 200, 83},
      // A picture that is all border keeps its size.
      {"one colour, trimmed", oneColour(300, 200), false, {"--trim"}, 200, 133},
      // A flag's top stripe has the corner's colour: a border by the rule.
      {"stripes, trimmed", stripes(300, 200), false, {"--trim"}, 200, 89},
      // The exact colour only: the bands' noise keeps them, clean bands go.
      {"exact colour, noisy bands", letterboxed, true, {"--trim", "--threshold", "0"}, 200, 113},
      {"exact colour, clean bands", cleanLetterbox, false, {"--trim", "--threshold=0"}, 200, 83},
      // The library's rule trims rows only while the rectangle is taller than
      // three quarters of its width, so a letterbox stays.
      {"library's rule", cleanLetterbox, false, {"--trim=lines"}, 200, 113},
  };
  for (const TrimCase &testCase : cases) {
    const std::string input = testCase.asJpeg ? "in.jpg" : "in.png";
    if (testCase.asJpeg) {
      writeBytes(file(input), jpegBytes(testCase.picture, 85, TJSAMP_420));
    } else {
      writePng(file(input), testCase.picture);
    }
    std::vector<std::string> arguments = {"thumb"};
    arguments.insert(arguments.end(), testCase.options.begin(), testCase.options.end());
    arguments.insert(arguments.end(), {input, "200x200", "out.png"});
    const Outcome outcome = run(arguments);
    ASSERT_EQ(outcome.status, 0) << testCase.name << ": " << outcome.err;
    const Picture thumbnail = pngPicture(file("out.png"));
    EXPECT_EQ(thumbnail.width, testCase.width) << testCase.name;
    EXPECT_EQ(thumbnail.height, testCase.height) << testCase.name;
  }
}

}  // namespace
