// resize_rows.h: the sweep's row walks: one row, two rows of a vertical group, three rows of one, and the end of a row.
//
// A walk reads the plan (resize_plan.h) and calls the kernels
// (resize_kernels.h) block by block along the row. Every output k is stored
// only after the loads of its group and of all earlier groups, and pixel k
// lies at or before its group's start, so no pixel is overwritten before it
// has been read; an output row lies at or above the rows it averages.
// Included inside the sweep's anonymous namespace, with V the widest vector
// type of the build.

// A row's role in the vertical pass as constants, for walks that are
// compiled once per role because a few branches per block would cost them
// measurably: rows that are vertical groups of their own in the byte shapes,
// at a few instructions per four outputs.
template <bool kOpens, bool kCloses, bool kKeeps>
struct FixedRole {
  static constexpr bool opens() { return kOpens; }
  static constexpr bool closes() { return kCloses; }
  static constexpr bool keeps() { return kKeeps; }
};

// Opening and closing as constants and keeping read at run time, for groups
// of more than four pixels. Reading all three at run time cost about 12% more
// instructions at 4000x3000 to 160x120; keeping alone is a branch per four
// groups, which a copy per value would only double the code of those walks for.
template <bool kOpens, bool kCloses>
struct FixedOpenClose {
  bool keepsAverages;
  static constexpr bool opens() { return kOpens; }
  static constexpr bool closes() { return kCloses; }
  bool keeps() const { return keepsAverages; }
};

// The same read at run time, where a copy of the walk per role would only
// add code: the single rows of the byte shapes when vertical groups have
// more than two rows, and of groups of three or four pixels, which the
// three-row walk leaves only in some shapes. A copy per role there cost
// about 21 KB of code; no benchmark case takes these walks.
struct RuntimeRole {
  bool opensGroup;
  bool closesGroup;
  bool keepsAverages;
  bool opens() const { return opensGroup; }
  bool closes() const { return closesGroup; }
  bool keeps() const { return keepsAverages; }
};

// Where a row's finished horizontal averages of target columns go, in 16-bit
// lanes: into the column sums, into the output row when the row closes its
// vertical group, and into the row itself where nothing overwrites them later.
template <typename Role>
struct RowOutputs {
  Role role;
  std::uint32_t *row;
  std::uint32_t *output;
  std::uint64_t *columnSums;
  __m128i verticalMultiplier;
  __m128i verticalShift;
  __m128i ones = _mm_set1_epi16(1);

  TESSIK32_INLINE __m128i divide(__m128i biased) const { return divideLanes(biased, verticalMultiplier, verticalShift); }

  // Two target columns, in eight lanes.
  TESSIK32_INLINE void two(std::size_t column, __m128i averages) const {
    if (role.keeps()) storeLanes<2, Bytes::Plain>(row + column, averages);
    auto *sums = reinterpret_cast<__m128i *>(columnSums + column);
    // Opening a group overwrites the sums, so they never need clearing.
    const __m128i biased = role.opens() ? _mm_add_epi16(averages, ones) : _mm_add_epi16(_mm_loadu_si128(sums), averages);
    if (role.closes()) {
      storeLanes<2, Bytes::Plain>(output + column, divide(biased));
    } else {
      _mm_storeu_si128(sums, biased);
    }
  }

  // Four target columns: the first two in `low`, the next two in `high`.
  // Packing all four before storing halves the merges of byte 3.
  TESSIK32_INLINE void four(std::size_t column, __m128i low, __m128i high) const {
    if (role.keeps()) storeChannels<4, Bytes::Plain>(row + column, _mm_packus_epi16(low, high));
    auto *sums = reinterpret_cast<__m128i *>(columnSums + column);
    const __m128i lowBiased = role.opens() ? _mm_add_epi16(low, ones) : _mm_add_epi16(_mm_loadu_si128(sums), low);
    const __m128i highBiased = role.opens() ? _mm_add_epi16(high, ones) : _mm_add_epi16(_mm_loadu_si128(sums + 1), high);
    if (role.closes()) {
      storeChannels<4, Bytes::Plain>(output + column, _mm_packus_epi16(divide(lowBiased), divide(highBiased)));
    } else {
      _mm_storeu_si128(sums, lowBiased);
      _mm_storeu_si128(sums + 1, highBiased);
    }
  }
};

