// resample_weights.cpp: the filters' kernels and the planner that turns them into one axis's fixed-point weights.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "pipeline/resample.h"

namespace tessik32_tool {
namespace {

constexpr double kPi = 3.14159265358979323846;

// sinc(x) sinc(x / 3) given sin(pi x / 3), since sin(pi x) is sin(3 t) =
// sin t (3 - 4 sin^2 t) for t = pi x / 3. Near 0, where a sine carried from
// sample to sample is least accurate relative to itself, it is taken afresh.
double lanczos3(double x, double third) {
  if (std::fabs(x) >= 3.0) {
    return 0.0;
  }
  if (std::fabs(x) < 1e-3) {
    if (x == 0.0) {
      return 1.0;
    }
    third = std::sin(kPi * x / 3.0);
  }
  const double square = third * third;
  return 3.0 * square * (3.0 - 4.0 * square) / (kPi * kPi * x * x);
}

// A rotation by pi step / 3, the angle between two samples' sines below.
struct Rotation {
  double sine, cosine;
};

Rotation rotationBy(double step) { return Rotation{std::sin(kPi * step / 3.0), std::cos(kPi * step / 3.0)}; }

// sin(pi x / 3) at x0, x0 + step, x0 + 2 step, ...: one rotation a sample in
// place of a sine, drifting by about a rounding a sample, which over the few
// dozen samples of an output stays far below the weights' 2^-20.
class ThirdSines {
 public:
  ThirdSines(double x0, Rotation step) : sine_(std::sin(kPi * x0 / 3.0)), cosine_(std::cos(kPi * x0 / 3.0)), step_(step) {}
  double value() const { return sine_; }
  void next() {
    const double sine = sine_ * step_.cosine + cosine_ * step_.sine;
    cosine_ = cosine_ * step_.cosine - sine_ * step_.sine;
    sine_ = sine;
  }

