// demo.cpp: draws the demo's sample picture and lays out its before-and-after comparison.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/decode.h"
#include "formats/encode.h"
#include "io/output_file.h"
#include "picture/diagnostics.h"
#include "picture/image.h"

namespace {

using tessik32_tool::Image;

// The sample is a 560 x 360 frame of black bands around a 320 x 256 painted
// scene, the way a photo sits in a video frame or a screenshot.
constexpr std::uint32_t kFrameWidth = 560;
constexpr std::uint32_t kFrameHeight = 360;
constexpr std::uint32_t kSceneWidth = 320;
constexpr std::uint32_t kSceneHeight = 256;

std::uint32_t rgb(double red, double green, double blue) {
  const auto channel = [](double value) {
    return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
  };
  const unsigned char bytes[4] = {channel(red), channel(green), channel(blue), 255};
  std::uint32_t pixel;
  std::memcpy(&pixel, bytes, sizeof pixel);
  return pixel;
}

double mix(double from, double to, double amount) { return from + (to - from) * amount; }

// A mountain ridge as a sum of sines: how far it rises above the horizon, as
// a fraction of the scene's height, at horizontal position x in [0, 1].
double ridge(double x, double base, double seed) {
  return base + 0.05 * std::sin(x * 7.0 + seed) + 0.03 * std::sin(x * 17.0 + seed * 2.3) +
         0.012 * std::sin(x * 41.0 + seed * 5.1);
}

// A sunset over two mountain ranges and a lake that mirrors them; x and y run
// from 0 to 1 across the scene.
std::uint32_t scenePixel(double x, double y) {
  const double horizon = 0.66;
  const bool inLake = y > horizon;
  // The lake mirrors the sky and the mountains, rippled and darkened.
  const double depth = inLake ? (y - horizon) / (1.0 - horizon) : 0.0;
  const double sampleX = x + (inLake ? 0.006 * std::sin(y * 300.0) * (0.3 + depth) : 0.0);
  const double sampleY = inLake ? horizon - (y - horizon) * 1.4 : y;

  // Sky: deep blue at the top to orange at the horizon, with the sun's glow.
  const double height = std::clamp(sampleY / horizon, 0.0, 1.0);
  double red = mix(0.12, 1.00, height * height);
  double green = mix(0.18, 0.62, height * height);
  double blue = mix(0.50, 0.38, height);
  const double distance = std::hypot((sampleX - 0.62) * 1.25, sampleY - 0.34);
  const double glow = std::exp(-distance * 8.0);
  red += glow * 0.5;
  green += glow * 0.4;
  blue += glow * 0.15;
  if (distance < 0.065) {
    red = 1.0;
    green = 0.95;
    blue = 0.75;
  }
  // Far range, then near range, each with streaks of light on its slopes.
  if (sampleY > horizon - ridge(sampleX, 0.20, 1.3)) {
    const double shade = 0.5 + 0.5 * std::sin(sampleX * 90.0 + sampleY * 30.0);
    red = 0.50 + 0.06 * shade;
    green = 0.36 + 0.05 * shade;
    blue = 0.50 + 0.05 * shade;
  }
  if (sampleY > horizon - ridge(sampleX, 0.09, 4.0)) {
    const double shade = 0.5 + 0.5 * std::sin(sampleX * 140.0 - sampleY * 60.0);
    red = 0.20 + 0.06 * shade;
    green = 0.17 + 0.06 * shade;
    blue = 0.27 + 0.05 * shade;
  }
  if (inLake) {
    red *= 0.8 - 0.35 * depth;
    green *= 0.85 - 0.35 * depth;
    blue = blue * (0.9 - 0.35 * depth) + 0.06;
  }
  return rgb(red, green, blue);
}

Image drawSample() {
  Image image;
  image.width = kFrameWidth;
  image.height = kFrameHeight;
  image.pixels.assign(std::size_t{kFrameWidth} * kFrameHeight, rgb(0, 0, 0));
  const std::uint32_t left = (kFrameWidth - kSceneWidth) / 2;
  const std::uint32_t top = (kFrameHeight - kSceneHeight) / 2;
  for (std::uint32_t row = 0; row < kSceneHeight; ++row) {
    for (std::uint32_t column = 0; column < kSceneWidth; ++column) {
      image.pixels[std::size_t{top + row} * kFrameWidth + left + column] =
          scenePixel((column + 0.5) / kSceneWidth, (row + 0.5) / kSceneHeight);
    }
  }
  return image;
}

void paste(Image &canvas, const Image &picture, std::uint32_t left, std::uint32_t top) {
  for (std::uint32_t row = 0; row < picture.height; ++row) {
    std::memcpy(&canvas.pixels[std::size_t{top + row} * canvas.width + left],
                &picture.pixels[std::size_t{row} * picture.width], std::size_t{picture.width} * 4);
  }
}

void fill(Image &canvas, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height,
          std::uint32_t colour) {
  for (std::uint32_t row = top; row < top + height; ++row) {
    std::fill_n(&canvas.pixels[std::size_t{row} * canvas.width + left], width, colour);
  }
}

// The sample on the left with the rectangle found framed in red just outside
// it, an arrow, and the thumbnail on the right.
Image compare(const Image &sample, const Image &thumbnail, std::uint32_t cropLeft, std::uint32_t cropTop,
              std::uint32_t cropWidth, std::uint32_t cropHeight) {
  constexpr std::uint32_t kMargin = 16;
  constexpr std::uint32_t kArrowSpace = 48;
  Image canvas;
  canvas.width = kMargin + sample.width + kArrowSpace + thumbnail.width + kMargin;
  canvas.height = kMargin + std::max(sample.height, thumbnail.height) + kMargin;
  canvas.pixels.assign(std::size_t{canvas.width} * canvas.height, rgb(0.85, 0.85, 0.85));
  const std::uint32_t middle = canvas.height / 2;

  // The frame is two pixels wide, so that it still shows when the picture is
  // displayed at half size.
  const std::uint32_t red = rgb(0.95, 0.1, 0.1);
  const std::uint32_t frameLeft = kMargin + cropLeft - 2;
  const std::uint32_t frameTop = kMargin + cropTop - 2;
  paste(canvas, sample, kMargin, kMargin);
  fill(canvas, frameLeft, frameTop, cropWidth + 4, 2, red);
  fill(canvas, frameLeft, frameTop + cropHeight + 2, cropWidth + 4, 2, red);
  fill(canvas, frameLeft, frameTop, 2, cropHeight + 4, red);
  fill(canvas, frameLeft + cropWidth + 2, frameTop, 2, cropHeight + 4, red);

  const std::uint32_t grey = rgb(0.35, 0.35, 0.35);
  const std::uint32_t arrowLeft = kMargin + sample.width + 8;
  fill(canvas, arrowLeft, middle - 2, 20, 5, grey);
  for (std::uint32_t step = 0; step < 10; ++step) {
    fill(canvas, arrowLeft + 20 + step, middle - 9 + step, 1, 19 - 2 * step, grey);
  }
  paste(canvas, thumbnail, kMargin + sample.width + kArrowSpace, middle - thumbnail.height / 2);
  return canvas;
}

std::uint32_t number(const char *text) {
  char *end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*text == '\0' || *end != '\0' || value > 100000) {
    throw tessik32_tool::Failure(text, "not a small number");
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

int main(int argc, char **argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "sample") == 0) {
      const tessik32_tool::PictureName scope(argv[2]);
      tessik32_tool::writeOutputFile(argv[2],
                                     tessik32_tool::encode(drawSample(), tessik32_tool::defaultOutputFormat(), 0));
      return 0;
    }
    if (argc == 9 && std::strcmp(argv[1], "compare") == 0) {
      const Image sample = tessik32_tool::readImage(argv[2]);
      const Image thumbnail = tessik32_tool::readImage(argv[3]);
      const std::uint32_t left = number(argv[4]), top = number(argv[5]);
      const std::uint32_t width = number(argv[6]), height = number(argv[7]);
      if (left < 2 || top < 2 || left + width + 2 > sample.width || top + height + 2 > sample.height) {
        throw tessik32_tool::Failure(argv[2], "the rectangle leaves no room for its frame");
      }
      const Image comparison = compare(sample, thumbnail, left, top, width, height);
      const tessik32_tool::PictureName scope(argv[8]);
      tessik32_tool::writeOutputFile(argv[8],
                                     tessik32_tool::encode(comparison, tessik32_tool::defaultOutputFormat(), 0));
      return 0;
    }
  } catch (const tessik32_tool::Failure &failure) {
    std::fprintf(stderr, "tessik32_demo: %s\n", failure.what());
    return 1;
  }
  std::fputs("usage: tessik32_demo sample OUT.png\n"
             "       tessik32_demo compare SAMPLE.png THUMBNAIL.png LEFT TOP WIDTH HEIGHT OUT.png\n",
             stderr);
  return 2;
}