template <typename Role>
RowOutputs<Role> rowOutputs(const Role &role, const Job &job, const VectorTables &tables, std::uint32_t rowIndex,
                            std::uint32_t outputRow, LaneDivisor vertical) {
  return RowOutputs<Role>{role, job.row(rowIndex), job.row(outputRow), tables.columnSums,
                                             _mm_set1_epi16(static_cast<short>(vertical.multiplier)),
                                             laneShiftCount(vertical.shift)};
}

// A single pixel in the low four bytes, for the byte kernels' stores.
struct OnePixel {
  static constexpr std::size_t kPixels = 1;
  static TESSIK32_INLINE __m128i averageUp(__m128i a, __m128i b) { return _mm_avg_epu8(a, b); }
};

// The block loop every walk shares: blocks of four groups that span `kSpan`
// pixels each, from `column` and pixel `start` up to column `end` (a
// multiple of four away). Two blocks a step, which is 48 or 64 bytes along
// each row read, so that `ahead` can ask for one line per stream and step;
// then the one block left. The 128-bit build takes the two as two calls of
// `block`, the AVX2 build as one call with eight groups.
template <typename V, std::size_t kSpan, typename Ahead, typename Block>
TESSIK32_INLINE void walkBlocks(std::size_t &column, std::size_t &start, std::size_t end, Ahead &&ahead,
                                Block &&block) {
  for (; column + 8 <= end; column += 8, start += 2 * kSpan) {
    ahead(column, start);
    if constexpr (V::kPixels == 8) {
      block(V{}, column, start);
    } else {
      block(V128{}, column, start);
      block(V128{}, column + 4, start + kSpan);
    }
  }
  if (column < end) {
    block(V128{}, column, start);
    column += 4;
    start += kSpan;
  }
}

// UpToTwo's block groups from `column` on: each run of one pattern through
// `patternRun`, each block of four other groups through `otherBlock(column,
// start)`. Leaves `column` and `start` after the last block group.
template <typename PatternRun, typename OtherBlock>
TESSIK32_INLINE void walkUpToTwoBlocks(const std::uint16_t *blockRuns, std::uint32_t blockGroups,
                                       const std::uint32_t *groupEnds, std::size_t &column, std::size_t &start,
                                       PatternRun &patternRun, OtherBlock &&otherBlock) {
  while (column < blockGroups) {
    const std::size_t runEnd = column + std::size_t{4} * (blockRuns[column] & kLongestBlockRun);
    const std::uint32_t pattern = blockRuns[column] >> kPatternShift;
    if (pattern == kTwos) {
      patternRun(std::integral_constant<std::uint32_t, kTwos>{}, column, start, runEnd);
    } else if (pattern == kTwoOne) {
      patternRun(std::integral_constant<std::uint32_t, kTwoOne>{}, column, start, runEnd);
    } else {
      patternRun(std::integral_constant<std::uint32_t, kOneTwo>{}, column, start, runEnd);
    }
    if (column >= blockGroups) break;
    if (blockRuns[column] != 0) continue;  // a run cut at the longest length goes on
    otherBlock(column, start);
    start = groupEnds[column + 3];
    column += 4;
  }
}

