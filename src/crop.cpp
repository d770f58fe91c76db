// crop.cpp: cropBitmapData, which finds the rectangle inside uniform border bands.
#include "tessik32.h"

#include <cstddef>
#include <cstdint>

#include "simd.h"

#if defined(TESSIK32_X86_SIMD)
#include "x86/vector.h"
#elif defined(TESSIK32_NEON)
#include "arm/vector.h"
#elif defined(TESSIK32_SIMD128)
#include "wasm/vector.h"
#endif

namespace {

// Pixels tested together: four 128-bit vectors, one 64-byte cache line's worth.
constexpr std::size_t kBlockPixels = 16;

// Whether a block's pixels lie on a 16-byte boundary, which lets the vector
// compare take them straight from memory with no separate load.
enum class Alignment { Any, Aligned };

// The comparison of a block of pixels with a value, kept open so that the
// blocks of several rows can be combined before one test: the build's
// 128-bit vector type (simd.h), or, without one, plain integers.
#if defined(TESSIK32_VECTOR_SWEEP)
using tessik32::V128;
using BlockValue = V128::Bits;       // the value in every lane
using BlockComparison = V128::Bits;  // all ones in the lanes that matched

template <Alignment kAlignment>
V128::Bits loadFour(const std::uint32_t *pixels) {
  return kAlignment == Alignment::Aligned ? V128::loadAligned(pixels) : V128::load(pixels);
}
BlockValue blockValue(std::uint32_t value) { return V128::repeatPixel(value); }
template <Alignment kAlignment = Alignment::Any>
BlockComparison compareBlock(const std::uint32_t *first, BlockValue wanted) {
  return V128::andOf(V128::andOf(V128::equalPixels(loadFour<kAlignment>(first), wanted),
                                 V128::equalPixels(loadFour<kAlignment>(first + 4), wanted)),
                     V128::andOf(V128::equalPixels(loadFour<kAlignment>(first + 8), wanted),
                                 V128::equalPixels(loadFour<kAlignment>(first + 12), wanted)));
}
BlockComparison compareBlocks(const std::uint32_t *first, const std::uint32_t *second) {
  auto pair = [&](std::size_t at) { return V128::equalPixels(V128::load(first + at), V128::load(second + at)); };
  return V128::andOf(V128::andOf(pair(0), pair(4)), V128::andOf(pair(8), pair(12)));
}
BlockComparison combine(BlockComparison a, BlockComparison b) { return V128::andOf(a, b); }
bool allEqual(BlockComparison comparison) { return V128::allSet(comparison); }
#else
using BlockValue = std::uint32_t;
using BlockComparison = std::uint32_t;  // the bits that differed anywhere

BlockValue blockValue(std::uint32_t value) { return value; }
template <Alignment = Alignment::Any>
BlockComparison compareBlock(const std::uint32_t *first, BlockValue value) {
  std::uint32_t differences = 0;
  for (std::size_t i = 0; i < kBlockPixels; ++i) differences |= first[i] ^ value;
  return differences;
}
BlockComparison compareBlocks(const std::uint32_t *first, const std::uint32_t *second) {
  std::uint32_t differences = 0;
  for (std::size_t i = 0; i < kBlockPixels; ++i) differences |= first[i] ^ second[i];
  return differences;
}
BlockComparison combine(BlockComparison a, BlockComparison b) { return a | b; }
bool allEqual(BlockComparison comparison) { return comparison == 0; }
#endif

bool onVectorBoundary(const std::uint32_t *pixel) { return reinterpret_cast<std::uintptr_t>(pixel) % 16 == 0; }

// How many of the `limit` pixels from `first` on equal `value`: the scan stops
// at the first that differs. This is the long scan (whole rows of one
// colour), so it is kept lean: from a 16-byte boundary on, the blocks are
// compared from memory as they lie, and two blocks share one test.
std::size_t runForward(const std::uint32_t *first, std::size_t limit, std::uint32_t value) {
  std::size_t count = 0;
  while (count < limit && !onVectorBoundary(first + count) && first[count] == value) ++count;
  if (count < limit && onVectorBoundary(first + count)) {
    const BlockValue wanted = blockValue(value);
    auto matches = [&](std::size_t at) { return compareBlock<Alignment::Aligned>(first + at, wanted); };
    for (; count + 2 * kBlockPixels <= limit; count += 2 * kBlockPixels) {
      if (!allEqual(combine(matches(count), matches(count + kBlockPixels)))) break;
    }
    for (; count + kBlockPixels <= limit && allEqual(matches(count)); count += kBlockPixels) {
    }
  }
  while (count < limit && first[count] == value) ++count;
  return count;
}

// How many of the `limit` pixels before `end`, going backwards, equal `value`.
std::size_t runBackward(const std::uint32_t *end, std::size_t limit, std::uint32_t value) {
  std::size_t count = 0;
  const BlockValue wanted = blockValue(value);
  for (; count + kBlockPixels <= limit && allEqual(compareBlock(end - count - kBlockPixels, wanted)); count += kBlockPixels) {
  }
  while (count < limit && end[-1 - static_cast<std::ptrdiff_t>(count)] == value) ++count;
  return count;
}

// Asks for the cache line holding `pixel` to be fetched ahead of use.
void prefetch(const std::uint32_t *pixel) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(pixel);
#else
  (void)pixel;
#endif
}

