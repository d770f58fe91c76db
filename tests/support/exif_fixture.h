// exif_fixture.h: EXIF data as cameras write it, made by hand for tests: a TIFF structure with an orientation tag, and a JPEG's APP1 segment to carry it.
#ifndef TESSIK32_TESTS_EXIF_FIXTURE_H
#define TESSIK32_TESTS_EXIF_FIXTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace exif_fixture {

// A TIFF structure as EXIF stores it: the header, then one directory holding
// the orientation tag, then, if asked, a second directory (the preview's)
// holding another. `value` goes in as a SHORT.
inline std::vector<std::uint8_t> tiffWithOrientation(std::uint16_t value, bool bigEndian, bool inPreviewOnly = false,
                                              std::uint16_t type = 3) {
  std::vector<std::uint8_t> bytes;
  const auto put16 = [&](std::uint16_t number) {
    if (bigEndian) {
      bytes.push_back(static_cast<std::uint8_t>(number >> 8));
      bytes.push_back(static_cast<std::uint8_t>(number));
    } else {
      bytes.push_back(static_cast<std::uint8_t>(number));
      bytes.push_back(static_cast<std::uint8_t>(number >> 8));
    }
  };
  const auto put32 = [&](std::uint32_t number) {
    put16(static_cast<std::uint16_t>(bigEndian ? number >> 16 : number));
    put16(static_cast<std::uint16_t>(bigEndian ? number : number >> 16));
  };
  const auto putEntry = [&](std::uint16_t tag, std::uint16_t entryType, std::uint16_t number) {
    put16(tag);
    put16(entryType);
    put32(1);
    put16(number);  // the value sits left-justified in the 4-byte field
    put16(0);
  };
  bytes.push_back(bigEndian ? 'M' : 'I');
  bytes.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  put32(8);  // the first directory follows the header
  if (!inPreviewOnly) {
    put16(1);
    putEntry(0x0112, type, value);
    put32(0);
    return bytes;
  }
  // First directory: only the width (0x0100); the second: the orientation.
  put16(1);
  putEntry(0x0100, 3, 64);
  put32(8 + 2 + 12 + 4);
  put16(1);
  putEntry(0x0112, type, value);
  put32(0);
  return bytes;
}

// The JPEG with the TIFF structure in an APP1 segment right after its first
// segment (the JFIF one that encoders write first).
inline std::vector<std::uint8_t> withApp1(std::vector<std::uint8_t> jpeg, const std::vector<std::uint8_t> &tiff) {
  // The first segment starts at byte 2; its length field counts itself.
  const std::size_t afterFirst = 4 + (std::size_t{jpeg[4]} << 8 | jpeg[5]);
  std::vector<std::uint8_t> segment = {0xFF, 0xE1};
  const std::size_t length = 2 + 6 + tiff.size();
  segment.push_back(static_cast<std::uint8_t>(length >> 8));
  segment.push_back(static_cast<std::uint8_t>(length));
  for (char letter : {'E', 'x', 'i', 'f', '\0', '\0'}) {
    segment.push_back(static_cast<std::uint8_t>(letter));
  }
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(afterFirst), segment.begin(), segment.end());
  return jpeg;
}

}  // namespace exif_fixture

#endif  // TESSIK32_TESTS_EXIF_FIXTURE_H
