// resample.cpp: the two passes over streamed rows: 16-bit samples, an exact box pre-shrink, across, then down.
#include "pipeline/resample.h"

#include <algorithm>
#include <utility>

#include "pipeline/resample_kernels.h"
#include "pipeline/srgb_tables.h"

namespace tessik32_tool {
namespace {

constexpr std::int64_t kHalfWeight = std::int64_t{1} << (kWeightBits - 1);

// A filtered sum back to the scale of the samples, rounded. It may lie
// outside 0 to 65535, as the kernels' negative lobes overshoot at edges, and
// is kept so until the end, so that colour and alpha overshoot together and
// their ratio, the colour shown, stays true.
std::int32_t filteredOf(std::int64_t sum) { return static_cast<std::int32_t>((sum + kHalfWeight) >> kWeightBits); }

std::uint32_t clampedSample(std::int64_t value) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(value, 0, 65535)); }

// Any 16-bit linear value back to its nearest 8-bit sRGB code.
const std::vector<std::uint8_t> &srgbTable() {
  static const std::vector<std::uint8_t> table = [] {
    std::vector<std::uint8_t> made(65536);
    std::uint32_t value = 0;
    for (std::uint32_t code = 0; code < 256; ++code) {
      const std::uint32_t end = code == 255 ? 65536 : kSrgbStep[code];
      for (; value < end; ++value) {
        made[value] = static_cast<std::uint8_t>(code);
      }
    }
    return made;
  }();
  return table;
}

std::uint8_t eightBits(std::uint32_t sample) { return static_cast<std::uint8_t>((sample * 255 + 32767) / 65535); }

// One source row as 16-bit samples: c * 257 spreads 8 bits over 16 exactly,
// linear light comes from the table, and colour is weighted by alpha,
// round(x * a / 255), where the picture may not be opaque.
void samplesOf(const std::uint32_t *row, std::uint32_t width, bool linearLight, bool opaque, std::uint16_t *samples) {
  const std::uint8_t *bytes = reinterpret_cast<const std::uint8_t *>(row);
  for (std::size_t index = 0; index < std::size_t{width} * 4; index += 4) {
    const std::uint32_t alpha = opaque ? 255 : bytes[index + 3];
    for (std::size_t channel = 0; channel < 3; ++channel) {
      const std::uint32_t code = bytes[index + channel];
      const std::uint32_t value = linearLight ? kLinearFromSrgb[code] : code * 257;
      samples[index + channel] = static_cast<std::uint16_t>(opaque ? value : (value * alpha + 127) / 255);
    }
    samples[index + 3] = static_cast<std::uint16_t>(alpha * 257);
  }
}

// The plain loops, which ResampleKernels describes.
void plainFilterBytesAcross(const AxisPlan &plan, const std::uint8_t *bytes, std::int32_t *filtered) {
  for (std::uint32_t output = 0; output < plan.target; ++output) {
    const std::int32_t *weights = &plan.weights[std::size_t{output} * plan.taps];
    const std::uint8_t *pixel = bytes + std::size_t{plan.first[output]} * 4;
    std::int32_t red = 0, green = 0, blue = 0;
    for (std::uint32_t tap = 0; tap < plan.taps; ++tap, pixel += 4) {
      red += weights[tap] * pixel[0];
      green += weights[tap] * pixel[1];
      blue += weights[tap] * pixel[2];
    }
    std::int32_t *out = filtered + std::size_t{output} * 4;
    out[0] = filteredOf(std::int64_t{red} * 257);
    out[1] = filteredOf(std::int64_t{green} * 257);
    out[2] = filteredOf(std::int64_t{blue} * 257);
    out[3] = 65535;
  }
}

void plainStoreOpaqueRow(const std::int64_t *sums, std::uint32_t pixels, std::uint8_t *bytes) {
  for (std::size_t index = 0; index < std::size_t{pixels} * 4; index += 4) {
    for (std::size_t channel = 0; channel < 3; ++channel) {
      bytes[index + channel] = eightBits(clampedSample(filteredOf(sums[index + channel])));
    }
    bytes[index + 3] = 255;
  }
}

// An opaque row's alpha, 65535 throughout, is left out, its sums left 0.
void plainWeighRowsDown(const std::int32_t *const *rows, const std::int32_t *weights, std::uint32_t taps,
                   std::size_t lanes, bool opaque, std::int64_t *sums) {
  std::fill(sums, sums + lanes, 0);
  for (std::uint32_t tap = 0; tap < taps; ++tap) {
    const std::int64_t weight = weights[tap];
    if (weight == 0) {
      continue;
    }
    const std::int32_t *row = rows[tap];
    if (opaque) {
      for (std::size_t index = 0; index < lanes; index += 4) {
        sums[index] += weight * row[index];
        sums[index + 1] += weight * row[index + 1];
        sums[index + 2] += weight * row[index + 2];
      }
    } else {
      for (std::size_t index = 0; index < lanes; ++index) {
        sums[index] += weight * row[index];
      }
    }
  }
}

}  // namespace

