// decode_webp_test.cpp: the WebP decoder's orientation tag, the first frame of an animation, and its reductions.
#include <gtest/gtest.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "exif_fixture.h"
#include "formats/decode.h"
#include "picture_files.h"

namespace {

using namespace fixtures;
using Bytes = std::vector<std::uint8_t>;

Bytes losslessWebp(const Picture &picture) {
  std::uint8_t *encoded = nullptr;
  // The row stride is width * 4 bytes. This call runs with libwebp's default settings, which may
  // change the colours of fully clear pixels, so a picture to be compared exactly should have
  // none.
  const std::size_t size = WebPEncodeLosslessRGBA(reinterpret_cast<const std::uint8_t *>(picture.pixels.data()),
                                                  static_cast<int>(picture.width), static_cast<int>(picture.height),
                                                  static_cast<int>(picture.width * 4), &encoded);
  // libwebp allocates the buffer, so its bytes are copied out before WebPFree gives it back.
  Bytes bytes(encoded, encoded + size);
  WebPFree(encoded);
  return bytes;
}

// The file with an EXIF chunk holding `exif`.
Bytes withExif(const Bytes &webp, const Bytes &exif) {
  // The final 1 makes the mux keep its own copy of the file. The vector is a temporary that only
  // lends the call a pointer to one WebPData, and it is gone when the statement ends.
  WebPMux *mux = WebPMuxCreate(std::vector<WebPData>{{webp.data(), webp.size()}}.data(), 1);
  const WebPData chunk{exif.data(), exif.size()};
  EXPECT_EQ(WebPMuxSetChunk(mux, "EXIF", &chunk, 1), WEBP_MUX_OK);
  WebPData assembled{};
  EXPECT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  // The assembled file is a separate allocation that the caller owns. It is copied first, then
  // cleared, and the mux is deleted on its own.
  Bytes bytes(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  return bytes;
}

tessik32_tool::Image decoded(const Bytes &file) { return tessik32_tool::decode(file.data(), file.size(), "test.webp"); }

// Every value, in either byte order, with or without the "Exif" prefix some
// writers copy from JPEG; the pixels stay as stored.
TEST(WebpDecoder, ReadsTheOrientationTag) {
  const Picture stored = photo(6, 4, 0, 1);
  const Bytes plain = losslessWebp(stored);
  // A file with no EXIF chunk counts as upright.
  EXPECT_EQ(decoded(plain).orientation, tessik32_tool::Orientation::kUpright);
  for (std::uint16_t value = 1; value <= 8; ++value) {
    for (bool bigEndian : {false, true}) {
      Bytes exif = exif_fixture::tiffWithOrientation(value, bigEndian);
      // Even values get the six-byte prefix and odd ones do not, so over the eight values both
      // forms are met in both byte orders without doubling the loop.
      if (value % 2 == 0) exif.insert(exif.begin(), {'E', 'x', 'i', 'f', 0, 0});
      const tessik32_tool::Image image = decoded(withExif(plain, exif));
      EXPECT_EQ(static_cast<int>(image.orientation), value) << value << (bigEndian ? " big-endian" : "");
      // The comparison is with the stored pixels for every orientation, so a decoder that turned
      // the picture itself would fail here.
      EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), stored.pixels.begin(), stored.pixels.end()));
    }
  }
}

// An animation gives its first frame, drawn on the whole canvas.
TEST(WebpDecoder, GivesTheFirstFrameOfAnAnimation) {
  const Picture first = photo(12, 8, 0, 2);
  Picture second = first;
  // Every third of the 96 pixels is overwritten, 32 in all, so that the second frame can be told
  // from the first.
  for (std::size_t index = 0; index < second.pixels.size(); index += 3) second.pixels[index] = 0xff00ff00u;
  WebPAnimEncoderOptions options{};
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder *encoder = WebPAnimEncoderNew(12, 8, &options);
  WebPConfig config{};
  ASSERT_TRUE(WebPConfigInit(&config));
  // Lossless, because the first frame is compared exactly at the end.
  config.lossless = 1;
  int timestamp = 0;
  // The cast gives both list elements the same type: first is const and second is not, and the
  // list's type cannot be deduced from two different pointer types.
  for (const Picture *frame : {&first, static_cast<const Picture *>(&second)}) {
    WebPPicture picture{};
    ASSERT_TRUE(WebPPictureInit(&picture));
    // Must be set before the import, which otherwise converts the pixels to YUV and loses exact
    // colours.
    picture.use_argb = 1;
    picture.width = 12;
    picture.height = 8;
    // The stride is 12 pixels of 4 bytes, 48.
    ASSERT_TRUE(WebPPictureImportRGBA(&picture, reinterpret_cast<const std::uint8_t *>(frame->pixels.data()), 48));
    ASSERT_TRUE(WebPAnimEncoderAdd(encoder, &picture, timestamp, &config));
    WebPPictureFree(&picture);
    timestamp += 100;
  }
  // A null frame ends the animation. Its timestamp, 200 by now, marks where the second frame
  // stops, as the frames themselves only carry start times of 0 and 100.
  ASSERT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, timestamp, &config));
  WebPData assembled{};
  ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &assembled));
  const Bytes file(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  WebPAnimEncoderDelete(encoder);

  const tessik32_tool::Image image = decoded(file);
  ASSERT_EQ(image.width, 12u);
  ASSERT_EQ(image.height, 8u);
  EXPECT_TRUE(std::equal(image.pixels.begin(), image.pixels.end(), first.pixels.begin(), first.pixels.end()));
}

