// random_cases.cpp: a main for a fuzz target where libFuzzer is missing: a fixed series of pseudo-random inputs, each checked against the model.
//
// libFuzzer exists for Clang on x86 only here, so the cross builds (ARM64
// under qemu, WebAssembly under Node) link each target with this instead.
// The inputs follow fuzz_input.h: mostly small bitmaps, where every shape of
// group and every row end comes up, some up to the fuzzers' largest sides
// and some long strips; few pixel values, so that identical lines and
// repeated groups are common. The series is the same on every run, so a
// failure shows again; the target aborts with the case on its first
// mismatch. Usage: PROGRAM [CASES [SEED]].
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size);

namespace {

// xorshift64*: enough for inputs, and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed | 1) {}
  std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(next() % bound); }

 private:
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return (state_ * 0x2545F4914F6CDD1Du) >> 16;
  }
  std::uint64_t state_;
};

// A width and height: small most of the time, sometimes up to the largest
// side, sometimes a strip.
void pickSize(Random &random, std::uint32_t &width, std::uint32_t &height) {
  const std::uint32_t kind = random.below(10);
  if (kind < 6) {
    width = 1 + random.below(40);
    height = 1 + random.below(40);
  } else if (kind < 9) {
    width = 1 + random.below(fuzz_input::kMaxSide);
    height = 1 + random.below(fuzz_input::kMaxSide);
  } else {
    width = 1 + random.below(fuzz_input::kMaxStripLength);
    height = 1 + random.below(fuzz_input::kMaxStripThickness);
    if (random.below(2) == 0) std::swap(width, height);
  }
}

// The bytes after the header: a few distinct values, repeated by the reader.
void appendPixelBytes(Random &random, fuzz_input::Writer &input) {
  const std::uint32_t values = 1 + random.below(6);
  std::vector<std::uint8_t> palette;
  for (std::uint32_t v = 0; v < values; ++v) palette.push_back(static_cast<std::uint8_t>(random.below(256)));
  const std::uint32_t length = 1 + random.below(400);
  for (std::uint32_t i = 0; i < length; ++i) input.byte(palette[random.below(values)]);
}

}  // namespace

// One input per case, spelt as the target reads it: the size, then a target
// size (the resize) or edges and a coding (the crop), which the target reads
// from the same bytes either way, then the pixels.
int main(int argc, char **argv) {
  const long cases = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 2000;
  Random random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 0x7e55'1c32u);
  for (long index = 0; index < cases; ++index) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    pickSize(random, width, height);
    fuzz_input::Writer input;
    input.number(static_cast<std::uint16_t>(width));
    input.number(static_cast<std::uint16_t>(height));
    input.number(static_cast<std::uint16_t>(random.below(width + 2)));
    input.number(static_cast<std::uint16_t>(random.below(height + 2)));
    appendPixelBytes(random, input);
    LLVMFuzzerTestOneInput(input.bytes().data(), input.bytes().size());
  }
  std::printf("%ld cases matched the model\n", cases);
  return 0;
}
