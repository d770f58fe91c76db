// native_resize.cpp: times the native module's resize on noise, for the WebAssembly benchmark's side-by-side table.
//
// Usage: native_resize WIDTH HEIGHT NEW_WIDTH NEW_HEIGHT REPETITIONS; prints
// the seconds of each repetition on one line. Each repetition shrinks a fresh
// copy of the same pixels; the copy is not timed.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tessik32.h"

int main(int argc, char **argv) {
  if (argc != 6) {
    std::fputs("usage: native_resize WIDTH HEIGHT NEW_WIDTH NEW_HEIGHT REPETITIONS\n", stderr);
    return 2;
  }
  const auto number = [&](int index) { return static_cast<std::uint32_t>(std::strtoul(argv[index], nullptr, 10)); };
  const std::uint32_t width = number(1), height = number(2), newWidth = number(3), newHeight = number(4);
  std::vector<std::uint32_t> source(std::size_t{width} * height);
  std::uint32_t state = 1;
  for (auto &pixel : source) pixel = state = state * 1664525u + 1013904223u;
  std::vector<std::uint32_t> pixels(source.size());
  for (std::uint32_t repetition = 0; repetition < number(5); repetition++) {
    pixels = source;
    const auto start = std::chrono::steady_clock::now();
    if (!resizeBitmapData(pixels.data(), newWidth, newHeight, width, height)) return 1;
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("%s%.6f", repetition == 0 ? "" : " ", seconds.count());
  }
  std::printf("\n");
  return 0;
}
