// fuzz_input.h: how a fuzz input spells a bitmap, read by the fuzzers and written by the seed writer.
#ifndef TESSIK32_FUZZ_INPUT_H
#define TESSIK32_FUZZ_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Every input starts with the bitmap's width and height as 16-bit little-endian
// numbers. The resize input goes on with the target width and height, the crop
// input with four edge counts and a pixel coding; the rest of the input is
// pixel data, repeated as often as the bitmap needs. Bytes missing at the end
// read as 0, so every input decodes to something.
namespace fuzz_input {

// 300 x 300 keeps the slowest input, library and literal model under the
// sanitizers, at a few tens of milliseconds, so a 30 s run still tries
// thousands of inputs. Strips run to 5000 pixels: past 4096 a target of 3 gets
// a step truncated to 0 (that needs more than 1024 x (target + 1) pixels), and
// from 1,063 pixels on truncation costs outputs. At most 4 lines across, a
// strip holds fewer pixels than the largest square.
constexpr std::uint32_t kMaxSide = 300;
constexpr std::uint32_t kMaxStripLength = 5000;
constexpr std::uint32_t kMaxStripThickness = 4;

inline bool withinBounds(std::uint32_t width, std::uint32_t height) {
  return (width <= kMaxSide && height <= kMaxSide) ||
         (width <= kMaxStripLength && height <= kMaxStripThickness) ||
         (height <= kMaxStripLength && width <= kMaxStripThickness);
}

// Crop inputs may choose one byte per pixel from this palette in place of four
// raw bytes, which makes identical lines common. The last entry differs from
// the first in one byte only, the top one.
constexpr std::uint32_t kPalette[] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xEE223344u};
enum PixelCoding : std::uint8_t { kRawPixels = 0, kPalettePixels = 1 };

class Reader {
 public:
  Reader(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::uint16_t number() {
    const std::uint8_t low = byte();
    return static_cast<std::uint16_t>(low | byte() << 8);
  }

  // Sides out of bounds fold into 0..300, so a mutation of the size still
  // gives a bitmap that the model can afford.
  void size(std::uint32_t &width, std::uint32_t &height) {
    width = number();
    height = number();
    if (!withinBounds(width, height)) {
      width %= kMaxSide + 1;
      height %= kMaxSide + 1;
    }
  }

  // A target side from 0 to size + 1, so refusals for 0 and for a target
  // larger than the bitmap come up as well.
  std::uint32_t target(std::uint32_t size) { return number() % (size + 2); }

  // Fills `count` pixels from the rest of the input, repeated from its start
  // when it runs out; all 0 when nothing is left. pixelAt(index) says which
  // pixel of that stream goes to each position.
  template <typename PixelAt>
  std::vector<std::uint32_t> pixels(std::size_t count, PixelCoding coding, PixelAt pixelAt) {
    const std::size_t bytesPerPixel = coding == kPalettePixels ? 1 : 4;
    const std::size_t available = (size_ - position_) / bytesPerPixel;
    const std::uint8_t *stream = data_ + position_;
    std::vector<std::uint32_t> result(count, 0);
    if (available == 0) return result;
    for (std::size_t index = 0; index < count; ++index) {
      const std::uint8_t *bytes = stream + (pixelAt(index) % available) * bytesPerPixel;
      if (coding == kPalettePixels) {
        result[index] = kPalette[bytes[0] % 4];
      } else {
        std::memcpy(&result[index], bytes, sizeof result[index]);
      }
    }
    return result;
  }

 private:
  const std::uint8_t *data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// The writing side, for the seed corpus.
class Writer {
 public:
  void byte(std::uint8_t value) { bytes_.push_back(value); }
  void number(std::uint16_t value) {
    byte(static_cast<std::uint8_t>(value & 0xFF));
    byte(static_cast<std::uint8_t>(value >> 8));
  }
  void rawPixels(const std::vector<std::uint32_t> &pixels) {
    for (const std::uint32_t pixel : pixels) {
      std::uint8_t bytes[4];
      std::memcpy(bytes, &pixel, sizeof bytes);
      bytes_.insert(bytes_.end(), bytes, bytes + 4);
    }
  }
  const std::vector<std::uint8_t> &bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// The crop's edges: `left` columns at the left edge repeat the column next to
// them, and likewise for the other edges, so bands of identical lines of any
// pattern arise from a short input. At least one column and one row keep
// pixels of their own.
struct Edges {
  std::uint32_t left, right, top, bottom;
};

inline Edges readEdges(Reader &input, std::uint32_t width, std::uint32_t height) {
  Edges edges{input.byte(), input.byte(), input.byte(), input.byte()};
  if (width == 0 || height == 0) return Edges{0, 0, 0, 0};
  edges.left = std::min(edges.left, width - 1);
  edges.right = std::min(edges.right, width - 1 - edges.left);
  edges.top = std::min(edges.top, height - 1);
  edges.bottom = std::min(edges.bottom, height - 1 - edges.top);
  return edges;
}

// The stream position whose pixel lands at (row, column): the nearest position
// outside the edges.
inline std::size_t edgedIndex(const Edges &edges, std::uint32_t width, std::uint32_t height, std::size_t index) {
  const std::size_t row = index / width;
  const std::size_t column = index % width;
  const std::size_t sourceRow = std::min<std::size_t>(std::max<std::size_t>(row, edges.top), height - 1 - edges.bottom);
  const std::size_t sourceColumn =
      std::min<std::size_t>(std::max<std::size_t>(column, edges.left), width - 1 - edges.right);
  return sourceRow * width + sourceColumn;
}

}  // namespace fuzz_input

#endif  // TESSIK32_FUZZ_INPUT_H