struct Bitmap {
  const std::uint32_t *pixels;
  std::size_t width;
  std::size_t height;

  const std::uint32_t *row(std::size_t index) const { return pixels + index * width; }

  // Whole rows compared, a block at a time, stopping at the first block that
  // differs. Not memcmp: on Windows that would make the module import the C
  // runtime for this one call.
  bool rowsIdentical(std::size_t top) const {
    const std::uint32_t *upper = row(top);
    const std::uint32_t *lower = row(top + 1);
    std::size_t column = 0;
    for (; column + kBlockPixels <= width; column += kBlockPixels) {
      if (!allEqual(compareBlocks(upper + column, lower + column))) return false;
    }
    for (; column < width; ++column) {
      if (upper[column] != lower[column]) return false;
    }
    return true;
  }
};

// Columns c and c + 1 are identical when they agree in every row, so the
// number of identical pairs from the left edge is, over all rows, the least
// run of pixels equal to the row's first, less one. The right edge is the same
// with runs counted back from the row's last pixel, but may not pass the left
// band's last column. Rows are read along their length, never down a column,
// mostly only as far as the least runs found so far (`left`, `right`), and
// the order of the rows does not change a minimum.
struct ColumnBands {
  std::size_t left;
  std::size_t right;
};

// Rows scanned together, and the rows that many further down, which are
// fetched ahead while these are scanned. Partial rows 16 KB apart defeat the
// hardware prefetchers; four rows advanced a cache line at a time keep eight
// streams going at once, and fetching the next four rows' lines meanwhile
// hides the memory latency (docs/performance.md has the measurements).
constexpr std::size_t kGroupRows = 4;

struct RowGroup {
  const std::uint32_t *rows[kGroupRows];
  // The rows to fetch ahead: further rows, or the rows themselves when there
  // is nothing further to fetch.
  const std::uint32_t *ahead[kGroupRows];
  std::size_t count;
};

// The rows of a full group from one column on, each with the pixel its
// blocks must match, for the scans that test a block across all the rows so
// that one branch serves them all.
struct GroupBlocks {
  const std::uint32_t *rows[kGroupRows];
  const std::uint32_t *ahead[kGroupRows];
  BlockValue wanted[kGroupRows];

  GroupBlocks(const RowGroup &group, std::size_t start, std::size_t wantedColumn) {
    for (std::size_t g = 0; g < kGroupRows; ++g) {
      rows[g] = group.rows[g] + start;
      ahead[g] = group.ahead[g] + start;
      wanted[g] = blockValue(group.rows[g][wantedColumn]);
    }
  }
  // Whether the block `offset` pixels on matches in every row; the rows
  // ahead are asked for meanwhile.
  bool allMatch(std::size_t offset) const {
    BlockComparison comparison = compareBlock(rows[0] + offset, wanted[0]);
    for (std::size_t g = 1; g < kGroupRows; ++g) comparison = combine(comparison, compareBlock(rows[g] + offset, wanted[g]));
    for (std::size_t g = 0; g < kGroupRows; ++g) prefetch(ahead[g] + offset);
    return allEqual(comparison);
  }
};