// The end of one row: the vector groups from `column` (whose first pixel is
// `start`) one at a time, then the extra groups past the target columns,
// then the tail, the group the row's end cuts short or the copied last
// pixel. The tail's layout was worked out once in the plan, so this takes a
// few straight steps. Past the target columns every row keeps its own
// output. The row's role comes at run time: a row's end has a few outputs,
// and one copy with branches ran the benchmark cases in the same
// instruction counts (within 0.2%) as eight copies, which took 11 KB.
void finishRow(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
               LaneDivisor vertical, std::size_t column, std::size_t start) {
  std::uint32_t *const row = job.row(rowIndex);
  std::uint32_t *const output = job.row(role.outputRow);
  const __m128i verticalMultiplier = _mm_set1_epi16(static_cast<short>(vertical.multiplier));
  const __m128i verticalShift = laneShiftCount(vertical.shift);
  // One target column, as RowOutputs::two does two.
  auto take = [&](std::size_t target, __m128i average) {
    if (role.keepsAverages) storeLanes<1, Bytes::Plain>(row + target, average);
    auto *sums = reinterpret_cast<__m128i *>(tables.columnSums + target);
    const __m128i biased = _mm_add_epi16(role.opens ? _mm_set1_epi16(1) : _mm_loadl_epi64(sums), average);
    if (role.closes) {
      storeLanes<1, Bytes::Plain>(output + target, divideLanes(biased, verticalMultiplier, verticalShift));
    } else {
      _mm_storel_epi64(sums, biased);
    }
  };
  const __m128i horizontalShift = laneShiftCount(tables.shift);
  for (; column < tables.vectorGroups; ++column) {
    const std::uint32_t end = tables.groupEnds[column];
    const __m128i multiplier = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(tables.multipliers + column));
    take(column, divideLanes(biasedSumOfPixels(row + start, end - start), multiplier, horizontalShift));
    start = end;
  }
  if (tables.extraGroups != 0) {
    // Rare: each divided by the divisor of its own size.
    const GroupSizes sizes = job.horizontal;
    std::uint32_t phase = tables.extraPhase;
    std::uint32_t member = tables.extraStart;
    const std::size_t end = std::size_t{tables.vectorGroups} + tables.extraGroups;
    for (; column < end; ++column) {
      const bool shorter = sizes.shorterFrom(phase);
      const std::uint32_t members = shorter ? sizes.longer - 1 : sizes.longer;
      const LaneDivisor divisor = shorter ? tables.ofShorterGroup : tables.ofLongerGroup;
      storeLanes<1, Bytes::Plain>(row + column, divideLanes(biasedSumOfPixels(row + member, members), divisor));
      member += members;
      phase = sizes.phaseAfter(phase, members);
    }
  }
  const __m128i average =
      tables.tailMembers == 0
          ? _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(loadPixel(row + job.width - 1))), _mm_setzero_si128())
          : divideLanes(biasedSumOfPixels(row + tables.tailStart, tables.tailMembers), tables.tailDivisor);
  if (column >= job.newWidth) {
    storeLanes<1, Bytes::Plain>(row + column, average);
    return;
  }
  take(column, average);
}

