// resample_test.cpp: the command's resampler against its float64 model, and the geometry and edges of its pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bitmaps.h"
#include "pipeline/resample.h"
#include "pipeline/resample_kernels.h"
#include "pipeline/shrink.h"
#include "pipeline/srgb_tables.h"
#include "resample_model.h"

namespace {

using namespace testing_bitmaps;
using tessik32_tool::Filter;
using tessik32_tool::Image;
using tessik32_tool::ResampleOptions;
using tessik32_tool::Size;

const Filter kFilters[] = {Filter::kLanczos3, Filter::kCubic, Filter::kLinear, Filter::kBox};

const char *nameOf(Filter filter) {
  switch (filter) {
    case Filter::kLanczos3: return "lanczos3";
    case Filter::kCubic: return "cubic";
    case Filter::kLinear: return "linear";
    case Filter::kBox: return "box";
    default: return "library";
  }
}

Image imageOf(const std::vector<std::uint32_t> &pixels, std::uint32_t width, std::uint32_t height) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.assign(pixels.begin(), pixels.end());
  return image;
}

std::vector<std::uint32_t> resampled(const std::vector<std::uint32_t> &pixels, Size source, Size target,
                                     Filter filter, bool linearLight, bool vectorLoops = true) {
  Image image = imageOf(pixels, source.width, source.height);
  ResampleOptions options;
  options.filter = filter;
  options.linearLight = linearLight;
  options.vectorLoops = vectorLoops;
  const Image result = tessik32_tool::resamplePicture(image, target, options);
  EXPECT_EQ(result.width, target.width);
  EXPECT_EQ(result.height, target.height);
  return std::vector<std::uint32_t>(result.pixels.begin(), result.pixels.end());
}

// Smooth colour with a little noise, and with alpha when asked: noise alone
// would be all overshoot, and photos are mostly smooth.
std::vector<std::uint32_t> testPicture(Random &random, std::uint32_t width, std::uint32_t height, bool alpha) {
  std::vector<std::uint32_t> pixels(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const auto wave = [&](double fx, double fy) {
        return static_cast<std::uint32_t>(127.5 + 100 * std::sin(fx * x + fy * y) + random.between(0, 54) - 27);
      };
      pixels[std::size_t{y} * width + x] =
          pixelFromBytes(static_cast<std::uint8_t>(wave(0.05, 0.02)), static_cast<std::uint8_t>(wave(0.3, 0.11)),
                         static_cast<std::uint8_t>(wave(0.9, 1.3)),
                         alpha ? static_cast<std::uint8_t>(random.chance(10) ? 0 : wave(0.07, 0.04)) : 255);
    }
  }
  return pixels;
}

TEST(Resample, EveryFilterMatchesTheFloatModelWithinOneLevel) {
  struct SizeCase {
    Size source, target;
  };
  const SizeCase sizes[] = {
      {{97, 61}, {13, 9}},       // odd sizes
      {{1, 40}, {1, 7}},         // one pixel wide
      {{55, 1}, {8, 1}},         // one pixel high
      {{300, 200}, {1, 1}},      // to one pixel
      {{1063, 7}, {1000, 7}},    // a ratio just above 1 across, none down
      {{101, 103}, {100, 100}},  // just above 1 both ways
      {{2000, 5}, {15, 2}},      // above 100 across
      {{3, 1301}, {2, 11}},      // above 100 down
      {{641, 479}, {160, 119}},  // a thumbnail's ratio, with a pre-shrink
      {{64, 48}, {64, 16}},      // width kept
  };
  Random random(31);
  for (const SizeCase &size : sizes) {
    for (const bool alpha : {false, true}) {
      const auto pixels = testPicture(random, size.source.width, size.source.height, alpha);
      for (const Filter filter : kFilters) {
        for (const bool linearLight : {false, true}) {
          const auto model = resample_model::resample(pixels, size.source.width, size.source.height,
                                                      size.target.width, size.target.height, filter, linearLight);
          for (const bool vectorLoops : {true, false}) {
            const auto made = resampled(pixels, size.source, size.target, filter, linearLight, vectorLoops);
            EXPECT_LE(resample_model::largestSeenDifference(made, model), 1.0)
                << nameOf(filter) << (vectorLoops ? " " : " plain loops ") << (linearLight ? "linear light " : "")
                << (alpha ? "with alpha " : "")
                << size.source.width << "x" << size.source.height << " to " << size.target.width << "x"
                << size.target.height;
          }
        }
      }
    }
  }
}

// The vector loops sum the same integers as the plain ones in another order,
// so the bytes must be the same, at tap counts on either side of the four
// they take at a time and at widths that leave a pixel over.
TEST(Resample, TheVectorLoopsGiveThePlainLoopsBytes) {
  if (tessik32_tool::avx2ResampleKernels() == nullptr) {
    GTEST_SKIP() << "no vector loops on this CPU or build";
  }
  const Size sizes[][2] = {{{1000, 750}, {400, 300}}, {{500, 375}, {129, 97}}, {{375, 500}, {150, 200}},
                           {{63, 45}, {31, 23}},      {{17, 9}, {16, 8}},      {{4000, 3000}, {201, 151}}};
  Random random(7);
  for (const auto &size : sizes) {
    for (const bool alpha : {false, true}) {
      const auto pixels = testPicture(random, size[0].width, size[0].height, alpha);
      for (const Filter filter : kFilters) {
        EXPECT_EQ(resampled(pixels, size[0], size[1], filter, false, true),
                  resampled(pixels, size[0], size[1], filter, false, false))
            << nameOf(filter) << (alpha ? " with alpha " : " ") << size[0].width << "x" << size[0].height << " to "
            << size[1].width << "x" << size[1].height;
      }
    }
  }
}

