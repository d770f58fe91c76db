// orientation.h: turning the pixels as the EXIF orientation tag says the picture is to be shown.
#ifndef TESSIK32_TOOL_ORIENTATION_H
#define TESSIK32_TOOL_ORIENTATION_H

#include "picture/image.h"

namespace tessik32_tool {

// Turns the picture as its orientation says it is to be shown, and marks it
// upright, so that no later step turns it again. Mirrors and the half turn
// move the pixels within the picture's own memory; the other four take a
// second buffer of the same size for the picture and then free the first.
void turnUpright(Image &image);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_ORIENTATION_H