// How far, in whole blocks and up to `limit` pixels, every row of a full group
// matches its first pixel. Each row's run goes on from there on its own.
std::size_t sharedLeadingRun(const RowGroup &group, std::size_t limit) {
  const GroupBlocks blocks(group, 0, 0);
  std::size_t offset = 0;
  for (; offset + kBlockPixels <= limit && blocks.allMatch(offset); offset += kBlockPixels) {
  }
  return offset;
}

// How many pixels at the rows' ends (`width` pixels on), in whole blocks and
// up to `limit`, every row of a full group matches its last pixel. The blocks
// are read upwards in memory, as the left runs are, which the memory system
// serves far faster than a walk downwards; so there is no early stop, and the
// last block where some row differs tells where the shared run begins. A row
// whose own run is short is read `limit` pixels far, no further than a row
// that keeps the least run, and lowers the limit for the rows after it.
std::size_t sharedTrailingRun(const RowGroup &group, std::size_t width, std::size_t limit) {
  const std::size_t count = limit / kBlockPixels;
  if (count == 0) return 0;
  const GroupBlocks blocks(group, width - count * kBlockPixels, width - 1);
  std::size_t sharedFrom = 0;  // blocks [sharedFrom, count) match in every row
  for (std::size_t block = 0; block < count; ++block) {
    if (!blocks.allMatch(block * kBlockPixels)) sharedFrom = block + 1;
  }
  return (count - sharedFrom) * kBlockPixels;
}

// Each row's run of pixels equal to its first, up to `limit` pixels.
void leadingRuns(const RowGroup &group, std::size_t limit, std::size_t *runs) {
  const std::size_t shared = group.count == kGroupRows ? sharedLeadingRun(group, limit) : 0;
  for (std::size_t g = 0; g < group.count; ++g) {
    const std::uint32_t *row = group.rows[g];
    runs[g] = shared + runForward(row + shared, limit - shared, row[0]);
  }
}

// Each row's run of pixels equal to its last, counted backwards from the
// row's end (`width` pixels on) up to `limit` pixels.
void trailingRuns(const RowGroup &group, std::size_t width, std::size_t limit, std::size_t *runs) {
  const std::size_t shared = group.count == kGroupRows ? sharedTrailingRun(group, width, limit) : 0;
  for (std::size_t g = 0; g < group.count; ++g) {
    const std::uint32_t *end = group.rows[g] + width;
    runs[g] = shared + runBackward(end - shared, limit - shared, end[-1]);
  }
}

// Lowers `bands` to the least runs of the group's rows.
void narrowColumnBands(const RowGroup &group, std::size_t width, ColumnBands &bands) {
  const std::size_t most = width - 1;
  std::size_t forward[kGroupRows] = {};
  if (bands.left != 0) {
    // A run of n equal pixels makes n - 1 identical pairs; reading one pixel
    // past the least run so far is enough to lower it or keep it.
    leadingRuns(group, bands.left + 1, forward);
    for (std::size_t g = 0; g < group.count; ++g) {
      forward[g] -= 1;
      if (forward[g] < bands.left) bands.left = forward[g];
    }
  }
  if (bands.right == 0) return;
  // A row's backward run that reaches its forward one (at most - forward)
  // meets it: the row is of one colour and bounds neither band, since its
  // true runs are whole rows, so its scan stops there and lowers nothing.
  // When no row of the group can meet before the limit `right`, the rows
  // share that limit and are scanned together; a meeting then comes at
  // `right` itself, which lowers nothing either.
  bool shared = true;
  for (std::size_t g = 0; g < group.count; ++g) {
    if (most - forward[g] < bands.right) shared = false;
  }
  if (shared) {
    std::size_t backward[kGroupRows];
    trailingRuns(group, width, bands.right + 1, backward);
    for (std::size_t g = 0; g < group.count; ++g) {
      if (backward[g] - 1 < bands.right) bands.right = backward[g] - 1;
    }
    return;
  }
  for (std::size_t g = 0; g < group.count; ++g) {
    const std::size_t meeting = most - forward[g];
    const std::size_t limit = bands.right < meeting ? bands.right : meeting;
    const std::uint32_t *end = group.rows[g] + width;
    const std::size_t run = runBackward(end, limit + 1, end[-1]) - 1;
    if (run != meeting && run < bands.right) bands.right = run;
  }
}

