// decode_gif_test.cpp: the GIF decoder's first frame, against a literal reading of the colour indexes, and its refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "format_writers.h"
#include "formats/decode.h"
#include "refusals.h"

namespace {

using format_writers::Bytes;
using format_writers::GifFrame;
using testing_bitmaps::pixelFromBytes;
using testing_bitmaps::Random;

// 200 colours; indexes up to 255 reach past them into the black entries.
std::vector<std::array<std::uint8_t, 3>> palette() {
  // Blue is entry * 7 cut to eight bits, so it wraps: entry 40 gives 280 - 256 = 24. Red alone
  // tells the 200 entries apart, so a decoder that mixes up two indexes gives a pixel that differs
  // from the expected one.
  std::vector<std::array<std::uint8_t, 3>> colours;
  for (int entry = 0; entry < 200; ++entry) {
    colours.push_back({static_cast<std::uint8_t>(entry), static_cast<std::uint8_t>(255 - entry),
                       static_cast<std::uint8_t>(entry * 7)});
  }
  return colours;
}

GifFrame randomFrame(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
                     bool interlaced, int transparent, Random &random) {
  GifFrame frame{left, top, width, height, interlaced, transparent, {}};
  // The indexes go in as rows from top to bottom even for an interlaced frame, and shown() reads
  // them in that order too. Putting rows into pass order is left to the writer, and undoing it to
  // the decoder.
  for (int index = 0; index < width * height; ++index) frame.indexes.push_back(static_cast<std::uint8_t>(random.next()));
  return frame;
}

// The canvas as GIF defines it, pixel by pixel: the frame's colours where it
// lies, the transparent index and everything around the frame clear.
std::vector<std::uint32_t> shown(std::uint32_t width, std::uint32_t height, const GifFrame &frame) {
  const auto colours = palette();
  std::vector<std::uint32_t> pixels(std::size_t{width} * height, 0);
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      const int index = frame.indexes[y * frame.width + x];
      // The order of these three steps matters. Opaque black stands for indexes 200 to 255, a
      // palette colour replaces it below 200, and the transparent index comes last because it wins
      // over both. A transparent value of -1 matches no index, so nothing is cleared.
      std::uint32_t pixel = pixelFromBytes(0, 0, 0, 255);
      if (index < 200) pixel = pixelFromBytes(colours[index][0], colours[index][1], colours[index][2], 255);
      if (index == frame.transparent) pixel = 0;
      // The row stride is the canvas width, not the frame's: at left 5, top 4 on a canvas 30 wide,
      // the frame's first pixel lands at 4 * 30 + 5 = 125. There is no bounds check, so the canvas
      // passed in must hold the whole frame.
      pixels[std::size_t{frame.top + y} * width + frame.left + x] = pixel;
    }
  }
  return pixels;
}

TEST(GifDecoder, GivesTheFirstFrameOnItsCanvas) {
  // Interlacing stores rows 0, 8, ... then 4, 12, ... then 2, 6, ... then the odd ones, so a
  // picture of 3 rows has nothing in its second pass. In the last case the canvas reaches the
  // frame's far edges: 4 + 21 = 25 and 2 + 13 = 15.
  const struct {
    const char *name;
    std::uint16_t screenWidth, screenHeight, left, top, width, height;
    bool interlaced;
    int transparent;
    std::uint32_t canvasWidth, canvasHeight;
  } cases[] = {
      {"whole screen", 21, 13, 0, 0, 21, 13, false, -1, 21, 13},
      {"interlaced, every pass short", 21, 13, 0, 0, 21, 13, true, -1, 21, 13},
      {"interlaced, fewer rows than passes", 9, 3, 0, 0, 9, 3, true, -1, 9, 3},
      {"a transparent index", 21, 13, 0, 0, 21, 13, false, 17, 21, 13},
      {"a smaller frame inside the screen", 30, 20, 5, 4, 21, 13, true, 3, 30, 20},
      {"a frame past the screen grows the canvas", 10, 10, 4, 2, 21, 13, false, -1, 25, 15},
  };
  Random random(27);
  for (const auto &testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const GifFrame first = randomFrame(testCase.left, testCase.top, testCase.width, testCase.height,
                                       testCase.interlaced, testCase.transparent, random);
    // An opaque 4 x 4 frame at the top left corner, which would change pixels there if the decoder
    // went on to draw it over the first.
    const GifFrame second = randomFrame(0, 0, 4, 4, false, -1, random);
    const Bytes file = format_writers::gifBytes(testCase.screenWidth, testCase.screenHeight, palette(), {first, second});
    const tessik32_tool::Image image = tessik32_tool::decode(file.data(), file.size(), "test.gif");
    ASSERT_EQ(image.width, testCase.canvasWidth);
    ASSERT_EQ(image.height, testCase.canvasHeight);
    EXPECT_EQ(std::vector<std::uint32_t>(image.pixels.begin(), image.pixels.end()),
              shown(testCase.canvasWidth, testCase.canvasHeight, first));
    // A declared transparent index is enough to rule out opacity, and so is any canvas the frame
    // leaves uncovered: the last case has no transparent index, yet 21 x 13 does not fill 25 x 15.
    EXPECT_EQ(image.knownOpaque, testCase.transparent < 0 && testCase.canvasWidth == testCase.width &&
                                     testCase.canvasHeight == testCase.height);
  }
}

TEST(GifDecoder, RefusesWhatItCannotShowWhole) {
  Random random(28);
  const Bytes file =
      format_writers::gifBytes(40, 30, palette(), {randomFrame(0, 0, 40, 30, false, -1, random)});
  const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(file.size() / 2));
  // The signature and screen descriptor take 6 + 7 = 13 bytes and the colour table 256 entries of
  // 3, so the file stops after 781 bytes, just before its first frame.
  const Bytes header(file.begin(), file.begin() + 13 + 3 * 256);
  refusals::expectRefused({
      {"cut inside the frame", cut, tessik32_tool::kMaxPixels, "corrupt or truncated GIF"},
      {"no frame at all", header, tessik32_tool::kMaxPixels, "corrupt or truncated GIF"},
      {"over the pixel limit", file, 40 * 30 - 1, "the declared size 40x30 is over the limit of 1199 pixels"},
  }, "test.gif");
}

}  // namespace
