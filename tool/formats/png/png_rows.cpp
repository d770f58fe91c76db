// png_rows.cpp: the row filters undone, and one row function per colour type and depth turning samples into RGBA.
#include "formats/png/png_rows.h"

#include <cstdlib>
#include <cstring>

// The portable filters serve where SSE2 is missing, and TESSIK32_SCALAR builds
// them on x86 too, so that the tests hold them to libspng here.
#if defined(__SSE2__) && defined(__x86_64__) && !defined(TESSIK32_SCALAR)
#define TESSIK32_PNG_SSE2_FILTERS 1
#include <emmintrin.h>
#endif

namespace tessik32_tool {
namespace {

// ---- filters ----

void undoUp(const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out, std::size_t length) {
  for (std::size_t index = 0; index < length; ++index) {
    out[index] = static_cast<std::uint8_t>(row[index] + above[index]);
  }
}

#ifdef TESSIK32_PNG_SSE2_FILTERS
// Sub, Average and Paeth predict a byte from the pixel to its left, so a row
// is a chain from pixel to pixel: each pixel's channels are worked at once, in
// 16-bit lanes, without branches (the samples of photos and noise would
// defeat any prediction of them).

// A pixel's bytes go between memory and the lanes through general registers:
// through memory they would be stored in pieces and loaded whole, which the
// processor cannot forward.
template <unsigned kPixelBytes>
__m128i loadPixel(const std::uint8_t *bytes) {
  std::uint64_t value = 0;
  for (unsigned index = 0; index < kPixelBytes; ++index) {
    value |= std::uint64_t{bytes[index]} << (8 * index);
  }
  const __m128i packed = kPixelBytes <= 4 ? _mm_cvtsi32_si128(static_cast<int>(value))
                                          : _mm_cvtsi64_si128(static_cast<long long>(value));
  return _mm_unpacklo_epi8(packed, _mm_setzero_si128());
}

template <unsigned kPixelBytes>
void storePixel(std::uint8_t *bytes, __m128i pixel) {
  const __m128i packed = _mm_packus_epi16(pixel, pixel);
  const std::uint64_t value = kPixelBytes <= 4 ? static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed))
                                               : static_cast<std::uint64_t>(_mm_cvtsi128_si64(packed));
  for (unsigned index = 0; index < kPixelBytes; ++index) {
    bytes[index] = static_cast<std::uint8_t>(value >> (8 * index));
  }
}

inline __m128i absolute(__m128i value) { return _mm_max_epi16(value, _mm_sub_epi16(_mm_setzero_si128(), value)); }

inline __m128i select(__m128i mask, __m128i chosen, __m128i otherwise) {
  return _mm_or_si128(_mm_and_si128(mask, chosen), _mm_andnot_si128(mask, otherwise));
}

struct SubPredictor {
  __m128i operator()(__m128i left, __m128i, __m128i) const { return left; }
};

struct AveragePredictor {
  __m128i operator()(__m128i left, __m128i above, __m128i) const {
    return _mm_srli_epi16(_mm_add_epi16(left, above), 1);
  }
};

// Of left, above and upper left, the one closest to left + above - upper
// left, ties going in that order.
struct PaethPredictor {
  __m128i operator()(__m128i left, __m128i above, __m128i upperLeft) const {
    const __m128i fromAbove = _mm_sub_epi16(above, upperLeft), fromLeft = _mm_sub_epi16(left, upperLeft);
    const __m128i toLeft = absolute(fromAbove), toAbove = absolute(fromLeft),
                  toUpperLeft = absolute(_mm_add_epi16(fromAbove, fromLeft));
    const __m128i nearest = _mm_min_epi16(toLeft, _mm_min_epi16(toAbove, toUpperLeft));
    const __m128i aboveOrUpperLeft = select(_mm_cmpeq_epi16(toAbove, nearest), above, upperLeft);
    return select(_mm_cmpeq_epi16(toLeft, nearest), left, aboveOrUpperLeft);
  }
};

