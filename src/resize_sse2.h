// resize_sse2.h: the SSE2 sweep of resize.cpp, included by it (and only by it) where SSE2 is the baseline.
// It builds on the pieces resize.cpp defines before including it: Job, RowRole,
// VerticalWalk, kWholePixel, kChannels and kPixelBytes.
#ifndef TESSIK32_RESIZE_SSE2_H
#define TESSIK32_RESIZE_SSE2_H

#include <emmintrin.h>

#include <cstring>

namespace {

// The most members a group of a pass can have. Below a step of 1024 the phase
// starts each group in [0, step), so a group closes after at most
// ceil(1024 / step) members; the last group, cut short or closed by the last
// row, has no more. A step of 0 never closes inside the line.
std::uint64_t largestGroup(std::uint32_t size, std::uint32_t step) {
  if (step >= kWholePixel) {
    return 1;
  }
  if (step == 0) {
    return size;
  }
  const std::uint64_t bound = (kWholePixel + step - 1) / step;
  return bound < size ? bound : size;
}

// Sums live in 16-bit lanes, four per pixel (byte 3 rides along in the fourth
// and is never stored), two pixels to a register; reciprocal.h bounds the
// groups this handles.
bool vectorFits(const Job &job) {
  return largestGroup(job.width, job.horizontalStep) <= tessik32::kLargestLaneGroup &&
         largestGroup(job.height, job.verticalStep) <= tessik32::kLargestLaneGroup;
}

// The per-call tables, all in the one scratch block: O(newWidth) bytes.
struct VectorTables {
  std::uint64_t *columnSums;   // four 16-bit lanes per target column, biased by 1
  std::uint64_t *multipliers;  // the group's lane multiplier, four times
  std::uint32_t *groupEnds;    // one past the last member of each group
  std::uint32_t vectorGroups;  // target columns whose group closes by the phase
  std::uint32_t restStart;     // the first pixel after those groups
  std::uint32_t restPhase;     // the phase there
  std::uint32_t shift;         // shared by both group sizes
};
constexpr std::size_t kTableBytesPerColumn = 8 + 8 + 4;

// The horizontal grouping restarts on every row, so it is worked out once.
void planGroups(const Job &job, VectorTables &tables) {
  std::uint32_t phase = 0;
  std::uint32_t members = 0;
  std::uint32_t groups = 0;
  std::uint64_t largest = 1;
  for (std::uint32_t column = 0; column + 1 < job.width && groups < job.newWidth; ++column) {
    ++members;
    phase += job.horizontalStep;
    if (phase >= kWholePixel) {
      tables.groupEnds[groups++] = column + 1;
      if (members > largest) largest = members;
      members = 0;
      phase -= kWholePixel;
    }
  }
  tables.vectorGroups = groups;
  tables.restStart = groups == 0 ? 0 : tables.groupEnds[groups - 1];
  // The phase is the steps added so far less one whole pixel per close.
  tables.restPhase = static_cast<std::uint32_t>(std::uint64_t{tables.restStart} * job.horizontalStep -
                                                std::uint64_t{groups} * kWholePixel);
  tables.shift = tessik32::laneShift(largest);
  std::uint32_t start = 0;
  for (std::uint32_t group = 0; group < groups; ++group) {
    const std::uint64_t multiplier = tessik32::laneMultiplier(tables.groupEnds[group] - start, tables.shift);
    tables.multipliers[group] = multiplier * 0x0001000100010001ull;
    start = tables.groupEnds[group];
  }
}

std::uint32_t loadPixel(const std::uint32_t *pixel) {
  std::uint32_t value;
  std::memcpy(&value, pixel, sizeof value);
  return value;
}

// Writes bytes 0 to 2 from the low four 16-bit lanes (each at most 255) and
// keeps the pixel's own byte 3. Nobody else touches the buffer during the
// call, so rewriting byte 3 with its own value is unobservable.
void storeChannels(std::uint32_t *pixel, __m128i lanes) {
  const auto value = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
  const std::uint32_t kept = loadPixel(pixel) & 0xFF000000u;
  const std::uint32_t merged = (value & 0x00FFFFFFu) | kept;
  std::memcpy(pixel, &merged, sizeof merged);
}

struct LaneDivisor {
  std::uint16_t multiplier;
  std::uint32_t shift;
};

// The target columns whose groups close by the phase, for one row in the
// role the vertical walk gave it.
template <bool kOpens, bool kCloses, bool kKeeps>
void shrinkRowVector(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, std::uint32_t outputRow,
                     LaneDivisor vertical) {
  auto *row = reinterpret_cast<std::uint32_t *>(job.row(rowIndex));
  auto *output = reinterpret_cast<std::uint32_t *>(job.row(outputRow));
  const __m128i zero = _mm_setzero_si128();
  const __m128i bias = _mm_set_epi16(0, 0, 0, 0, 1, 1, 1, 1);
  const __m128i horizontalShift = _mm_cvtsi32_si128(static_cast<int>(tables.shift));
  const __m128i verticalMultiplier = _mm_set1_epi16(static_cast<short>(vertical.multiplier));
  const __m128i verticalShift = _mm_cvtsi32_si128(static_cast<int>(vertical.shift));
  std::uint32_t start = 0;
  for (std::uint32_t column = 0; column < tables.vectorGroups; ++column) {
    const std::uint32_t end = tables.groupEnds[column];
    const std::uint32_t *member = row + start;
    __m128i sum = bias;
    std::uint32_t left = end - start;
    for (; left >= 2; left -= 2, member += 2) {
      sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(member)), zero));
    }
    if (left != 0) {
      sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(loadPixel(member))), zero));
    }
    sum = _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
    const __m128i multiplier = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(tables.multipliers + column));
    const __m128i average = _mm_srl_epi16(_mm_mulhi_epu16(sum, multiplier), horizontalShift);
    if (kKeeps) storeChannels(row + column, average);
    auto *columnSum = reinterpret_cast<__m128i *>(tables.columnSums + column);
    // Opening a group overwrites the sums, so they never need clearing.
    const __m128i biased =
        kOpens ? _mm_add_epi16(average, bias) : _mm_add_epi16(_mm_loadl_epi64(columnSum), average);
    if (kCloses) {
      storeChannels(output + column, _mm_srl_epi16(_mm_mulhi_epu16(biased, verticalMultiplier), verticalShift));
    } else {
      _mm_storel_epi64(columnSum, biased);
    }
    start = end;
  }
}

