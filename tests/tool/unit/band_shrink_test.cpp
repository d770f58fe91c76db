// band_shrink_test.cpp: JPEGs shrunk band by band while decoding, against the literal model's shrink of the whole picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "exif_fixture.h"
#include "formats/decode.h"
#include "model.h"
#include "picture_files.h"
#include "pipeline/band_shrink.h"
#include "pipeline/resample.h"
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
      BandShrink shrink([&](Size, Orientation) { return testCase.target; }, "banded.jpg", resample);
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
  BandShrink shrink([](Size decoded, Orientation) { return decoded; }, "kept.jpg");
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
  BandShrink shrink([](Size, Orientation) { return Size{40, 30}; }, "cut.jpg");
  DecodeOptions options;
  options.rows = &shrink;
  EXPECT_THROW(tessik32_tool::decode(bytes.data(), bytes.size(), "cut.jpg", options), tessik32_tool::Failure);
}

}  // namespace
