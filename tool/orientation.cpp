// orientation.cpp: reads the EXIF orientation tag with Debian's libexif and turns pixels upright.
#include "orientation.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "handles.h"

namespace tessik32_tool {
namespace {

// `bytes` is a JPEG file or EXIF data behind its "Exif\0\0" header: the two
// shapes libexif reads.
Orientation orientationIn(const std::uint8_t *bytes, std::size_t size) {
  // libexif takes sizes as unsigned int; EXIF data never comes near that, and
  // a JPEG's APP1 segment sits in its first 64 KiB or so, so a longer file
  // is cut to what fits.
  const auto length = static_cast<unsigned int>(std::min<std::size_t>(size, 0x7fffffff));
  const Handle<ExifData, exif_data_unref> data(exif_data_new());
  if (!data) {
    return Orientation::kUpright;
  }
  // Read what is stored as it is: by default libexif also "repairs" the data
  // to the letter of the standard, adding entries the file never had.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data.get(), bytes, length);
  // Only the main picture's directory counts; the second one describes the
  // embedded preview.
  const ExifEntry *entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (!entry || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 || entry->size < 2 || !entry->data) {
    return Orientation::kUpright;
  }
  const ExifShort value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
  return value >= 1 && value <= 8 ? static_cast<Orientation>(value) : Orientation::kUpright;
}

}  // namespace

Orientation jpegOrientation(const std::uint8_t *bytes, std::size_t size) { return orientationIn(bytes, size); }

Orientation exifOrientation(const std::uint8_t *tiff, std::size_t size) {
  static const std::uint8_t kHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  std::vector<std::uint8_t> data(sizeof kHeader + size);
  std::memcpy(data.data(), kHeader, sizeof kHeader);
  if (size > 0) {
    std::memcpy(data.data() + sizeof kHeader, tiff, size);
  }
  return orientationIn(data.data(), data.size());
}

bool swapsSides(Orientation orientation) { return static_cast<int>(orientation) >= 5; }

void turnUpright(Image &image, Orientation orientation) {
  const std::size_t width = image.width;
  const std::size_t height = image.height;
  std::uint32_t *pixels = image.pixels.data();
  switch (orientation) {
    case Orientation::kUpright:
      return;
    case Orientation::kMirrored:
      for (std::size_t row = 0; row < height; ++row) {
        std::reverse(pixels + row * width, pixels + (row + 1) * width);
      }
      return;
    case Orientation::kHalfTurn:
      // Turning half way round reverses the order of every pixel.
      std::reverse(pixels, pixels + width * height);
      return;
    case Orientation::kUpsideDownMirrored:
      for (std::size_t row = 0; row < height / 2; ++row) {
        std::swap_ranges(pixels + row * width, pixels + (row + 1) * width, pixels + (height - 1 - row) * width);
      }
      return;
    default:
      break;
  }
  // The four that swap the sides. Shown pixel (x, y) comes from stored column
  // `column(y)` and stored row `row(x)`, with the stored picture read forwards
  // or backwards along each axis as the orientation says.
  const bool columnsBackwards = orientation == Orientation::kTransverse || orientation == Orientation::kQuarterTurnLeft;
  const bool rowsBackwards = orientation == Orientation::kQuarterTurnRight || orientation == Orientation::kTransverse;
  PixelVector turned;
  turned.resize(width * height);
  // Tiles of 64 x 64 pixels (16 KiB each way) keep both the reads down the
  // stored columns and the writes along the shown rows within the cache.
  constexpr std::size_t kTile = 64;
  const std::size_t shownWidth = height;
  const std::size_t shownHeight = width;
  for (std::size_t tileY = 0; tileY < shownHeight; tileY += kTile) {
    for (std::size_t tileX = 0; tileX < shownWidth; tileX += kTile) {
      for (std::size_t y = tileY; y < std::min(tileY + kTile, shownHeight); ++y) {
        const std::size_t column = columnsBackwards ? width - 1 - y : y;
        std::uint32_t *out = turned.data() + y * shownWidth;
        for (std::size_t x = tileX; x < std::min(tileX + kTile, shownWidth); ++x) {
          const std::size_t row = rowsBackwards ? height - 1 - x : x;
          out[x] = pixels[row * width + column];
        }
      }
    }
  }
  image.pixels = std::move(turned);
  image.width = static_cast<std::uint32_t>(shownWidth);
  image.height = static_cast<std::uint32_t>(shownHeight);
}

}  // namespace tessik32_tool