 private:
  double sine_, cosine_;
  Rotation step_;
};

// The kernel at distance x, in output pixels, and how far it reaches.
double kernel(Filter filter, double x) {
  const double distance = std::fabs(x);
  switch (filter) {
    case Filter::kLanczos3:
      return lanczos3(x, std::sin(kPi * x / 3.0));
    case Filter::kCubic:
      // Catmull-Rom: the cubic through the neighbouring samples (B = 0, C = 1/2).
      if (distance < 1.0) {
        return (1.5 * distance - 2.5) * distance * distance + 1.0;
      }
      return distance < 2.0 ? ((-0.5 * distance + 2.5) * distance - 4.0) * distance + 2.0 : 0.0;
    case Filter::kLinear:
      return distance < 1.0 ? 1.0 - distance : 0.0;
    case Filter::kBox:
    case Filter::kLibrary:
      break;
  }
  return 0.0;
}

double kernelRadius(Filter filter) {
  switch (filter) {
    case Filter::kLanczos3:
      return 3.0;
    case Filter::kCubic:
      return 2.0;
    default:
      return 1.0;
  }
}

// The weights of one output as doubles summing to 1, over samples
// first, first + 1, ...
struct OutputWeights {
  std::uint32_t first = 0;
  std::vector<double> weights;
};

// The box: the share of the output's span [i * S, (i + 1) * S) that each
// source pixel [j * T, (j + 1) * T) covers, counted in units of 1 / T of a
// source pixel, so that every overlap is an exact integer.
OutputWeights boxWeights(std::uint32_t source, std::uint32_t target, std::uint32_t output) {
  const std::uint64_t start = std::uint64_t{output} * source;
  const std::uint64_t end = start + source;
  OutputWeights result;
  result.first = static_cast<std::uint32_t>(start / target);
  const std::uint64_t last = (end - 1) / target;
  for (std::uint64_t sample = result.first; sample <= last; ++sample) {
    const std::uint64_t overlap = std::min(end, (sample + 1) * target) - std::max(start, sample * target);
    result.weights.push_back(static_cast<double>(overlap) / static_cast<double>(source));
  }
  return result;
}

// A kernel filter over the pre-shrunk samples: each sample weighs the kernel
// at its centre's distance from the output's centre, times the source pixels
// it stands for (the last block may be narrower). Samples past the picture's
// edges do not exist, and the weights left are scaled to sum to 1.
// For Lanczos3, `step` turns one whole block's sine into the next's.
OutputWeights kernelWeights(const AxisPlan &plan, Filter filter, Rotation step, std::uint32_t output) {
  const double scale = static_cast<double>(plan.source) / plan.target;
  const double centre = (output + 0.5) * scale;
  const double reach = kernelRadius(filter) * scale;
  const double factor = plan.factor;
  const auto lowest = static_cast<std::int64_t>(std::floor((centre - reach) / factor));
  const auto highest = static_cast<std::int64_t>(std::ceil((centre + reach) / factor));
  const std::int64_t begin = std::max<std::int64_t>(lowest, 0);
  const std::int64_t end = std::min<std::int64_t>(highest + 1, plan.shrunk);
  OutputWeights result;
  result.first = static_cast<std::uint32_t>(begin);
  result.weights.reserve(static_cast<std::size_t>(std::max<std::int64_t>(end - begin, 0)));
  // Lanczos3's sines carried along the whole blocks, whose centres are
  // factor / scale apart.
  const bool isLanczos3 = filter == Filter::kLanczos3;
  ThirdSines sines(isLanczos3 ? (static_cast<double>(begin) * factor + factor / 2.0 - centre) / scale : 0.0, step);
  double total = 0.0;
  for (std::int64_t sample = begin; sample < end; ++sample, sines.next()) {
    const double left = static_cast<double>(sample) * factor;
    const double right = std::min(left + factor, static_cast<double>(plan.source));
    const double x = ((left + right) / 2.0 - centre) / scale;
    const double value = isLanczos3 && right - left == factor ? lanczos3(x, sines.value()) : kernel(filter, x);
    const double weight = value * (right - left);
    result.weights.push_back(weight);
    total += weight;
  }
  // Trim zero weights at both ends, so that taps stay few.
  while (result.weights.size() > 1 && result.weights.back() == 0.0) {
    result.weights.pop_back();
  }
  while (result.weights.size() > 1 && result.weights.front() == 0.0) {
    result.weights.erase(result.weights.begin());
    ++result.first;
  }
  for (double &weight : result.weights) {
    weight /= total;
  }
  return result;
}

constexpr double kWeightScale = static_cast<double>(std::int64_t{1} << kWeightBits);

// Rounds the weights to fixed point and gives the rounding's remainder to
// the largest, so that they sum to exactly 2^kWeightBits: a flat area then
// stays exactly flat.
std::vector<std::int32_t> fixedWeights(const std::vector<double> &weights) {
  std::vector<std::int32_t> fixed(weights.size());
  std::int64_t sum = 0;
  std::size_t largest = 0;
  for (std::size_t tap = 0; tap < weights.size(); ++tap) {
    // Scaling by a power of two is exact, as ldexp is.
    fixed[tap] = static_cast<std::int32_t>(std::llround(weights[tap] * kWeightScale));
    sum += fixed[tap];
    largest = weights[tap] > weights[largest] ? tap : largest;
  }
  fixed[largest] += static_cast<std::int32_t>((std::int64_t{1} << kWeightBits) - sum);
  return fixed;
}

}  // namespace

std::uint32_t preShrinkFactor(std::uint32_t source, std::uint32_t target, Filter filter) {
  if (filter == Filter::kBox || filter == Filter::kLibrary) {
    return 1;
  }
  // floor(s / 2) leaves the filter a ratio in [2, 3] from a factor of 2 on,
  // and in [2, 4) below: enough taps that the box's blur stays small.
  const std::uint32_t factor = static_cast<std::uint32_t>(source / (std::uint64_t{2} * target));
  return factor < 2 ? 1 : factor;
}

// Why the sums cannot overflow: the weights of an output, whose sum is
// 2^kWeightBits, are checked here to have absolute values summing to at most
// 2^(kWeightBits + 1) (the most any of these kernels reaches, Lanczos3 cut
// at an edge, is about 1.3). The first pass reads samples below 2^16, so its
// sums stay below 2^(16 + kWeightBits + 1) = 2^37 and its results below
// 2^17 in magnitude; the second pass's sums then stay below 2^38, far inside
// 64 bits, and its results below 2^18.
AxisPlan planAxis(std::uint32_t source, std::uint32_t target, Filter filter) {
  if (target == 0 || target > source) {
    throw ResampleRefused("a resample shrinks each side to between 1 pixel and its own size");
  }
  AxisPlan plan;
  plan.source = source;
  plan.target = target;
  plan.factor = preShrinkFactor(source, target, filter);
  plan.shrunk = static_cast<std::uint32_t>((std::uint64_t{source} + plan.factor - 1) / plan.factor);
  std::vector<OutputWeights> outputs(target);
  const Rotation step = rotationBy(plan.factor / (static_cast<double>(source) / target));
  for (std::uint32_t output = 0; output < target; ++output) {
    outputs[output] =
        filter == Filter::kBox ? boxWeights(source, target, output) : kernelWeights(plan, filter, step, output);
    plan.taps = std::max(plan.taps, static_cast<std::uint32_t>(outputs[output].weights.size()));
  }
  plan.first.resize(target);
  plan.weights.assign(std::size_t{target} * plan.taps, 0);
  for (std::uint32_t output = 0; output < target; ++output) {
    const std::vector<std::int32_t> fixed = fixedWeights(outputs[output].weights);
    // Every output reads exactly `taps` samples, all inside the picture: one
    // near the end starts earlier, with zeros before its own weights.
    const std::uint32_t first = std::min(outputs[output].first, plan.shrunk - plan.taps);
    const std::uint32_t offset = outputs[output].first - first;
    std::int64_t magnitude = 0;
    for (std::size_t tap = 0; tap < fixed.size(); ++tap) {
      plan.weights[std::size_t{output} * plan.taps + offset + tap] = fixed[tap];
      magnitude += std::llabs(fixed[tap]);
    }
    if (magnitude > (std::int64_t{1} << (kWeightBits + 1))) {
      throw ResampleRefused("resample weights beyond the bound their sums rely on");
    }
    plan.first[output] = first;
  }
  return plan;
}

}  // namespace tessik32_tool