// A vertical group of exactly two rows, `rowIndex` and the next, in one walk
// along both, for the byte shapes: each block of groups is averaged in both
// rows and the two averaged again, without holding the first row's averages
// in between, all on complemented bytes.
template <typename V, GroupShape kShape, bool kKeepsFirst, bool kKeepsSecond>
void shrinkRowPair(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, std::uint32_t outputRow) {
  std::uint32_t *const first = job.row(rowIndex);
  std::uint32_t *const second = job.row(rowIndex + 1);
  std::uint32_t *const output = job.row(outputRow);
  const std::uint32_t *const groupEnds = tables.groupEnds;
  const auto *secondMasks = reinterpret_cast<const std::uint32_t *>(tables.multipliers);
  const std::uint32_t blockGroups = tables.blockGroups;
  const std::uint16_t *const blockRuns = tables.blockRuns;
  const std::uint32_t newWidth = job.newWidth;
  auto store = [&](auto vector, std::size_t column, auto upper, auto lower) TESSIK32_INLINE_LAMBDA {
    using W = decltype(vector);
    if (kKeepsFirst) storeChannels<W::kPixels, Bytes::Complemented>(first + column, upper);
    if (kKeepsSecond) storeChannels<W::kPixels, Bytes::Complemented>(second + column, lower);
    storeChannels<W::kPixels, Bytes::Complemented>(output + column, W::averageUp(upper, lower));
  };
  auto ahead = [&](std::size_t column, std::size_t start) TESSIK32_INLINE_LAMBDA {
    prefetchAhead(first + start, kReadAheadBytes);
    prefetchAhead(second + start, kReadAheadBytes);
    prefetchAhead(output + column, kOutputAheadBytes);
  };
  // The blocks of one pattern, in both rows.
  auto patternRun = [&](auto pattern, std::size_t &column, std::size_t &start, std::size_t runEnd) TESSIK32_INLINE_LAMBDA {
    constexpr std::uint32_t kPattern = decltype(pattern)::value;
    walkBlocks<V, patternSpan(kPattern)>(column, start, runEnd, ahead,
                                         [&](auto vector, std::size_t blockColumn, std::size_t blockStart) TESSIK32_INLINE_LAMBDA {
                                           using W = decltype(vector);
                                           store(vector, blockColumn, averagesOfPattern<W, kPattern, true>(first, blockStart),
                                                 averagesOfPattern<W, kPattern, true>(second, blockStart));
                                         });
  };
  std::size_t column = 0;
  std::size_t start = 0;
  if (kShape == GroupShape::GroupsOfTwo) {
    patternRun(std::integral_constant<std::uint32_t, kTwos>{}, column, start, blockGroups);
  } else {
    walkUpToTwoBlocks(blockRuns, blockGroups, groupEnds, column, start, patternRun,
                      [&](std::size_t blockColumn, std::size_t blockStart) TESSIK32_INLINE_LAMBDA {
                        store(V128{}, blockColumn,
                              averagesOfOnesAndTwos<true>(first, blockStart, groupEnds + blockColumn, secondMasks + blockColumn),
                              averagesOfOnesAndTwos<true>(second, blockStart, groupEnds + blockColumn, secondMasks + blockColumn));
                      });
  }
  // The groups after the blocks, fewer than four, one at a time from their
  // first and last pixels (one and the same in a group of one), then the
  // tail when it is one pixel, as one more such group. This stays here
  // rather than in finishRow because it keeps the pair walk, whose shapes
  // spend little per pixel, free of calls per row: the walk along two rows
  // averages both rows' last groups and writes the output in registers,
  // where finishRow would take each row through the column sums.
  auto complementedAverage = [&](const std::uint32_t *row, std::size_t firstPixel, std::size_t lastPixel) TESSIK32_INLINE_LAMBDA {
    const __m128i allOnes = _mm_set1_epi32(-1);
    return _mm_avg_epu8(_mm_xor_si128(_mm_cvtsi32_si128(static_cast<int>(loadPixel(row + firstPixel))), allOnes),
                        _mm_xor_si128(_mm_cvtsi32_si128(static_cast<int>(loadPixel(row + lastPixel))), allOnes));
  };
  for (; column < tables.vectorGroups; ++column) {
    const std::size_t last = groupEnds[column] - 1;
    store(OnePixel{}, column, complementedAverage(first, start, last),
          complementedAverage(second, start, last));
    start = last + 1;
  }
  if (!tables.tailIsOnePixel()) return;
  const __m128i upper = complementedAverage(first, tables.tailStart, tables.tailStart);
  const __m128i lower = complementedAverage(second, tables.tailStart, tables.tailStart);
  const bool pastTarget = column >= newWidth;
  if (kKeepsFirst || pastTarget) storeChannels<1, Bytes::Complemented>(first + column, upper);
  if (kKeepsSecond || pastTarget) storeChannels<1, Bytes::Complemented>(second + column, lower);
  if (!pastTarget) storeChannels<1, Bytes::Complemented>(output + column, _mm_avg_epu8(upper, lower));
}

