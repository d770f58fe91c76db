// encode.cpp: the output format from a name's extension, and the one alpha scan in front of the format's encoder.
#include "formats/encode.h"

#include "formats/codecs.h"

namespace tessik32_tool {

const Format *formatOfOutputName(const std::string &path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string::size_type dot = fileName.rfind('.');
  // A leading dot marks a hidden file, not an extension.
  if (dot == std::string::npos || dot == 0) {
    return &defaultOutputFormat();
  }
  return formatOfWord(fileName.substr(dot + 1));
}

std::vector<std::uint8_t> encode(const Image &image, const Format &format, int quality) {
  return format.encode(image, isOpaque(image), quality);
}

std::vector<std::uint8_t> encode(const Image &image, const Format &format, int quality, ChromaSampling chroma) {
  if (format.encode == encodeJpeg) {
    return encodeJpegSampled(image, isOpaque(image), quality, chroma);
  }
  return encode(image, format, quality);
}

}  // namespace tessik32_tool
