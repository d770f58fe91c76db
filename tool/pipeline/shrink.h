// shrink.h: the shrink every picture goes through, and the crop's view of it: transparency handled, by the library's box or the command's filters.
#ifndef TESSIK32_TOOL_SHRINK_H
#define TESSIK32_TOOL_SHRINK_H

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

// The whole picture shrunk to `size` (each side at most the picture's) with
// one of the command's own filters (resample.h); `image` is used up. A
// picture kept at its size is returned as it is.
Image resamplePicture(Image &image, Size size, const ResampleOptions &options);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_SHRINK_H
