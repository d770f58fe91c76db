// band_shrink.cpp: the library's shrink split into bands of rows across, then the kept columns down.
#include "pipeline/band_shrink.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pipeline/shrink.h"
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
// Weighting colour by alpha and dividing it back are done pixel by pixel, so
// doing them a band at a time changes nothing; where every pixel turns out
// opaque, both leave each byte as it was, the very bytes of the whole
// picture's shrink, which skips them for an opaque picture.
bool BandShrink::start(Size decoded, Orientation orientation, bool alpha) {
  const Size target = targetFor_(decoded, orientation);
  if (target == decoded || target.width == 0 || target.height == 0 || target.width > decoded.width ||
      target.height > decoded.height) {
    return false;
  }
  source_ = decoded;
  target_ = target;
  alpha_ = alpha;
  const std::size_t rowBytes = std::size_t{decoded.width} * sizeof(std::uint32_t);
  bandRows_ = static_cast<std::uint32_t>(std::clamp<std::size_t>(kBandBytes / rowBytes, 1, decoded.height));
  rowsTaken_ = 0;
  band_.resize(std::size_t{decoded.width} * bandRows_);
  if (resample_.filter != Filter::kLibrary) {
    resampled_.resize(std::size_t{target.width} * target.height);
    resampler_ = std::make_unique<Resampler>(decoded, target, resample_, !alpha, resampled_.data());
    return true;
  }
  columns_.resize(std::size_t{target.width} * decoded.height);
  if (alpha) {
    alphaBand_.resize(band_.size());
    alphaColumns_.resize(columns_.size());
  }
  return true;
}

// The band's rows in `band` shrunk across by the library, and their first
// target-width columns kept in `columns`.
void BandShrink::shrinkAcross(PixelVector &band, PixelVector &columns, std::uint32_t rows) const {
  if (target_.width < source_.width && resizeBitmapData(band.data(), target_.width, rows, source_.width, rows) != 1) {
    throw shrinkRefused();
  }
  const std::size_t columnBytes = std::size_t{target_.width} * sizeof(std::uint32_t);
  for (std::uint32_t row = 0; row < rows; ++row) {
    std::memcpy(columns.data() + std::size_t{rowsTaken_ + row} * target_.width,
                band.data() + std::size_t{row} * source_.width, columnBytes);
  }
}

void BandShrink::shrinkDown(PixelVector &columns) const {
  if (target_.height < source_.height &&
      resizeBitmapData(columns.data(), target_.width, target_.height, target_.width, source_.height) != 1) {
    throw shrinkRefused();
  }
}

void BandShrink::take(std::uint32_t rows) {
  if (resampler_) {
    for (std::uint32_t row = 0; row < rows; ++row) {
      resampler_->takeRow(band_.data() + std::size_t{row} * source_.width);
    }
    return;
  }
  if (alpha_) {
    splitAlpha(band_.data(), std::size_t{rows} * source_.width, alphaBand_.data());
    shrinkAcross(alphaBand_, alphaColumns_, rows);
  }
  shrinkAcross(band_, columns_, rows);
  rowsTaken_ += rows;
}

void BandShrink::finish(Image &image) {
  image.width = target_.width;
  image.height = target_.height;
  band_ = PixelVector();
  alphaBand_ = PixelVector();
  if (resampler_) {
    image.pixels = std::move(resampled_);
    resampled_ = PixelVector();
    resampler_.reset();
    return;
  }
  shrinkDown(columns_);
  // At the columns' own stride the result is the first rows, packed.
  const std::size_t kept = std::size_t{target_.width} * target_.height;
  image.pixels.assign(columns_.begin(), columns_.begin() + static_cast<std::ptrdiff_t>(kept));
  columns_ = PixelVector();
  if (alpha_) {
    shrinkDown(alphaColumns_);
    joinAlpha(image.pixels.data(), target_.width, alphaColumns_.data(), target_.width, target_.width, target_.height);
    alphaColumns_ = PixelVector();
  }
}

}  // namespace tessik32_tool