// ---- reductions ----

Bytes lossyWebp(const Picture &picture) {
  std::uint8_t *encoded = nullptr;
  // Quality 90 and lossy, so the decoded pixels differ a little from the picture passed in.
  const std::size_t size = WebPEncodeRGBA(reinterpret_cast<const std::uint8_t *>(picture.pixels.data()),
                                          static_cast<int>(picture.width), static_cast<int>(picture.height),
                                          static_cast<int>(picture.width * 4), 90, &encoded);
  Bytes bytes(encoded, encoded + size);
  WebPFree(encoded);
  return bytes;
}

// A still picture is decoded at the reduction a JPEG of its size would be,
// the least size counted as shown when asked; each pixel is close to the
// average of the block it stands for.
TEST(WebpDecoder, IsDecodedAtTheReductionAJpegWouldBe) {
  // Reduced sides round up: 803 x 601 gives 101 x 76 at 1/8 and 201 x 151 at 1/4. Asking for 76 x
  // 101 as shown on a quarter turn means 101 x 76 as stored, which 1/8 just meets; counted as
  // stored, a height of 76 falls short of 101 and 1/4 is needed.
  const struct {
    const char *name;
    int orientation;
    std::uint64_t leastWidth, leastHeight;
    bool asShown;
    std::uint32_t width, height;
  } cases[] = {
      {"nothing asked", 1, 0, 0, false, 803, 601},
      {"1/8 leaves enough", 1, 100, 75, false, 101, 76},
      {"1/4, sides rounded up", 1, 150, 100, false, 201, 151},
      {"no reduction leaves enough", 1, 500, 500, false, 803, 601},
      {"turned a quarter, counted as shown", 6, 76, 101, true, 101, 76},
      {"turned a quarter, counted as stored", 6, 76, 101, false, 201, 151},
  };
  const Picture stored = photo(803, 601, 0, 21);
  const Bytes plain = lossyWebp(stored);
  // The reference is the full-size decode of the same lossy file, not the picture it was made
  // from, so encoding losses do not count against the reduction.
  const tessik32_tool::Image full = decoded(plain);
  for (const auto &testCase : cases) {
    SCOPED_TRACE(testCase.name);
    const Bytes file =
        testCase.orientation == 1
            ? plain
            : withExif(plain, exif_fixture::tiffWithOrientation(static_cast<std::uint16_t>(testCase.orientation), false));
    tessik32_tool::DecodeOptions options;
    options.leastWidth = testCase.leastWidth;
    options.leastHeight = testCase.leastHeight;
    options.leastAsShown = testCase.asShown;
    const tessik32_tool::Image image = tessik32_tool::decode(file.data(), file.size(), "test.webp", options);
    ASSERT_EQ(image.width, testCase.width);
    ASSERT_EQ(image.height, testCase.height);
    EXPECT_EQ(static_cast<int>(image.orientation), testCase.orientation);
    // Away from the edges, each pixel against its block of the full picture.
    const std::uint32_t step = 803 / testCase.width + (803 % testCase.width != 0);
    double total = 0;
    std::size_t count = 0;
    // The outermost rows and columns are left out because a rounded-up side ends in a partial
    // block: at 1/8, column 100 would need source columns 800 to 807 of only 803. Column 99 ends
    // at 799. Steps of 7 sample the rest to keep the test quick.
    for (std::uint32_t y = 1; y + 1 < image.height; y += 7) {
      for (std::uint32_t x = 1; x + 1 < image.width; x += 7) {
        for (int channel = 0; channel < 3; ++channel) {
          double sum = 0;
          for (std::uint32_t dy = 0; dy < step; ++dy)
            for (std::uint32_t dx = 0; dx < step; ++dx)
              sum += byteOf(full.pixels[std::size_t{y * step + dy} * full.width + x * step + dx], channel);
          // The block's plain average is compared with the one reduced pixel, channel by channel.
          // The limit applies to the mean of these differences, so single pixels may be further
          // off where the decoder's own filter differs from an average.
          total += std::abs(sum / (step * step) - byteOf(image.pixels[std::size_t{y} * image.width + x], channel));
          ++count;
        }
      }
    }
    EXPECT_LT(total / static_cast<double>(count), 3.0);
  }
}

}  // namespace
