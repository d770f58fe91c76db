// crop_fuzz.cpp: libFuzzer target holding cropBitmapData against the literal model, all four results compared.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz_input.h"
#include "model.h"
#include "tessik32.h"

// Input: width, height, the four edge counts, the pixel coding (even: raw,
// odd: palette), then the pixels.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  fuzz_input::Reader input(data, size);
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  input.size(width, height);
  const fuzz_input::Edges edges = fuzz_input::readEdges(input, width, height);
  const auto coding = input.byte() % 2 == 1 ? fuzz_input::kPalettePixels : fuzz_input::kRawPixels;
  const std::size_t count = std::size_t{width} * height;
  const std::vector<std::uint32_t> source = input.pixels(
      count, coding, [&](std::size_t index) { return fuzz_input::edgedIndex(edges, width, height, index); });

  // A heap block of exactly width x height pixels, so that AddressSanitizer
  // reports the first pixel read past either end of the bitmap.
  const std::unique_ptr<std::uint32_t[]> pixels(new std::uint32_t[count]);
  std::copy(source.begin(), source.end(), pixels.get());

  // A refused call must leave these values where they are.
  constexpr std::uint32_t kUntouched = 0xDEADBEEFu;
  model::Rectangle expected{kUntouched, kUntouched, kUntouched, kUntouched};
  model::Rectangle actual = expected;
  const int expectedResult = model::crop(source, width, height, expected);
  const int result = cropBitmapData(pixels.get(), width, height, &actual.left, &actual.top, &actual.width, &actual.height);

  if (result != expectedResult || !(actual == expected) || !std::equal(source.begin(), source.end(), pixels.get())) {
    std::fprintf(stderr, "crop %ux%u: returned %d (%u, %u, %u, %u), model %d (%u, %u, %u, %u)%s\n", width, height, result,
                 actual.left, actual.top, actual.width, actual.height, expectedResult, expected.left, expected.top,
                 expected.width, expected.height,
                 std::equal(source.begin(), source.end(), pixels.get()) ? "" : "; the bitmap was written");
    std::abort();
  }
  return 0;
}
