// row_groups.h: the sweep's walks along all the rows of one vertical group at once: two rows, or three.
//
// Expects what rows.h expects, and that file before it.

// A vertical group of exactly two rows, `rowIndex` and the next, in one walk
// along both, for the byte shapes: each block of groups is averaged in both
// rows and the two averaged again, without holding the first row's averages
// in between, all on complemented bytes.
template <typename V, bool kKeepsFirst, bool kKeepsSecond>
struct RowPair {
  std::uint32_t *first;
  std::uint32_t *second;
  std::uint32_t *output;

  template <typename W, typename Bits>
  TESSIK32_INLINE void store(std::size_t column, Bits upper, Bits lower) const {
    if (kKeepsFirst) storeChannels<W::kPixels, Bytes::Complemented>(first + column, upper);
    if (kKeepsSecond) storeChannels<W::kPixels, Bytes::Complemented>(second + column, lower);
    storeChannels<W::kPixels, Bytes::Complemented>(output + column, W::averageUp(upper, lower));
  }
  TESSIK32_INLINE void ahead(std::size_t column, std::size_t start) const {
    prefetchAhead(first + start, kReadAheadBytes);
    prefetchAhead(second + start, kReadAheadBytes);
    prefetchAhead(output + column, kOutputAheadBytes);
  }
  // A block of groups of one pattern, in both rows.
  template <typename W, std::uint8_t kPattern>
  TESSIK32_INLINE void averageBlock(std::size_t column, std::size_t start) const {
    store<W>(column, averagesOfPattern<W, kPattern, true>(first, start), averagesOfPattern<W, kPattern, true>(second, start));
  }
  template <std::uint8_t kPattern>
  TESSIK32_INLINE void patternRun(std::size_t &column, std::size_t &start, std::size_t runEnd) const {
    walkPattern<V, kPattern>(*this, column, start, runEnd);
  }
  // The complemented average of two pixels of `row`, in the low four bytes.
  static TESSIK32_INLINE Bits128 complementedAverage(const std::uint32_t *row, std::size_t firstPixel,
                                                      std::size_t lastPixel) {
    const Bits128 allOnes = V128::allOnes();
    return V128::averageUp(V128::xorOf(V128::fromPixel(loadPixel(row + firstPixel)), allOnes),
                           V128::xorOf(V128::fromPixel(loadPixel(row + lastPixel)), allOnes));
  }
  // The groups after the blocks, fewer than four, one at a time from their
  // first and last pixels (one and the same in a group of one), then the
  // tail when it is one pixel, as one more such group. This stays out of
  // finishRow because the walk along two rows averages both rows' last
  // groups and writes the output in registers, where finishRow would take
  // each row through the column sums.
  TESSIK32_INLINE void finish(const VectorTables &tables, std::uint32_t newWidth, std::size_t column,
                              std::size_t start) const {
    const std::uint32_t *const groupEnds = tables.groups.ends;
    for (; column < tables.vectorGroups; ++column) {
      const std::size_t last = groupEnds[column] - 1;
      store<OnePixel>(column, complementedAverage(first, start, last), complementedAverage(second, start, last));
      start = last + 1;
    }
    if (!tables.tailIsOnePixel()) return;
    const Bits128 upper = complementedAverage(first, tables.tailStart, tables.tailStart);
    const Bits128 lower = complementedAverage(second, tables.tailStart, tables.tailStart);
    const bool pastTarget = column >= newWidth;
    if (kKeepsFirst || pastTarget) storeChannels<1, Bytes::Complemented>(first + column, upper);
    if (kKeepsSecond || pastTarget) storeChannels<1, Bytes::Complemented>(second + column, lower);
    if (!pastTarget) storeChannels<1, Bytes::Complemented>(output + column, V128::averageUp(upper, lower));
  }
};

template <typename V, GroupShape kShape, bool kKeepsFirst, bool kKeepsSecond>
void shrinkRowPair(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, std::uint32_t outputRow) {
  const std::uint32_t newWidth = job.newWidth;
  const RowPair<V, kKeepsFirst, kKeepsSecond> pair{job.row(rowIndex), job.row(rowIndex + 1), job.row(outputRow)};
  // Copied out: stores into the pixels could alias the tables' fields.
  const std::uint32_t *const groupEnds = tables.groups.ends;
  const std::uint32_t *const secondMasks = tables.runs.secondMasks;
  const std::uint32_t blockGroups = tables.blockGroups;
  std::size_t column = 0;
  std::size_t start = 0;
  if (kShape == GroupShape::GroupsOfTwo) {
    pair.template patternRun<kTwos>(column, start, blockGroups);
  } else {
    auto patternRun = [&](auto pattern, std::size_t &at, std::size_t &from, std::size_t runEnd) TESSIK32_INLINE_LAMBDA {
      pair.template patternRun<decltype(pattern)::value>(at, from, runEnd);
    };
    walkUpToTwoBlocks(tables.runs, blockGroups, groupEnds, column, start, patternRun,
                      [&](std::size_t blockColumn, std::size_t blockStart) TESSIK32_INLINE_LAMBDA {
                        const std::uint32_t *ends = groupEnds + blockColumn;
                        const std::uint32_t *masks = secondMasks + blockColumn;
                        pair.template store<V128>(blockColumn, averagesOfOnesAndTwos<true>(pair.first, blockStart, ends, masks),
                                                  averagesOfOnesAndTwos<true>(pair.second, blockStart, ends, masks));
                      });
  }
  pair.finish(tables, newWidth, column, start);
}