// Left of the first pixel, left and upper left count as zero.
template <unsigned kPixelBytes, typename Predictor>
void undoFromLeft(const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out, std::size_t length,
                  Predictor predict) {
  const __m128i lowByte = _mm_set1_epi16(0xFF);
  __m128i left = _mm_setzero_si128(), upperLeft = _mm_setzero_si128();
  for (std::size_t index = 0; index < length; index += kPixelBytes) {
    const __m128i up = loadPixel<kPixelBytes>(above + index);
    left = _mm_and_si128(_mm_add_epi16(loadPixel<kPixelBytes>(row + index), predict(left, up, upperLeft)), lowByte);
    storePixel<kPixelBytes>(out + index, left);
    upperLeft = up;
  }
}

template <unsigned kPixelBytes>
void undoSub(const std::uint8_t *row, std::uint8_t *out, std::size_t length) {
  undoFromLeft<kPixelBytes>(row, row, out, length, SubPredictor());
}

template <unsigned kPixelBytes>
void undoAverage(const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out, std::size_t length) {
  undoFromLeft<kPixelBytes>(row, above, out, length, AveragePredictor());
}

template <unsigned kPixelBytes>
void undoPaeth(const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out, std::size_t length) {
  undoFromLeft<kPixelBytes>(row, above, out, length, PaethPredictor());
}

#else
// Byte by byte where SSE2 is missing or not wanted.

template <unsigned kPixelBytes>
void undoSub(const std::uint8_t *row, std::uint8_t *out, std::size_t length) {
  for (std::size_t index = 0; index < kPixelBytes && index < length; ++index) {
    out[index] = row[index];
  }
  for (std::size_t index = kPixelBytes; index < length; ++index) {
    out[index] = static_cast<std::uint8_t>(row[index] + out[index - kPixelBytes]);
  }
}

template <unsigned kPixelBytes>
void undoAverage(const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out, std::size_t length) {
  for (std::size_t index = 0; index < kPixelBytes && index < length; ++index) {
    out[index] = static_cast<std::uint8_t>(row[index] + (above[index] >> 1));
  }
  for (std::size_t index = kPixelBytes; index < length; ++index) {
    out[index] = static_cast<std::uint8_t>(row[index] + ((out[index - kPixelBytes] + above[index]) >> 1));
  }
}

// The predictor among left, above and upper left closest to left + above -
// upper left, ties going in that order.
inline std::uint8_t paeth(int left, int above, int upperLeft) {
  const int toLeft = std::abs(above - upperLeft);
  const int toAbove = std::abs(left - upperLeft);
  const int toUpperLeft = std::abs(left + above - 2 * upperLeft);
  const int aboveOrUpperLeft = toAbove <= toUpperLeft ? above : upperLeft;
  return static_cast<std::uint8_t>(toLeft <= toAbove && toLeft <= toUpperLeft ? left : aboveOrUpperLeft);
}

template <unsigned kPixelBytes>
void undoPaeth(const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out, std::size_t length) {
  // Left of the first pixel, both predictors that look left are zero, which
  // leaves the one above.
  for (std::size_t index = 0; index < kPixelBytes && index < length; ++index) {
    out[index] = static_cast<std::uint8_t>(row[index] + above[index]);
  }
  for (std::size_t index = kPixelBytes; index < length; ++index) {
    out[index] = static_cast<std::uint8_t>(
        row[index] + paeth(out[index - kPixelBytes], above[index], above[index - kPixelBytes]));
  }
}
#endif