Resampler::Resampler(Size source, Size target, const ResampleOptions &options, bool opaque,
                     std::uint32_t *destination)
    : across_(planAxis(source.width, target.width, options.filter)),
      down_(planAxis(source.height, target.height, options.filter)),
      linearLight_(options.linearLight),
      opaque_(opaque),
      kernels_(options.vectorLoops ? avx2ResampleKernels() : nullptr),
      destination_(destination) {
  samples_.resize(std::size_t{source.width} * 4);
  if (across_.factor > 1 || down_.factor > 1) {
    boxSums_.assign(std::size_t{across_.shrunk} * 4, 0);
    shrunk_.resize(std::size_t{across_.shrunk} * 4);
  }
  window_.resize(std::size_t{down_.taps} * target.width * 4);
  columnSums_.resize(std::size_t{target.width} * 4);
  windowRows_.resize(down_.taps);
}

void Resampler::takeRow(const std::uint32_t *row) {
  ++rowsTaken_;
  if (boxSums_.empty() && opaque_ && !linearLight_) {
    filterBytesAcross(reinterpret_cast<const std::uint8_t *>(row));
    return;
  }
  if (boxSums_.empty()) {
    samplesOf(row, across_.source, linearLight_, opaque_, samples_.data());
    filterAcross(samples_.data());
    return;
  }
  if (opaque_ && !linearLight_) {
    addBytesToBoxSums(row);
  } else {
    samplesOf(row, across_.source, linearLight_, opaque_, samples_.data());
    addSamplesToBoxSums(samples_.data());
  }
  finishBoxRow();
}

// The exact box: each pre-shrunk sample is the rounded mean of its block of
// up to factor x factor source samples. A block holds at most 2^28 samples
// of 16 bits, so its 64-bit sum cannot overflow.
void Resampler::addSamplesToBoxSums(const std::uint16_t *samples) {
  const std::uint32_t factor = across_.factor;
  for (std::uint32_t block = 0; block < across_.shrunk; ++block) {
    const std::uint32_t end = std::min(across_.source, (block + 1) * factor);
    std::uint64_t sums[4] = {0, 0, 0, 0};
    for (const std::uint16_t *sample = samples + std::size_t{block} * factor * 4; sample < samples + std::size_t{end} * 4;
         sample += 4) {
      sums[0] += sample[0];
      sums[1] += sample[1];
      sums[2] += sample[2];
      sums[3] += sample[3];
    }
    for (std::size_t channel = 0; channel < 4; ++channel) {
      boxSums_[std::size_t{block} * 4 + channel] += sums[channel];
    }
  }
}

// An opaque row in sRGB needs no conversion first: the sum of c * 257 is 257
// times the sum of c, so the bytes are added as they are and scaled once per
// block. Alpha is 65535 throughout and left out.
void Resampler::addBytesToBoxSums(const std::uint32_t *row) {
  const std::uint8_t *bytes = reinterpret_cast<const std::uint8_t *>(row);
  const std::uint32_t factor = across_.factor;
  for (std::uint32_t block = 0; block < across_.shrunk; ++block) {
    const std::uint32_t end = std::min(across_.source, (block + 1) * factor);
    std::uint64_t red = 0, green = 0, blue = 0;
    for (const std::uint8_t *pixel = bytes + std::size_t{block} * factor * 4; pixel < bytes + std::size_t{end} * 4;
         pixel += 4) {
      red += pixel[0];
      green += pixel[1];
      blue += pixel[2];
    }
    std::uint64_t *sums = &boxSums_[std::size_t{block} * 4];
    sums[0] += red * 257;
    sums[1] += green * 257;
    sums[2] += blue * 257;
  }
}

// Once a block's last row is in, its means become a pre-shrunk row.
void Resampler::finishBoxRow() {
  const std::uint32_t blockTop = (rowsTaken_ - 1) / down_.factor * down_.factor;
  if (rowsTaken_ - blockTop != down_.factor && rowsTaken_ != down_.source) {
    return;
  }
  const std::uint32_t factor = across_.factor;
  const std::uint64_t blockRows = rowsTaken_ - blockTop;
  for (std::uint32_t block = 0; block < across_.shrunk; ++block) {
    const std::uint64_t columns = std::min(factor, across_.source - block * factor);
    const std::uint64_t count = columns * blockRows;
    for (std::size_t channel = 0; channel < 4; ++channel) {
      std::uint64_t &sum = boxSums_[std::size_t{block} * 4 + channel];
      // count >= 1: block < shrunk, the source's width in blocks rounded up,
      // leaves each block a column, and the block has at least one row.
      // NOLINTNEXTLINE(clang-analyzer-core.DivideZero)
      shrunk_[std::size_t{block} * 4 + channel] = static_cast<std::uint16_t>((sum + count / 2) / count);
      sum = 0;
    }
    if (opaque_) {
      shrunk_[std::size_t{block} * 4 + 3] = 65535;
    }
  }
  filterAcross(shrunk_.data());
}

