// registry_test.cpp: every row of the format table recognises, names and decodes what its own encoder writes.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/decode.h"
#include "formats/encode.h"
#include "formats/registry.h"

namespace {

using tessik32_tool::Format;
using tessik32_tool::Image;

// The 24 x 16 noise comes from multiplying the index: pixel 0 is 0xFF000000 and pixel 1 is
// 0xFF9E3779, bits 8 to 31 of the product under a top byte of 0xFF.
Image smallPicture() {
  Image image;
  image.width = 24;
  image.height = 16;
  image.pixels.resize(std::size_t{24} * 16);
  for (std::size_t at = 0; at < image.pixels.size(); ++at) {
    image.pixels[at] = 0xFF000000u | static_cast<std::uint32_t>(at * 2654435761u >> 8 & 0xFFFFFF);
  }
  return image;
}

std::string upperCase(std::string text) {
  // toupper is undefined for negative values other than EOF, so each char goes through unsigned
  // char first.
  for (char &letter : text) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  return text;
}

// Rows are compared by address, so the lookups must return pointers into the very table that
// formats() walks, not copies.
TEST(FormatRegistry, EachWrittenFormatIsKnownByItsSignatureAndNames) {
  const Image picture = smallPicture();
  for (const Format &format : tessik32_tool::formats()) {
    EXPECT_EQ(tessik32_tool::formatOfWord(format.word), &format) << format.name;
    for (const char *extension : format.extensions) {
      EXPECT_EQ(tessik32_tool::formatOfWord(upperCase(extension)), &format) << extension;
      // The dot in dir.d makes sure that the extension is sought in the file name and not in the
      // folder.
      EXPECT_EQ(tessik32_tool::formatOfOutputName(std::string("dir.d/out.") + extension), &format) << extension;
    }
    // Rows that can't encode here leave after the name checks; a null canEncode counts as able.
    if (format.encode == nullptr || (format.canEncode != nullptr && !format.canEncode())) {
      continue;
    }
    const std::vector<std::uint8_t> bytes = tessik32_tool::encode(picture, format, 90);
    // No other row claims the file first, and a stream's first bytes suffice.
    EXPECT_EQ(tessik32_tool::formatOfBytes(bytes.data(), bytes.size()), &format) << format.name;
    // Width and height alone are compared, since a lossy format need not give the same pixels
    // back.
    const Image decoded = tessik32_tool::decode(bytes.data(), bytes.size(), "out");
    EXPECT_EQ(decoded.width, picture.width) << format.name;
    EXPECT_EQ(decoded.height, picture.height) << format.name;
  }
}

TEST(FormatRegistry, ShortOrUnknownBytesAreNoFormat) {
  const std::uint8_t unknown[] = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(tessik32_tool::formatOfBytes(unknown, sizeof unknown), nullptr);
  // Sizes 0 to 2 stop short of the three signature bytes, so a prefix must not match.
  for (std::size_t size = 0; size < 3; ++size) {
    const std::uint8_t jpegStart[] = {0xFF, 0xD8, 0xFF};
    EXPECT_EQ(tessik32_tool::formatOfBytes(jpegStart, size), nullptr) << size;
  }
  // An unknown extension gives null, while a name without one gives the default: "-", or .hidden,
  // whose leading dot starts no extension.
  EXPECT_EQ(tessik32_tool::formatOfOutputName("out.bmp"), nullptr);
  EXPECT_EQ(tessik32_tool::formatOfOutputName("-"), &tessik32_tool::defaultOutputFormat());
  EXPECT_EQ(tessik32_tool::formatOfOutputName("folder.jpg/.hidden"), &tessik32_tool::defaultOutputFormat());
}

}  // namespace
