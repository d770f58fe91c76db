// cover.cpp: the covering size, and the window kept: by place, or where the entropy or the attention score is highest.
#include "pipeline/cover.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tessik32_tool {
namespace {

// The natural logarithm through frexp and the atanh series, which the small
// resampler library can use on any glibc (its log() took a newer symbol
// version in 2.29). With the mantissa m in [1/2, 1), t = (m - 1) / (m + 1)
// lies in (-1/3, 0], so 20 terms leave an error below 10^-19.
double naturalLog(double value) {
  int exponent = 0;
  const double mantissa = std::frexp(value, &exponent);
  const double t = (mantissa - 1.0) / (mantissa + 1.0);
  double term = t, sum = 0.0;
  for (int power = 1; power < 40; power += 2) {
    sum += term / power;
    term *= t * t;
  }
  return 2.0 * sum + exponent * 0.69314718055994530942;
}

const std::uint8_t *bytesAt(const std::uint32_t *pixels, Size picture, std::uint32_t x, std::uint32_t y) {
  return reinterpret_cast<const std::uint8_t *>(pixels + std::size_t{y} * picture.width + x);
}

// Luminance as it shows over black, 0 to 255.
std::uint32_t lumaAt(const std::uint32_t *pixels, Size picture, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t *p = bytesAt(pixels, picture, x, y);
  return ((p[0] * 77u + p[1] * 150u + p[2] * 29u) >> 8) * p[3] / 255u;
}

// One pixel's claim on attention: how saturated it is, a bonus for skin
// tones, and the luminance edge to its right and below.
double attentionAt(const std::uint32_t *pixels, Size picture, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t *p = bytesAt(pixels, picture, x, y);
  const int red = p[0], green = p[1], blue = p[2];
  const int saturation = std::max({red, green, blue}) - std::min({red, green, blue});
  const bool skin = red > 95 && green > 40 && blue > 20 && red > green && red > blue && red - green > 15 &&
                    std::abs(red - green) > 15;
  const int luma = static_cast<int>(lumaAt(pixels, picture, x, y));
  const int right = static_cast<int>(lumaAt(pixels, picture, std::min(x + 1, picture.width - 1), y));
  const int below = static_cast<int>(lumaAt(pixels, picture, x, std::min(y + 1, picture.height - 1)));
  const double edge = std::abs(luma - right) + std::abs(luma - below);
  return (saturation + (skin ? 128 : 0) + 2.0 * edge) * p[3] / 255.0;
}

// The window's lines across the sliding axis: line `index` of the picture,
// over the window's extent on the other axis.
struct Slide {
  bool acrossColumns;      // the window slides left to right
  std::uint32_t lines;     // lines of the picture along the slide
  std::uint32_t span;      // the window's lines
  std::uint32_t crossStart, crossLength;
};

template <typename Visit>
void forEachPixelOfLine(const Slide &slide, std::uint32_t line, Visit visit) {
  for (std::uint32_t cross = slide.crossStart; cross < slide.crossStart + slide.crossLength; ++cross) {
    if (slide.acrossColumns) {
      visit(line, cross);
    } else {
      visit(cross, line);
    }
  }
}

// The start whose window scores highest; the middle start wins ties, so a
// picture with nothing to tell the parts apart is cropped in the centre.
template <typename ScoreAt>
std::uint32_t bestStart(std::uint32_t starts, ScoreAt scoreAt) {
  std::uint32_t best = (starts - 1) / 2;
  double bestScore = scoreAt(best);
  for (std::uint32_t start = 0; start < starts; ++start) {
    const double score = scoreAt(start);
    if (score > bestScore * (1 + 1e-12) + 1e-12) {
      best = start;
      bestScore = score;
    }
  }
  return best;
}

std::uint32_t entropyStart(const std::uint32_t *pixels, Size picture, const Slide &slide) {
  // The histogram of every start, kept by adding the line that enters the
  // window and taking away the one that leaves.
  std::vector<std::vector<std::uint32_t>> histograms(slide.lines - slide.span + 1, std::vector<std::uint32_t>(256));
  std::vector<std::uint32_t> histogram(256, 0);
  const auto addLine = [&](std::uint32_t line, int sign) {
    forEachPixelOfLine(slide, line, [&](std::uint32_t x, std::uint32_t y) {
      histogram[lumaAt(pixels, picture, x, y)] += static_cast<std::uint32_t>(sign);
    });
  };
  for (std::uint32_t line = 0; line < slide.lines; ++line) {
    addLine(line, 1);
    if (line >= slide.span) {
      addLine(line - slide.span, -1);
    }
    if (line + 1 >= slide.span) {
      histograms[line + 1 - slide.span] = histogram;
    }
  }
  const double count = static_cast<double>(slide.span) * slide.crossLength;
  return bestStart(static_cast<std::uint32_t>(histograms.size()), [&](std::uint32_t start) {
    double entropy = 0.0;
    for (const std::uint32_t bin : histograms[start]) {
      if (bin != 0) {
        entropy -= bin / count * naturalLog(bin / count);
      }
    }
    return entropy;
  });
}

std::uint32_t attentionStart(const std::uint32_t *pixels, Size picture, const Slide &slide) {
  // Prefix sums of the lines' scores: a window's score is one difference.
  std::vector<double> prefix(slide.lines + 1, 0.0);
  for (std::uint32_t line = 0; line < slide.lines; ++line) {
    double sum = 0.0;
    forEachPixelOfLine(slide, line, [&](std::uint32_t x, std::uint32_t y) { sum += attentionAt(pixels, picture, x, y); });
    prefix[line + 1] = prefix[line] + sum;
  }
  return bestStart(slide.lines - slide.span + 1,
                   [&](std::uint32_t start) { return prefix[start + slide.span] - prefix[start]; });
}

}  // namespace

