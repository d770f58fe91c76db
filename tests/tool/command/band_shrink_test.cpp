// band_shrink_test.cpp: thumb and resize shrinking JPEGs band by band while decoding: every orientation, and the memory held.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "exif_fixture.h"
#include "formats/decode.h"
#include "tool_harness.h"
#include "pipeline/orientation.h"
#include "pipeline/resample.h"
#include "pipeline/shrink.h"

namespace {

using namespace fixtures;
using tessik32_tool::DecodeOptions;
using tessik32_tool::Size;

// The command's thumbnail of a photo in each orientation, shrunk as it is
// decoded where it needs no turning: the same as turning the whole picture
// and then shrinking it, with the default filter and with the library's.
TEST_F(ThumbCommandTest, EveryOrientationGivesTheTurnedPicturesShrink) {
  const std::vector<std::uint8_t> plain = jpegBytes(photo(300, 200, 0, 8), 90, TJSAMP_420);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const auto tag = static_cast<std::uint16_t>(orientation);
    const std::vector<std::uint8_t> tagged = exif_fixture::withApp1(plain, exif_fixture::tiffWithOrientation(tag, false));
    writeBytes(file("tagged.jpg"), tagged);
    ASSERT_EQ(run({"thumb", "tagged.jpg", "50x50", "out.png"}).status, 0) << orientation;
    ASSERT_EQ(run({"thumb", "tagged.jpg", "50x50", "library.png", "--filter", "library"}).status, 0) << orientation;
    // At half size, as thumb decodes it for this box.
    DecodeOptions options;
    options.leastWidth = 100;
    options.leastHeight = 100;
    options.leastAsShown = true;
    tessik32_tool::Image image = tessik32_tool::decode(tagged.data(), tagged.size(), "tagged.jpg", options);
    ASSERT_EQ(image.width * image.height, 150u * 100u);
    tessik32_tool::turnUpright(image);
    const Size target = image.width > image.height ? Size{50, 33} : Size{33, 50};
    const Picture turned{image.width, image.height, {image.pixels.begin(), image.pixels.end()}};
    EXPECT_EQ(difference(pngPicture(file("library.png")), libraryShrink(turned, target.width, target.height)).largest, 0)
        << "orientation " << orientation;
    const tessik32_tool::Image resampled = tessik32_tool::resamplePicture(image, target, {});
    const Picture expected{resampled.width, resampled.height, {resampled.pixels.begin(), resampled.pixels.end()}};
    EXPECT_EQ(difference(pngPicture(file("out.png")), expected).largest, 0) << "orientation " << orientation;
  }
}

// A full-size decode holds only the kept columns, not the picture: a
// 4000 x 3000 JPEG is 48 MB of pixels. The bound is taken over a small
// picture's run, so that the command's own code and libraries, and the
// test's own memory, count alike on both sides.
TEST_F(ThumbCommandTest, AShrinkWhileDecodingNeverHoldsThePicture) {
  writeBytes(file("small.jpg"), jpegBytes(photo(64, 48, 0, 9), 85, TJSAMP_420));
  writeBytes(file("large.jpg"), jpegBytes(photo(4000, 3000, 0, 9), 85, TJSAMP_420));
  const long small = run({"thumb", "--exact", "small.jpg", "32x32", "small.png"}).peakKilobytes;
  for (const std::vector<std::string> &arguments :
       {std::vector<std::string>{"thumb", "--exact", "large.jpg", "200x200", "large.png"},
        std::vector<std::string>{"resize", "large.jpg", "200x150", "resized.png"}}) {
    const Outcome result = run(arguments);
    ASSERT_EQ(result.status, 0) << arguments[0] << ": " << result.err;
    EXPECT_LT(result.peakKilobytes, small + 16 * 1024) << arguments[0];
  }
}

}  // namespace
