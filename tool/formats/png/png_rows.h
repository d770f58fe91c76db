// png_rows.h: undoing a PNG row's filter, and turning rows of each colour type and bit depth into RGBA pixels.
#ifndef TESSIK32_TOOL_PNG_ROWS_H
#define TESSIK32_TOOL_PNG_ROWS_H

#include <cstddef>
#include <cstdint>

namespace tessik32_tool {

// The colour types of a PNG header.
enum class PngColourType : std::uint8_t { kGrey = 0, kRgb = 2, kPalette = 3, kGreyAlpha = 4, kRgba = 6 };

// What the chunks before the image data say about the samples' colours.
struct PngColours {
  // Palette entries as R, G, B, A bytes in memory order: A from the
  // transparency chunk or 255, and entries past the palette's end black.
  std::uint32_t palette[256] = {};
  // A grey or RGB picture's transparent colour, as the transparency chunk
  // stores it (16 bits a sample whatever the depth), kept to the samples' bits.
  bool hasKey = false;
  std::uint16_t keyGrey = 0;
  std::uint16_t keyRed = 0;
  std::uint16_t keyGreen = 0;
  std::uint16_t keyBlue = 0;
};

// Turns one unfiltered row of `width` pixels into RGBA: samples of fewer
// than 8 bits are scaled to the full byte (bit replication), 16-bit samples
// keep their high byte, a grey or RGB sample equal to the key becomes
// transparent.
using PngRowExpander = void (*)(const std::uint8_t *row, std::uint32_t width, const PngColours &colours,
                                std::uint8_t *rgba);

// The expander for a valid pairing of colour type and bit depth.
PngRowExpander pngRowExpander(PngColourType type, unsigned bitDepth);

// Bits a pixel takes in the image data.
unsigned pngBitsPerPixel(PngColourType type, unsigned bitDepth);

// Undoes filter type `filter` (None, Sub, Up, Average or Paeth) of a row of
// `length` bytes into `out`, given the row above unfiltered (zeros above the
// first row) and the bytes of a whole pixel (1 for pixels smaller than a
// byte). Returns false for an unknown filter type.
bool unfilterPngRow(std::uint8_t filter, const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out,
                    std::size_t length, unsigned pixelBytes);

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_PNG_ROWS_H
