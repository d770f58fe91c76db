// encode.cpp: output format names, and the one alpha scan in front of the encoder a format names.
#include "formats/encode.h"

#include <algorithm>
#include <cctype>

#include "formats/encoders.h"

namespace tessik32_tool {
namespace {

std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char letter) { return static_cast<char>(std::tolower(letter)); });
  return text;
}

}  // namespace

bool formatFromWord(const std::string &word, OutputFormat &format) {
  const std::string lower = lowerCase(word);
  if (lower == "png") {
    format = OutputFormat::kPng;
  } else if (lower == "jpeg" || lower == "jpg") {
    format = OutputFormat::kJpeg;
  } else if (lower == "webp") {
    format = OutputFormat::kWebp;
  } else if (lower == "avif") {
    format = OutputFormat::kAvif;
  } else {
    return false;
  }
  return true;
}

const char *formatWords() { return "png, jpeg, webp or avif"; }

bool canEncode(OutputFormat format) { return format != OutputFormat::kAvif || canEncodeAvif(); }

bool formatFromName(const std::string &path, OutputFormat &format) {
  const std::string::size_type slash = path.rfind('/');
  const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string::size_type dot = fileName.rfind('.');
  // A leading dot marks a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) {
    format = OutputFormat::kPng;
    return true;
  }
  return formatFromWord(fileName.substr(dot + 1), format);
}

std::vector<std::uint8_t> encode(const Image &image, OutputFormat format, int quality, const std::string &name) {
  const bool opaque = isOpaque(image);
  switch (format) {
    case OutputFormat::kJpeg:
      return encodeJpeg(image, opaque, quality, name);
    case OutputFormat::kWebp:
      return encodeWebp(image, opaque, quality, name);
    case OutputFormat::kAvif:
      return encodeAvif(image, opaque, quality, name);
    case OutputFormat::kPng:
      break;
  }
  return encodePng(image, opaque, name);
}

}  // namespace tessik32_tool