// The target columns of one row in the role the vertical walk gave it, then
// its end. With vertical groups of at most two rows (kVerticalPairs), the
// pair walk takes every row in a group of two, so the rows left here are
// groups of their own: their byte averages are their outputs, and come
// complemented, which saves the correction of a floor average.
template <typename V, GroupShape kShape, bool kVerticalPairs, typename Role>
void shrinkRow(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
               const Role &flags, LaneDivisor vertical) {
  const std::uint32_t outputRow = role.outputRow;
  std::uint32_t *const row = job.row(rowIndex);
  std::uint32_t *const output = job.row(outputRow);
  const RowOutputs<Role> outputs = rowOutputs(flags, job, tables, rowIndex, outputRow, vertical);
  // Byte averages of target columns from `column`, W::kPixels of them.
  auto storeBytes = [&](auto vector, std::size_t column, auto averages) TESSIK32_INLINE_LAMBDA {
    using W = decltype(vector);
    if constexpr (kVerticalPairs) {
      if (flags.keeps()) storeChannels<W::kPixels, Bytes::Complemented>(row + column, averages);
      storeChannels<W::kPixels, Bytes::Complemented>(output + column, averages);
    } else if constexpr (W::kPixels == 4) {
      const __m128i zero = _mm_setzero_si128();
      outputs.two(column, _mm_unpacklo_epi8(averages, zero));
      outputs.two(column + 2, _mm_unpackhi_epi8(averages, zero));
    } else {
      const __m128i zero = _mm_setzero_si128();
      const __m128i low = _mm256_castsi256_si128(averages);
      const __m128i high = _mm256_extracti128_si256(averages, 1);
      outputs.two(column, _mm_unpacklo_epi8(low, zero));
      outputs.two(column + 2, _mm_unpackhi_epi8(low, zero));
      outputs.two(column + 4, _mm_unpacklo_epi8(high, zero));
      outputs.two(column + 6, _mm_unpackhi_epi8(high, zero));
    }
  };
  // A row that is a vertical group of its own also writes a second stream,
  // its output row, and asks for both ahead.
  auto ahead = [&](std::size_t column, std::size_t start) TESSIK32_INLINE_LAMBDA {
    if (kVerticalPairs) {
      prefetchAhead(row + start, kReadAheadBytes);
      prefetchAhead(output + column, kOutputAheadBytes);
    }
  };
  auto patternRun = [&](auto pattern, std::size_t &column, std::size_t &start, std::size_t runEnd) TESSIK32_INLINE_LAMBDA {
    constexpr std::uint32_t kPattern = decltype(pattern)::value;
    walkBlocks<V, patternSpan(kPattern)>(column, start, runEnd, ahead,
                                         [&](auto vector, std::size_t blockColumn, std::size_t blockStart) TESSIK32_INLINE_LAMBDA {
                                           using W = decltype(vector);
                                           storeBytes(vector, blockColumn, averagesOfPattern<W, kPattern, kVerticalPairs>(row, blockStart));
                                         });
  };
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i horizontalShift = laneShiftCount(tables.shift);
  // Copied out: stores into the pixels could alias the tables' fields, which
  // would make the compiler reload them on every step.
  const std::uint32_t *const groupEnds = tables.groupEnds;
  const std::uint64_t *const laneMultipliers = tables.multipliers;
  const std::uint32_t blockGroups = tables.blockGroups;
  const std::uint32_t vectorGroups = tables.vectorGroups;
  std::size_t column = 0;
  std::size_t start = 0;

  if (kShape == GroupShape::GroupsOfTwo) {
    patternRun(std::integral_constant<std::uint32_t, kTwos>{}, column, start, blockGroups);
  } else if (kShape == GroupShape::UpToTwo) {
    const auto *secondMasks = reinterpret_cast<const std::uint32_t *>(laneMultipliers);
    walkUpToTwoBlocks(tables.blockRuns, blockGroups, groupEnds, column, start, patternRun,
                      [&](std::size_t blockColumn, std::size_t blockStart) TESSIK32_INLINE_LAMBDA {
                        storeBytes(V128{}, blockColumn,
                                   averagesOfOnesAndTwos<kVerticalPairs>(row, blockStart, groupEnds + blockColumn,
                                                                               secondMasks + blockColumn));
                      });
  } else if (kShape == GroupShape::UpToFour) {
    const __m128i tripleMultiplier = _mm_set1_epi16(static_cast<short>(tables.tripleMultiplier));
    const std::uint16_t *const blockRuns = tables.blockRuns;
    while (column < blockGroups) {
      // Runs of blocks of four groups of three, summed as in the three-row walk.
      const std::size_t runEnd = column + std::size_t{4} * blockRuns[column];  // no pattern flag here
      for (; column < runEnd; column += 4, start += 12) {
        __m128i firstSums;
        __m128i secondSums;
        sumsOfThrees<V128>(row + start, firstSums, secondSums);
        outputs.four(column,
                     divideLanes(_mm_add_epi16(firstSums, ones), tripleMultiplier, horizontalShift),
                     divideLanes(_mm_add_epi16(secondSums, ones), tripleMultiplier, horizontalShift));
      }
      if (column >= blockGroups) break;
      if (blockRuns[column] != 0) continue;  // a run cut at the longest length goes on
      const std::uint32_t end = groupEnds[column + 1];
      const __m128i sums = biasedSumsOfTwoGroups(row, static_cast<std::uint32_t>(start), groupEnds[column], end);
      const __m128i multipliers = _mm_loadu_si128(reinterpret_cast<const __m128i *>(laneMultipliers + column));
      outputs.two(column, divideLanes(sums, multipliers, horizontalShift));
      start = end;
      column += 2;
    }
  } else if (tables.wideBlocks != 0) {
    const std::size_t blockBytes = 16 * std::size_t{tables.wideBlocks};
    const auto *remainderMasks = reinterpret_cast<const std::uint8_t *>(&kKeepLast[0][0]);
    const std::uint16_t *const offsets = tables.blockRuns;
    const std::uint32_t wideGroups = vectorGroups - vectorGroups % 4;
    // The wide kernel walks the row in bytes, as its offsets are.
    auto wideRun = [&](auto remainder) TESSIK32_INLINE_LAMBDA {
      const auto *first = reinterpret_cast<const std::uint8_t *>(row);
      for (; column < wideGroups; column += 4) {
        __m128i firstTwo;
        __m128i lastTwo;
        sumsOfWideGroups<V, decltype(remainder)::value>(first, offsets + column, blockBytes, remainderMasks, firstTwo, lastTwo);
        first += offsets[column + 3] & kOffsetBits;
        const auto *multipliers = reinterpret_cast<const __m128i *>(laneMultipliers + column);
        outputs.four(column,
                     divideLanes(_mm_add_epi16(firstTwo, ones), _mm_loadu_si128(multipliers), horizontalShift),
                     divideLanes(_mm_add_epi16(lastTwo, ones), _mm_loadu_si128(multipliers + 1), horizontalShift));
      }
    };
    if (tables.wideRemainder == kRemainderOfOne) {
      wideRun(std::integral_constant<WideRemainder, kRemainderOfOne>{});
    } else if (tables.wideRemainder == kRemainderInBlock) {
      wideRun(std::integral_constant<WideRemainder, kRemainderInBlock>{});
    } else {
      wideRun(std::integral_constant<WideRemainder, kNoRemainder>{});
    }
    start = column == 0 ? 0 : groupEnds[column - 1];
  }
  finishRow(job, tables, rowIndex, role, vertical, column, start);
}

