// shrink.h: the shrink every picture goes through, and the crop's view of it: transparency handled, by the library's box or the command's filters.
#ifndef TESSIK32_TOOL_SHRINK_H
#define TESSIK32_TOOL_SHRINK_H

#include <cstddef>
#include <cstdint>

#include "picture/image.h"
#include "pipeline/resample.h"

namespace tessik32_tool {

// The picture the crop should look at: the picture itself, or a copy in
// which every fully transparent pixel is R = G = B = A = 0, so that colour
// bytes nobody sees do not stop a trim. The copy, when one is needed, is
// made in `copy`; the result refers to `image` or to `copy`.
const Image &cropView(const Image &image, Image &copy);

// Shrinks the picture to width x height with the library's box filter and
// returns the result in a picture of its own. Alpha is averaged like a colour,
// and colour is weighted by alpha (premultiplied), so fully transparent pixels
// lend no colour to their neighbours. A picture that is opaque everywhere is
// shrunk directly, giving exactly the library's bytes, and a picture kept at
// its size is returned as it is. `image` is used up.
// Returns false if the library refuses (which only lack of memory can cause).
bool shrinkPicture(Image &image, std::uint32_t width, std::uint32_t height, Image &result);

// The library's box averages bytes 0 to 2 alone, so alpha goes through it
// beside the colour: splitAlpha() weights each of `count` pixels' colour by
// its alpha (premultiplied) in place and puts the alpha in byte 0 of the same
// pixel of `alphas`; once both are shrunk to the same size, joinAlpha()
// divides each colour by the alpha shrunk with it, which becomes its byte 3.
// Both buffers hold `height` rows of `width` pixels, each at its own stride.
void splitAlpha(std::uint32_t *pixels, std::size_t count, std::uint32_t *alphas);
void joinAlpha(std::uint32_t *pixels, std::size_t stride, const std::uint32_t *alphas, std::size_t alphaStride,
               std::uint32_t width, std::uint32_t height);

// The whole picture shrunk to `size` (each side at most the picture's) with
// one of the command's own filters (resample.h); `image` is used up. A
// picture kept at its size is returned as it is.
Image resamplePicture(Image &image, Size size, const ResampleOptions &options);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_SHRINK_H
