// seeds.cpp: writes the fuzzers' seed corpus, the hand-worked edge cases of both operations.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fuzz_input.h"

namespace {

// Tables of small and long test bitmaps are turned into binary fuzzer inputs, one file per seed.
// The table functions supply sizes and pixels; main encodes them through fuzz_input::Writer in a
// fixed field order, has sizeSurvives read the bitmap size back, and lets writeFile store the
// bytes. Crop seeds come in two forms that share one directory: pixels computed from row and
// column, and palette bytes with four edge values. A failing seed is reported and counted without
// stopping the others, and the count decides the exit code.
constexpr std::uint32_t A = 0x11111111u;
constexpr std::uint32_t B = 0x22222222u;
constexpr std::uint32_t C = 0x33333333u;

// A value of its own for every position, different from A, B and C, so no two
// neighbouring lines built from it are identical.
std::uint32_t unique(std::uint32_t row, std::uint32_t column) { return 0x80000000u + row * 4096 + column; }

// Copying the bytes rather than shifting them together keeps byte 3 fourth in memory whatever the
// machine's byte order, which is how tessik32.h numbers a pixel's bytes.
std::uint32_t pixelFromBytes(std::uint8_t byte0, std::uint8_t byte1, std::uint8_t byte2, std::uint8_t byte3) {
  const std::uint8_t bytes[4] = {byte0, byte1, byte2, byte3};
  std::uint32_t pixel;
  std::memcpy(&pixel, bytes, sizeof pixel);
  return pixel;
}

// Seven different pixels, with the extremes 0 and 255 and a varied byte 3;
// seven divides no seed width, so neighbouring rows differ too.
const std::vector<std::uint32_t> kMixed = {
    pixelFromBytes(10, 200, 30, 1),  pixelFromBytes(250, 0, 17, 128), pixelFromBytes(99, 99, 98, 255),
    pixelFromBytes(0, 255, 128, 7),  pixelFromBytes(1, 2, 3, 4),      pixelFromBytes(77, 160, 240, 200),
    pixelFromBytes(255, 255, 0, 0)};

struct ResizeSeed {
  const char *name;
  // These need not form a valid request: a zero side or a target larger than the bitmap is a seed
  // for the refusal path.
  std::uint16_t width, height, newWidth, newHeight;
  std::vector<std::uint32_t> pixels;  // repeated over the bitmap
};

std::vector<ResizeSeed> resizeSeeds() {
  // Each colour channel holds 1, 2 and 9, whose exact mean over the 3-to-1 row is 4 with no
  // fraction, while byte 3 differs per pixel because resizing must leave it alone.
  const std::vector<std::uint32_t> truncating = {pixelFromBytes(1, 1, 1, 50), pixelFromBytes(2, 2, 2, 60),
                                                 pixelFromBytes(9, 9, 9, 70)};
  return {
      {"equal-sizes", 8, 5, 8, 5, kMixed},
      {"one-less", 10, 7, 9, 6, kMixed},
      {"2x2-to-1x1", 2, 2, 1, 1, kMixed},
      {"row-4-to-2", 4, 1, 2, 1, kMixed},
      {"row-4-to-1", 4, 1, 1, 1, kMixed},
      {"row-3-to-1", 3, 1, 1, 1, kMixed},
      {"row-6-to-3", 6, 1, 3, 1, kMixed},
      {"row-10-to-5", 10, 1, 5, 1, kMixed},
      {"column-4-to-2", 1, 4, 1, 2, kMixed},
      {"column-4-to-1", 1, 4, 1, 1, kMixed},
      {"column-6-to-3", 1, 6, 1, 3, kMixed},
      {"truncated-average", 3, 1, 1, 1, truncating},
      {"step-zero-row-2049-to-1", 2049, 1, 1, 1, kMixed},
      {"step-zero-4097x2-to-3x1", 4097, 2, 3, 1, kMixed},
      {"step-zero-column-2049-to-1", 1, 2049, 1, 1, kMixed},
      {"lost-output-3000-to-1000", 3000, 2, 1000, 1, kMixed},
      {"lost-output-1063-to-1035", 1063, 1, 1035, 1, kMixed},
      {"tall-3000-to-1000", 2, 3000, 1, 1000, kMixed},
      {"one-pixel-wide", 1, 40, 1, 13, kMixed},
      {"one-row-high", 40, 1, 13, 1, kMixed},
      {"all-255", 64, 48, 20, 15, {0xFFFFFFFFu}},
      {"all-0", 64, 48, 20, 15, {0u}},
      {"largest-square-to-odd", 300, 300, 97, 211, kMixed},
      {"largest-square-to-one", 300, 300, 1, 1, kMixed},
      {"refused-zero-width-target", 4, 4, 0, 2, kMixed},
      {"refused-zero-height-target", 4, 4, 2, 0, kMixed},
      {"refused-wider-target", 4, 4, 5, 2, kMixed},
      {"refused-taller-target", 4, 4, 2, 5, kMixed},
      {"refused-zero-width", 0, 4, 1, 1, kMixed},
  };
}

using PixelFunction = std::function<std::uint32_t(std::uint32_t row, std::uint32_t column)>;

struct CropSeed {
  const char *name;
  std::uint16_t width, height;
  // main calls this only with row < height and column < width, so the table lookups in cropSeeds
  // need no range checks of their own, but a table must hold enough entries for its seed's size.
  PixelFunction pixel;
};

// Rows first..last of colour `colour`, all other rows all different.
PixelFunction rowBands(std::vector<std::vector<std::uint32_t>> bands) {
  // The bands are captured by value because the returned function outlives the parameter. Both end
  // rows belong to a band, and where bands overlap the earlier one in the list wins.
  return [bands](std::uint32_t row, std::uint32_t column) {
    for (const auto &band : bands) {
      if (row >= band[0] && row <= band[1]) return band[2];
    }
    return unique(row, column);
  };
}

// The row-band sizes are chosen around the vertical limit, floor(3 * cropWidth / 4). At 40x20 the
// limit is 30, so no row goes; at 16x20 it is 12, so the top scan stops at row 8 although the band
// runs to row 9. At 5x50 the limit is only 3, and the scan stops at row 25, half the height,
// inside a band that runs to row 39.
std::vector<CropSeed> cropSeeds() {
  // The lambdas below copy these local tables with [=], since they are called after this function
  // has returned. Here one A and one C go, leaving left 1 and width 3.
  const std::vector<std::uint32_t> oneRow = {A, A, B, C, C};
  // With width 1 the limit is 0, so the bands alone decide: two A rows and one C row go, giving
  // top 2 and height 3.
  const std::vector<std::uint32_t> oneColumn = {A, A, A, B, C, C};
  // The first two values differ only in their highest byte, so a comparison that masked it out
  // would wrongly trim a column.
  const std::vector<std::uint32_t> fourthByte = {0x01020304u, 0xFF020304u, B, C};
  // Read three to a row: ABA, ACA, ABA, ABA. No neighbouring columns match, and rows 0 and 1
  // differ, so only the last row goes and the height becomes 3.
  const std::vector<std::uint32_t> onlyBottom = {A, B, A, A, C, A, A, B, A, A, B, A};
  auto uniform = [](std::uint32_t, std::uint32_t) { return A; };
  return {
      {"one-pixel", 1, 1, uniform},
      {"uniform-4x6", 4, 6, uniform},
      {"uniform-5x5", 5, 5, uniform},
      {"uniform-7x1", 7, 1, uniform},
      {"row-AABCC", 5, 1, [=](std::uint32_t, std::uint32_t column) { return oneRow[column]; }},
      {"column-AAABCC", 1, 6, [=](std::uint32_t row, std::uint32_t) { return oneColumn[row]; }},
      {"one-colour-per-row", 6, 5, [](std::uint32_t row, std::uint32_t) { return unique(row, 0); }},
      {"identical-rows", 4, 10, [](std::uint32_t, std::uint32_t column) { return unique(0, column); }},
      {"column-bands", 9, 4,
       [](std::uint32_t row, std::uint32_t column) { return column <= 2 ? A : column >= 7 ? B : unique(row, column); }},
      {"patterned-column-band", 6, 4,
       [](std::uint32_t row, std::uint32_t column) { return column <= 2 ? unique(row, 100) : unique(row, column); }},
      {"fourth-byte-counts", 4, 1, [=](std::uint32_t, std::uint32_t column) { return fourthByte[column]; }},
      {"flat-keeps-row-bands", 40, 20, rowBands({{0, 6, A}, {18, 19, B}})},
      {"unequal-row-bands", 10, 30, rowBands({{0, 6, A}, {28, 29, B}})},
      {"limit-stops-top-scan-16", 16, 20, rowBands({{0, 9, A}})},
      {"limit-stops-top-scan-8", 8, 20, rowBands({{0, 9, A}})},
      {"half-height-stops-top-scan", 5, 50, rowBands({{0, 39, A}, {45, 49, B}})},
      {"only-bottom-trims", 3, 4, [=](std::uint32_t row, std::uint32_t column) { return onlyBottom[row * 3 + column]; }},
      {"refused-zero-width", 0, 3, uniform},
      {"refused-zero-height", 3, 0, uniform},
  };
}

// Long bands from a short input: palette bytes, with edge lines repeating
// their inner neighbours.
struct EdgedSeed {
  const char *name;
  std::uint16_t width, height;
  // main writes these in this order, one byte each, so an edge value cannot exceed 255.
  std::uint8_t edges[4];  // left, right, top, bottom
  std::vector<std::uint8_t> paletteBytes;
};

std::vector<EdgedSeed> edgedSeeds() {
  return {
      {"palette-square-with-edges", 300, 300, {40, 7, 120, 2}, {0, 1, 2, 3, 1, 0, 3, 3, 2, 0, 1}},
      {"palette-wide-strip-with-edges", 5000, 3, {200, 100, 0, 1}, {0, 0, 1, 3, 2}},
      {"palette-tall-strip-with-edges", 2, 5000, {0, 0, 255, 30}, {3, 0, 0, 1, 2, 1, 0}},
  };
}

bool writeFile(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes) {
  // Binary mode matters on Windows, where text mode would expand a byte of value 10, such as the
  // first of kMixed, into two bytes.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so it needs no separate check before the
  // write.
  return static_cast<bool>(file);
}

// Reads a seed's sizes back, so the corpus cannot drift from the decoding.
bool sizeSurvives(const std::vector<std::uint8_t> &bytes, std::uint32_t width, std::uint32_t height) {
  fuzz_input::Reader reader(bytes.data(), bytes.size());
  std::uint32_t decodedWidth = 0;
  std::uint32_t decodedHeight = 0;
  reader.size(decodedWidth, decodedHeight);
  return decodedWidth == width && decodedHeight == height;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIRECTORY (seeds go to its crop/ and resize/)\n", argv[0]);
    return 2;
  }
  const std::filesystem::path root = argv[1];
  // Existing directories are accepted, so the program can be run again; seeds of the same name are
  // overwritten, and files of seeds since dropped from the tables stay.
  std::filesystem::create_directories(root / "resize");
  std::filesystem::create_directories(root / "crop");
  int failures = 0;

