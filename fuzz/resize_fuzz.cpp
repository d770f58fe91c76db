// resize_fuzz.cpp: libFuzzer target holding resizeBitmapData against the literal model, whole buffer compared.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "model.h"
#include "tessik32.h"

// Input: width, height, target width, target height, then raw pixels.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz_input::Reader input(data, size);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  input.size(width, height);
  const std::uint32_t newWidth = input.target(width);
  const std::uint32_t newHeight = input.target(height);
  const std::size_t count = std::size_t{width} * height;
  const std::vector<std::uint32_t> source =
      input.pixels(count, fuzz_input::kRawPixels, [](std::size_t index) { return index; });

  // A heap block of exactly width x height pixels, so that AddressSanitizer
  // reports the first pixel read or written past either end of the bitmap.
  const std::unique_ptr<std::uint32_t[]> actual(new std::uint32_t[count]);
  std::copy(source.begin(), source.end(), actual.get());

  std::vector<std::uint32_t> expected = source;
  const int expectedResult = model::resize(expected, newWidth, newHeight, width, height);
  const int result = resizeBitmapData(actual.get(), newWidth, newHeight, width, height);

  const auto difference = std::mismatch(expected.begin(), expected.end(), actual.get()).first;
  if (result != expectedResult || difference != expected.end()) {
    const std::size_t at = static_cast<std::size_t>(difference - expected.begin());
    std::fprintf(stderr, "resize %ux%u to %ux%u: returned %d, model %d; ", width, height, newWidth, newHeight, result,
                 expectedResult);
    if (difference == expected.end()) {
      std::fprintf(stderr, "buffers equal\n");
    } else {
      std::fprintf(stderr, "first difference at row %zu column %zu: %08x, model %08x\n", at / width, at % width,
                   actual[at], expected[at]);
    }
    std::abort();
  }
  return 0;
}
