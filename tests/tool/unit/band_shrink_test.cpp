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
// bits a sample (16-bit samples repeat the byte), interlaced or not, with a
// transparent colour if given.
std::vector<std::uint8_t> pngBytes(const Picture &picture, std::uint8_t colourType, std::uint8_t depth,
                                   bool interlaced, const spng_trns *transparency = nullptr) {
  std::unique_ptr<spng_ctx, SpngFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
  spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{picture.width, picture.height, depth, colourType, 0, 0, static_cast<std::uint8_t>(interlaced)};
  spng_set_ihdr(context.get(), &header);
  if (transparency != nullptr) {
    spng_trns copy = *transparency;
    spng_set_trns(context.get(), &copy);
  }
  // The bytes of each pixel that the colour type stores, in order.
  const std::vector<int> channels = colourType == SPNG_COLOR_TYPE_GRAYSCALE         ? std::vector<int>{0}
                                    : colourType == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ? std::vector<int>{0, 3}
                                    : colourType == SPNG_COLOR_TYPE_TRUECOLOR       ? std::vector<int>{0, 1, 2}
                                                                                    : std::vector<int>{0, 1, 2, 3};
  std::vector<std::uint8_t> samples;
  for (std::uint32_t pixel : picture.pixels) {
    for (int channel : channels) {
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

// The photo with alpha that runs from 0 to 255 across and down, and columns
// and a corner that are fully transparent, so that hidden colour lies next to
// seen colour in every band.
Picture withAlpha(Picture picture) {
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    for (std::uint32_t column = 0; column < picture.width; ++column) {
      std::uint32_t &pixel = picture.pixels[std::size_t{row} * picture.width + column];
      const bool hidden = column % 23 == 0 || (row < 40 && column < 40);
      const auto alpha = static_cast<std::uint8_t>(hidden ? 0 : (column * 5 + row * 3) % 256);
      pixel = pixelFromBytes(byteOf(pixel, 0), byteOf(pixel, 1), byteOf(pixel, 2), alpha);
    }
  }
  return picture;
}

// The command's shrink of the whole decoded picture with the filter, alpha
// weighted as it weights it.
Picture shrunkWhole(const tessik32_tool::Image &image, Size target, const ResampleOptions &resample) {
  if (resample.filter != Filter::kLibrary) {
    return resampledWhole(image, target, resample);
  }
  tessik32_tool::Image copy = image;
  tessik32_tool::Image result;
  EXPECT_TRUE(tessik32_tool::shrinkPicture(copy, target.width, target.height, result));
  return asPicture(result);
}

// PNGs that are not interlaced are inflated a row at a time into the sink,
// those with alpha too; interlaced ones are declined and decoded whole.
// Either way the result is, byte for byte, the same filter's shrink of the
// whole picture: for an opaque picture and the library's filter, the model's.
TEST(BandShrink, GivesAPngsWholeShrinkByteForByte) {
  const Picture opaqueRgba = photo(300, 200, 0, 8);
  // A colour the photo has, to be made transparent wherever it is.
  const std::uint32_t keyed = opaqueRgba.pixels[100 * 300 + 150];
  spng_trns key{};
  key.red = byteOf(keyed, 0);
  key.green = byteOf(keyed, 1);
  key.blue = byteOf(keyed, 2);
  const struct {
    const char *name;
    Picture picture;
    std::uint8_t colourType, depth;
    bool interlaced;
    Size target;
    bool streamed;
    const spng_trns *transparency;
  } cases[] = {
      {"rgb, many bands", photo(1000, 700, 0, 8), SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {100, 70}, true, nullptr},
      {"grey to one pixel", photo(333, 777, 0, 8), SPNG_COLOR_TYPE_GRAYSCALE, 8, false, {1, 1}, true, nullptr},
      {"rgb 16-bit, the width kept", photo(640, 480, 0, 8), SPNG_COLOR_TYPE_TRUECOLOR, 16, false, {640, 100}, true,
       nullptr},
      {"rgb, one band holds every row", photo(5, 3000, 0, 8), SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {2, 3}, true,
       nullptr},
      {"rgba, many bands", withAlpha(photo(1000, 700, 0, 8)), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, {100, 70},
       true, nullptr},
      {"rgba 16-bit, the height kept", withAlpha(photo(640, 120, 0, 8)), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 16, false,
       {211, 120}, true, nullptr},
      {"grey and alpha", withAlpha(photo(333, 777, 0, 8)), SPNG_COLOR_TYPE_GRAYSCALE_ALPHA, 8, false, {50, 77}, true,
       nullptr},
      {"rgba, every pixel opaque", opaqueRgba, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, false, {30, 20}, true, nullptr},
      {"rgb with a transparent colour", opaqueRgba, SPNG_COLOR_TYPE_TRUECOLOR, 8, false, {30, 20}, true,
       &key},
      {"interlaced: declined", photo(300, 200, 0, 8), SPNG_COLOR_TYPE_TRUECOLOR, 8, true, {30, 20}, false, nullptr},
      {"interlaced rgba: declined", withAlpha(photo(300, 200, 0, 8)), SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 8, true,
       {30, 20}, false, nullptr},
  };
  for (const auto &testCase : cases) {
    const std::vector<std::uint8_t> bytes = pngBytes(testCase.picture, testCase.colourType, testCase.depth,
                                                     testCase.interlaced, testCase.transparency);
    const tessik32_tool::Image whole = tessik32_tool::decode(bytes.data(), bytes.size(), "whole.png");
    for (const Filter filter : {Filter::kLibrary, Filter::kLanczos3}) {
      SCOPED_TRACE(std::string(testCase.name) + (filter == Filter::kLibrary ? ", library" : ", lanczos3"));
      const ResampleOptions resample{filter, false};
      bool asked = false;
      BandShrink shrink(
          [&](Size decoded, Orientation) {
            asked = true;
            return decoded.width == testCase.picture.width ? testCase.target : decoded;
          },
          resample);
      DecodeOptions options;
      options.rows = &shrink;
      const tessik32_tool::Image banded = tessik32_tool::decode(bytes.data(), bytes.size(), "banded.png", options);
      EXPECT_EQ(asked, testCase.streamed);
      const bool modelled = whole.knownOpaque && filter == Filter::kLibrary;
      const Picture expected = !testCase.streamed ? asPicture(whole)
                               : modelled         ? modelShrink(whole, testCase.target)
                                                  : shrunkWhole(whole, testCase.target, resample);
      EXPECT_EQ(difference(asPicture(banded), expected).largest, 0);
    }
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