// An opaque sRGB row filtered from its bytes, to the very values of
// filtering c * 257: the sum of w * c * 257 is 257 times the sum of w * c,
// which stays below 255 * 2^(kWeightBits + 1) < 2^29 and so fits 32 bits.
// Alpha is 65535 throughout.
void Resampler::filterBytesAcross(const std::uint8_t *bytes) {
  std::int32_t *filtered = nextWindowRow();
  if (kernels_ != nullptr) {
    kernels_->filterBytesAcross(across_, bytes, filtered);
  } else {
    plainFilterBytesAcross(across_, bytes, filtered);
  }
  filterDownReady();
}

void Resampler::filterAcross(const std::uint16_t *samples) {
  const std::uint32_t taps = across_.taps;
  std::int32_t *filtered = nextWindowRow();
  for (std::uint32_t output = 0; output < across_.target; ++output) {
    const std::int32_t *weights = &across_.weights[std::size_t{output} * taps];
    const std::uint16_t *sample = samples + std::size_t{across_.first[output]} * 4;
    std::int64_t sums[4] = {0, 0, 0, 0};
    for (std::uint32_t tap = 0; tap < taps; ++tap, sample += 4) {
      sums[0] += std::int64_t{weights[tap]} * sample[0];
      sums[1] += std::int64_t{weights[tap]} * sample[1];
      sums[2] += std::int64_t{weights[tap]} * sample[2];
      sums[3] += std::int64_t{weights[tap]} * sample[3];
    }
    for (std::size_t channel = 0; channel < 4; ++channel) {
      filtered[std::size_t{output} * 4 + channel] = filteredOf(sums[channel]);
    }
  }
  filterDownReady();
}

// The window's row for the next filtered row, which takes the place of the
// oldest.
std::int32_t *Resampler::nextWindowRow() {
  return &window_[std::size_t{shrunkRows_++ % down_.taps} * across_.target * 4];
}

// Output row y needs filtered rows first[y] to first[y] + taps - 1; the
// window holds the last `taps` of them, which are exactly those when the
// last of them has just arrived, as first[] never decreases.
void Resampler::filterDownReady() {
  const std::uint32_t taps = down_.taps;
  const std::size_t width = std::size_t{across_.target} * 4;
  while (rowsMade_ < down_.target && down_.first[rowsMade_] + taps == shrunkRows_) {
    for (std::uint32_t tap = 0; tap < taps; ++tap) {
      windowRows_[tap] = &window_[std::size_t{(down_.first[rowsMade_] + tap) % taps} * width];
    }
    const std::int32_t *weights = &down_.weights[std::size_t{rowsMade_} * taps];
    if (kernels_ != nullptr) {
      kernels_->weighRowsDown(windowRows_.data(), weights, taps, width, columnSums_.data());
    } else {
      plainWeighRowsDown(windowRows_.data(), weights, taps, width, opaque_, columnSums_.data());
    }
    storeOutputRow(columnSums_.data(), rowsMade_);
    ++rowsMade_;
  }
}

// Back to 8-bit R, G, B, A: colour is divided by alpha, both as filtered,
// then clamped; a pixel whose alpha filters to 0 or below is transparent.
void Resampler::storeOutputRow(const std::int64_t *sums, std::uint32_t row) {
  std::uint8_t *bytes = reinterpret_cast<std::uint8_t *>(destination_ + std::size_t{row} * across_.target);
  if (opaque_ && !linearLight_) {
    (kernels_ != nullptr ? kernels_->storeOpaqueRow : plainStoreOpaqueRow)(sums, across_.target, bytes);
    return;
  }
  const std::vector<std::uint8_t> &srgb = srgbTable();
  for (std::size_t index = 0; index < std::size_t{across_.target} * 4; index += 4) {
    const std::int64_t alpha = opaque_ ? 65535 : filteredOf(sums[index + 3]);
    for (std::size_t channel = 0; channel < 3; ++channel) {
      std::int64_t value = filteredOf(sums[index + channel]);
      if (!opaque_) {
        // |value| < 2^18, so value * 65535 stays far inside 64 bits.
        value = alpha <= 0 ? 0 : (std::clamp<std::int64_t>(value, 0, alpha) * 65535 + alpha / 2) / alpha;
      }
      const std::uint32_t sample = clampedSample(value);
      bytes[index + channel] = linearLight_ ? srgb[sample] : eightBits(sample);
    }
    bytes[index + 3] = eightBits(clampedSample(alpha));
  }
}

bool Resampler::finished() const { return rowsMade_ == down_.target; }

}  // namespace tessik32_tool
