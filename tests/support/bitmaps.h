// bitmaps.h: deterministic bitmap generators and pixel helpers shared by the tests.
#ifndef TESSIK32_TESTS_BITMAPS_H
#define TESSIK32_TESTS_BITMAPS_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace testing_bitmaps {

// SplitMix64: the same sequence on every compiler and platform, unlike the
// standard distributions, so a failing seed reproduces everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform enough in [low, high] for test shapes.
  std::uint32_t between(std::uint32_t low, std::uint32_t high) {
    return low + static_cast<std::uint32_t>(next() % (std::uint64_t{high} - low + 1));
  }
  bool chance(unsigned percent) { return next() % 100 < percent; }

 private:
  std::uint64_t state_;
};

// Builds a pixel from its bytes in memory order, whatever the host's endianness.
inline std::uint32_t pixelFromBytes(std::uint8_t byte0, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3) {
  const std::uint8_t bytes[4] = {byte0, byte1, byte2, byte3};
  std::uint32_t pixel;
  std::memcpy(&pixel, bytes, sizeof pixel);
  return pixel;
}

inline std::uint8_t byteOf(std::uint32_t pixel, int index) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &pixel, sizeof pixel);
  return bytes[index];
}

inline std::vector<std::uint32_t> noise(Random &random, std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint32_t> pixels(std::size_t{width} * height);
  for (auto &pixel : pixels) pixel = static_cast<std::uint32_t>(random.next());
  return pixels;
}

}  // namespace testing_bitmaps

#endif  // TESSIK32_TESTS_BITMAPS_H
