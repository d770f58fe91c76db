// resample_model.cpp: the resampler written out as its definition, in doubles, one output sample at a time.
#include "resample_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace resample_model {
namespace {

using tessik32_tool::Filter;

// A picture of four channels in doubles: R, G, B weighted by A, and A.
struct Plane {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<double> values;  // (y * width + x) * 4 + channel
  // Gives a reference, so it serves for both reading and writing. Coordinates are not checked.
  double &at(std::uint32_t x, std::uint32_t y, int channel) {
    return values[(std::size_t{y} * width + x) * 4 + static_cast<std::size_t>(channel)];
  }
};

// The sRGB curve and its inverse, for values from 0 to 1: a straight piece near black and a power
// above it. The two thresholds are the same point seen from either side, as 0.04045 / 12.92 is
// about 0.0031308.
double toLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double toSrgb(double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

double sinc(double x) {
  const double pi = 3.14159265358979323846;
  // At 0 the quotient would be 0 / 0, so its limit is returned.
  return x == 0 ? 1 : std::sin(pi * x) / (pi * x);
}

// The filters reach 3, 1 and 2 units from the centre. Box must not be passed in, as it would be
// taken for the cubic; axisWeights handles it by overlap.
double kernelAt(Filter filter, double x) {
  const double d = std::fabs(x);
  if (filter == Filter::kLanczos3) return d < 3 ? sinc(x) * sinc(x / 3) : 0;
  if (filter == Filter::kLinear) return d < 1 ? 1 - d : 0;
  // Catmull-Rom: the Keys cubic with a = -1/2.
  const double a = -0.5;
  // With a = -0.5 this gives 1 at distance 0 and 0 at 1, and the next piece also gives 0 at 1 and
  // 2, so they join without a jump.
  if (d < 1) return (a + 2) * d * d * d - (a + 3) * d * d + 1;
  if (d < 2) return a * d * d * d - 5 * a * d * d + 8 * a * d - 4 * a;
  return 0;
}

std::uint32_t factorFor(std::uint32_t source, std::uint32_t target, Filter filter) {
  if (filter == Filter::kBox) return 1;
  // Leaves at least two samples for each output. 1000 to 120 gives floor(4.17) = 4, while 300 to
  // 100 gives 1 and no pre-shrink.
  const auto factor = static_cast<std::uint32_t>(std::floor(static_cast<double>(source) / target / 2));
  return factor >= 2 ? factor : 1;
}

// The weights of output `output` over every one of `samples` samples of an
// axis of `source` pixels pre-shrunk by `factor`.
std::vector<double> axisWeights(Filter filter, std::uint32_t source, std::uint32_t target, std::uint32_t factor,
                                std::uint32_t samples, std::uint32_t output) {
  const double scale = static_cast<double>(source) / target;
  // Positions are in original pixels, even after a pre-shrink. For 10 pixels to 4, output 1 spans
  // 2.5 to 5 and has its centre at 3.75.
  const double start = output * scale, end = (output + 1) * scale, centre = (start + end) / 2;
  std::vector<double> weights(samples);
  double total = 0;
  for (std::uint32_t j = 0; j < samples; ++j) {
    const double left = static_cast<double>(j) * factor;
    // The last sample may cover fewer pixels: 10 pixels by a factor of 4 give samples 0 to 4, 4 to
    // 8 and 8 to 10.
    const double right = std::min(left + factor, static_cast<double>(source));
    if (filter == Filter::kBox) {
      // The length shared by sample and output. For 5 pixels to 2, output 0 gets 1, 1, 0.5, 0, 0,
      // which becomes 0.4, 0.4, 0.2.
      weights[j] = std::max(0.0, std::min(right, end) - std::max(left, start));
    } else {
      // Dividing by the scale widens the kernel to suit the reduction. Multiplying by the width
      // makes a narrow last sample count for less.
      weights[j] = kernelAt(filter, ((left + right) / 2 - centre) / scale) * (right - left);
    }
    total += weights[j];
  }
  // Near an edge part of the kernel falls outside the picture, and without this the border would
  // change in brightness.
  for (double &w : weights) w /= total;
  return weights;
}

Plane preShrink(Plane &plane, std::uint32_t factorX, std::uint32_t factorY) {
  // Rounds up, so leftover pixels at the right and bottom form a smaller block of their own.
  Plane out{(plane.width + factorX - 1) / factorX, (plane.height + factorY - 1) / factorY, {}};
  out.values.assign(std::size_t{out.width} * out.height * 4, 0);
  for (std::uint32_t y = 0; y < out.height; ++y)
    for (std::uint32_t x = 0; x < out.width; ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        int count = 0;
        for (std::uint32_t sy = y * factorY; sy < std::min(plane.height, (y + 1) * factorY); ++sy)
          for (std::uint32_t sx = x * factorX; sx < std::min(plane.width, (x + 1) * factorX); ++sx, ++count)
            sum += plane.at(sx, sy, c);
        // Divides by the pixels actually visited, so a partial edge block is still a true average.
        out.at(x, y, c) = sum / count;
      }
  return out;
}

}  // namespace

std::vector<std::uint32_t> resample(const std::vector<std::uint32_t> &pixels, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t newWidth, std::uint32_t newHeight,
                                    Filter filter, bool linearLight) {
  Plane source{width, height, std::vector<double>(std::size_t{width} * height * 4)};
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t bytes[4];
      // Copying the bytes gives R, G, B, A in memory order on any byte order.
      std::memcpy(bytes, &pixels[std::size_t{y} * width + x], 4);
      const double alpha = bytes[3] / 255.0;
      for (int c = 0; c < 3; ++c) {
        const double v = bytes[c] / 255.0;
        // The curve applies to the plain colour, so it comes before the weighting by alpha. The
        // end of the function undoes the two in reverse order.
        source.at(x, y, c) = (linearLight ? toLinear(v) : v) * alpha;
      }
      source.at(x, y, 3) = alpha;
    }
  const std::uint32_t factorX = factorFor(width, newWidth, filter);
  const std::uint32_t factorY = factorFor(height, newHeight, filter);
  Plane shrunk = preShrink(source, factorX, factorY);

