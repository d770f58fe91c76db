// trim_test.cpp: thumb's trim choices on flags, photos and video stills.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tool_harness.h"

namespace {

using namespace fixtures;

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
