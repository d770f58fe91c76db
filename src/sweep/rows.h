// rows.h: the sweep's single-row walks, one per shape of the groups, and the end of a row that every walk but the pair walk shares.
//
// A walk reads the plan (plan.h) and calls the kernels
// (kernels.h) block by block along the row. Every output k is stored
// only after the loads of its group and of all earlier groups, and pixel k
// lies at or before its group's start, so no pixel is overwritten before it
// has been read; an output row lies at or above the rows it averages.
// Expects what sweep_impl.h lists, and kernels.h before it.


// Calls f with `value` as a compile-time constant (std::integral_constant),
// the first of kValues it equals, or the last, so that a walk is compiled for
// each value: one place for every such choice of the sweep.
template <typename T, T kFirst, T... kRest, typename F>
TESSIK32_INLINE void withConstant(T value, F &&f) {
  if constexpr (sizeof...(kRest) == 0) {
    f(std::integral_constant<T, kFirst>{});
  } else if (value == kFirst) {
    f(std::integral_constant<T, kFirst>{});
  } else {
    withConstant<T, kRest...>(value, f);
  }
}

// Each flag of a row's role in the vertical pass, fixed when the walk is
// compiled or read at run time. A walk is compiled per fixed value only where
// measured to pay (docs/performance.md): the rows of the byte shapes that are
// vertical groups of their own, and opening and closing in the wide walk.
enum class Flag { No, Yes, AtRunTime };

template <Flag kOpens, Flag kCloses, Flag kKeeps>
struct RowFlags {
  bool opensGroup;
  bool closesGroup;
  bool keepsAverages;
  explicit RowFlags(const RowRole &role)
      : opensGroup(role.opens), closesGroup(role.closes), keepsAverages(role.keepsAverages) {}
  bool opens() const { return kOpens == Flag::AtRunTime ? opensGroup : kOpens == Flag::Yes; }
  bool closes() const { return kCloses == Flag::AtRunTime ? closesGroup : kCloses == Flag::Yes; }
  bool keeps() const { return kKeeps == Flag::AtRunTime ? keepsAverages : kKeeps == Flag::Yes; }
};

constexpr Flag fixed(bool value) { return value ? Flag::Yes : Flag::No; }
using RuntimeFlags = RowFlags<Flag::AtRunTime, Flag::AtRunTime, Flag::AtRunTime>;

// Where a row's finished horizontal averages of target columns go, in 16-bit
// lanes: into the column sums, into the output row when the row closes its
// vertical group, and into the row itself where nothing overwrites them later.
template <typename Role>
struct RowOutputs {
  Role role;
  std::uint32_t *row;
  std::uint32_t *output;
  std::uint64_t *columnSums;
  Bits128 verticalMultiplier;
  V128::ShiftCount verticalShift;
  Bits128 ones = V128::setLanes(1);

  TESSIK32_INLINE Bits128 divide(Bits128 biased) const { return divideLanes(biased, verticalMultiplier, verticalShift); }

  // Two target columns, in eight lanes.
  TESSIK32_INLINE void two(std::size_t column, Bits128 averages) const {
    if (role.keeps()) storeLanes<2, Bytes::Plain>(row + column, averages);
    std::uint64_t *const sums = columnSums + column;
    // Opening a group overwrites the sums, so they never need clearing.
    const Bits128 biased =
        role.opens() ? V128::addLanes(averages, ones) : V128::addLanes(V128::loadLanes(sums), averages);
    if (role.closes()) {
      storeLanes<2, Bytes::Plain>(output + column, divide(biased));
    } else {
      V128::storeLanes(sums, biased);
    }
  }