// Lowers `bands` by one row, read forwards as far as its first pixel's colour
// goes rather than only as far as the left band, so that it also tells
// whether the row is of one colour. Such a row bounds neither band, and two
// such rows are identical exactly when their colours are.
bool narrowByRowFindingUniform(const Bitmap &bitmap, std::size_t index, ColumnBands &bands) {
  const std::size_t width = bitmap.width;
  const std::uint32_t *row = bitmap.row(index);
  const std::size_t run = runForward(row, width, row[0]);
  if (run == width) return true;
  if (run - 1 < bands.left) bands.left = run - 1;
  if (bands.right != 0) {
    // The row is not of one colour, so its backward run stops short of its
    // forward one: a true bound on the right band.
    const std::size_t backward = runBackward(row + width, bands.right + 1, row[width - 1]) - 1;
    if (backward < bands.right) bands.right = backward;
  }
  return false;
}

// Whether rows k and k + 1 are identical, given whether each is of one colour.
bool rowsIdenticalKnowing(const Bitmap &bitmap, std::size_t k, bool upperUniform, bool lowerUniform) {
  if (upperUniform || lowerUniform) return upperUniform && lowerUniform && bitmap.row(k)[0] == bitmap.row(k + 1)[0];
  return bitmap.rowsIdentical(k);
}

// The rectangle's width if the bands found so far were final. The bands only
// shrink, so the final width is at least this.
std::size_t columnsWithin(std::size_t width, const ColumnBands &bands) {
  const std::size_t most = width - 1;
  const std::size_t right = bands.right < most - bands.left ? bands.right : most - bands.left;
  return width - bands.left - right;
}

// Rows go only while the rectangle is taller than three quarters of its
// width, the fraction dropped. In 64 bits, 3 * columns cannot overflow.
std::uint64_t verticalLimitFor(std::size_t columns) { return std::uint64_t{3} * columns / 4; }

// Where the top scan ends when every pair of rows it meets is identical: when
// the rectangle is down to the limit (height - limit rows taken), at the last
// row, or once its row index reaches the remaining height (ceil(height / 2)).
std::size_t topScanEnd(std::size_t height, std::uint64_t verticalLimit) {
  std::size_t end = verticalLimit >= height ? 0 : height - static_cast<std::size_t>(verticalLimit);
  if (height - 1 < end) end = height - 1;
  if ((height + 1) / 2 < end) end = (height + 1) / 2;
  return end;
}

// What the early walks found out about pairs of neighbouring rows: the pairs
// from the top (rows k and k + 1, k < topIdentical) and from the bottom (rows
// m and m + 1, m > height - 2 - bottomIdentical) known identical, and whether
// the pair just past each run is known to differ.
struct RowFacts {
  std::size_t topIdentical = 0;
  bool topDiffers = false;
  std::size_t bottomIdentical = 0;
  bool bottomDiffers = false;
};

// The walk over the rows, in an order that streams: the middle row first, the
// likeliest to hold the picture and so to lower the column bands at once;
// then down from the top, comparing each row with the next in full while they
// are identical, and up from the bottom the same way; then the rows between,
// of which only the column bands are read. A row band is read once from
// memory, its column scans and its comparison together. Rows compared in full
// give the same answer as over the final columns, since every trimmed column
// is identical with its nearest kept one.
//
// Which row comparisons the scans will need depends on the final width, so
// the walks compare as long as the widest rectangle that the bands found so
// far allow could need it; the final scans then read the answers, and compare
// rows themselves only where a walk stopped short.
struct Walk {
  ColumnBands bands;
  RowFacts facts;
};

// Down from the top: pair k is worth comparing while the top scan could still
// reach it with the widest rectangle possible (the least vertical limit). A
// row identical with the one above needs no column scan of its own, and a row
// of one colour is compared with the next as a run of that colour, one stream
// instead of two. Returns the end of the rows accounted for in the bands.
std::size_t walkDownFromTop(const Bitmap &bitmap, Walk &walk) {
  const std::size_t width = bitmap.width;
  const std::size_t height = bitmap.height;
  const bool uniform = narrowByRowFindingUniform(bitmap, 0, walk.bands);
  std::size_t topEnd = 1;
  for (std::size_t k = 0;; ++k) {
    const std::uint64_t limit = verticalLimitFor(columnsWithin(width, walk.bands));
    const bool reachable = (k + 1 < height) && (height - k > limit) && (k == 0 || k < height - k);
    if (!reachable) break;
    const bool same = uniform ? runForward(bitmap.row(k + 1), width, bitmap.row(k)[0]) == width : bitmap.rowsIdentical(k);
    if (!same) {
      walk.facts.topDiffers = true;
      break;
    }
    walk.facts.topIdentical = k + 1;
    topEnd = k + 2;
  }
  return topEnd;
}

