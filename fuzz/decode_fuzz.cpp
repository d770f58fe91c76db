// decode_fuzz.cpp: libFuzzer target over the command's whole decoding step, from a file's bytes to its pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "colour.h"
#include "decode.h"

namespace {

// 2^22 pixels (16 MiB of RGBA) keeps every input fast while still reaching
// the size check from both sides; the command's own limit differs only in the
// number compared.
constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 22;

void decodeAndCheck(const std::uint8_t *data, std::size_t size, const tessik32_tool::DecodeOptions &options) {
  try {
    const tessik32_tool::Image image = tessik32_tool::decode(data, size, "input", options);
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t{image.width} * image.height ||
        image.pixels.size() > kFuzzMaxPixels) {
      std::fprintf(stderr, "decoded %ux%u with %zu pixels\n", image.width, image.height, image.pixels.size());
      std::abort();
    }
  } catch (const tessik32_tool::Failure &) {
    // A refused file is the expected outcome for most inputs.
  }
}

}  // namespace

// Debian's dav1d keeps 80 bytes of some damaged AV1 streams for good, and
// libheif 1.15 a few hundred of some pictures whose decoding fails inside
// heif_decode_image (pictures its codecs made): leaks in libraries the fuzzer
// does not cover, small beside the picture a batch decodes next. The decoding
// makes no picture of its own with libheif, so no leak of the command's is
// hidden.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdav1d.so\nleak:heif_image_create\n"; }

// Input: the bytes of a file, decoded twice: at full size, and as thumb asks
// for it, with a JPEG at its largest reduction and the orientation tag
// counted. Any outcome but a picture no larger than its header declared or a
// Failure (a crash, a sanitizer report, another exception) is a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Warnings about profiles are expected for most inputs, and would drown the fuzzer's own output.
  tessik32_tool::setWarningSink([](const std::string &) {});
  tessik32_tool::DecodeOptions full;
  full.maxPixels = kFuzzMaxPixels;
  decodeAndCheck(data, size, full);
  tessik32_tool::DecodeOptions reduced = full;
  reduced.leastWidth = 1;
  reduced.leastHeight = 1;
  reduced.leastAsShown = true;
  reduced.storedThumbnail = true;
  decodeAndCheck(data, size, reduced);
  return 0;
}
