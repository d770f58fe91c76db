// model.h: slow, literal models of both operations, the oracle the library is held against.
#ifndef TESSIK32_TESTS_MODEL_H
#define TESSIK32_TESTS_MODEL_H

#include <cstdint>
#include <vector>

namespace model {

struct Rectangle {
  std::uint32_t left;
  std::uint32_t top;
  std::uint32_t width;
  std::uint32_t height;
  bool operator==(const Rectangle &other) const {
    return left == other.left && top == other.top && width == other.width && height == other.height;
  }
};

// Both follow the operations' rules step by step, with every index checked
// against the buffer and every sum kept in 64 bits, and return 1 or 0 like the
// library. resize rewrites `pixels` in place; crop fills `result` on success.
int resize(std::vector<std::uint32_t> &pixels, std::uint32_t newWidth, std::uint32_t newHeight, std::uint32_t width,
           std::uint32_t height);
int crop(const std::vector<std::uint32_t> &pixels, std::uint32_t width, std::uint32_t height, Rectangle &result);

// The fixed-point step of one pass, with more outputs granted where truncation
// would leave fewer than the target.
std::int64_t step(std::uint32_t target, std::uint32_t source);

}  // namespace model

#endif  // TESSIK32_TESTS_MODEL_H