// One block of the walk up from the bottom: rows [first, end) scanned for the
// column bands, and their pairs compared from `pairsFrom` to `pairsEnd`;
// `endUniform` says whether row `end`, scanned before, is of one colour.
struct BottomBlock {
  std::size_t first;
  std::size_t end;
  bool endUniform;
  std::size_t pairsFrom;
  std::size_t pairsEnd;
};

// The highest pair of the block that differs, or the height for none. Row
// `first` goes into `firstUniform`.
std::size_t highestDifferingPair(const Bitmap &bitmap, ColumnBands &bands, const BottomBlock &block, bool &firstUniform) {
  const std::size_t height = bitmap.height;
  std::size_t highest = height;
  bool aboveUniform = false;  // whether the row before `row` is of one colour
  for (std::size_t row = block.first; row < block.end; ++row) {
    const bool rowUniform = narrowByRowFindingUniform(bitmap, row, bands);
    if (row == block.first) firstUniform = rowUniform;
    const std::size_t pair = row - 1;
    if (row > block.first && pair >= block.pairsFrom && pair < block.pairsEnd &&
        !rowsIdenticalKnowing(bitmap, pair, aboveUniform, rowUniform)) {
      highest = pair;
    }
    aboveUniform = rowUniform;
  }
  const std::size_t lastPair = block.end - 1;
  if (block.end < height && lastPair >= block.pairsFrom && lastPair < block.pairsEnd &&
      !rowsIdenticalKnowing(bitmap, lastPair, aboveUniform, block.endUniform)) {
    highest = lastPair;
  }
  return highest;
}

// Up from the bottom, in blocks read downwards, which the hardware follows
// far better than rows read upwards one by one; within a block the highest
// differing pair ends the run. Blocks grow from one pair, so a bitmap without
// a bottom band costs a few pixels. The final top scan ends at or after
// `topLeast` (pairs before it identical, and the least reach of the top scan,
// at the largest vertical limit the full width gives), so the bottom scan
// needs no pair above it, nor any that would bring the rectangle to the
// vertical limit. Returns the first row scanned.
std::size_t walkUpFromBottom(const Bitmap &bitmap, Walk &walk, std::size_t topEnd) {
  const std::size_t width = bitmap.width;
  const std::size_t height = bitmap.height;
  RowFacts &facts = walk.facts;
  const std::size_t topReach = topScanEnd(height, verticalLimitFor(width));
  const std::size_t topLeast = facts.topIdentical < topReach ? facts.topIdentical : topReach;
  // Blocks of up to 64 rows, read downwards (see docs/performance.md).
  constexpr std::size_t kLargestBlock = 64;
  std::size_t blockRows = 2;
  BottomBlock block{height, height, false, 0, 0};
  while (block.end > topEnd && !facts.bottomDiffers) {
    block.first = block.end - topEnd > blockRows ? block.end - blockRows : topEnd;
    const std::uint64_t limit = verticalLimitFor(columnsWithin(width, walk.bands));
    // Pair m is needed only while rows m + 2 - top exceed the limit.
    const std::uint64_t neededFrom = topLeast + (limit >= 1 ? limit - 1 : 0);
    block.pairsEnd = block.end < height - 1 ? block.end : height - 1;
    block.pairsFrom = neededFrom > block.first
                          ? static_cast<std::size_t>(neededFrom < block.pairsEnd ? neededFrom : block.pairsEnd)
                          : block.first;
    bool firstUniform = false;
    const std::size_t highest = highestDifferingPair(bitmap, walk.bands, block, firstUniform);
    if (highest != height) {
      facts.bottomIdentical = height - 2 - highest;
      facts.bottomDiffers = true;
    } else if (block.pairsFrom < block.pairsEnd) {
      facts.bottomIdentical = height - 1 - block.pairsFrom;
    }
    block.end = block.first;
    block.endUniform = firstUniform;
    if (block.pairsFrom > block.first) break;  // the pairs above are not needed
    if (blockRows < kLargestBlock) blockRows *= 2;
  }
  return block.end;
}

