// peers.h: the other ways to shrink that the benchmark times beside resizeBitmapData: our two vector paths, and the peers' box filters where their libraries were found.
#ifndef TESSIK32_BENCH_PEERS_H
#define TESSIK32_BENCH_PEERS_H

#include <cstdint>
#include <vector>

struct Shrink {
  const char *name;
  // Shrinks `source` into `target` (which may be `source` itself for our
  // in-place paths); both hold rows of `width` pixels.
  void (*run)(std::uint32_t *source, std::uint32_t *target, std::uint32_t width, std::uint32_t height,
              std::uint32_t newWidth, std::uint32_t newHeight);
  bool inPlace;
};

// Those this build and this CPU can run.
std::vector<Shrink> otherShrinks();

#endif  // TESSIK32_BENCH_PEERS_H
