// model_answers.cpp: the literal models as a filter, so that tests in JavaScript can hold the package against them.
//
// Reads cases from stdin until it ends, each a header of five 32-bit
// little-endian words (operation: 0 resize, 1 crop; width; height; new
// width; new height; the last two unused by a crop) and then width x height
// pixels. Writes for each case the model's result, a 32-bit word (1, 0, or -1
// for a mistake the model caught in itself), then for a resize the whole
// buffer as the model leaves it, for a crop left, top, width and height.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "model.h"

namespace {

bool readWords(std::uint32_t *words, std::size_t count) { return std::fread(words, 4, count, stdin) == count; }

void writeWords(const std::uint32_t *words, std::size_t count) {
  if (count != 0 && std::fwrite(words, 4, count, stdout) != count) std::perror("model_answers: write");
}

int answer(std::uint32_t operation, std::vector<std::uint32_t> &pixels, const std::uint32_t *header) {
  try {
    if (operation == 0) return model::resize(pixels, header[3], header[4], header[1], header[2]);
    model::Rectangle found{};
    const int result = model::crop(pixels, header[1], header[2], found);
    pixels = {found.left, found.top, found.width, found.height};
    return result;
  } catch (const std::exception &) {
    return -1;
  }
}

}  // namespace

int main() {
  std::uint32_t header[5];
  while (readWords(header, 5)) {
    std::vector<std::uint32_t> pixels(std::size_t{header[1]} * header[2]);
    if (!readWords(pixels.data(), pixels.size())) {
      std::fputs("model_answers: a case ends early\n", stderr);
      return 1;
    }
    const auto result = static_cast<std::uint32_t>(answer(header[0], pixels, header));
    writeWords(&result, 1);
    if (header[0] != 0 && pixels.size() != 4) pixels.assign(4, 0);
    writeWords(pixels.data(), pixels.size());
  }
  return 0;
}
