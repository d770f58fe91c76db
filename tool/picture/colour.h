// colour.h: colour profiles: turning pixels into sRGB with LittleCMS, and profiles from colour descriptions.
#ifndef TESSIK32_TOOL_COLOUR_H
#define TESSIK32_TOOL_COLOUR_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture/diagnostics.h"
#include "picture/image.h"

namespace tessik32_tool {

// Whether the profile describes CMYK inks (a press profile).
bool isCmykProfile(const std::vector<std::uint8_t> &profile);

// Turns a picture of inks (Image::samples) into R, G, B, 255 in sRGB, through
// its press profile when it has one LittleCMS takes, by plain arithmetic
// otherwise (with a warning if a profile was set aside); the profile is then
// dropped. A picture of RGBA is left as it is.
void inksToRgb(Image &image);

// Turns ink pixels, the bytes C, M, Y, K each (stored inverted, 0 for full
// ink, when `inverted`), into R, G, B, 255 in sRGB through the CMYK profile.
// Returns false, with the pixels untouched, when LittleCMS refuses the profile.
bool inksToSrgb(Image &image, const std::vector<std::uint8_t> &profile, bool inverted);

// What becomes of the picture's profile before it is written. With `keep`,
// an RGB profile stays with the pixels as stored, for the encoder to embed;
// a grey one, which an RGB file may not carry, is converted like any profile
// without `keep`: the pixels are turned into sRGB and the profile dropped.
// A profile LittleCMS refuses is dropped with a warning and the pixels are
// taken as sRGB. Alpha (byte 3) is never changed.
void settleProfile(Image &image, bool keep);

// An RGB profile from chromaticities (x, y of red, green, blue and white)
// and a transfer function as ITU-T H.273 numbers it, for a file that
// describes its colours by numbers rather than with a profile. Empty when the
// transfer function is not one of the plain curves (HDR ones are not).
struct Chromaticities {
  float redX, redY, greenX, greenY, blueX, blueY, whiteX, whiteY;
};
std::vector<std::uint8_t> profileFromDescription(const Chromaticities &colours, int transfer);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_COLOUR_H
