// encode.h: the output format an output name asks for, and turning a picture into the bytes of a file of a format.
#ifndef TESSIK32_TOOL_ENCODE_H
#define TESSIK32_TOOL_ENCODE_H

#include <cstdint>
#include <string>
#include <vector>

#include "formats/registry.h"
#include "picture/image.h"

namespace tessik32_tool {

// The format an output name asks for by its extension, in any case (see the
// registry's extensions), whether or not it can be written; PNG for a name
// without an extension, such as "-" or a device. nullptr for an extension no
// format has.
const Format *formatOfOutputName(const std::string &path);

// The default quality of the lossy formats.
constexpr int kDefaultQuality = 85;

// How a JPEG stores its colour: at every pixel (4:4:4), or at one pixel in
// four (4:2:0), as cameras do. Whole chroma is the default: on thumbnails
// it keeps coloured edges sharp for a few hundred bytes (docs/performance.md).
enum class ChromaSampling { k444, k420 };

// The picture as a file of `format`, which has an encoder. PNG is 8-bit, RGB when every pixel is
// opaque and RGBA otherwise; JPEG is baseline 4:4:4 at `quality` (1 to 100)
// with pixels that are not opaque shown over white, as JPEG has no alpha;
// WebP and AVIF are lossy at `quality`, alpha kept when there is any. A
// colour profile the picture carries is embedded in every format. The picture is
// scanned for alpha once, here, for every format. Throws Failure.
std::vector<std::uint8_t> encode(const Image &image, const Format &format, int quality);
// The same, a JPEG's chroma sampled as asked (the other formats have no choice).
std::vector<std::uint8_t> encode(const Image &image, const Format &format, int quality, ChromaSampling chroma);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_ENCODE_H