// The rest of a row after the vector groups: the group cut short by the row's
// end or the copied last pixel, and any outputs beyond the target columns.
// Plain code, like the portable path, on the same 16-bit column sums.
void finishRow(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
               LaneDivisor vertical) {
  std::uint8_t *row = job.row(rowIndex);
  std::uint8_t *outputRow = job.row(role.outputRow);
  // Groups here have at most tessik32::kLargestLaneGroup members, so 32 bits hold the sums.
  std::uint32_t sums[kChannels] = {};
  std::uint32_t count = 0;
  std::uint32_t phase = tables.restPhase;
  std::uint32_t output = tables.vectorGroups;
  std::uint8_t average[kChannels];
  auto emit = [&](std::uint32_t index) {
    std::uint8_t *target = row + std::size_t{index} * kPixelBytes;
    if (index >= job.newWidth) {
      for (int channel = 0; channel < kChannels; ++channel) target[channel] = average[channel];
      return;
    }
    std::uint16_t lanes[4];
    std::memcpy(lanes, tables.columnSums + index, sizeof lanes);
    for (int channel = 0; channel < kChannels; ++channel) {
      const std::uint32_t biased = role.opens ? average[channel] + 1u : lanes[channel] + std::uint32_t{average[channel]};
      if (role.closes) {
        outputRow[std::size_t{index} * kPixelBytes + channel] = tessik32::divideLane(biased, vertical.multiplier, vertical.shift);
      } else {
        lanes[channel] = static_cast<std::uint16_t>(biased);
      }
      if (role.keepsOwnOutputs) target[channel] = average[channel];
    }
    std::memcpy(tables.columnSums + index, lanes, sizeof lanes);
  };
  for (std::uint32_t column = tables.restStart; column + 1 < job.width; ++column) {
    const std::uint8_t *source = row + std::size_t{column} * kPixelBytes;
    for (int channel = 0; channel < kChannels; ++channel) sums[channel] += source[channel];
    ++count;
    phase += job.horizontalStep;
    if (phase >= kWholePixel) {
      for (int channel = 0; channel < kChannels; ++channel) average[channel] = static_cast<std::uint8_t>(sums[channel] / count);
      emit(output++);
      sums[0] = sums[1] = sums[2] = 0;
      count = 0;
      phase -= kWholePixel;
    }
  }
  if (count != 0) {
    for (int channel = 0; channel < kChannels; ++channel) average[channel] = static_cast<std::uint8_t>(sums[channel] / count);
  } else {
    const std::uint8_t *last = row + std::size_t{job.width - 1} * kPixelBytes;
    for (int channel = 0; channel < kChannels; ++channel) average[channel] = last[channel];
  }
  emit(output);
}

template <bool kOpens, bool kCloses>
void shrinkRowVector(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
                     LaneDivisor vertical) {
  if (role.keepsOwnOutputs) {
    shrinkRowVector<kOpens, kCloses, true>(job, tables, rowIndex, role.outputRow, vertical);
  } else {
    shrinkRowVector<kOpens, kCloses, false>(job, tables, rowIndex, role.outputRow, vertical);
  }
}

bool resizeVector(const Job &job) {
  void *block = tessik32::allocateZeroed(job.newWidth, kTableBytesPerColumn);
  if (block == nullptr) {
    return false;
  }
  VectorTables tables{};
  tables.columnSums = static_cast<std::uint64_t *>(block);
  tables.multipliers = tables.columnSums + job.newWidth;
  tables.groupEnds = reinterpret_cast<std::uint32_t *>(tables.multipliers + job.newWidth);
  planGroups(job, tables);

  VerticalWalk walk(job);
  for (std::uint32_t row = 0; row < job.height; ++row) {
    const RowRole role = walk.next(row);
    LaneDivisor vertical{0, 0};
    if (role.closes) {
      vertical.shift = tessik32::laneShift(role.members);
      vertical.multiplier = tessik32::laneMultiplier(role.members, vertical.shift);
    }
    if (role.opens) {
      if (role.closes) shrinkRowVector<true, true>(job, tables, row, role, vertical);
      else shrinkRowVector<true, false>(job, tables, row, role, vertical);
    } else {
      if (role.closes) shrinkRowVector<false, true>(job, tables, row, role, vertical);
      else shrinkRowVector<false, false>(job, tables, row, role, vertical);
    }
    finishRow(job, tables, row, role, vertical);
  }
  tessik32::release(block);
  return true;
}

}  // namespace

#endif  // TESSIK32_RESIZE_SSE2_H
