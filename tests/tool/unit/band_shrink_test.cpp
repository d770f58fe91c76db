// band_shrink_test.cpp: JPEGs and PNGs shrunk band by band while decoding, against the literal model's shrink of the whole picture.
#include <gtest/gtest.h>
#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "exif_fixture.h"
#include "formats/decode.h"
#include "model.h"
#include "picture_files.h"
#include "pipeline/band_shrink.h"
#include "pipeline/resample.h"
#include "pipeline/shrink.h"
#include "pipeline/orientation.h"

namespace {

using namespace fixtures;
using tessik32_tool::BandShrink;
using tessik32_tool::DecodeOptions;
using tessik32_tool::Filter;
using tessik32_tool::Orientation;
using tessik32_tool::ResampleOptions;
using tessik32_tool::Size;

// The model's shrink of a whole picture, cut to the target's corner.
Picture modelShrink(const tessik32_tool::Image &image, Size target) {
  std::vector<std::uint32_t> pixels(image.pixels.begin(), image.pixels.end());
  EXPECT_EQ(model::resize(pixels, target.width, target.height, image.width, image.height), 1);
  Picture corner{target.width, target.height, {}};
  for (std::uint32_t row = 0; row < target.height; ++row) {
    const auto start = pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * image.width);
    corner.pixels.insert(corner.pixels.end(), start, start + target.width);
  }
  return corner;
}

Picture asPicture(const tessik32_tool::Image &image) {
  return Picture{image.width, image.height, std::vector<std::uint32_t>(image.pixels.begin(), image.pixels.end())};
}

// The command's resampler run over the whole decoded picture.
Picture resampledWhole(const tessik32_tool::Image &image, Size target, const ResampleOptions &resample) {
  tessik32_tool::Image copy = image;
  return asPicture(tessik32_tool::resamplePicture(copy, target, resample));
}

struct BandCase {
  const char *name;
  std::uint32_t width, height;
  // Asked of the decoder's reduction, 0 x 0 for full size.
  std::uint32_t leastWidth, leastHeight;
  Size target;
};

TEST(BandShrink, GivesTheWholePicturesShrinkByteForByte) {
  const BandCase cases[] = {
      // 65 rows a band at this width, so the last band is short.
      {"many bands", 1000, 700, 0, 0, {100, 70}},
      {"to one pixel", 333, 777, 0, 0, {1, 1}},
      {"a step across truncated to 0, the height kept", 2049, 40, 0, 0, {1, 40}},
      {"the width kept: only the pass down", 640, 480, 0, 0, {640, 100}},
      {"one band holds every row", 5, 3000, 0, 0, {2, 3}},
      {"one pixel wide", 1, 50, 0, 0, {1, 7}},
      {"decoded at a quarter", 1200, 900, 200, 150, {100, 75}},
  };
  for (const BandCase &testCase : cases) {
    const std::vector<std::uint8_t> bytes = jpegBytes(photo(testCase.width, testCase.height, 0, 5), 85, TJSAMP_420);
    DecodeOptions options;
    options.leastWidth = testCase.leastWidth;
    options.leastHeight = testCase.leastHeight;
    const tessik32_tool::Image whole = tessik32_tool::decode(bytes.data(), bytes.size(), "whole.jpg", options);

    for (const Filter filter : {Filter::kLibrary, Filter::kLanczos3, Filter::kBox}) {
      const ResampleOptions resample{filter, filter == Filter::kBox};
      BandShrink shrink([&](Size, Orientation) { return testCase.target; }, resample);
      options.rows = &shrink;
      const tessik32_tool::Image banded = tessik32_tool::decode(bytes.data(), bytes.size(), "banded.jpg", options);
      ASSERT_EQ(banded.width, testCase.target.width) << testCase.name;
      ASSERT_EQ(banded.height, testCase.target.height) << testCase.name;
      const Picture expected = filter == Filter::kLibrary ? modelShrink(whole, testCase.target)
                                                          : resampledWhole(whole, testCase.target, resample);
      EXPECT_EQ(difference(asPicture(banded), expected).largest, 0) << testCase.name;
    }
  }
}

// A sink that declines, or a picture it cannot take (inks), leaves the
// decoding as it was.
TEST(BandShrink, ADeclinedPictureIsDecodedWhole) {
  const std::vector<std::uint8_t> bytes = jpegBytes(photo(64, 48, 0, 6), 85, TJSAMP_420);
  const tessik32_tool::Image whole = tessik32_tool::decode(bytes.data(), bytes.size(), "whole.jpg", DecodeOptions());
  BandShrink shrink([](Size decoded, Orientation) { return decoded; });
  DecodeOptions options;
  options.rows = &shrink;
  const tessik32_tool::Image kept = tessik32_tool::decode(bytes.data(), bytes.size(), "kept.jpg", options);
  EXPECT_EQ(difference(asPicture(kept), asPicture(whole)).largest, 0);
}

// A truncated file fails as it does when decoded whole, whatever band it
// ends in.
TEST(BandShrink, ATruncatedJpegIsRefused) {
  std::vector<std::uint8_t> bytes = jpegBytes(photo(400, 300, 0, 7), 85, TJSAMP_420);
  bytes.resize(bytes.size() * 2 / 3);
  BandShrink shrink([](Size, Orientation) { return Size{40, 30}; });
  DecodeOptions options;
  options.rows = &shrink;
  EXPECT_THROW(tessik32_tool::decode(bytes.data(), bytes.size(), "cut.jpg", options), tessik32_tool::Failure);
}

// ---- PNG ----