  // Four target columns: the first two in `low`, the next two in `high`.
  // Packing all four before storing halves the merges of byte 3.
  TESSIK32_INLINE void four(std::size_t column, Bits128 low, Bits128 high) const {
    if (role.keeps()) storeChannels<4, Bytes::Plain>(row + column, V128::packLanes(low, high));
    std::uint64_t *const sums = columnSums + column;
    const Bits128 lowBiased = role.opens() ? V128::addLanes(low, ones) : V128::addLanes(V128::loadLanes(sums), low);
    const Bits128 highBiased =
        role.opens() ? V128::addLanes(high, ones) : V128::addLanes(V128::loadLanes(sums + 2), high);
    if (role.closes()) {
      storeChannels<4, Bytes::Plain>(output + column, V128::packLanes(divide(lowBiased), divide(highBiased)));
    } else {
      V128::storeLanes(sums, lowBiased);
      V128::storeLanes(sums + 2, highBiased);
    }
  }
};

template <typename Role>
RowOutputs<Role> rowOutputs(const Role &flags, const Job &job, const VectorTables &tables, std::uint32_t rowIndex,
                            const RowRole &role, LaneDivisor vertical) {
  return RowOutputs<Role>{flags, job.row(rowIndex), job.row(role.outputRow), tables.columnSums,
                          V128::setLanes(vertical.multiplier), laneShiftCount(vertical.shift)};
}

// The divisor of a last vertical group that the last row cuts short: once a
// call at most, so kept out of the callers.
TESSIK32_NOINLINE LaneDivisor divisorOfShortGroup(std::uint64_t members) { return laneDivisor(members); }

// The divisor of the vertical group a row closes, if it closes one: one of
// the two worked out once per call, but for a last group cut short.
LaneDivisor verticalDivisor(const VectorTables &tables, const RowRole &role) {
  if (!role.closes) return LaneDivisor{0, 0};
  if (role.members == tables.verticalLargest) return tables.verticalOfLargest;
  if (role.members + 1 == tables.verticalLargest) return tables.verticalOfSmaller;
  return divisorOfShortGroup(role.members);
}