// Vertical groups of exactly three rows, when the groups along the rows come
// in blocks of four groups of three pixels (a shrink by about 3 both ways):
// the three rows are walked together, so each block's three horizontal
// averages are summed and divided in registers and the column sums never go
// through memory. Horizontal sums of three bytes and vertical sums of three
// averages are at most 3 * 255 = 765, well inside the sums that
// tessik32::kThirdMultiplier divides exactly with no bias and no shift.
static_assert(3 * 255 <= tessik32::kLargestThirdSum, "sums of three bytes must divide exactly");

// The three rows from `first` on, `stride` pixels apart; the last kKeptRows
// of them keep their own horizontal averages (rows keep them from some row
// on, so those are always the last ones). Multipliers are zero in the lanes
// of byte 3, which makes every average's byte 3 zero and lets the stores
// merge the targets' own byte 3 with one OR. Asks for lines `readAhead`
// bytes ahead of each block read.
template <typename V, int kKeptRows>
struct RowTriple {
  std::uint32_t *first;
  std::uint32_t *output;
  std::size_t stride;
  std::size_t readAhead;
  Bits128 thirds;

  // The block of W::kPixels groups that starts `block` blocks of four groups
  // on from `source`, averaged in each row (kept where the row keeps them at
  // `target`) and then down the rows into `outputTarget`. AVX2 takes eight
  // groups at once.
  template <typename W>
  TESSIK32_INLINE void averageBlock(const std::uint32_t *source, std::uint32_t *target, std::uint32_t *outputTarget,
                                    std::size_t block) const {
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
  }

  // Two groups of any sizes up to four from pixel `start`, ending at `middle`
  // and `end`, divided by the groups' own multipliers (biased sums, shared
  // shift) and then down the rows.
  TESSIK32_INLINE void twoGroups(std::size_t column, std::size_t start, std::uint32_t middle, std::uint32_t end,
                                 Bits128 multipliers, V128::ShiftCount horizontalShift) const {
    auto averages = [&](std::uint32_t *row, bool keeps) TESSIK32_INLINE_LAMBDA {
      const Bits128 sums = biasedSumsOfTwoGroups(row, static_cast<std::uint32_t>(start), middle, end);
      const Bits128 result = divideLanes(sums, multipliers, horizontalShift);
      if (keeps) storeLanes<2, Bytes::ZeroTop>(row + column, result);
      return result;
    };
    const Bits128 firstAverages = averages(first, kKeptRows >= 3);
    const Bits128 secondAverages = averages(first + stride, kKeptRows >= 2);
    const Bits128 verticalSum =
        V128::addLanes(V128::addLanes(firstAverages, secondAverages), averages(first + 2 * stride, kKeptRows >= 1));
    storeLanes<2, Bytes::ZeroTop>(output + column, V128::multiplyHighLanes(verticalSum, thirds));
  }
};

// A run of blocks of four groups of three pixels of `rows` from `column` to
// `runEnd`. This keeps its own loop rather than walkBlocks: three pointers
// moved along the rows, the other rows reached at fixed offsets from the
// first, run fewer instructions than addresses worked out per block.
template <typename V, int kKeptRows>
TESSIK32_INLINE void walkTripleRun(const RowTriple<V, kKeptRows> &rows, std::size_t &column, std::size_t &start,
                                   std::size_t runEnd) {
  const std::uint32_t *source = rows.first + start;
  std::uint32_t *target = rows.first + column;
  std::uint32_t *outputTarget = rows.output + column;
  for (; column + 8 <= runEnd; column += 8, source += 24, target += 8, outputTarget += 8) {
    if constexpr (V::kPixels == 8) {
      rows.template averageBlock<V>(source, target, outputTarget, 0);
    } else {
      rows.template averageBlock<V128>(source, target, outputTarget, 0);
      rows.template averageBlock<V128>(source, target, outputTarget, 1);
    }
  }
  if (column < runEnd) {
    rows.template averageBlock<V128>(source, target, outputTarget, 0);
    column += 4;
    source += 12;
  }
  start = static_cast<std::size_t>(source - rows.first);
}

// The block groups of a vertical group of three rows, `rowIndex` and the two
// after it. Leaves `column` and `start` after the last block group, for
// finishRow.
template <typename V, int kKeptRows>
void shrinkRowTriple(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, std::uint32_t outputRow,
                     std::size_t readAhead, std::size_t &column, std::size_t &start) {
  const auto divisor = static_cast<std::uint16_t>(tessik32::kThirdMultiplier);
  const RowTriple<V, kKeptRows> rows{job.row(rowIndex), job.row(outputRow), job.width, readAhead,
                                     V128::repeatLanes(std::uint64_t{divisor} * 0x0000'0001'0001'0001u)};
  // Copied out: stores into the pixels could alias the tables' fields.
  const std::uint32_t *const groupEnds = tables.groups.ends;
  const std::uint64_t *const laneMultipliers = tables.groups.multipliers;
  const std::uint16_t *const lengths = tables.runs.lengths;
  const std::uint32_t blockGroups = tables.blockGroups;
  const Bits128 channelLanes = V128::repeatLanes(0x0000'FFFF'FFFF'FFFFu);
  const V128::ShiftCount horizontalShift = laneShiftCount(tables.shift);
  while (column < blockGroups) {
    walkTripleRun(rows, column, start, column + std::size_t{4} * lengths[column]);
    // walkTripleRun moves `column` on, which cppcheck does not follow.
    // cppcheck-suppress oppositeInnerCondition
    if (column >= blockGroups) break;
    if (lengths[column] != 0) continue;  // a run cut at the longest length goes on
    const std::uint32_t end = groupEnds[column + 1];
    const Bits128 multipliers =
        V128::andOf(V128::loadLanes(laneMultipliers + column), channelLanes);
    rows.twoGroups(column, start, groupEnds[column], end, multipliers, horizontalShift);
    start = end;
    column += 2;
  }
}
