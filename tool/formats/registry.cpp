// registry.cpp: the table of formats, one row each, and the lists and look-ups made from it.
#include "formats/registry.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "formats/codecs.h"

namespace tessik32_tool {
namespace {

// Lives at namespace scope because the table keeps its address, which must stay valid as long as
// the table does.
const FileReading kJpegFileReading{reachesFirstScan, decodeJpegFile};

// Works on its own copy, so the caller's text is unchanged. The letters pass through unsigned char
// because std::tolower is undefined for negative values other than EOF, which a plain char above
// 127 can be.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
  return text;
}

// `written` picks which function pointer must be set, encode or decode, and `take` picks the text
// shown for each format. canEncode is not asked, so AVIF counts as written whatever this system
// has.
template <typename Take>
std::string listOfFormats(bool written, Take take) {
  std::vector<std::string> items;
  for (const Format &format : formats()) {
    if (written ? format.encode != nullptr : format.decode != nullptr) {
      items.push_back(take(format));
    }
  }
  return listOf(items);
}

}  // namespace

std::string listOf(const std::vector<std::string> &items) {
  std::string list;
  for (std::size_t index = 0; index < items.size(); ++index) {
    if (index > 0) {
      // The separator goes before each item but the first: of three items, index 1 gets ", " and
      // index 2, the last, gets " or ". Two items give "a or b", one stands alone and none give an
      // empty string.
      list += index + 1 == items.size() ? " or " : ", ";
    }
    list += items[index];
  }
  return list;
}

// Built on the first call and constant from then on, so pointers and references to its rows stay
// good for the rest of the run.
const std::vector<Format> &formats() {
  // Each row: name, --format word, extensions; signature test; decoder and
  // its reading of files in pieces; encoder, whether this system can encode and
  // what it lacks otherwise; {alpha, profile, EXIF orientation, first frame of
  // an animation}; what the help says of its inputs.
  static const std::vector<Format> kFormats = {
      {"PNG", "png", {"png"},
       isPng, decodePng, nullptr, encodePng, nullptr, nullptr,
       {true, true, true, true}, ""},
      {"JPEG", "jpeg", {"jpg", "jpeg"},
       isJpeg, decodeJpeg, &kJpegFileReading, encodeJpeg, nullptr, nullptr,
       {false, true, true, false}, "RGB, grey, CMYK or YCCK"},
      {"WebP", "webp", {"webp"},
       isWebp, decodeWebp, nullptr, encodeWebp, nullptr, nullptr,
       {true, true, true, true}, ""},
      {"HEIC", "heic", {"heic", "heif"},
       isHeic, decodeHeif, nullptr, nullptr, nullptr, nullptr,
       {true, true, false, false}, ""},
      {"AVIF", "avif", {"avif"},
       isAvif, decodeHeif, nullptr, encodeAvif, canEncodeAvif,
       "an AV1 encoder for libheif (on Debian, libheif1 with libaom3)",
       {true, true, false, false}, ""},
      {"JPEG XL", "jxl", {"jxl"},
       isJxl, decodeJxl, nullptr, encodeJxl, nullptr, nullptr,
       {true, true, true, true}, ""},
      {"GIF", "gif", {"gif"},
       isGif, decodeGif, nullptr, nullptr, nullptr, nullptr,
       {true, false, false, true}, ""},
      {"TIFF", "tiff", {"tif", "tiff"},
       isTiff, decodeTiff, nullptr, nullptr, nullptr, nullptr,
       {true, true, true, false}, "8 or 16 bits, RGB, grey, palette or CMYK; the first page"},
  };
  return kFormats;
}

// The first match in table order wins, and rows without a decoder are passed over before their
// signature test is called.
const Format *formatOfBytes(const std::uint8_t *bytes, std::size_t size) {
  const auto found = std::find_if(formats().begin(), formats().end(), [&](const Format &format) {
    return format.decode != nullptr && format.matches(bytes, size);
  });
  return found == formats().end() ? nullptr : &*found;
}

const Format *formatOfWord(const std::string &word) {
  const std::string lower = lowerCase(word);
  const auto names = [&](const Format &format) {
    // `lower` is a std::string, so both comparisons are of text, not of pointers. Extensions are
    // stored without a dot: "JPG" finds JPEG, ".jpg" finds nothing.
    return lower == format.word ||
           std::find(format.extensions.begin(), format.extensions.end(), lower) != format.extensions.end();
  };
  const auto found = std::find_if(formats().begin(), formats().end(), names);
  return found == formats().end() ? nullptr : &*found;
}

// Relies on PNG staying the table's first row.
const Format &defaultOutputFormat() { return formats().front(); }

std::string readableNames() {
  return listOfFormats(false, [](const Format &format) { return std::string(format.name); });
}

std::string writableNames() {
  return listOfFormats(true, [](const Format &format) { return std::string(format.name); });
}

std::string writableWords() {
  return listOfFormats(true, [](const Format &format) { return std::string(format.word); });
}

// Gathers every extension into one flat list before joining, since a format may have several; " or
// " then comes only before the very last, as in ".avif or .jxl".
std::string writableExtensions() {
  std::vector<std::string> extensions;
  for (const Format &format : formats()) {
    if (format.encode != nullptr) {
      std::transform(format.extensions.begin(), format.extensions.end(), std::back_inserter(extensions),
                     [](const char *extension) { return std::string(".") + extension; });
    }
  }
  return listOf(extensions);
}

}  // namespace tessik32_tool
