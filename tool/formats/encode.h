// encode.h: the output formats: their names, and turning a picture into the bytes of a file of one.
#ifndef TESSIK32_TOOL_ENCODE_H
#define TESSIK32_TOOL_ENCODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "picture/image.h"

namespace tessik32_tool {

enum class OutputFormat { kPng, kJpeg, kWebp, kAvif };

// The format an output name asks for by its extension (.png, .jpg, .jpeg or
// .webp, in any case). A name without an extension, such as "-" or a device,
// gets PNG. Returns false for any other extension.
bool formatFromName(const std::string &path, OutputFormat &format);

// The format --format names: png, jpeg (or jpg) or webp. Returns false for
// any other word.
bool formatFromWord(const std::string &word, OutputFormat &format);

// The words formatFromWord takes, for messages: "png, jpeg or webp".
const char *formatWords();

// Whether this build can write the format: AVIF needs an AV1 encoder in
// libheif, which some systems lack.
bool canEncode(OutputFormat format);

// The default quality of the lossy formats.
constexpr int kDefaultQuality = 85;

// The picture as a file of `format`. PNG is 8-bit, RGB when every pixel is
// opaque and RGBA otherwise; JPEG is baseline 4:2:0 at `quality` (1 to 100)
// with pixels that are not opaque shown over white, as JPEG has no alpha;
// WebP and AVIF are lossy at `quality`, alpha kept when there is any. A
// colour profile the picture carries is embedded in every format. The picture is
// scanned for alpha once, here, for every format. `name` only goes into
// messages. Throws Failure.
std::vector<std::uint8_t> encode(const Image &image, OutputFormat format, int quality, const std::string &name);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_ENCODE_H
