// resample.h: shrinks a picture with a filter of the command's own: weights planned once per axis, then two passes.
#ifndef TESSIK32_TOOL_RESAMPLE_H
#define TESSIK32_TOOL_RESAMPLE_H

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "picture/image.h"

namespace tessik32_tool {

struct ResampleKernels;

// How output pixels are made from the source's. Output pixel x covers the
// source's [x * s, (x + 1) * s) with s = source / target on each axis, so the
// picture's centre stays its centre and every source pixel counts.
enum class Filter {
  kLanczos3,  // sinc windowed by sinc over 3 lobes: sharp, little aliasing
  kCubic,     // Catmull-Rom: nearly as sharp, with less ringing at hard edges
  kLinear,    // a triangle: soft, no ringing at all
  kBox,       // the exact average of the area each output pixel covers
  kLibrary,   // the library's own resizeBitmapData, byte for byte
};

// "lanczos3", "cubic", "linear", "box" or "library".
bool filterFromWord(const std::string &word, Filter &filter);
const char *filterWords();

// Thrown for sizes a resample cannot take, which callers check first. It
// holds its message as given, needing nothing of the C++ library's strings,
// so that the resampler also builds as a small library on its own.
class ResampleRefused : public std::exception {
 public:
  explicit ResampleRefused(const char *reason) : reason_(reason) {}
  const char *what() const noexcept override { return reason_; }

 private:
  const char *reason_;
};

// Fixed point of the weights: each axis's weights for one output sum to
// exactly 2^kWeightBits.
constexpr int kWeightBits = 20;

// The integer factor by which an axis is first shrunk with an exact box, so
// that the filter has at most about 2 to 4 source pixels per output pixel
// left: the filter's cost then stays near one read of the picture. 1 for the
// box filter, which is exact at any ratio, and for ratios under 4.
std::uint32_t preShrinkFactor(std::uint32_t source, std::uint32_t target, Filter filter);

// One axis's weights: output i is the sum over tap t < taps of
// weights[i * taps + t] times pre-shrunk sample first[i] + t.
struct AxisPlan {
  std::uint32_t source = 0;     // source pixels
  std::uint32_t factor = 1;     // the box pre-shrink's factor
  std::uint32_t shrunk = 0;     // pre-shrunk samples, ceil(source / factor)
  std::uint32_t target = 0;     // output pixels
  std::uint32_t taps = 0;       // weights per output, padded with zeros
  std::vector<std::uint32_t> first;
  std::vector<std::int32_t> weights;
};

// Plans an axis shrinking `source` pixels to `target` (1 <= target <= source);
// throws ResampleRefused for other sizes.
AxisPlan planAxis(std::uint32_t source, std::uint32_t target, Filter filter);

struct ResampleOptions {
  Filter filter = Filter::kLanczos3;
  // Average in linear light rather than on the stored sRGB values.
  bool linearLight = false;
  // Run the AVX2 loops where the CPU has them; false keeps the plain ones,
  // which give the same bytes, for the tests to hold both to the model.
  bool vectorLoops = true;
};

// Shrinks a picture whose rows arrive one at a time, top first, holding
// only the pre-shrink's column sums and the few filtered rows the vertical
// pass still needs: memory grows with the width, not the height. Colour is
// weighted by alpha (premultiplied) unless the picture is said to be opaque.
// Each output row is written to `destination` (target.width x target.height
// pixels, rows packed) as soon as the rows it needs are in. Not for
// Filter::kLibrary. Throws std::bad_alloc.
class Resampler {
 public:
  Resampler(Size source, Size target, const ResampleOptions &options, bool opaque, std::uint32_t *destination);

  // The next source row, source.width pixels of R, G, B, A bytes.
  void takeRow(const std::uint32_t *row);
  // Whether every output row is written, as it is after the last source row.
  bool finished() const;

 private:
  void addSamplesToBoxSums(const std::uint16_t *samples);
  void addBytesToBoxSums(const std::uint32_t *row);
  void finishBoxRow();
  void filterBytesAcross(const std::uint8_t *bytes);
  void filterAcross(const std::uint16_t *samples);
  std::int32_t *nextWindowRow();
  void filterDownReady();
  void storeOutputRow(const std::int64_t *sums, std::uint32_t row);

  AxisPlan across_;
  AxisPlan down_;
  bool linearLight_;
  bool opaque_;
  const ResampleKernels *kernels_;  // the AVX2 loops, or null for the plain ones
  std::uint32_t rowsTaken_ = 0;
  std::uint32_t shrunkRows_ = 0;  // pre-shrunk rows filtered across so far
  std::uint32_t rowsMade_ = 0;    // output rows written
  std::vector<std::uint16_t> samples_;   // one source row as 16-bit samples
  std::vector<std::uint64_t> boxSums_;   // the pre-shrink's sums, per shrunk column
  std::vector<std::uint16_t> shrunk_;    // one pre-shrunk row
  std::vector<std::int32_t> window_;     // rows filtered across, a ring of down_.taps
  std::vector<std::int64_t> columnSums_;
  std::vector<const std::int32_t *> windowRows_;  // the rows an output row weighs, in order
  std::uint32_t *destination_;
};

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_RESAMPLE_H