template <unsigned kPixelBytes>
bool unfilter(std::uint8_t filter, const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out,
              std::size_t length) {
  switch (filter) {
    case 0:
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
  constexpr unsigned kScale = 255 / kMaximum;
  constexpr unsigned kPerByte = 8 / kDepth;
  const unsigned key = colours.hasKey ? colours.keyGrey : 0x10000u;
  for (std::uint32_t column = 0; column < width; ++column, rgba += 4) {
    const unsigned shift = 8 - kDepth * (column % kPerByte + 1);
    const unsigned sample = (row[column / kPerByte] >> shift) & kMaximum;
    const auto grey = static_cast<std::uint8_t>(sample * kScale);
    put(rgba, grey, grey, grey, sample == key ? 0 : 255);
  }
}

void expandGrey16(const std::uint8_t *row, std::uint32_t width, const PngColours &colours, std::uint8_t *rgba) {
  const unsigned key = colours.hasKey ? colours.keyGrey : 0x10000u;
  for (std::uint32_t column = 0; column < width; ++column, row += 2, rgba += 4) {
    const unsigned sample = unsigned{row[0]} << 8 | row[1];
    put(rgba, row[0], row[0], row[0], sample == key ? 0 : 255);
  }
}

// An 8-bit key keeps the low byte of each stored sample. Each pixel but the
// last is read as four bytes, its colour and the next pixel's red.
void expandRgb8(const std::uint8_t *row, std::uint32_t width, const PngColours &colours, std::uint8_t *rgba) {
  const std::uint8_t colourBytes[4] = {255, 255, 255, 0}, opaqueBytes[4] = {0, 0, 0, 255};
  const std::uint8_t keyBytes[4] = {static_cast<std::uint8_t>(colours.keyRed), static_cast<std::uint8_t>(colours.keyGreen),
                                    static_cast<std::uint8_t>(colours.keyBlue), 0};
  std::uint32_t colourMask, opaque, key;
  std::memcpy(&colourMask, colourBytes, 4);
  std::memcpy(&opaque, opaqueBytes, 4);
  std::memcpy(&key, keyBytes, 4);
  if (!colours.hasKey) {
    key = ~std::uint32_t{0};
  }
  for (std::uint32_t column = 0; column + 1 < width; ++column, row += 3, rgba += 4) {
    std::uint32_t pixel;
    std::memcpy(&pixel, row, 4);
    pixel &= colourMask;
    pixel = pixel == key ? pixel : pixel | opaque;
    std::memcpy(rgba, &pixel, 4);
  }
  const bool keyed = colours.hasKey && row[0] == keyBytes[0] && row[1] == keyBytes[1] && row[2] == keyBytes[2];
  put(rgba, row[0], row[1], row[2], keyed ? 0 : 255);
}

void expandRgb16(const std::uint8_t *row, std::uint32_t width, const PngColours &colours, std::uint8_t *rgba) {
  for (std::uint32_t column = 0; column < width; ++column, row += 6, rgba += 4) {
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
    std::memcpy(rgba, &colours.palette[(row[column / kPerByte] >> shift) & kMask], 4);
  }
}

// Samples of `kSampleBytes` bytes whose first byte is kept.
template <unsigned kSampleBytes>
void expandGreyAlpha(const std::uint8_t *row, std::uint32_t width, const PngColours &, std::uint8_t *rgba) {
  for (std::uint32_t column = 0; column < width; ++column, row += std::size_t{2} * kSampleBytes, rgba += 4) {
    put(rgba, row[0], row[0], row[0], row[kSampleBytes]);
  }
}

void expandRgba8(const std::uint8_t *row, std::uint32_t width, const PngColours &, std::uint8_t *rgba) {
  std::memcpy(rgba, row, std::size_t{width} * 4);
}

void expandRgba16(const std::uint8_t *row, std::uint32_t width, const PngColours &, std::uint8_t *rgba) {
  for (std::uint32_t column = 0; column < width; ++column, row += 8, rgba += 4) {
    put(rgba, row[0], row[2], row[4], row[6]);
  }
}

}  // namespace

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
    default:
      return unfilter<8>(filter, row, above, out, length);
  }
}

}  // namespace tessik32_tool