Size coverBox(Size rectangle, Size box) {
  // A box with an open side has nothing to fill; covering a box the
  // rectangle does not reach on some side would enlarge it.
  if (box.width >= rectangle.width || box.height >= rectangle.height) {
    return rectangle;
  }
  // The products stay below 2^60, as in fitInBox.
  const std::uint64_t widthCovers = std::uint64_t{box.width} * rectangle.height;
  const std::uint64_t heightCovers = std::uint64_t{box.height} * rectangle.width;
  if (widthCovers >= heightCovers) {
    // The box's width binds: the height, rounded, is at least the box's.
    const std::uint64_t height = (2 * widthCovers + rectangle.width) / (2 * std::uint64_t{rectangle.width});
    return Size{box.width, static_cast<std::uint32_t>(height)};
  }
  const std::uint64_t width = (2 * heightCovers + rectangle.height) / (2 * std::uint64_t{rectangle.height});
  return Size{static_cast<std::uint32_t>(width), box.height};
}

Offset coverOffset(const std::uint32_t *pixels, Size picture, Size window, Position position) {
  const std::uint32_t spareX = picture.width - window.width;
  const std::uint32_t spareY = picture.height - window.height;
  Offset offset{spareX / 2, spareY / 2};
  switch (position) {
    case Position::kCentre:
      break;
    case Position::kTop:
    case Position::kBottom:
      offset.top = position == Position::kTop ? 0 : spareY;
      break;
    case Position::kLeft:
    case Position::kRight:
      offset.left = position == Position::kLeft ? 0 : spareX;
      break;
    case Position::kTopLeft:
    case Position::kTopRight:
    case Position::kBottomLeft:
    case Position::kBottomRight:
      offset.left = position == Position::kTopLeft || position == Position::kBottomLeft ? 0 : spareX;
      offset.top = position == Position::kTopLeft || position == Position::kTopRight ? 0 : spareY;
      break;
    case Position::kEntropy:
    case Position::kAttention: {
      if (spareX == 0 && spareY == 0) {
        break;
      }
      const bool acrossColumns = spareX > 0;
      const Slide slide = acrossColumns ? Slide{true, picture.width, window.width, offset.top, window.height}
                                        : Slide{false, picture.height, window.height, offset.left, window.width};
      const std::uint32_t start = position == Position::kEntropy ? entropyStart(pixels, picture, slide)
                                                                 : attentionStart(pixels, picture, slide);
      (acrossColumns ? offset.left : offset.top) = start;
      break;
    }
  }
  return offset;
}

}  // namespace tessik32_tool
