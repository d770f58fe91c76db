// png_rows.cpp: the row filters undone, and one row function per colour type and depth turning samples into RGBA.
#include "png_rows.h"

#include <cstdlib>
#include <cstring>

namespace tessik32_tool {
namespace {

// ---- filters ----

template <unsigned kPixelBytes>
void undoSub(const std::uint8_t *row, std::uint8_t *out, std::size_t length) {
  // The first pixel has nothing to its left, so its bytes are stored unchanged; the test against
  // `length` covers a row shorter than one pixel.
  for (std::size_t index = 0; index < kPixelBytes && index < length; ++index) {
    out[index] = row[index];
  }
  // Each byte adds the already restored byte one pixel back in `out`, not the filtered one in
  // `row`, so the loop has to run left to right. The cast wraps the sum modulo 256: 200 + 100
  // gives 44.
  for (std::size_t index = kPixelBytes; index < length; ++index) {
    out[index] = static_cast<std::uint8_t>(row[index] + out[index - kPixelBytes]);
  }
}

// `above` is the previous row after its own filter was undone, with at least `length` bytes. No
// byte depends on another of the same row, so the pixel size doesn't matter here.
void undoUp(const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out, std::size_t length) {
  for (std::size_t index = 0; index < length; ++index) {
    out[index] = static_cast<std::uint8_t>(row[index] + above[index]);
  }
}

template <unsigned kPixelBytes>
void undoAverage(const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out, std::size_t length) {
  for (std::size_t index = 0; index < kPixelBytes && index < length; ++index) {
    // The missing left neighbour counts as zero, which leaves half of the byte above, rounded
    // down.
    out[index] = static_cast<std::uint8_t>(row[index] + (above[index] >> 1));
  }
  for (std::size_t index = kPixelBytes; index < length; ++index) {
    // The two neighbours are added as int, so the ninth bit survives until the halving: 255 and
    // 255 average to 255, not 127. Only the final sum wraps to a byte.
    out[index] = static_cast<std::uint8_t>(row[index] + ((out[index - kPixelBytes] + above[index]) >> 1));
  }
}

// The predictor among left, above and upper left closest to left + above -
// upper left, ties going in that order.
inline std::uint8_t paeth(int left, int above, int upperLeft) {
  // With p = left + above - upperLeft, the distance from p to left reduces to |above - upperLeft|,
  // and likewise for the others, so p is never formed. For left 10, above 20, upperLeft 12, the
  // distances are 8, 2 and 6, and 20 is returned.
  const int toLeft = std::abs(above - upperLeft);
  const int toAbove = std::abs(left - upperLeft);
  const int toUpperLeft = std::abs(left + above - 2 * upperLeft);
  if (toLeft <= toAbove && toLeft <= toUpperLeft) {
    return static_cast<std::uint8_t>(left);
  }
  return static_cast<std::uint8_t>(toAbove <= toUpperLeft ? above : upperLeft);
}

template <unsigned kPixelBytes>
void undoPaeth(const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out, std::size_t length) {
  // Left of the first pixel, both predictors that look left are zero, which
  // leaves the one above.
  for (std::size_t index = 0; index < kPixelBytes && index < length; ++index) {
    out[index] = static_cast<std::uint8_t>(row[index] + above[index]);
  }
  for (std::size_t index = kPixelBytes; index < length; ++index) {
    // Left comes from the restored part of this row, while above and upper left both come from the
    // row before.
    out[index] = static_cast<std::uint8_t>(
        row[index] + paeth(out[index - kPixelBytes], above[index], above[index - kPixelBytes]));
  }
}

// The pixel size is a template parameter, so each loop looks back by a constant distance. A filter
// type above 4 returns false with `out` untouched.
template <unsigned kPixelBytes>
bool unfilter(std::uint8_t filter, const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out,
              std::size_t length) {
  switch (filter) {
    case 0:
      // memcpy needs `row` and `out` not to overlap.
      std::memcpy(out, row, length);
      return true;
    case 1:
      undoSub<kPixelBytes>(row, out, length);
      return true;
    case 2:
      undoUp(row, above, out, length);
      return true;
    case 3:
      undoAverage<kPixelBytes>(row, above, out, length);
      return true;
    case 4:
      undoPaeth<kPixelBytes>(row, above, out, length);
      return true;
    default:
      return false;
  }
}

// ---- row functions ----

inline void put(std::uint8_t *rgba, std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha) {
  rgba[0] = red;
  rgba[1] = green;
  rgba[2] = blue;
  rgba[3] = alpha;
}

// Grey of 1, 2, 4 or 8 bits: the key is compared with the sample as stored.
template <unsigned kDepth>
void expandGrey(const std::uint8_t *row, std::uint32_t width, const PngColours &colours, std::uint8_t *rgba) {
  constexpr unsigned kMaximum = (1u << kDepth) - 1;
  // The division is exact at every depth used: the scale is 255, 85, 17 or 1, so the largest
  // sample always becomes 255. A 2-bit sample of 2 becomes 170.
  constexpr unsigned kScale = 255 / kMaximum;
  constexpr unsigned kPerByte = 8 / kDepth;
  // Without a key this value lies above any 16-bit sample, so the comparison below never matches
  // and every pixel stays opaque.
  const unsigned key = colours.hasKey ? colours.keyGrey : 0x10000u;
  for (std::uint32_t column = 0; column < width; ++column, rgba += 4) {
    // The leftmost pixel sits in the byte's highest bits. At depth 2, column 5 is the second pixel
    // of byte 1, so the shift is 8 - 2 * 2 = 4.
    const unsigned shift = 8 - kDepth * (column % kPerByte + 1);
    const unsigned sample = (row[column / kPerByte] >> shift) & kMaximum;
    const auto grey = static_cast<std::uint8_t>(sample * kScale);
    put(rgba, grey, grey, grey, sample == key ? 0 : 255);
  }
}

void expandGrey16(const std::uint8_t *row, std::uint32_t width, const PngColours &colours, std::uint8_t *rgba) {
  const unsigned key = colours.hasKey ? colours.keyGrey : 0x10000u;
  for (std::uint32_t column = 0; column < width; ++column, row += 2, rgba += 4) {
    // The key is tested against both bytes although only the high one is output: 0x1234 and 0x1235
    // both show as 0x12, but a key of 0x1234 clears only the first.
    const unsigned sample = unsigned{row[0]} << 8 | row[1];
    put(rgba, row[0], row[0], row[0], sample == key ? 0 : 255);
  }
}

// An 8-bit key keeps the low byte of each stored sample.
void expandRgb8(const std::uint8_t *row, std::uint32_t width, const PngColours &colours, std::uint8_t *rgba) {
  // Testing for a key once here keeps the comparison out of the loop for pictures without one.
  if (!colours.hasKey) {
    for (std::uint32_t column = 0; column < width; ++column, row += 3, rgba += 4) {
      put(rgba, row[0], row[1], row[2], 255);
    }
    return;
  }
  const auto red = static_cast<std::uint8_t>(colours.keyRed), green = static_cast<std::uint8_t>(colours.keyGreen),
             blue = static_cast<std::uint8_t>(colours.keyBlue);
  for (std::uint32_t column = 0; column < width; ++column, row += 3, rgba += 4) {
    put(rgba, row[0], row[1], row[2], row[0] == red && row[1] == green && row[2] == blue ? 0 : 255);
  }
}

void expandRgb16(const std::uint8_t *row, std::uint32_t width, const PngColours &colours, std::uint8_t *rgba) {
  for (std::uint32_t column = 0; column < width; ++column, row += 6, rgba += 4) {
    // All three samples must equal the key in their full 16 bits, before the low bytes are
    // dropped.
    const bool keyed = colours.hasKey && (unsigned{row[0]} << 8 | row[1]) == colours.keyRed &&
                       (unsigned{row[2]} << 8 | row[3]) == colours.keyGreen &&
                       (unsigned{row[4]} << 8 | row[5]) == colours.keyBlue;
    put(rgba, row[0], row[2], row[4], keyed ? 0 : 255);
  }
}

template <unsigned kDepth>
void expandPalette(const std::uint8_t *row, std::uint32_t width, const PngColours &colours, std::uint8_t *rgba) {
  constexpr unsigned kPerByte = 8 / kDepth;
  constexpr unsigned kMask = (1u << kDepth) - 1;
  for (std::uint32_t column = 0; column < width; ++column, rgba += 4) {
    const unsigned shift = 8 - kDepth * (column % kPerByte + 1);
    // The index can reach 2^kDepth - 1, so the palette needs readable entries that far. Each entry
    // is copied as it lies in memory, so its bytes must already be in R, G, B, A order.
    std::memcpy(rgba, &colours.palette[(row[column / kPerByte] >> shift) & kMask], 4);
  }
}

// Samples of `kSampleBytes` bytes whose first byte is kept.
template <unsigned kSampleBytes>
void expandGreyAlpha(const std::uint8_t *row, std::uint32_t width, const PngColours &, std::uint8_t *rgba) {
  for (std::uint32_t column = 0; column < width; ++column, row += 2 * kSampleBytes, rgba += 4) {
    put(rgba, row[0], row[0], row[0], row[kSampleBytes]);
  }
}

void expandRgba8(const std::uint8_t *row, std::uint32_t width, const PngColours &, std::uint8_t *rgba) {
  // Stored bytes already have the output's layout; widening first keeps the product from wrapping
  // at 32 bits.
  std::memcpy(rgba, row, std::size_t{width} * 4);
}

void expandRgba16(const std::uint8_t *row, std::uint32_t width, const PngColours &, std::uint8_t *rgba) {
  for (std::uint32_t column = 0; column < width; ++column, row += 8, rgba += 4) {
    put(rgba, row[0], row[2], row[4], row[6]);
  }
}

}  // namespace

// Grey and palette pixels hold one sample, hence the default. The result is in bits because pixels
// can be smaller than a byte; 16-bit RGB gives 48, the six-byte case of unfilterPngRow.
unsigned pngBitsPerPixel(PngColourType type, unsigned bitDepth) {
  switch (type) {
    case PngColourType::kRgb:
      return 3 * bitDepth;
    case PngColourType::kGreyAlpha:
      return 2 * bitDepth;
    case PngColourType::kRgba:
      return 4 * bitDepth;
    default:
      return bitDepth;
  }
}

// The choice is made once, so the returned function needs no test of type or depth per pixel.
// Depths are not checked: the last branch of each case takes whatever the earlier ones did not, so
// the pair must be valid beforehand.
PngRowExpander pngRowExpander(PngColourType type, unsigned bitDepth) {
  switch (type) {
    case PngColourType::kGrey:
      return bitDepth == 1 ? expandGrey<1>
             : bitDepth == 2 ? expandGrey<2>
             : bitDepth == 4 ? expandGrey<4>
             : bitDepth == 8 ? expandGrey<8>
                             : expandGrey16;
    case PngColourType::kRgb:
      return bitDepth == 8 ? expandRgb8 : expandRgb16;
    case PngColourType::kPalette:
      return bitDepth == 1 ? expandPalette<1>
             : bitDepth == 2 ? expandPalette<2>
             : bitDepth == 4 ? expandPalette<4>
                             : expandPalette<8>;
    case PngColourType::kGreyAlpha:
      return bitDepth == 8 ? expandGreyAlpha<1> : expandGreyAlpha<2>;
    case PngColourType::kRgba:
      return bitDepth == 8 ? expandRgba8 : expandRgba16;
  }
  // Reached only by a value that is none of the colour types above.
  return nullptr;
}

bool unfilterPngRow(std::uint8_t filter, const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out,
                    std::size_t length, unsigned pixelBytes) {
  switch (pixelBytes) {
    case 1:
      return unfilter<1>(filter, row, above, out, length);
    case 2:
      return unfilter<2>(filter, row, above, out, length);
    case 3:
      return unfilter<3>(filter, row, above, out, length);
    case 4:
      return unfilter<4>(filter, row, above, out, length);
    case 6:
      return unfilter<6>(filter, row, above, out, length);
    // Eight bytes is 16-bit RGBA, but any other unlisted size lands here too. Pixels smaller than
    // a byte must therefore be passed as 1, not rounded down to 0.
    default:
      return unfilter<8>(filter, row, above, out, length);
  }
}

}  // namespace tessik32_tool
