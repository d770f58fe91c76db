// exif.cpp: reads the EXIF orientation tag with Debian's libexif.
#include "formats/exif.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "picture/handles.h"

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

}  // namespace tessik32_tool