// Vertical groups of exactly three rows, when the groups along the rows come
// in blocks of four groups of three pixels (a shrink by about 3 both ways):
// the three rows are walked together, so each block's three horizontal
// averages are summed and divided in registers and the column sums never go
// through memory. Horizontal sums of three bytes and vertical sums of three
// averages are at most 3 * 255 = 765, well inside the sums that
// tessik32::kThirdMultiplier divides exactly with no bias and no shift.
static_assert(3 * 255 <= tessik32::kLargestThirdSum, "sums of three bytes must divide exactly");

// The block groups of a vertical group of three rows, `rowIndex` and the two
// after it; the last kKeptRows of them keep their own horizontal averages
// (rows keep them from some row on, so those are always the last ones).
// Multipliers are zero in the lanes of byte 3, which makes every average's
// byte 3 zero and lets the stores merge the targets' own byte 3 with one OR.
// Asks for lines `readAhead` bytes ahead of each block read. Leaves `column`
// and `start` after the last block group, for finishRow.
template <typename V, int kKeptRows>
void shrinkRowTriple(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, std::uint32_t outputRow,
                     std::size_t readAhead, std::size_t &column, std::size_t &start) {
  std::uint32_t *const first = job.row(rowIndex);
  std::uint32_t *const output = job.row(outputRow);
  const std::size_t stride = job.width;  // pixels from one row to the next
  const std::uint32_t *const groupEnds = tables.groupEnds;
  const std::uint64_t *const laneMultipliers = tables.multipliers;
  const std::uint16_t *const blockRuns = tables.blockRuns;
  const std::uint32_t blockGroups = tables.blockGroups;
  const auto divisor = static_cast<short>(tessik32::kThirdMultiplier);
  const __m128i thirds = _mm_set_epi16(0, divisor, divisor, divisor, 0, divisor, divisor, divisor);
  const __m128i channelLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i horizontalShift = laneShiftCount(tables.shift);
  while (column < blockGroups) {
    // Runs of blocks of four groups of three pixels. This walk keeps its own
    // loop rather than walkBlocks: three pointers moved along the rows, the
    // other rows reached at fixed offsets from the first, run fewer
    // instructions than addresses worked out per block.
    const std::size_t runEnd = column + std::size_t{4} * blockRuns[column];  // no pattern flag here
    const std::uint32_t *source = first + start;
    std::uint32_t *target = first + column;
    std::uint32_t *outputTarget = output + column;
    // The block of W::kPixels groups that starts `block` blocks of four
    // groups on from the pointers, averaged in each row (kept where the row
    // keeps them) and then down the rows. AVX2 takes eight groups at once.
    auto averageBlock = [&](auto vector, std::size_t block) TESSIK32_INLINE_LAMBDA {
      using W = decltype(vector);
      using Bits = typename W::Bits;
      const Bits thirdsOfW = W::fromLanes128(thirds);
      auto averages = [&](std::size_t offset, bool keeps, Bits &low, Bits &high) TESSIK32_INLINE_LAMBDA {
        // One line asked for per 48 bytes read, as with two blocks of four.
        prefetchAhead(source + 12 * block + offset, readAhead);
        if constexpr (W::kPixels == 8) prefetchAhead(source + 12 * block + offset + 12, readAhead);
        sumsOfThrees<W>(source + 12 * block + offset, low, high);
        low = W::multiplyHighLanes(low, thirdsOfW);
        high = W::multiplyHighLanes(high, thirdsOfW);
        if (keeps) storeChannels<W::kPixels, Bytes::ZeroTop>(target + 4 * block + offset, W::packLanes(low, high));
      };
      Bits firstLow, firstHigh, secondLow, secondHigh, thirdLow, thirdHigh;
      averages(0, kKeptRows >= 3, firstLow, firstHigh);
      averages(stride, kKeptRows >= 2, secondLow, secondHigh);
      averages(2 * stride, kKeptRows >= 1, thirdLow, thirdHigh);
      const Bits low = W::multiplyHighLanes(W::addLanes(W::addLanes(firstLow, secondLow), thirdLow), thirdsOfW);
      const Bits high = W::multiplyHighLanes(W::addLanes(W::addLanes(firstHigh, secondHigh), thirdHigh), thirdsOfW);
      storeChannels<W::kPixels, Bytes::ZeroTop>(outputTarget + 4 * block, W::packLanes(low, high));
    };
    for (; column + 8 <= runEnd; column += 8, source += 24, target += 8, outputTarget += 8) {
      if constexpr (V::kPixels == 8) {
        averageBlock(V{}, 0);
      } else {
        averageBlock(V128{}, 0);
        averageBlock(V128{}, 1);
      }
    }
    if (column < runEnd) {
      averageBlock(V128{}, 0);
      column += 4;
      source += 12;
    }
    start = static_cast<std::size_t>(source - first);
    if (column >= blockGroups) break;
    if (blockRuns[column] != 0) continue;  // a run cut at the longest length goes on
    // Two groups of any sizes up to four, divided by the groups' own
    // multipliers (biased sums, shared shift).
    const std::uint32_t middle = groupEnds[column];
    const std::uint32_t end = groupEnds[column + 1];
    const __m128i multipliers =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(laneMultipliers + column)), channelLanes);
    auto averages = [&](std::uint32_t *row, bool keeps) TESSIK32_INLINE_LAMBDA {
      const __m128i sums = biasedSumsOfTwoGroups(row, static_cast<std::uint32_t>(start), middle, end);
      const __m128i result = divideLanes(sums, multipliers, horizontalShift);
      if (keeps) storeLanes<2, Bytes::ZeroTop>(row + column, result);
      return result;
    };
    const __m128i firstAverages = averages(first, kKeptRows >= 3);
    const __m128i secondAverages = averages(first + stride, kKeptRows >= 2);
    const __m128i verticalSum =
        _mm_add_epi16(_mm_add_epi16(firstAverages, secondAverages), averages(first + 2 * stride, kKeptRows >= 1));
    storeLanes<2, Bytes::ZeroTop>(output + column, V128::multiplyHighLanes(verticalSum, thirds));
    start = end;
    column += 2;
  }
}