// The rows between, for the column bands only, a group at a time with the
// next group fetched ahead.
void narrowByRowsBetween(const Bitmap &bitmap, std::size_t topEnd, std::size_t bottomStart, ColumnBands &bands) {
  for (std::size_t row = topEnd; row < bottomStart && (bands.left != 0 || bands.right != 0); row += kGroupRows) {
    RowGroup group{};
    group.count = bottomStart - row < kGroupRows ? bottomStart - row : kGroupRows;
    for (std::size_t g = 0; g < group.count; ++g) {
      group.rows[g] = bitmap.row(row + g);
      const std::size_t ahead = row + g + kGroupRows;
      group.ahead[g] = bitmap.row(ahead < bottomStart ? ahead : row + g);
    }
    narrowColumnBands(group, bitmap.width, bands);
  }
}

Walk walkRows(const Bitmap &bitmap) {
  const std::size_t width = bitmap.width;
  Walk walk{{width - 1, width - 1}, {}};
  const std::uint32_t *middle = bitmap.row(bitmap.height / 2);
  narrowColumnBands(RowGroup{{middle}, {middle}, 1}, width, walk.bands);
  const std::size_t topEnd = walkDownFromTop(bitmap, walk);
  const std::size_t bottomStart = walkUpFromBottom(bitmap, walk, topEnd);
  narrowByRowsBetween(bitmap, topEnd, bottomStart, walk.bands);
  const std::size_t most = width - 1;
  if (walk.bands.right > most - walk.bands.left) walk.bands.right = most - walk.bands.left;
  return walk;
}

}  // namespace

extern "C" TESSIK32_API std::int32_t TESSIK32_CALL cropBitmapData(const std::uint32_t *pixels, std::uint32_t width,
                                                                  std::uint32_t height, std::uint32_t *cropLeft,
                                                                  std::uint32_t *cropTop, std::uint32_t *cropWidth,
                                                                  std::uint32_t *cropHeight) {
  if (pixels == nullptr || width == 0 || height == 0 || cropLeft == nullptr || cropTop == nullptr ||
      cropWidth == nullptr || cropHeight == nullptr) {
    return 0;
  }
  const Bitmap bitmap{pixels, width, height};

  // Each band of identical columns keeps its innermost column. The scans see
  // the bitmap before any row is trimmed. The right band stops at the left
  // one's last column, so at least one column stays.
  const Walk walk = walkRows(bitmap);
  const std::size_t left = walk.bands.left;
  const std::size_t columns = bitmap.width - left - walk.bands.right;
  const RowFacts &facts = walk.facts;
  const std::uint64_t verticalLimit = verticalLimitFor(columns);

  // Rows k and k + 1 identical, from what the walk found, else compared here.
  auto identical = [&](std::size_t k) {
    if (k < facts.topIdentical) return true;
    if (k == facts.topIdentical && facts.topDiffers) return false;
    const std::size_t lastPair = bitmap.height - 2;
    if (k + facts.bottomIdentical > lastPair) return true;
    if (k + facts.bottomIdentical == lastPair && facts.bottomDiffers) return false;
    return bitmap.rowsIdentical(k);
  };

  std::size_t top = 0;
  std::size_t rows = height;
  // Besides the limit, the top scan stops once its row index reaches the
  // remaining height, so it never passes row ceil(height / 2), even inside a
  // longer band.
  while (rows > verticalLimit && top + 1 < height && identical(top)) {
    ++top;
    --rows;
    if (top >= rows) {
      break;
    }
  }
  // The bottom scan compares the rectangle's last row with the one above it
  // and never removes the rectangle's first row.
  for (std::size_t bottom = top + rows; bottom >= top + 2 && rows > verticalLimit && identical(bottom - 2); --bottom) {
    --rows;
  }

  *cropLeft = static_cast<std::uint32_t>(left);
  *cropTop = static_cast<std::uint32_t>(top);
  *cropWidth = static_cast<std::uint32_t>(columns);
  *cropHeight = static_cast<std::uint32_t>(rows);
  return 1;
}
