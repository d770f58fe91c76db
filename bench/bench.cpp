// bench.cpp: times both operations on the cases of the performance table, each against memcpy or a streaming read of the same buffer in the same run.
//
// Usage: tessik32_bench [--repetitions N] [--only TEXT]; --only keeps the cases
// whose name contains TEXT, handy under callgrind. Cases and baselines run interleaved,
// one repetition of everything after another, and the medians are compared, so
// a load that comes and goes on the machine touches both sides alike. Timing
// figures are printed only; nothing here passes or fails on them.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "peers.h"
#include "tessik32.h"

extern std::size_t benchPeakBlockBytes;  // peak_heap.cpp

namespace {

using Clock = std::chrono::steady_clock;

enum class Operation { Resize, Crop };
enum class Baseline { Copy, Read };

struct Case {
  const char *name;
  Operation operation;
  std::uint32_t width, height, newWidth, newHeight;
  Baseline baseline;
  // The largest ratio to the baseline that the case aims for. The noisy crop
  // should read a few pixels whatever the size; 0.01 of a read stands for that.
  double bar;
  std::vector<std::uint32_t> source;
  std::vector<double> operationSeconds, baselineSeconds;
  std::size_t peakBlockBytes = 0;
  std::vector<std::vector<double>> otherSeconds{};  // resizes: one list per entry of otherShrinks()
};

// A fixed-seed generator, so every run times the same pixels.
std::uint64_t nextRandom(std::uint64_t &state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::vector<std::uint32_t> noise(std::uint32_t width, std::uint32_t height) {
  std::vector<std::uint32_t> pixels(std::size_t{width} * height);
  std::uint64_t state = 42;
  for (std::size_t i = 0; i < pixels.size(); i += 2) {
    const std::uint64_t value = nextRandom(state);
    pixels[i] = static_cast<std::uint32_t>(value);
    if (i + 1 < pixels.size()) pixels[i + 1] = static_cast<std::uint32_t>(value >> 32);
  }
  return pixels;
}

// Noise inside uniform bands: `columns` at the left and right, `rows` at the
// top and bottom.
std::vector<std::uint32_t> letterboxed(std::uint32_t width, std::uint32_t height, std::uint32_t columns,
                                       std::uint32_t rows) {
  std::vector<std::uint32_t> pixels = noise(width, height);
  for (std::uint32_t row = 0; row < height; ++row) {
    for (std::uint32_t column = 0; column < width; ++column) {
      if (row < rows || row >= height - rows || column < columns || column >= width - columns) {
        pixels[std::size_t{row} * width + column] = 0xFF101010u;
      }
    }
  }
  return pixels;
}

// Sums the buffer in 64-bit words with independent accumulators, which the
// compiler vectorises: a read at memory speed.
std::uint64_t streamingRead(const std::uint32_t *pixels, std::size_t count) {
  const std::size_t words = count / 2;
  std::uint64_t sums[4] = {};
  std::size_t i = 0;
  for (; i + 4 <= words; i += 4) {
    for (int lane = 0; lane < 4; ++lane) {
      std::uint64_t word;
      std::memcpy(&word, pixels + 2 * (i + lane), sizeof word);
      sums[lane] += word;
    }
  }
  std::uint64_t total = sums[0] + sums[1] + sums[2] + sums[3];
  for (std::size_t pixel = 2 * i; pixel < count; ++pixel) total += pixels[pixel];
  return total;
}

volatile std::uint64_t sink;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Work>
double timed(Work work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times every way of doing the case once: the operation, its baseline and,
// for resizes, the other shrinks, in an order shuffled afresh for every
// repetition. A way runs slower after some ways than after others: in a
// fixed order, the call that always followed OpenCV's resize of the previous
// case took 0.43 ms at 1280x720 where the same call after our SSE2 sweep took
// 0.35 ms. Shuffled, every way meets every predecessor alike.
void runOnce(Case &c, std::uint64_t &shuffleState, std::vector<std::uint32_t> &work, std::vector<std::uint32_t> &copyTarget,
             const std::vector<Shrink> &others) {
  const std::size_t count = c.source.size();
  const std::size_t bytes = count * sizeof(std::uint32_t);
  const auto operation = [&] {
    if (c.operation == Operation::Resize) {
      benchPeakBlockBytes = 0;
      c.operationSeconds.push_back(timed(
          [&] { sink = static_cast<std::uint64_t>(resizeBitmapData(work.data(), c.newWidth, c.newHeight, c.width, c.height)); }));
      c.peakBlockBytes = std::max(c.peakBlockBytes, benchPeakBlockBytes);
      return;
    }
    std::uint32_t rectangle[4];
    c.operationSeconds.push_back(timed([&] {
      sink = static_cast<std::uint64_t>(
          cropBitmapData(work.data(), c.width, c.height, &rectangle[0], &rectangle[1], &rectangle[2], &rectangle[3]));
    }));
    sink = rectangle[0] + rectangle[1] + rectangle[2] + rectangle[3];
  };
  const auto baseline = [&] {
    if (c.baseline == Baseline::Copy) {
      c.baselineSeconds.push_back(timed([&] { std::memcpy(copyTarget.data(), work.data(), bytes); }));
      sink = copyTarget[count / 2];
    } else {
      c.baselineSeconds.push_back(timed([&] { sink = streamingRead(work.data(), count); }));
    }
  };
  // The peers write into a second buffer at the same row stride.
  const auto other = [&](std::size_t k) {
    std::uint32_t *target = others[k].inPlace ? work.data() : copyTarget.data();
    c.otherSeconds[k].push_back(
        timed([&] { others[k].run(work.data(), target, c.width, c.height, c.newWidth, c.newHeight); }));
    sink = target[0];
  };

  const std::size_t ways = c.operation == Operation::Resize ? 2 + others.size() : 2;
  c.otherSeconds.resize(others.size());
  std::vector<std::size_t> order(ways);
  for (std::size_t way = 0; way < ways; ++way) order[way] = way;
  for (std::size_t last = ways - 1; last > 0; --last) {
    std::swap(order[last], order[nextRandom(shuffleState) % (last + 1)]);
  }
  for (const std::size_t way : order) {
    // Every way starts from the work buffer freshly filled from the source.
    std::memcpy(work.data(), c.source.data(), bytes);
    if (way == 0) {
      operation();
    } else if (way == 1) {
      baseline();
    } else {
      other(way - 2);
    }
  }
}

}  // namespace

int main(int argc, char **argv) {
  int repetitions = 21;
  const char *only = "";
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc) {
      repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
      only = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--repetitions N] [--only TEXT]\n", argv[0]);
      return 2;
    }
  }

  const auto big = noise(4000, 3000);
  std::vector<Case> cases;
  cases.push_back({"resize 4000x3000 -> 2000x1500", Operation::Resize, 4000, 3000, 2000, 1500, Baseline::Copy, 1.0, big, {}, {}});
  cases.push_back({"resize 4000x3000 -> 1333x1000", Operation::Resize, 4000, 3000, 1333, 1000, Baseline::Copy, 1.0, big, {}, {}});
  cases.push_back({"resize 4000x3000 -> 160x120", Operation::Resize, 4000, 3000, 160, 120, Baseline::Read, 1.1, big, {}, {}});
  cases.push_back({"resize 1920x1080 -> 1280x720", Operation::Resize, 1920, 1080, 1280, 720, Baseline::Copy, 1.5, noise(1920, 1080), {}, {}});
  cases.push_back({"resize 640x480 -> 320x240", Operation::Resize, 640, 480, 320, 240, Baseline::Copy, 1.5, noise(640, 480), {}, {}});
  cases.push_back({"crop 4000x3000 letterboxed", Operation::Crop, 4000, 3000, 0, 0, Baseline::Read, 0.5, letterboxed(4000, 3000, 400, 300), {}, {}});
  cases.push_back({"crop 4000x3000 uniform", Operation::Crop, 4000, 3000, 0, 0, Baseline::Read, 1.1,
                   std::vector<std::uint32_t>(std::size_t{4000} * 3000, 0xFF808080u), {}, {}});
  cases.push_back({"crop 4000x3000 noisy", Operation::Crop, 4000, 3000, 0, 0, Baseline::Read, 0.01, big, {}, {}});

  cases.erase(std::remove_if(cases.begin(), cases.end(),
                             [&](const Case &c) { return std::strstr(c.name, only) == nullptr; }),
              cases.end());

  std::vector<std::uint32_t> work(big.size());
  std::vector<std::uint32_t> copyTarget(big.size(), 1);
  const std::vector<Shrink> others = otherShrinks();
  std::uint64_t shuffleState = 7;
  for (int repetition = 0; repetition < repetitions; ++repetition) {
    for (Case &c : cases) runOnce(c, shuffleState, work, copyTarget, others);
  }

  std::printf("%d repetitions, medians; ratio = operation / baseline on the same buffer in the same run\n\n", repetitions);
  std::printf("| case | median | MP/s | ratio | bar | scratch block |\n|---|---|---|---|---|---|\n");
  for (const Case &c : cases) {
    const double seconds = median(c.operationSeconds);
    const double ratio = seconds / median(c.baselineSeconds);
    const char *baseline = c.baseline == Baseline::Copy ? "memcpy" : "read";
    const std::string block = c.operation == Operation::Resize ? std::to_string(c.peakBlockBytes) + " B" : "none";
    std::printf("| %s | %.3f ms | %.0f | %.2fx %s | <= %.2fx%s | %s |\n", c.name, seconds * 1e3,
                double(c.width) * c.height / 1e6 / seconds, ratio, baseline, c.bar, ratio <= c.bar ? "" : " (missed)",
                block.c_str());
  }
  if (others.empty()) return 0;
  // The resize cases again: resizeBitmapData as shipped (its own choice of
  // path), each path called directly, and the peers, in the same run.
  std::printf("\n| case | resizeBitmapData |");
  for (const Shrink &shrink : others) std::printf(" %s |", shrink.name);
  std::printf("\n|---|---|");
  for (std::size_t k = 0; k < others.size(); ++k) std::printf("---|");
  std::printf("\n");
  for (const Case &c : cases) {
    if (c.operation != Operation::Resize) continue;
    const double baseline = median(c.baselineSeconds);
    const char *name = c.baseline == Baseline::Copy ? "memcpy" : "read";
    const double seconds = median(c.operationSeconds);
    std::printf("| %s | %.3f ms, %.2fx %s |", c.name, seconds * 1e3, seconds / baseline, name);
    for (const std::vector<double> &other : c.otherSeconds) {
      const double otherMedian = median(other);
      std::printf(" %.3f ms, %.2fx %s |", otherMedian * 1e3, otherMedian / baseline, name);
    }
    std::printf("\n");
  }
  return 0;
}