struct SpngFree {
  void operator()(spng_ctx *context) const { spng_ctx_free(context); }
};

// The picture as a PNG of the colour type (grey from the red byte), 8 or 16
// bits a sample (16-bit samples repeat the byte), interlaced or not.
std::vector<std::uint8_t> pngBytes(const Picture &picture, std::uint8_t colourType, std::uint8_t depth,
                                   bool interlaced) {
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{picture.width, picture.height, depth, colourType, 0, 0, static_cast<std::uint8_t>(interlaced)};
  spng_set_ihdr(context.get(), &header);
  const int channels = colourType == SPNG_COLOR_TYPE_GRAYSCALE ? 1 : colourType == SPNG_COLOR_TYPE_TRUECOLOR ? 3 : 4;
  std::vector<std::uint8_t> samples;
  for (std::uint32_t pixel : picture.pixels) {
    for (int channel = 0; channel < channels; ++channel) {
      for (int byte = 0; byte < depth / 8; ++byte) samples.push_back(byteOf(pixel, channel));
    }
  }
  EXPECT_EQ(spng_encode_image(context.get(), samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE), 0);
  std::size_t size = 0;
  int error = 0;
  void *encoded = spng_get_png_buffer(context.get(), &size, &error);
  std::vector<std::uint8_t> bytes(static_cast<std::uint8_t *>(encoded), static_cast<std::uint8_t *>(encoded) + size);
  std::free(encoded);
  return bytes;
}

// Opaque PNGs are inflated a row at a time into the sink; those with alpha,
// and interlaced ones, are declined and decoded whole. Either way the result
// is the model's shrink of the whole picture.
TEST(BandShrink, GivesAPngsWholeShrinkByteForByte) {
  const struct {
    const char *name;
    std::uint8_t colourType, depth;
    bool interlaced;
    std::uint32_t width, height;
    Size target;
    bool streamed;
  } cases[] = {
      {"rgb, many bands", SPNG_COLOR_TYPE_TRUECOLOR, 8, false, 1000, 700, {100, 70}, true},
      {"grey to one pixel", SPNG_COLOR_TYPE_GRAYSCALE, 8, false, 333, 777, {1, 1}, true},
      {"rgb 16-bit, the width kept", SPNG_COLOR_TYPE_TRUECOLOR, 16, false, 640, 480, {640, 100}, true},
      {"rgb, one band holds every row", SPNG_COLOR_TYPE_TRUECOLOR, 8, false, 5, 3000, {2, 3}, true},
      {"rgba: declined", SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, 300, 200, {30, 20}, false},
      {"interlaced: declined", SPNG_COLOR_TYPE_TRUECOLOR, 8, true, 300, 200, {30, 20}, false},
  };
  for (const auto &testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const std::vector<std::uint8_t> bytes =
        pngBytes(photo(testCase.width, testCase.height, 0, 8), testCase.colourType, testCase.depth, testCase.interlaced);
    const tessik32_tool::Image whole = tessik32_tool::decode(bytes.data(), bytes.size(), "whole.png");
    bool asked = false;
    BandShrink shrink(
        [&](Size decoded, Orientation) {
          asked = true;
          return decoded.width == testCase.width ? testCase.target : decoded;
        });
    DecodeOptions options;
    options.rows = &shrink;
    const tessik32_tool::Image banded = tessik32_tool::decode(bytes.data(), bytes.size(), "banded.png", options);
    EXPECT_EQ(asked, testCase.streamed);
    const Picture expected = testCase.streamed ? modelShrink(whole, testCase.target) : asPicture(whole);
    EXPECT_EQ(difference(asPicture(banded), expected).largest, 0);
  }
}

// A PNG too large to hold whole still goes through the sink, and one cut
// short fails as it does whole, whatever band it ends in.
TEST(BandShrink, APngOverThePixelLimitIsStreamedAndACutOneRefused) {
  const std::vector<std::uint8_t> bytes = pngBytes(photo(400, 300, 0, 9), SPNG_COLOR_TYPE_TRUECOLOR, 8, false);
  DecodeOptions options;
  options.maxPixels = 400 * 300 - 1;
  EXPECT_THROW(tessik32_tool::decode(bytes.data(), bytes.size(), "large.png", options), tessik32_tool::Failure);
  BandShrink shrink([](Size, Orientation) { return Size{40, 30}; });
  options.rows = &shrink;
  const tessik32_tool::Image banded = tessik32_tool::decode(bytes.data(), bytes.size(), "large.png", options);
  const tessik32_tool::Image whole = tessik32_tool::decode(bytes.data(), bytes.size(), "large.png");
  EXPECT_EQ(difference(asPicture(banded), modelShrink(whole, Size{40, 30})).largest, 0);

  // Past 64 times the limit, even the sink is not offered the picture.
  options.maxPixels = 400 * 300 / 64 - 1;
  EXPECT_THROW(tessik32_tool::decode(bytes.data(), bytes.size(), "huge.png", options), tessik32_tool::Failure);

  std::vector<std::uint8_t> cut = bytes;
  cut.resize(cut.size() * 2 / 3);
  BandShrink again([](Size, Orientation) { return Size{40, 30}; });
  DecodeOptions cutOptions;
  cutOptions.rows = &again;
  try {
    tessik32_tool::decode(cut.data(), cut.size(), "cut.png", cutOptions);
    ADD_FAILURE() << "decoded";
  } catch (const tessik32_tool::Failure &failure) {
    EXPECT_NE(std::string(failure.what()).find("cut.png: corrupt or truncated PNG"), std::string::npos)
        << failure.what();
  }
}

}  // namespace