  Plane across{newWidth, shrunk.height, std::vector<double>(std::size_t{newWidth} * shrunk.height * 4)};
  for (std::uint32_t x = 0; x < newWidth; ++x) {
    // Weights depend only on the column, so one set serves all rows. The original width is passed
    // because positions are in original pixels.
    const std::vector<double> w = axisWeights(filter, width, newWidth, factorX, shrunk.width, x);
    for (std::uint32_t y = 0; y < shrunk.height; ++y)
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (std::uint32_t j = 0; j < shrunk.width; ++j) sum += w[j] * shrunk.at(j, y, c);
        across.at(x, y, c) = sum;
      }
  }
  std::vector<std::uint32_t> result(std::size_t{newWidth} * newHeight);
  for (std::uint32_t y = 0; y < newHeight; ++y) {
    const std::vector<double> w = axisWeights(filter, height, newHeight, factorY, shrunk.height, y);
    for (std::uint32_t x = 0; x < newWidth; ++x) {
      double value[4];
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        for (std::uint32_t j = 0; j < shrunk.height; ++j) sum += w[j] * across.at(x, j, c);
        value[c] = sum;
      }
      std::uint8_t bytes[4];
      for (int c = 0; c < 3; ++c) {
        // Negative kernel lobes can push alpha to 0 or below and colour outside its range. The
        // test avoids dividing by such an alpha, and the clamp keeps toSrgb and the byte
        // conversion within their limits.
        double colour = value[3] <= 0 ? 0 : std::clamp(value[c] / value[3], 0.0, 1.0);
        if (linearLight) colour = toSrgb(colour);
        bytes[c] = static_cast<std::uint8_t>(std::lround(colour * 255));
      }
      bytes[3] = static_cast<std::uint8_t>(std::lround(std::clamp(value[3], 0.0, 1.0) * 255));
      std::memcpy(&result[std::size_t{y} * newWidth + x], bytes, 4);
    }
  }
  return result;
}

double largestSeenDifference(const std::vector<std::uint32_t> &made, const std::vector<std::uint32_t> &model) {
  double largest = 0;
  for (std::size_t index = 0; index < made.size() && index < model.size(); ++index) {
    std::uint8_t a[4], b[4];
    std::memcpy(a, &made[index], 4);
    std::memcpy(b, &model[index], 4);
    largest = std::max(largest, std::fabs(static_cast<double>(a[3]) - b[3]));
    // With alphas 51 and 255 the weight is 0.2, so a colour gap of 10 counts as 2.
    const double weight = std::min(a[3], b[3]) / 255.0;
    for (int c = 0; c < 3; ++c) {
      largest = std::max(largest, std::fabs(static_cast<double>(a[c]) - b[c]) * weight);
    }
  }
  // Pictures of different sizes get the greatest possible difference, whatever their shared pixels
  // gave.
  return made.size() == model.size() ? largest : 255.0;
}

}  // namespace resample_model