  for (const ResizeSeed &seed : resizeSeeds()) {
    fuzz_input::Writer input;
    input.number(seed.width);
    input.number(seed.height);
    input.number(seed.newWidth);
    input.number(seed.newHeight);
    input.rawPixels(seed.pixels);
    // The size check comes first, so a seed whose size does not read back is never written. Only
    // the bitmap's size is compared, not the target's.
    if (!sizeSurvives(input.bytes(), seed.width, seed.height) || !writeFile(root / "resize" / seed.name, input.bytes())) {
      std::fprintf(stderr, "resize seed %s: not written or out of bounds\n", seed.name);
      ++failures;
    }
  }

  // Crop seeds spell out every pixel: no edges, raw coding.
  for (const CropSeed &seed : cropSeeds()) {
    fuzz_input::Writer input;
    input.number(seed.width);
    input.number(seed.height);
    // These zeros fill the place of the four edge values, so both kinds of crop seed have the same
    // layout up to the coding byte.
    for (int edge = 0; edge < 4; ++edge) input.byte(0);
    input.byte(fuzz_input::kRawPixels);
    std::vector<std::uint32_t> pixels;
    // Row-major order matches the bitmap layout. A zero width or height yields no pixels and never
    // calls the seed's function.
    for (std::uint32_t row = 0; row < seed.height; ++row)
      for (std::uint32_t column = 0; column < seed.width; ++column) pixels.push_back(seed.pixel(row, column));
    input.rawPixels(pixels);
    if (!sizeSurvives(input.bytes(), seed.width, seed.height) || !writeFile(root / "crop" / seed.name, input.bytes())) {
      std::fprintf(stderr, "crop seed %s: not written or out of bounds\n", seed.name);
      ++failures;
    }
  }
  for (const EdgedSeed &seed : edgedSeeds()) {
    fuzz_input::Writer input;
    input.number(seed.width);
    input.number(seed.height);
    for (const std::uint8_t edge : seed.edges) input.byte(edge);
    input.byte(fuzz_input::kPalettePixels);
    for (const std::uint8_t paletteByte : seed.paletteBytes) input.byte(paletteByte);
    // These files land beside those of cropSeeds, so a name used in both tables would overwrite
    // the earlier seed.
    if (!sizeSurvives(input.bytes(), seed.width, seed.height) || !writeFile(root / "crop" / seed.name, input.bytes())) {
      std::fprintf(stderr, "crop seed %s: not written or out of bounds\n", seed.name);
      ++failures;
    }
  }
  // Exit code 1 means at least one seed failed, as distinct from 2 for wrong usage.
  return failures == 0 ? 0 : 1;
}
