// srgb_tables.h: sRGB to 16-bit linear light and back, as tables made at compile time, so that the resampler needs no pow().
#ifndef TESSIK32_TOOL_PIPELINE_SRGB_TABLES_H
#define TESSIK32_TOOL_PIPELINE_SRGB_TABLES_H

#include <array>
#include <cstddef>
#include <cstdint>

namespace tessik32_tool {

// The tables are made by the compiler because the resampler also ships as a
// small library for the Python package, which must load on old glibc
// releases: glibc 2.29 gave pow() a new symbol version. They follow
//   lin(v) = v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4
// and the resampler's tests check them against that formula with pow().
namespace srgb_curve {

// ln(x) for x in (0, 1]: x = m / 2^k with m in [1/2, 1], then
// ln(m) = 2 atanh((m - 1) / (m + 1)), whose series the small ratio makes short.
constexpr double logarithm(double x) {
  int halvings = 0;
  while (x < 0.5) {
    x *= 2;
    ++halvings;
  }
  const double ratio = (x - 1) / (x + 1), square = ratio * ratio;
  double sum = 0, power = ratio;
  for (int term = 1; term < 60; term += 2) {
    sum += power / term;
    power *= square;
  }
  return 2 * sum - static_cast<double>(halvings) * 0.69314718055994530942;  // ln 2
}

// e^y for y in [-1, 0], by its series.
constexpr double exponential(double y) {
  double sum = 1, term = 1;
  for (int n = 1; n < 40; ++n) {
    term *= y / n;
    sum += term;
  }
  return sum;
}

constexpr double linear(double v) {
  if (v <= 0.04045) return v / 12.92;
  const double base = (v + 0.055) / 1.055;
  return base * base * exponential(0.4 * logarithm(base));
}

// The nearest whole number, halves up, as lround gives for values of 0 and more.
constexpr std::uint16_t rounded(double value) {
  const auto whole = static_cast<std::uint16_t>(value);
  return value - whole >= 0.5 ? static_cast<std::uint16_t>(whole + 1) : whole;
}

constexpr std::uint16_t ceiling(double value) {
  const auto whole = static_cast<std::uint16_t>(value);
  return whole < value ? static_cast<std::uint16_t>(whole + 1) : whole;
}

constexpr std::array<std::uint16_t, 256> linearFromSrgb() {
  std::array<std::uint16_t, 256> table{};
  for (std::size_t code = 0; code < table.size(); ++code) table[code] = rounded(linear(static_cast<double>(code) / 255) * 65535);
  return table;
}

constexpr std::array<std::uint16_t, 255> srgbSteps() {
  std::array<std::uint16_t, 255> table{};
  for (std::size_t code = 0; code < table.size(); ++code) {
    table[code] = ceiling(linear((static_cast<double>(code) + 0.5) / 255) * 65535);
  }
  return table;
}

}  // namespace srgb_curve

// round(lin(c / 255) * 65535) for each 8-bit code c.
inline constexpr std::array<std::uint16_t, 256> kLinearFromSrgb = srgb_curve::linearFromSrgb();

// ceil(lin((c + 1/2) / 255) * 65535): the least 16-bit linear value that
// is nearer code c + 1 than code c on the sRGB curve, for c = 0 to 254.
inline constexpr std::array<std::uint16_t, 255> kSrgbStep = srgb_curve::srgbSteps();

}  // namespace tessik32_tool

#endif  // TESSIK32_TOOL_PIPELINE_SRGB_TABLES_H
