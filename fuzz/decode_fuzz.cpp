// decode_fuzz.cpp: libFuzzer target over the command's whole decoding step, from a file's bytes to its pixels.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/decode.h"
#include "picture/colour.h"
#include "picture/diagnostics.h"
#include "pipeline/band_shrink.h"
#include "pipeline/resample.h"
#include "pipeline/shrink.h"
#include "resample_model.h"

namespace {

// 2^22 pixels (16 MiB of RGBA) keeps every input fast while still reaching
// the size check from both sides; the command's own limit differs only in the
// number compared.
constexpr std::uint64_t kFuzzMaxPixels = std::uint64_t{1} << 22;

// Decodes and checks the picture's shape; false for a refused file.
bool decodeAndCheck(const std::uint8_t *data, std::size_t size, const tessik32_tool::DecodeOptions &options,
                    tessik32_tool::Image &image) {
  try {
    const tessik32_tool::PictureName scope("input");
    image = tessik32_tool::decode(data, size, "input", options);
    // Inks become RGB first, as every command's first step has them.
    tessik32_tool::inksToRgb(image);
  } catch (const tessik32_tool::Failure &) {
    // A refused file is the expected outcome for most inputs.
    return false;
  }
  if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t{image.width} * image.height ||
      image.pixels.size() > kFuzzMaxPixels) {
    std::fprintf(stderr, "decoded %ux%u with %zu pixels\n", image.width, image.height, image.pixels.size());
    std::abort();
  }
  return true;
}

// A third across and half down, at least one pixel: odd ratios, so that groups
// of different sizes meet the band ends.
tessik32_tool::Size smaller(tessik32_tool::Size decoded) {
  return tessik32_tool::Size{decoded.width / 3 > 0 ? decoded.width / 3 : 1, (decoded.height + 1) / 2};
}

// The same file shrunk while it is decoded must give, byte for byte, the
// filter's shrink of the picture `whole` it decoded to without a sink: the
// library's, alpha weighted as the command weights it, or the command's
// resampler run over the whole picture.
void compareBandShrink(const std::uint8_t *data, std::size_t size, tessik32_tool::DecodeOptions options,
                       tessik32_tool::Image whole, const tessik32_tool::ResampleOptions &resample) {
  bool asked = false;
  tessik32_tool::BandShrink shrink(
      [&](tessik32_tool::Size decoded, tessik32_tool::Orientation) {
        asked = true;
        return smaller(decoded);
      },
      resample);
  options.rows = &shrink;
  tessik32_tool::Image banded;
  if (!decodeAndCheck(data, size, options, banded)) {
    std::fprintf(stderr, "refused with a row sink, decoded without one\n");
    std::abort();
  }
  const tessik32_tool::Size decoded{whole.width, whole.height};
  const tessik32_tool::Size target = asked ? smaller(decoded) : decoded;
  if (resample.filter != tessik32_tool::Filter::kLibrary && asked) {
    whole = tessik32_tool::resamplePicture(whole, target, resample);
  } else {
    // The library's shrink as the command runs it, colour weighted by alpha.
    tessik32_tool::Image shrunk;
    if (!tessik32_tool::shrinkPicture(whole, target.width, target.height, shrunk)) {
      std::abort();
    }
    whole = std::move(shrunk);
  }
  bool same = banded.width == target.width && banded.height == target.height;
  for (std::uint32_t row = 0; same && row < target.height; ++row) {
    same = std::memcmp(banded.pixels.data() + std::size_t{row} * target.width,
                       whole.pixels.data() + std::size_t{row} * whole.width, target.width * sizeof(std::uint32_t)) == 0;
  }
  if (!same) {
    std::fprintf(stderr, "the shrink while decoding differs from the whole picture's shrink\n");
    std::abort();
  }
}

// The command's resampler against its float64 model on any picture small
// enough for the model's literal loops, alpha included: within one level.
void compareResampleModel(const tessik32_tool::Image &image, const tessik32_tool::ResampleOptions &resample) {
  if (resample.filter == tessik32_tool::Filter::kLibrary || std::size_t{image.width} * image.height > (1u << 14)) {
    return;
  }
  const tessik32_tool::Size target = smaller(tessik32_tool::Size{image.width, image.height});
  tessik32_tool::Image copy = image;
  const tessik32_tool::Image made = tessik32_tool::resamplePicture(copy, target, resample);
  const std::vector<std::uint32_t> pixels(image.pixels.begin(), image.pixels.end());
  const std::vector<std::uint32_t> model = resample_model::resample(
      pixels, image.width, image.height, target.width, target.height, resample.filter, resample.linearLight);
  const std::vector<std::uint32_t> result(made.pixels.begin(), made.pixels.end());
  if (resample_model::largestSeenDifference(result, model) > 1.0) {
    std::fprintf(stderr, "the resampler is more than one level from its model\n");
    std::abort();
  }
}

// A filter chosen by the input's last byte, so that every filter meets every
// picture the fuzzer finds.
tessik32_tool::ResampleOptions resampleFor(const std::uint8_t *data, std::size_t size) {
  static const tessik32_tool::Filter kFilters[] = {tessik32_tool::Filter::kLibrary, tessik32_tool::Filter::kLanczos3,
                                                   tessik32_tool::Filter::kCubic, tessik32_tool::Filter::kLinear,
                                                   tessik32_tool::Filter::kBox};
  const std::uint8_t last = size == 0 ? 0 : data[size - 1];
  const tessik32_tool::Filter filter = kFilters[last % 5];
  return tessik32_tool::ResampleOptions{filter, filter != tessik32_tool::Filter::kLibrary && (last & 0x80) != 0};
}

}  // namespace

// Debian's dav1d keeps 80 bytes of some damaged AV1 streams for good, and
// libheif 1.15 a few hundred of some pictures whose decoding fails inside
// heif_decode_image (pictures its codecs made): leaks in libraries the fuzzer
// does not cover, small beside the picture a batch decodes next. The decoding
// makes no picture of its own with libheif, so no leak of the command's is
// hidden.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdav1d.so\nleak:heif_image_create\n"; }

// Input: the bytes of a file, decoded three times: at full size; as thumb asks
// for it, with a JPEG at its largest reduction and the orientation tag
// counted; and so again, shrunk while decoding with the filter the last byte
// picks, against that filter's shrink of the second, which the command's
// filters also hold to their model. Any outcome but a picture no larger than its header declared or a
// Failure (a crash, a sanitizer report, another exception) is a finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Warnings about profiles are expected for most inputs, and would drown the fuzzer's own output.
  tessik32_tool::setWarningSink([](const std::string &) {});
  tessik32_tool::DecodeOptions full;
  full.maxPixels = kFuzzMaxPixels;
  tessik32_tool::Image image;
  decodeAndCheck(data, size, full, image);
  tessik32_tool::DecodeOptions reduced = full;
  reduced.leastWidth = 1;
  reduced.leastHeight = 1;
  reduced.leastAsShown = true;
  reduced.storedThumbnail = true;
  if (decodeAndCheck(data, size, reduced, image)) {
    const tessik32_tool::ResampleOptions resample = resampleFor(data, size);
    compareResampleModel(image, resample);
    compareBandShrink(data, size, reduced, std::move(image), resample);
  }
  return 0;
}
