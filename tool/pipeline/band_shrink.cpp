// band_shrink.cpp: the library's shrink split into bands of rows across, then the kept columns down.
#include "pipeline/band_shrink.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "tessik32.h"

namespace tessik32_tool {
namespace {

// About the size of a core's second-level cache, so that each band is still
// there when the shrink reads it back.
constexpr std::size_t kBandBytes = std::size_t{256} << 10;

}  // namespace

BandShrink::BandShrink(std::function<Size(Size, Orientation)> targetFor,
                       const ResampleOptions &resample)
    : targetFor_(std::move(targetFor)), resample_(resample) {}

// Why the bands give the whole shrink's bytes: the pass across treats each
// row on its own, and the pass down reads only the first target-width
// columns of each row. At equal heights the pass down leaves every row as it
// is, so shrinking a band alone does the pass across only; at equal widths
// the pass across leaves every row as it is, so the final shrink of the kept
// columns does the pass down only, with the step of the whole picture's
// height. Each pixel keeps its own byte 3 throughout, as in the whole shrink.
bool BandShrink::accepts(Size decoded, Orientation orientation) {
  const Size target = targetFor_(decoded, orientation);
  if (target == decoded || target.width == 0 || target.height == 0 || target.width > decoded.width ||
      target.height > decoded.height) {
    return false;
  }
  source_ = decoded;
  target_ = target;
  const std::size_t rowBytes = std::size_t{decoded.width} * sizeof(std::uint32_t);
  bandRows_ = static_cast<std::uint32_t>(std::clamp<std::size_t>(kBandBytes / rowBytes, 1, decoded.height));
  rowsTaken_ = 0;
  band_.resize(std::size_t{decoded.width} * bandRows_);
  if (resample_.filter != Filter::kLibrary) {
    resampled_.resize(std::size_t{target.width} * target.height);
    resampler_ = std::make_unique<Resampler>(decoded, target, resample_, true, resampled_.data());
    return true;
  }
  columns_.resize(std::size_t{target.width} * decoded.height);
  return true;
}

void BandShrink::take(std::uint32_t rows) {
  if (resampler_) {
    for (std::uint32_t row = 0; row < rows; ++row) {
      resampler_->takeRow(band_.data() + std::size_t{row} * source_.width);
    }
    return;
  }
  if (target_.width < source_.width &&
      resizeBitmapData(band_.data(), target_.width, rows, source_.width, rows) != 1) {
    throw shrinkRefused();
  }
  const std::size_t columnBytes = std::size_t{target_.width} * sizeof(std::uint32_t);
  for (std::uint32_t row = 0; row < rows; ++row) {
    std::memcpy(columns_.data() + std::size_t{rowsTaken_ + row} * target_.width,
                band_.data() + std::size_t{row} * source_.width, columnBytes);
  }
  rowsTaken_ += rows;
}

void BandShrink::finish(Image &image) {
  if (resampler_) {
    image.width = target_.width;
    image.height = target_.height;
    image.pixels = std::move(resampled_);
    resampled_ = PixelVector();
    resampler_.reset();
    band_ = PixelVector();
    return;
  }
  if (target_.height < source_.height &&
      resizeBitmapData(columns_.data(), target_.width, target_.height, target_.width, source_.height) != 1) {
    throw shrinkRefused();
  }
  // At the columns' own stride the result is the first rows, packed.
  const std::size_t kept = std::size_t{target_.width} * target_.height;
  image.width = target_.width;
  image.height = target_.height;
  image.pixels.assign(columns_.begin(), columns_.begin() + static_cast<std::ptrdiff_t>(kept));
  columns_ = PixelVector();
  band_ = PixelVector();
}

}  // namespace tessik32_tool
