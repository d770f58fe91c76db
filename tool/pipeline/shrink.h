// shrink.h: the shrink every picture goes through, and the crop's view of it: transparency handled, all averaging done by the library.
#ifndef TESSIK32_TOOL_SHRINK_H
#define TESSIK32_TOOL_SHRINK_H

#include <cstdint>

#include "picture/image.h"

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

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_SHRINK_H
