// shrink_time.cpp: times one resizeBitmapData case on a pseudo-random bitmap, for builds that the main benchmark does not reach (WebAssembly).
// Usage: PROGRAM [REPETITIONS [WIDTH HEIGHT NEW_WIDTH NEW_HEIGHT]]; prints the median and the fastest time in
// milliseconds. No repetitions make the bitmap only, the baseline for counting the instructions of calls.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tessik32.h"

int main(int argc, char **argv) {
  auto argument = [&](int index, unsigned long otherwise) {
    return argc > index ? std::strtoul(argv[index], nullptr, 10) : otherwise;
  };
  const auto repetitions = static_cast<std::size_t>(argument(1, 9));
  const auto width = static_cast<std::uint32_t>(argument(2, 4000));
  const auto height = static_cast<std::uint32_t>(argument(3, 3000));
  const auto newWidth = static_cast<std::uint32_t>(argument(4, 2000));
  const auto newHeight = static_cast<std::uint32_t>(argument(5, 1500));
  std::vector<std::uint32_t> source(std::size_t{width} * height);
  std::uint32_t state = 0x12345678u;
  for (std::uint32_t &pixel : source) {
    state = state * 1664525u + 1013904223u;
    pixel = state;
  }
  std::vector<std::uint32_t> pixels(source.size());
  std::vector<double> times;
  for (std::size_t repetition = 0; repetition < repetitions; ++repetition) {
    std::copy(source.begin(), source.end(), pixels.begin());
    const auto start = std::chrono::steady_clock::now();
    if (resizeBitmapData(pixels.data(), newWidth, newHeight, width, height) != 1) return 1;
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  std::printf("%ux%u -> %ux%u: median %.2f ms, fastest %.2f ms of %zu\n", width, height, newWidth, newHeight,
              times[times.size() / 2], times.front(), times.size());
  return 0;
}