// A single pixel in the low four bytes, for the byte kernels' stores.
struct OnePixel {
  static constexpr std::size_t kPixels = 1;
  static TESSIK32_INLINE Bits128 averageUp(Bits128 a, Bits128 b) { return V128::averageUp(a, b); }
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

// The blocks of one pattern from `column` to `runEnd`, through the walk's
// `ahead` and `averageBlock`.
template <typename V, std::uint8_t kPattern, typename Walk>
TESSIK32_INLINE void walkPattern(const Walk &walk, std::size_t &column, std::size_t &start, std::size_t runEnd) {
  walkBlocks<V, patternSpan(kPattern)>(
      column, start, runEnd, [&](std::size_t at, std::size_t from) TESSIK32_INLINE_LAMBDA { walk.ahead(at, from); },
      [&](auto vector, std::size_t blockColumn, std::size_t blockStart) TESSIK32_INLINE_LAMBDA {
        walk.template averageBlock<decltype(vector), kPattern>(blockColumn, blockStart);
      });
}

// UpToTwo's block groups from `column` on: each run of one pattern through
// `patternRun`, each block of four other groups through `otherBlock(column,
// start)`. Leaves `column` and `start` after the last block group.
template <typename PatternRun, typename OtherBlock>
TESSIK32_INLINE void walkUpToTwoBlocks(const BlockRuns &runs, std::uint32_t blockGroups, const std::uint32_t *groupEnds,
                                       std::size_t &column, std::size_t &start, PatternRun &patternRun,
                                       OtherBlock &&otherBlock) {
  // Copied out: stores into the pixels could alias the tables' fields.
  const std::uint16_t *const lengths = runs.lengths;
  const std::uint8_t *const patterns = runs.patterns;
  while (column < blockGroups) {
    const std::size_t runEnd = column + std::size_t{4} * lengths[column];
    withConstant<std::uint8_t, kTwos, kTwoOne, kOneTwo>(
        patterns[column], [&](auto pattern) TESSIK32_INLINE_LAMBDA { patternRun(pattern, column, start, runEnd); });
    if (column >= blockGroups) break;
    if (lengths[column] != 0) continue;  // a run cut at the longest length goes on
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
// and copies per role would only add code.
void finishRow(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
               LaneDivisor vertical, std::size_t column, std::size_t start) {
  std::uint32_t *const row = job.row(rowIndex);
  std::uint32_t *const output = job.row(role.outputRow);
  const Bits128 verticalMultiplier = V128::setLanes(vertical.multiplier);
  const V128::ShiftCount verticalShift = laneShiftCount(vertical.shift);
  // One target column, as RowOutputs::two does two.
  auto take = [&](std::size_t target, Bits128 average) {
    if (role.keepsAverages) storeLanes<1, Bytes::Plain>(row + target, average);
    std::uint64_t *const sums = tables.columnSums + target;
    const Bits128 biased = V128::addLanes(role.opens ? V128::setLanes(1) : V128::loadLowLanes(sums), average);
    if (role.closes) {
      storeLanes<1, Bytes::Plain>(output + target, divideLanes(biased, verticalMultiplier, verticalShift));
    } else {
      V128::storeLowLanes(sums, biased);
    }
  };
  const V128::ShiftCount horizontalShift = laneShiftCount(tables.shift);
  for (; column < tables.vectorGroups; ++column) {
    const std::uint32_t end = tables.groups.ends[column];
    const Bits128 multiplier = V128::loadLowLanes(tables.groups.multipliers + column);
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
  const Bits128 average =
      tables.tailMembers == 0
          ? V128::widenLow8(V128::fromPixel(loadPixel(row + job.width - 1)))
          : divideLanes(biasedSumOfPixels(row + tables.tailStart, tables.tailMembers), tables.tailDivisor);
  if (column >= job.newWidth) {
    storeLanes<1, Bytes::Plain>(row + column, average);
    return;
  }
  take(column, average);
}

// The same for a row whose walk went along the rows of its whole vertical
// group, which works out the divisor here.
void finishRow(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
               std::size_t column, std::size_t start) {
  finishRow(job, tables, rowIndex, role, verticalDivisor(tables, role), column, start);
}

// The single-row walk of the byte shapes: where the byte averages of target
// columns go, and the blocks of one pattern. With vertical groups of at most
// two rows (kVerticalPairs), the pair walk takes every row in a group of two,
// so the rows left here are groups of their own: their byte averages are
// their outputs, and come complemented, which saves the correction of a
// floor average.
template <typename V, bool kVerticalPairs, typename Role>
struct ByteRow {
  Role flags;
  std::uint32_t *row;
  std::uint32_t *output;
  RowOutputs<Role> outputs;

  // Byte averages of target columns from `column`, W::kPixels of them.
  template <typename W>
  TESSIK32_INLINE void store(std::size_t column, typename W::Bits averages) const {
    if constexpr (kVerticalPairs) {
      if (flags.keeps()) storeChannels<W::kPixels, Bytes::Complemented>(row + column, averages);
      storeChannels<W::kPixels, Bytes::Complemented>(output + column, averages);
    } else {
      storeFour(column, W::lowHalf(averages));
      if constexpr (W::kPixels == 8) storeFour(column + 4, W::highHalf(averages));
    }
  }
  TESSIK32_INLINE void storeFour(std::size_t column, Bits128 averages) const {
    outputs.two(column, V128::widenLow8(averages));
    outputs.two(column + 2, V128::widenHigh8(averages));
  }
  // A row that is a vertical group of its own also writes a second stream,
  // its output row, and asks for both ahead.
  TESSIK32_INLINE void ahead(std::size_t column, std::size_t start) const {
    if (kVerticalPairs) {
      prefetchAhead(row + start, kReadAheadBytes);
      prefetchAhead(output + column, kOutputAheadBytes);
    }
  }
  template <typename W, std::uint8_t kPattern>
  TESSIK32_INLINE void averageBlock(std::size_t column, std::size_t start) const {
    store<W>(column, averagesOfPattern<W, kPattern, kVerticalPairs>(row, start));
  }
  template <std::uint8_t kPattern>
  TESSIK32_INLINE void patternRun(std::size_t &column, std::size_t &start, std::size_t runEnd) const {
    walkPattern<V, kPattern>(*this, column, start, runEnd);
  }
};

template <typename V, bool kVerticalPairs, typename Role>
TESSIK32_INLINE ByteRow<V, kVerticalPairs, Role> byteRow(const Job &job, const VectorTables &tables,
                                                         std::uint32_t rowIndex, const RowRole &role,
                                                         LaneDivisor vertical) {
  const Role flags(role);
  return ByteRow<V, kVerticalPairs, Role>{flags, job.row(rowIndex), job.row(role.outputRow),
                                          rowOutputs(flags, job, tables, rowIndex, role, vertical)};
}

// One row whose groups all have two members: runs of blocks of groups of
// two, then the row's end.
template <typename V, bool kVerticalPairs, typename Role>
void shrinkRowTwos(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
                 LaneDivisor vertical) {
  const ByteRow<V, kVerticalPairs, Role> walk = byteRow<V, kVerticalPairs, Role>(job, tables, rowIndex, role, vertical);
  std::size_t column = 0;
  std::size_t start = 0;
  walk.template patternRun<kTwos>(column, start, tables.blockGroups);
  finishRow(job, tables, rowIndex, role, vertical, column, start);
}

// One row whose groups have one or two members: runs of blocks of a pattern,
// each other block of four groups from its groups' first and last pixels,
// then the row's end.
template <typename V, bool kVerticalPairs, typename Role>
void shrinkRowOnesAndTwos(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
                 LaneDivisor vertical) {
  const ByteRow<V, kVerticalPairs, Role> walk = byteRow<V, kVerticalPairs, Role>(job, tables, rowIndex, role, vertical);
  // Copied out: stores into the pixels could alias the tables' fields.
  const std::uint32_t *const groupEnds = tables.groups.ends;
  const std::uint32_t *const secondMasks = tables.runs.secondMasks;
  const std::uint32_t *const row = walk.row;
  auto patternRun = [&](auto pattern, std::size_t &column, std::size_t &start, std::size_t runEnd) TESSIK32_INLINE_LAMBDA {
    walk.template patternRun<decltype(pattern)::value>(column, start, runEnd);
  };
  std::size_t column = 0;
  std::size_t start = 0;
  walkUpToTwoBlocks(tables.runs, tables.blockGroups, groupEnds, column, start, patternRun,
                    [&](std::size_t blockColumn, std::size_t blockStart) TESSIK32_INLINE_LAMBDA {
                      walk.template store<V128>(blockColumn,
                                                averagesOfOnesAndTwos<kVerticalPairs>(row, blockStart, groupEnds + blockColumn,
                                                                                      secondMasks + blockColumn));
                    });
  finishRow(job, tables, rowIndex, role, vertical, column, start);
}

// One row whose groups have at most four members: runs of blocks of four
// groups of three summed as in the three-row walk, each other pair of groups
// with four pixels read from each group's start, then the row's end.
template <typename V, typename Role>
void shrinkRowThrees(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
                 LaneDivisor vertical) {
  const RowOutputs<Role> outputs = rowOutputs(Role(role), job, tables, rowIndex, role, vertical);
  const std::uint32_t *const row = job.row(rowIndex);
  const Bits128 ones = V128::setLanes(1);
  const V128::ShiftCount horizontalShift = laneShiftCount(tables.shift);
  const Bits128 tripleMultiplier = V128::setLanes(tables.tripleMultiplier);
  // Copied out: stores into the pixels could alias the tables' fields.
  const std::uint32_t *const groupEnds = tables.groups.ends;
  const std::uint64_t *const laneMultipliers = tables.groups.multipliers;
  const std::uint16_t *const lengths = tables.runs.lengths;
  const std::uint32_t blockGroups = tables.blockGroups;
  std::size_t column = 0;
  std::size_t start = 0;
  while (column < blockGroups) {
    const std::size_t runEnd = column + std::size_t{4} * lengths[column];
    for (; column < runEnd; column += 4, start += 12) {
      Bits128 firstSums;
      Bits128 secondSums;
      sumsOfThrees<V128>(row + start, firstSums, secondSums);
      outputs.four(column, divideLanes(V128::addLanes(firstSums, ones), tripleMultiplier, horizontalShift),
                   divideLanes(V128::addLanes(secondSums, ones), tripleMultiplier, horizontalShift));
    }
    if (column >= blockGroups) break;
    if (lengths[column] != 0) continue;  // a run cut at the longest length goes on
    const std::uint32_t end = groupEnds[column + 1];
    const Bits128 sums = biasedSumsOfTwoGroups(row, static_cast<std::uint32_t>(start), groupEnds[column], end);
    const Bits128 multipliers = V128::loadLanes(laneMultipliers + column);
    outputs.two(column, divideLanes(sums, multipliers, horizontalShift));
    start = end;
    column += 2;
  }
  finishRow(job, tables, rowIndex, role, vertical, column, start);
}

// Any's blocks of four groups along one row, up to the last whole block, as
// sumsOfWideGroups reads them, which walks the row in bytes as its offsets are.
template <typename V, WideRemainder kRemainder, typename Role>
TESSIK32_INLINE void wideRun(const std::uint32_t *row, const VectorTables &tables, const RowOutputs<Role> &outputs,
                             std::size_t &column) {
  const Bits128 ones = V128::setLanes(1);
  const V128::ShiftCount horizontalShift = laneShiftCount(tables.shift);
  const std::size_t blockBytes = 16 * std::size_t{tables.wide.blocks};
  const auto *remainderMasks = reinterpret_cast<const std::uint8_t *>(&kKeepLast[0][0]);
  // Copied out: stores into the pixels could alias the tables' fields.
  const std::uint16_t *const offsets = tables.wide.offsets;
  const std::uint8_t *const lastPixels = tables.wide.lastPixels;
  const std::uint64_t *const laneMultipliers = tables.groups.multipliers;
  const std::uint32_t wideGroups = tables.vectorGroups - tables.vectorGroups % 4;
  const auto *first = reinterpret_cast<const std::uint8_t *>(row);
  for (; column < wideGroups; column += 4) {
    Bits128 firstTwo;
    Bits128 lastTwo;
    sumsOfWideGroups<V, kRemainder>(first, offsets + column, lastPixels[column], blockBytes, remainderMasks, firstTwo,
                                    lastTwo);
    first += offsets[column + 3];
    const std::uint64_t *const multipliers = laneMultipliers + column;
    outputs.four(column, divideLanes(V128::addLanes(firstTwo, ones), V128::loadLanes(multipliers), horizontalShift),
                 divideLanes(V128::addLanes(lastTwo, ones), V128::loadLanes(multipliers + 2), horizontalShift));
  }
}

// One row of Any's groups, more than four pixels each: blocks of four groups
// where the plan lays them out (WideBlocks), then the row's end.
template <typename V, typename Role>
void shrinkRowWide(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
                 LaneDivisor vertical) {
  const RowOutputs<Role> outputs = rowOutputs(Role(role), job, tables, rowIndex, role, vertical);
  const std::uint32_t *const row = job.row(rowIndex);
  std::size_t column = 0;
  if (tables.wide.blocks != 0) {
    withConstant<WideRemainder, kRemainderOfOne, kRemainderInBlock, kNoRemainder>(
        tables.wide.remainder, [&](auto remainder) TESSIK32_INLINE_LAMBDA {
          wideRun<V, decltype(remainder)::value>(row, tables, outputs, column);
        });
  }
  const std::size_t start = column == 0 ? 0 : tables.groups.ends[column - 1];
  finishRow(job, tables, rowIndex, role, vertical, column, start);
}