// Dots of 9 x 9 pixels every 150 pixels; each must land within a quarter
// of an output pixel of where its centre belongs, (c + 1/2) / s - 1/2.
TEST(Resample, DotsLandWithinAQuarterPixelOfWhereTheyBelong) {
  const Size source{1200, 800};
  const Size targets[] = {{400, 267}, {173, 115}, {80, 53}, {48, 32}, {300, 100}};
  std::vector<std::uint32_t> pixels(std::size_t{source.width} * source.height, pixelFromBytes(0, 0, 0, 255));
  std::vector<std::pair<std::uint32_t, std::uint32_t>> centres;
  for (std::uint32_t y = 37; y + 4 < source.height; y += 150) {
    for (std::uint32_t x = 61; x + 4 < source.width; x += 150) {
      centres.emplace_back(x, y);
      for (std::uint32_t dy = y - 4; dy <= y + 4; ++dy)
        for (std::uint32_t dx = x - 4; dx <= x + 4; ++dx)
          pixels[std::size_t{dy} * source.width + dx] = pixelFromBytes(255, 255, 255, 255);
    }
  }
  for (const Filter filter : kFilters) {
    for (const Size target : targets) {
      const auto made = resampled(pixels, source, target, filter, false);
      const double scaleX = static_cast<double>(source.width) / target.width;
      const double scaleY = static_cast<double>(source.height) / target.height;
      double worst = 0;
      for (const auto &[x, y] : centres) {
        const double wantX = (x + 0.5) / scaleX - 0.5, wantY = (y + 0.5) / scaleY - 0.5;
        double mass = 0, sumX = 0, sumY = 0;
        for (int oy = static_cast<int>(wantY) - 2; oy <= static_cast<int>(wantY) + 3; ++oy) {
          for (int ox = static_cast<int>(wantX) - 2; ox <= static_cast<int>(wantX) + 3; ++ox) {
            if (ox < 0 || oy < 0 || ox >= static_cast<int>(target.width) || oy >= static_cast<int>(target.height)) {
              continue;
            }
            const double value = byteOf(made[static_cast<std::size_t>(oy) * target.width + ox], 1);
            mass += value;
            sumX += value * ox;
            sumY += value * oy;
          }
        }
        ASSERT_GT(mass, 0) << nameOf(filter);
        worst = std::max({worst, std::fabs(sumX / mass - wantX), std::fabs(sumY / mass - wantY)});
      }
      EXPECT_LE(worst, 0.25) << nameOf(filter) << " to " << target.width << "x" << target.height;
    }
  }
}

// The last column and row differ from the rest: the thumbnail's last column
// and row must be close to the exact average of the area they cover, not a
// copy of the source's last line nor missing it.
TEST(Resample, EdgesStayCloseToTheAreaAverage) {
  const Size source{1999, 1333};
  const Size target{200, 133};
  std::vector<std::uint32_t> pixels(std::size_t{source.width} * source.height, pixelFromBytes(128, 128, 128, 255));
  for (std::uint32_t y = 0; y < source.height; ++y) {
    pixels[std::size_t{y} * source.width + source.width - 1] = pixelFromBytes(255, 0, 0, 255);
  }
  for (std::uint32_t x = 0; x < source.width; ++x) {
    pixels[std::size_t{source.height - 1} * source.width + x] = pixelFromBytes(0, 0, 255, 255);
  }
  // The area average of output (x, y), channel by channel, straight from the source.
  const auto areaAverage = [&](std::uint32_t x, std::uint32_t y, int channel) {
    const double sx = static_cast<double>(source.width) / target.width;
    const double sy = static_cast<double>(source.height) / target.height;
    double sum = 0;
    for (auto py = static_cast<std::uint32_t>(y * sy); py < std::min<double>(source.height, (y + 1) * sy); ++py) {
      const double rowShare = std::min((y + 1) * sy, py + 1.0) - std::max(y * sy, static_cast<double>(py));
      for (auto px = static_cast<std::uint32_t>(x * sx); px < std::min<double>(source.width, (x + 1) * sx); ++px) {
        const double share = rowShare * (std::min((x + 1) * sx, px + 1.0) - std::max(x * sx, static_cast<double>(px)));
        sum += share * byteOf(pixels[std::size_t{py} * source.width + px], channel);
      }
    }
    return sum / (sx * sy);
  };
  for (const Filter filter : kFilters) {
    const auto made = resampled(pixels, source, target, filter, false);
    const double tolerance = filter == Filter::kBox ? 1.0 : 8.0;
    for (const auto &[x, y] : {std::pair<std::uint32_t, std::uint32_t>{target.width - 1, 60},
                               {100, target.height - 1}, {target.width - 1, target.height - 1}, {100, 60}}) {
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_NEAR(byteOf(made[std::size_t{y} * target.width + x], channel), areaAverage(x, y, channel), tolerance)
            << nameOf(filter) << " at " << x << "," << y << " channel " << channel;
      }
    }
  }
}

// The linear-light tables are constants; here they meet the sRGB formula.
TEST(Resample, TheSrgbTablesFollowTheFormula) {
  const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(tessik32_tool::kLinearFromSrgb[code], std::lround(linear(code / 255.0) * 65535)) << code;
  }
  for (int code = 0; code < 255; ++code) {
    const double halfway = linear((code + 0.5) / 255) * 65535;
    EXPECT_GE(tessik32_tool::kSrgbStep[code], halfway) << code;
    EXPECT_LT(tessik32_tool::kSrgbStep[code] - 1, halfway) << code;
  }
}

}  // namespace
