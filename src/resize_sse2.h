// resize_sse2.h: the SSE2 sweep of resize.cpp, included by it (and only by it) where SSE2 is the baseline.
// It builds on the pieces resize.cpp defines before including it: Job, RowRole,
// VerticalWalk, kWholePixel, kChannels and kPixelBytes.
#ifndef TESSIK32_RESIZE_SSE2_H
#define TESSIK32_RESIZE_SSE2_H

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

// The kernels below are small and called in the innermost loops; left to
// itself the compiler keeps some of them out of line, which costs a call and
// the spilling of every vector constant per target column.
#if defined(__GNUC__) || defined(__clang__)
#define TESSIK32_INLINE inline __attribute__((always_inline))
// The same for the lambdas of the row walks: one kept out of line reaches
// every local it captures through memory, and reloads each after every store
// to the pixels, which may alias anything.
#define TESSIK32_INLINE_LAMBDA __attribute__((always_inline))
#else
#define TESSIK32_INLINE inline
#define TESSIK32_INLINE_LAMBDA
#endif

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

// The block loops read whole blocks of pixels from a group's start and mask
// off what is not in the group: GroupsOfTwo when every group has exactly two
// members (four outputs from eight pixels), UpToTwo when groups have one or
// two (four outputs per step), both averaging bytes directly; UpToFour when no
// group has more than four (two outputs per step, in 16-bit lanes); and Any
// otherwise, four groups at a time in blocks of four pixels.
enum class GroupShape { Any, UpToFour, UpToTwo, GroupsOfTwo };

// floor(sum / members) in 16-bit lanes, as tessik32::divideLane: the sum
// biased by 1, times the multiplier, shifted down by 16 + shift.
struct LaneDivisor {
  std::uint16_t multiplier;
  std::uint32_t shift;
};

// The divisor of a group of `members` (1 to tessik32::kLargestLaneGroup) on its own.
LaneDivisor laneDivisor(std::uint64_t members) {
  const std::uint32_t shift = tessik32::laneShift(members);
  return LaneDivisor{tessik32::laneMultiplier(members, shift), shift};
}

// How the groups along a row follow one another, for a step other than 0,
// which never closes one. Below a step of 1024 a group opens at a phase in
// [0, step) and closes on the member that takes the phase to a whole pixel:
// `longer` = ceil(1024 / step) members always do, and longer - 2 never do
// (they stay below step + (longer - 2) * step < 1024), so a group has
// longer - 1 members where those already reach a whole pixel, and longer
// otherwise. From a step of 1024 on every pixel is a group of its own.
struct GroupSizes {
  std::uint32_t step = 0;
  std::uint32_t longer = 1;
  std::uint32_t shorterSteps = 0;  // (longer - 1) * step, below 1024

  GroupSizes() = default;
  explicit GroupSizes(std::uint32_t passStep)
      : step(passStep), longer(passStep >= kWholePixel ? 1 : (kWholePixel + passStep - 1) / passStep),
        shorterSteps((longer - 1) * passStep) {}
  bool shorterFrom(std::uint32_t phase) const { return longer > 1 && phase + shorterSteps >= kWholePixel; }
  std::uint32_t membersFrom(std::uint32_t phase) const { return shorterFrom(phase) ? longer - 1 : longer; }
  // The phase where the next group opens: below 1024 + 2048 before the whole
  // pixel is taken off, as in the vertical walk.
  std::uint32_t phaseAfter(std::uint32_t phase, std::uint32_t members) const {
    return phase + members * step - kWholePixel;
  }
};

// The per-call tables, all in the one scratch block: O(newWidth) bytes.
struct VectorTables {
  std::uint64_t *columnSums;   // four 16-bit lanes per target column, biased by 1
  std::uint64_t *multipliers;  // the group's lane multiplier, four times
  std::uint32_t *groupEnds;    // one past the last member of each group
  std::uint16_t *blockRuns;    // regular blocks that follow from each group on, and of which pattern; Any: offsets
  std::uint32_t vectorGroups;  // target columns whose group closes by the phase
  std::uint32_t blockGroups;   // the leading ones that the block loops take, an even count
  GroupShape shape;            // how the block loops read them
  bool verticalPairs;          // no vertical group has more than two rows
  // A step raised by one (see passStep) can make the phase close a few more
  // groups after the target columns are all taken, pastTargetGroups of
  // them from pixel pastTargetStart at phase pastTargetPhase. Every row keeps
  // their outputs, in the columns from vectorGroups on. Their sizes follow
  // from the phase as in planGroups, each divided by its own divisor.
  std::uint32_t pastTargetGroups;
  std::uint32_t pastTargetStart;
  std::uint32_t pastTargetPhase;
  GroupSizes groupSizes;
  LaneDivisor ofLongerGroup;
  LaneDivisor ofShorterGroup;
  // Then the rest of every row, from restStart to the row's end, makes one
  // output, at column vectorGroups + pastTargetGroups: the group that the
  // row's end cuts short, of restMembers pixels divided by restDivisor, or
  // the copied last pixel when restMembers is 0.
  std::uint32_t restStart;
  std::uint32_t restMembers;
  LaneDivisor restDivisor;
  // Whether the rest is all there is after the vector groups, and just the
  // pixel at restStart: the copied last pixel, or a group cut short to that
  // one pixel. In the byte shapes it always is but for groups past the
  // target: their first group, opened at phase 0, has at most two members,
  // so step >= 512 and two pixels close a group.
  bool restIsOnePixel() const { return pastTargetGroups == 0 && restMembers <= 1; }
  // Vertical groups have the two sizes verticalLargest and one less, but for
  // the last, which the last row may cut short; these divide those two.
  std::uint64_t verticalLargest;
  LaneDivisor verticalOfLargest;
  LaneDivisor verticalOfSmaller;
  std::uint32_t shift;         // shared by both group sizes
  std::uint16_t tripleMultiplier;  // the lane multiplier of a group of three, at that shift
  std::uint32_t wideBlocks;    // Any: blocks of four pixels read from each group's start, 0 for none
  std::uint32_t wideRest;      // Any: how the pixels after those blocks are read, a WideRest
};
constexpr std::size_t kTableBytesPerColumn = 8 + 8 + 4 + 2;

// A run length takes the low 14 bits of its entry, the top two telling
// UpToTwo's patterns apart. The runs of groups of three stay far shorter: with
// sizes 3 and 4 (step <= 341) each group of three lowers the phase by
// 1024 - 3 * step >= 1 from below 341, so at most 341 follow one another (85
// blocks); with sizes 2 and 3 (step >= 342) each raises it by 3 * step - 1024
// >= 2, and a group of two comes once it reaches 1024 - 2 * step <= 340, after
// at most 171 (42 blocks). With sizes 1 and 2 the pattern 2, 1 (1, 2 alike) holds while a
// pair of groups starts at a phase in [2048 - 3 * step, 1024 - step), which
// each pair moves by |3 * step - 2048| >= 1 (2048 is no multiple of 3), so at
// most 343 pairs (172 blocks) follow one another. Groups of two can fill a
// whole row (a step of 512), so the count saturates, and the loop reads the
// length again wherever a run stops.
constexpr std::uint32_t kLongestBlockRun = 0x3FFF;
constexpr std::uint32_t kPatternShift = 14;
// UpToTwo's patterns of four groups: sizes 2, 1, 2, 1; 1, 2, 1, 2; 2, 2, 2, 2.
constexpr std::uint32_t kTwoOne = 0;
constexpr std::uint32_t kOneTwo = 1;
constexpr std::uint32_t kTwos = 2;

// The horizontal grouping restarts on every row, so it is worked out once.
void planGroups(const Job &job, VectorTables &tables) {
  const std::uint32_t step = job.horizontalStep;
  std::uint32_t phase = 0;
  std::uint32_t groups = 0;
  std::uint32_t start = 0;
  std::uint64_t largest = 1;
  std::uint64_t smallest = 0xFFFFFFFFu;
  // Group by group rather than pixel by pixel, as GroupSizes says. The last
  // pixel never joins a group.
  const std::uint32_t groupedPixels = job.width - 1;
  std::uint32_t pastTargetGroups = 0;
  std::uint32_t pastTargetStart = 0;
  std::uint32_t pastTargetPhase = 0;
  if (step != 0) {
    const GroupSizes sizes(step);
    // Copied out: the stores of group ends could alias the job's fields.
    const std::uint32_t newWidth = job.newWidth;
    std::uint32_t *const ends = tables.groupEnds;
    std::uint32_t longerGroups = 0;
    while (groups < newWidth) {
      const bool shorter = sizes.shorterFrom(phase);
      const std::uint32_t members = shorter ? sizes.longer - 1 : sizes.longer;
      if (members > groupedPixels - start) break;
      start += members;
      ends[groups++] = start;
      longerGroups += shorter ? 0 : 1;
      phase = sizes.phaseAfter(phase, members);
    }
    if (groups != 0) {
      largest = longerGroups != 0 ? sizes.longer : sizes.longer - 1;
      smallest = longerGroups != groups ? sizes.longer - 1 : sizes.longer;
    }
    pastTargetStart = start;
    pastTargetPhase = phase;
    for (std::uint32_t members = sizes.membersFrom(phase); members <= groupedPixels - start;
         members = sizes.membersFrom(phase)) {
      start += members;
      phase = sizes.phaseAfter(phase, members);
      ++pastTargetGroups;
    }
    tables.groupSizes = sizes;
    tables.ofLongerGroup = laneDivisor(sizes.longer);
    tables.ofShorterGroup = laneDivisor(sizes.longer > 1 ? sizes.longer - 1 : 1);
  }
  // Loads of four pixels from a group's start must stay inside the row: that
  // leaves out only the few groups that start in the row's last three pixels.
  std::uint32_t groupsInsideBlocks = groups;
  while (groupsInsideBlocks != 0 && (groupsInsideBlocks == 1 ? 0 : tables.groupEnds[groupsInsideBlocks - 2]) + 4 > job.width) {
    --groupsInsideBlocks;
  }
  tables.shape = GroupShape::Any;
  tables.blockGroups = 0;
  if (largest <= 2) {
    // Both read within the groups (a group of one ends at most at pixel
    // width - 1, so the pixel after its start exists), four groups at a time.
    tables.shape = smallest == 2 ? GroupShape::GroupsOfTwo : GroupShape::UpToTwo;
    tables.blockGroups = groups - groups % 4;
  } else if (largest <= 4) {
    // Four pixels from each group's start, two groups at a time.
    tables.shape = GroupShape::UpToFour;
    tables.blockGroups = groupsInsideBlocks - groupsInsideBlocks % 2;
  }
  tables.vectorGroups = groups;
  tables.pastTargetGroups = pastTargetGroups;
  tables.pastTargetStart = pastTargetStart;
  tables.pastTargetPhase = pastTargetPhase;
  // The pixels before the last one that no group takes: fewer than the
  // group they would open has (the pixel that would close it is missing), so
  // at most kLargestLaneGroup - 1, which their own divisor takes.
  tables.restStart = start;
  tables.restMembers = groupedPixels - start;
  tables.restDivisor = tables.restMembers != 0 ? laneDivisor(tables.restMembers) : LaneDivisor{0, 0};
  tables.shift = tessik32::laneShift(largest);
  // A group opens at a phase in [0, step), so it closes after
  // ceil(1024 / step) - 1 or ceil(1024 / step) members: the groups here have
  // at most two sizes, `largest` and the one below, and two divisions serve
  // them all.
  const std::uint64_t largestMultiplier = tessik32::laneMultiplier(largest, tables.shift) * 0x0001000100010001ull;
  const std::uint64_t smallerMultiplier =
      largest > 1 ? tessik32::laneMultiplier(largest - 1, tables.shift) * 0x0001000100010001ull : largestMultiplier;
  // The byte shapes average their blocks without multipliers; only the few
  // groups after the blocks need theirs.
  const bool byteShape = tables.shape == GroupShape::GroupsOfTwo || tables.shape == GroupShape::UpToTwo;
  const std::uint32_t firstMultiplied = byteShape ? tables.blockGroups : 0;
  start = firstMultiplied == 0 ? 0 : tables.groupEnds[firstMultiplied - 1];
  for (std::uint32_t group = firstMultiplied; group < groups; ++group) {
    tables.multipliers[group] = tables.groupEnds[group] - start == largest ? largestMultiplier : smallerMultiplier;
    start = tables.groupEnds[group];
  }
  tables.tripleMultiplier = tessik32::laneMultiplier(3, tables.shift);
  if (tables.shape == GroupShape::UpToFour || tables.shape == GroupShape::UpToTwo) {
    // Blocks of four groups of a fixed pattern are read with fixed shuffles:
    // UpToFour takes four groups of three members; UpToTwo takes sizes
    // 2, 1, 2, 1 or 1, 2, 1, 2, the patterns of a shrink by 3 to 2, which
    // turn into each other where the phase wraps, and four groups of two, the
    // bulk of a shrink by a little less than 2. How many such blocks follow
    // one after another from each group is the same on every row, so it is
    // counted here once, from the right. `sizes` holds the sizes of groups
    // `group` to `group` + 3, four bits each (sizes here are at most 4),
    // `group`'s in the top ones.
    // Copied out: the stores below could alias the tables' fields.
    const std::uint32_t *const ends = tables.groupEnds;
    std::uint16_t *const runs = tables.blockRuns;
    auto *const secondMasks = reinterpret_cast<std::uint32_t *>(tables.multipliers);
    const std::uint32_t blockGroups = tables.blockGroups;
    const bool upToFour = tables.shape == GroupShape::UpToFour;
    std::uint32_t sizes = 0;
    for (std::uint32_t group = blockGroups; group-- > 0;) {
      const std::uint32_t size = ends[group] - (group == 0 ? 0 : ends[group - 1]);
      sizes = (sizes >> 4) | (size << 12);
      // 0 for no pattern, else the pattern in the top bits plus 1.
      std::uint32_t kind = 0;
      if (group + 4 <= blockGroups) {
        if (upToFour) {
          kind = sizes == 0x3333 ? 1 : 0;
        } else {
          kind = sizes == 0x2222 ? (kTwos << kPatternShift) + 1
                 : sizes == 0x2121 ? (kTwoOne << kPatternShift) + 1
                 : sizes == 0x1212 ? (kOneTwo << kPatternShift) + 1
                                   : 0;
        }
      }
      std::uint32_t run = 0;
      if (kind != 0) {
        const std::uint32_t following = group + 4 < blockGroups ? runs[group + 4] : 0;
        const std::uint32_t length =
            (following & ~kLongestBlockRun) == (kind - 1) ? following & kLongestBlockRun : 0;
        run = (kind - 1) | (length < kLongestBlockRun ? length + 1 : kLongestBlockRun);
      }
      runs[group] = static_cast<std::uint16_t>(run);
      // UpToTwo's blocks need no multipliers, so its block groups keep in
      // their place one word each, all ones for a group of two: the first
      // 4 * blockGroups bytes, clear of the multipliers of the groups after.
      if (!upToFour) secondMasks[group] = size == 2 ? ~0u : 0u;
    }
  }
}

// Asks for the cache line `aheadBytes` past `pointer` ahead of its use. Walks
// along two or three rows at once are several streams 16 KB or so apart,
// which the hardware prefetcher follows poorly; these hints fill that gap.
// The address may lie past the buffer: a prefetch never faults, and it is
// formed as an integer, so no pointer leaves its array.
TESSIK32_INLINE void prefetchAhead(const void *pointer, std::size_t aheadBytes) {
  // The integer address is the point: it may be past the buffer, and the
  // pointer made from it is only a hint, never dereferenced.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  _mm_prefetch(reinterpret_cast<const char *>(reinterpret_cast<std::uintptr_t>(pointer) + aheadBytes), _MM_HINT_T0);
}

// How far ahead the row walks ask for lines: 2 KB on the rows being read,
// about 70 ns of reading at memory speed, and half that on the output row,
// which moves at half their pace at 2:1. Measured best of 0.5 to 8 KB here.
constexpr std::size_t kReadAheadBytes = 2048;
constexpr std::size_t kOutputAheadBytes = 1024;

TESSIK32_INLINE std::uint32_t loadPixel(const std::uint32_t *pixel) {
  std::uint32_t value;
  std::memcpy(&value, pixel, sizeof value);
  return value;
}

// Writes bytes 0 to 2 from the low four 16-bit lanes (each at most 255) and
// keeps the pixel's own byte 3. Nobody else touches the buffer during the
// call, so rewriting byte 3 with its own value is unobservable.
TESSIK32_INLINE void storeChannels(std::uint32_t *pixel, __m128i lanes) {
  const auto value = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
  const std::uint32_t kept = loadPixel(pixel) & 0xFF000000u;
  const std::uint32_t merged = (value & 0x00FFFFFFu) | kept;
  std::memcpy(pixel, &merged, sizeof merged);
}

// Byte masks that keep the first n of four pixels, n = 0 to 4.
alignas(16) constexpr std::uint32_t kKeepFirst[5][4] = {
    {0, 0, 0, 0}, {~0u, 0, 0, 0}, {~0u, ~0u, 0, 0}, {~0u, ~0u, ~0u, 0}, {~0u, ~0u, ~0u, ~0u}};

TESSIK32_INLINE __m128i keepFirst(std::uint32_t members) {
  return _mm_load_si128(reinterpret_cast<const __m128i *>(kKeepFirst[members]));
}

// What a row does with finished horizontal averages of target columns,
// two at a time in 16-bit lanes: add them to the column sums, close the
// vertical group, and keep them in the row itself where nothing overwrites
// them later.
template <bool kOpens, bool kCloses, bool kKeeps>
struct Settle {
  std::uint32_t *row;
  std::uint32_t *output;
  std::uint64_t *columnSums;
  __m128i verticalMultiplier;
  __m128i verticalShift;
  __m128i ones = _mm_set1_epi16(1);
  __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000u));

  // Writes bytes 0 to 2 of two pixels from eight 16-bit lanes (each at most
  // 255) and keeps their own byte 3. Nobody else touches the buffer during the
  // call, so rewriting byte 3 with its own value is unobservable.
  TESSIK32_INLINE void storeTwo(std::uint32_t *pixel, __m128i lanes) const {
    auto *target = reinterpret_cast<__m128i *>(pixel);
    const __m128i packed = _mm_packus_epi16(lanes, lanes);
    _mm_storel_epi64(target, _mm_or_si128(_mm_andnot_si128(byte3, packed), _mm_and_si128(_mm_loadl_epi64(target), byte3)));
  }

  TESSIK32_INLINE void two(std::size_t column, __m128i averages) const {
    if (kKeeps) storeTwo(row + column, averages);
    auto *sums = reinterpret_cast<__m128i *>(columnSums + column);
    // Opening a group overwrites the sums, so they never need clearing.
    const __m128i biased = kOpens ? _mm_add_epi16(averages, ones) : _mm_add_epi16(_mm_loadu_si128(sums), averages);
    if (kCloses) {
      storeTwo(output + column, _mm_srl_epi16(_mm_mulhi_epu16(biased, verticalMultiplier), verticalShift));
    } else {
      _mm_storeu_si128(sums, biased);
    }
  }

  // The same for four target columns: the first two in `low`, the next two
  // in `high`. Packing all four before storing halves the merges of byte 3.
  TESSIK32_INLINE void four(std::size_t column, __m128i low, __m128i high) const {
    if (kKeeps) storeFour(row + column, _mm_packus_epi16(low, high));
    auto *sums = reinterpret_cast<__m128i *>(columnSums + column);
    const __m128i lowBiased = kOpens ? _mm_add_epi16(low, ones) : _mm_add_epi16(_mm_loadu_si128(sums), low);
    const __m128i highBiased = kOpens ? _mm_add_epi16(high, ones) : _mm_add_epi16(_mm_loadu_si128(sums + 1), high);
    if (kCloses) {
      storeFour(output + column,
                _mm_packus_epi16(_mm_srl_epi16(_mm_mulhi_epu16(lowBiased, verticalMultiplier), verticalShift),
                                 _mm_srl_epi16(_mm_mulhi_epu16(highBiased, verticalMultiplier), verticalShift)));
    } else {
      _mm_storeu_si128(sums, lowBiased);
      _mm_storeu_si128(sums + 1, highBiased);
    }
  }

  // Writes bytes 0 to 2 of four pixels from sixteen bytes and keeps their own byte 3.
  TESSIK32_INLINE void storeFour(std::uint32_t *pixel, __m128i bytes) const {
    auto *target = reinterpret_cast<__m128i *>(pixel);
    _mm_storeu_si128(target, _mm_or_si128(_mm_andnot_si128(byte3, bytes), _mm_and_si128(_mm_loadu_si128(target), byte3)));
  }

  // The same for one target column, in the low four lanes.
  TESSIK32_INLINE void one(std::size_t column, __m128i average) const {
    if (kKeeps) storeChannels(row + column, average);
    auto *sums = reinterpret_cast<__m128i *>(columnSums + column);
    const __m128i biased = kOpens ? _mm_add_epi16(average, ones) : _mm_add_epi16(_mm_loadl_epi64(sums), average);
    if (kCloses) {
      storeChannels(output + column, _mm_srl_epi16(_mm_mulhi_epu16(biased, verticalMultiplier), verticalShift));
    } else {
      _mm_storel_epi64(sums, biased);
    }
  }
};

// floor((a + b) / 2) for sixteen pairs of bytes: the rounded-up average less
// the low bit of a ^ b.
TESSIK32_INLINE __m128i averageBytes(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The byte averages of groups `column` to `column` + 3 when every group has
// two members: pixels 2 * column to 2 * column + 7, even and odd ones averaged.
TESSIK32_INLINE __m128i averagesOfTwos(const std::uint32_t *row, std::size_t column) {
  const auto *block = reinterpret_cast<const __m128i *>(row + std::size_t{2} * column);
  const __m128 first = _mm_castsi128_ps(_mm_loadu_si128(block));
  const __m128 second = _mm_castsi128_ps(_mm_loadu_si128(block + 1));
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
  return averageBytes(even, odd);
}

// The first and last pixels of four groups of one or two members, the first
// starting at `start`; the last is the first in a group of one. Two pixels are
// read from each start; the second replaces the first where the group's mask
// is all ones.
TESSIK32_INLINE void endsOfOnesAndTwos(const std::uint32_t *row, std::size_t start, const std::uint32_t *ends,
                                       const std::uint32_t *secondMasks, __m128i &firsts, __m128i &lasts) {
  auto pairAt = [&](std::uint32_t first, std::uint32_t second) TESSIK32_INLINE_LAMBDA {
    const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + first)));
    return _mm_castpd_ps(_mm_loadh_pd(low, reinterpret_cast<const double *>(row + second)));
  };
  const __m128 front = pairAt(start, ends[0]);
  const __m128 back = pairAt(ends[1], ends[2]);
  firsts = _mm_castps_si128(_mm_shuffle_ps(front, back, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i nexts = _mm_castps_si128(_mm_shuffle_ps(front, back, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(secondMasks));
  lasts = _mm_or_si128(_mm_and_si128(second, nexts), _mm_andnot_si128(second, firsts));
}

// The same for four groups of one or two members: a group's average is that
// of its first and its last pixel.
TESSIK32_INLINE __m128i averagesOfOnesAndTwos(const std::uint32_t *row, std::size_t start, const std::uint32_t *ends,
                                              const std::uint32_t *secondMasks) {
  __m128i firsts;
  __m128i lasts;
  endsOfOnesAndTwos(row, start, ends, secondMasks, firsts, lasts);
  return averageBytes(firsts, lasts);
}

// The first and last pixels of four groups of a pattern from `start`, pixels
// p0 on, all loads inside the groups. kTwoOne: [p0, p2, p3, p5] and
// [p1, p2, p4, p5]; kOneTwo: [p0, p1, p3, p4] and [p0, p2, p3, p5]; kTwos:
// the even and the odd ones of p0 to p7.
template <std::uint32_t kPattern>
TESSIK32_INLINE void endsOfPattern(const std::uint32_t *row, std::size_t start, __m128 &firsts, __m128 &lasts) {
  const __m128 front = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + start)));
  if (kPattern == kTwos) {
    const __m128 back = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + start + 4)));
    firsts = _mm_shuffle_ps(front, back, _MM_SHUFFLE(2, 0, 2, 0));
    lasts = _mm_shuffle_ps(front, back, _MM_SHUFFLE(3, 1, 3, 1));
    return;
  }
  const __m128 back = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + start + 4)));
  const __m128 middle = _mm_shuffle_ps(front, back, _MM_SHUFFLE(1, 0, 3, 2));  // [p2, p3, p4, p5]
  if (kPattern == kTwoOne) {
    firsts = _mm_shuffle_ps(front, middle, _MM_SHUFFLE(3, 1, 2, 0));
    lasts = _mm_shuffle_ps(front, middle, _MM_SHUFFLE(3, 2, 2, 1));
  } else {
    firsts = _mm_shuffle_ps(front, middle, _MM_SHUFFLE(2, 1, 1, 0));
    lasts = _mm_shuffle_ps(front, middle, _MM_SHUFFLE(3, 1, 2, 0));
  }
}

// Pixels the four groups of a pattern span.
constexpr std::uint32_t patternSpan(std::uint32_t pattern) { return pattern == kTwos ? 8 : 6; }

template <std::uint32_t kPattern>
TESSIK32_INLINE __m128i averagesOfPattern(const std::uint32_t *row, std::size_t start) {
  __m128 firsts;
  __m128 lasts;
  endsOfPattern<kPattern>(row, start, firsts, lasts);
  return averageBytes(_mm_castps_si128(firsts), _mm_castps_si128(lasts));
}

// The byte average floor((a + b) / 2) is also 255 - ceil(((255 - a) + (255 - b)) / 2),
// and the rounded-up average of bytes is one instruction: on complemented
// bytes, a tree of floor averages becomes a tree of single instructions.

// Complemented byte averages of four groups of two members, as averagesOfTwos.
TESSIK32_INLINE __m128i complementedAveragesOfTwos(const std::uint32_t *row, std::size_t column) {
  const __m128i allOnes = _mm_set1_epi32(-1);
  const auto *block = reinterpret_cast<const __m128i *>(row + std::size_t{2} * column);
  const __m128 first = _mm_castsi128_ps(_mm_xor_si128(_mm_loadu_si128(block), allOnes));
  const __m128 second = _mm_castsi128_ps(_mm_xor_si128(_mm_loadu_si128(block + 1), allOnes));
  return _mm_avg_epu8(_mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0))),
                      _mm_castps_si128(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1))));
}

// Complemented byte averages of four groups of one or two members, as
// averagesOfOnesAndTwos.
TESSIK32_INLINE __m128i complementedAveragesOfOnesAndTwos(const std::uint32_t *row, std::size_t start,
                                                          const std::uint32_t *ends, const std::uint32_t *secondMasks) {
  const __m128i allOnes = _mm_set1_epi32(-1);
  __m128i firsts;
  __m128i lasts;
  endsOfOnesAndTwos(row, start, ends, secondMasks, firsts, lasts);
  return _mm_avg_epu8(_mm_xor_si128(firsts, allOnes), _mm_xor_si128(lasts, allOnes));
}

// Complemented byte averages of four groups as averagesOfPattern.
template <std::uint32_t kPattern>
TESSIK32_INLINE __m128i complementedAveragesOfPattern(const std::uint32_t *row, std::size_t start) {
  const __m128i allOnes = _mm_set1_epi32(-1);
  __m128 firsts;
  __m128 lasts;
  endsOfPattern<kPattern>(row, start, firsts, lasts);
  return _mm_avg_epu8(_mm_xor_si128(_mm_castps_si128(firsts), allOnes), _mm_xor_si128(_mm_castps_si128(lasts), allOnes));
}

// Writes the complement of bytes 0 to 2 of four pixels and keeps their byte 3:
// pixel ^ (~(pixel ^ complemented) & 0x00FFFFFF), which leaves byte 3 and puts
// ~complemented in the others, with no separate complement.
TESSIK32_INLINE void storeFourComplemented(std::uint32_t *pixel, __m128i complemented) {
  auto *target = reinterpret_cast<__m128i *>(pixel);
  const __m128i channels = _mm_set1_epi32(0x00FFFFFF);
  const __m128i old = _mm_loadu_si128(target);
  _mm_storeu_si128(target, _mm_xor_si128(old, _mm_andnot_si128(_mm_xor_si128(old, complemented), channels)));
}

// The same for one pixel, in the low four bytes.
TESSIK32_INLINE void storeOneComplemented(std::uint32_t *pixel, __m128i complemented) {
  const std::uint32_t old = loadPixel(pixel);
  const auto value = static_cast<std::uint32_t>(_mm_cvtsi128_si32(complemented));
  const std::uint32_t merged = old ^ (~(old ^ value) & 0x00FFFFFFu);
  std::memcpy(pixel, &merged, sizeof merged);
}

// UpToTwo's block groups from `column` on: each run of one pattern through
// `patternRun`, each block of four other groups through `otherBlock(column,
// start)`, which settles them; both walks share it. Leaves `column` and
// `start` after the last block group.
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

// A vertical group of exactly two rows, `rowIndex` and the next, in one walk
// along both, for the byte shapes: each block of four groups is averaged in
// both rows and the two averaged again, without holding the first row's
// averages in between, all on complemented bytes. Output row k lies at or
// above the first row, and its pixels are written only after both rows'
// pixels of the same groups were read, so nothing is lost in place.
template <GroupShape kShape, bool kKeepsFirst, bool kKeepsSecond>
void shrinkRowPairVector(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, std::uint32_t outputRow) {
  auto *first = reinterpret_cast<std::uint32_t *>(job.row(rowIndex));
  auto *second = reinterpret_cast<std::uint32_t *>(job.row(rowIndex + 1));
  auto *output = reinterpret_cast<std::uint32_t *>(job.row(outputRow));
  const std::uint32_t *const groupEnds = tables.groupEnds;
  const auto *secondMasks = reinterpret_cast<const std::uint32_t *>(tables.multipliers);
  const std::uint32_t blockGroups = tables.blockGroups;
  const std::uint16_t *const blockRuns = tables.blockRuns;
  const std::uint32_t newWidth = job.newWidth;
  auto settle = [&](std::size_t column, __m128i upper, __m128i lower) TESSIK32_INLINE_LAMBDA {
    if (kKeepsFirst) storeFourComplemented(first + column, upper);
    if (kKeepsSecond) storeFourComplemented(second + column, lower);
    storeFourComplemented(output + column, _mm_avg_epu8(upper, lower));
  };
  // The blocks of one pattern, in both rows.
  auto patternRun = [&](auto pattern, std::size_t &column, std::size_t &start, std::size_t runEnd) TESSIK32_INLINE_LAMBDA {
    constexpr std::uint32_t kPattern = decltype(pattern)::value;
    constexpr std::size_t kSpan = patternSpan(kPattern);
    // Two blocks a step, 48 or 64 bytes along each row read: one prefetch
    // per stream and step then covers every line.
    for (; column + 8 <= runEnd; column += 8, start += 2 * kSpan) {
      prefetchAhead(first + start, kReadAheadBytes);
      prefetchAhead(second + start, kReadAheadBytes);
      prefetchAhead(output + column, kOutputAheadBytes);
      settle(column, complementedAveragesOfPattern<kPattern>(first, start),
             complementedAveragesOfPattern<kPattern>(second, start));
      settle(column + 4, complementedAveragesOfPattern<kPattern>(first, start + kSpan),
             complementedAveragesOfPattern<kPattern>(second, start + kSpan));
    }
    if (column < runEnd) {
      settle(column, complementedAveragesOfPattern<kPattern>(first, start),
             complementedAveragesOfPattern<kPattern>(second, start));
      column += 4;
      start += kSpan;
    }
  };
  // The groups after the blocks, fewer than four, one at a time from their
  // first and last pixels (one and the same in a group of one), so that the
  // pair walk takes every group that closes by the phase; then the rest of
  // the rows, when it is one pixel, as one more such group.
  auto lastGroups = [&](std::size_t column, std::size_t start) TESSIK32_INLINE_LAMBDA {
    const __m128i allOnes = _mm_set1_epi32(-1);
    auto complementedAverage = [&](const std::uint32_t *row, std::size_t firstPixel, std::size_t lastPixel) TESSIK32_INLINE_LAMBDA {
      return _mm_avg_epu8(_mm_xor_si128(_mm_cvtsi32_si128(static_cast<int>(loadPixel(row + firstPixel))), allOnes),
                          _mm_xor_si128(_mm_cvtsi32_si128(static_cast<int>(loadPixel(row + lastPixel))), allOnes));
    };
    for (; column < tables.vectorGroups; ++column) {
      const std::size_t last = groupEnds[column] - 1;
      const __m128i upper = complementedAverage(first, start, last);
      const __m128i lower = complementedAverage(second, start, last);
      if (kKeepsFirst) storeOneComplemented(first + column, upper);
      if (kKeepsSecond) storeOneComplemented(second + column, lower);
      storeOneComplemented(output + column, _mm_avg_epu8(upper, lower));
      start = last + 1;
    }
    if (!tables.restIsOnePixel()) return;
    const __m128i upper = complementedAverage(first, tables.restStart, tables.restStart);
    const __m128i lower = complementedAverage(second, tables.restStart, tables.restStart);
    // Past the target columns every row keeps its own output.
    const bool pastTarget = column >= newWidth;
    if (kKeepsFirst || pastTarget) storeOneComplemented(first + column, upper);
    if (kKeepsSecond || pastTarget) storeOneComplemented(second + column, lower);
    if (!pastTarget) storeOneComplemented(output + column, _mm_avg_epu8(upper, lower));
  };
  if (kShape == GroupShape::GroupsOfTwo) {
    // Two blocks a step, one 64-byte line along each row read.
    std::size_t column = 0;
    for (; column + 8 <= blockGroups; column += 8) {
      prefetchAhead(first + 2 * column, kReadAheadBytes);
      prefetchAhead(second + 2 * column, kReadAheadBytes);
      prefetchAhead(output + column, kOutputAheadBytes);
      settle(column, complementedAveragesOfTwos(first, column), complementedAveragesOfTwos(second, column));
      settle(column + 4, complementedAveragesOfTwos(first, column + 4), complementedAveragesOfTwos(second, column + 4));
    }
    // The block groups come in fours.
    if (column < blockGroups) {
      settle(column, complementedAveragesOfTwos(first, column), complementedAveragesOfTwos(second, column));
      column += 4;
    }
    lastGroups(column, 2 * column);
    return;
  }
  std::size_t start = 0;
  std::size_t column = 0;
  walkUpToTwoBlocks(blockRuns, blockGroups, groupEnds, column, start, patternRun,
                    [&](std::size_t blockColumn, std::size_t blockStart) TESSIK32_INLINE_LAMBDA {
                      settle(blockColumn,
                             complementedAveragesOfOnesAndTwos(first, blockStart, groupEnds + blockColumn, secondMasks + blockColumn),
                             complementedAveragesOfOnesAndTwos(second, blockStart, groupEnds + blockColumn, secondMasks + blockColumn));
                    });
  lastGroups(column, start);
}

// What follows the blocks from each group's start: nothing, when every group
// has 4 * blocks pixels; at most one pixel, when groups have 4 * blocks and
// 4 * blocks + 1; else up to four, in a masked block ending with the group.
enum WideRest : std::uint32_t { kNoRest, kRestOfOne, kRestInBlock };

// Where the flags of groups with a last pixel past 4 * blocks sit in a block's
// fourth offset, above the largest offset, 1600 < 2^12.
constexpr std::uint32_t kLastPixelsShift = 12;
constexpr std::uint32_t kOffsetBits = (1u << kLastPixelsShift) - 1;

// Groups of Any have two neighbouring sizes, the smaller at least 4 (the
// larger passes 4). With wideBlocks = floor(smaller / 4), every group is
// wideBlocks blocks of four pixels from its start plus a rest of
// size - 4 * wideBlocks pixels, at most (smaller + 1) - 4 * floor(smaller / 4)
// <= 3 + 1 = 4: one block ending at the group's end, masked, takes it, or
// a single load when the rest is at most one pixel. All loads stay inside
// their group. No rest is left when every group has the same size, a
// multiple of 4.
void planWideGroups(VectorTables &tables) {
  tables.wideBlocks = 0;
  if (tables.shape != GroupShape::Any || tables.vectorGroups == 0) return;
  std::uint32_t smallest = 0xFFFFFFFFu;
  std::uint32_t largest = 0;
  std::uint32_t start = 0;
  for (std::uint32_t group = 0; group < tables.vectorGroups; ++group) {
    const std::uint32_t size = tables.groupEnds[group] - start;
    if (size < smallest) smallest = size;
    if (size > largest) largest = size;
    start = tables.groupEnds[group];
  }
  const std::uint32_t blocks = smallest / 4;
  // Checked, not assumed, though the grouping never breaks it.
  if (blocks == 0 || largest - 4 * blocks > 4) return;
  tables.wideBlocks = blocks;
  tables.wideRest = largest == 4 * blocks ? kNoRest : largest == 4 * blocks + 1 ? kRestOfOne : kRestInBlock;
  // Each block of four groups keeps in its four entries of blockRuns (unused
  // by Any) the byte offsets of its second, third and fourth group and of the
  // next block's first from its own first: at most 4 * 100 pixels of 4
  // bytes, below kLastPixelsShift. With rests of at most one pixel, the
  // fourth entry also flags above that the groups that have one.
  std::uint16_t *offsets = tables.blockRuns;
  start = 0;
  for (std::uint32_t group = 0; group + 4 <= tables.vectorGroups; group += 4) {
    std::uint32_t lastPixels = 0;
    std::uint32_t memberStart = start;
    for (std::uint32_t member = 0; member < 4; ++member) {
      offsets[group + member] = static_cast<std::uint16_t>(kPixelBytes * (tables.groupEnds[group + member] - start));
      if (tables.groupEnds[group + member] - memberStart > 4 * blocks) lastPixels |= 1u << member;
      memberStart = tables.groupEnds[group + member];
    }
    if (tables.wideRest == kRestOfOne) offsets[group + 3] |= static_cast<std::uint16_t>(lastPixels << kLastPixelsShift);
    start = tables.groupEnds[group + 3];
  }
}

// How far ahead of the groups being summed the wide loop asks for lines of
// 64 bytes: 4 KB, about what the memory delivers in the ~100 ns it takes to
// answer. The hardware prefetcher alone falls behind there, where every 400
// bytes of pixels carry some 200 instructions; 4 and 8 KB measured alike and
// best, 1 KB and less no better than none.
constexpr std::size_t kWidePrefetchDistance = 4096;

// kLastPixels[flags]: keeps pixel g of four where bit g of the flags is set.
alignas(16) constexpr std::uint32_t kLastPixels[16][4] = {
    {0, 0, 0, 0},       {~0u, 0, 0, 0},       {0, ~0u, 0, 0},       {~0u, ~0u, 0, 0},
    {0, 0, ~0u, 0},     {~0u, 0, ~0u, 0},     {0, ~0u, ~0u, 0},     {~0u, ~0u, ~0u, 0},
    {0, 0, 0, ~0u},     {~0u, 0, 0, ~0u},     {0, ~0u, 0, ~0u},     {~0u, ~0u, 0, ~0u},
    {0, 0, ~0u, ~0u},   {~0u, 0, ~0u, ~0u},   {0, ~0u, ~0u, ~0u},   {~0u, ~0u, ~0u, ~0u}};

// Masks that keep the last n of four pixels, n = 0 to 4.
alignas(16) constexpr std::uint32_t kKeepLast[5][4] = {
    {0, 0, 0, 0}, {0, 0, 0, ~0u}, {0, 0, ~0u, ~0u}, {0, ~0u, ~0u, ~0u}, {~0u, ~0u, ~0u, ~0u}};

// Blocks of four pixels as eight 16-bit lanes. GCC keeps a loop-carried
// __m128i sum of _mm_add_epi16 apart from its register and copies it back on
// every step (the intrinsics cast to 16-bit lanes and back); a sum of a
// 16-bit lane type it adds in place. `reuse` tells it that a block added to
// one sum is changed in its register, so that it shifts that register for
// the next sum instead of a copy: five instructions per block become four.
#if defined(__GNUC__) || defined(__clang__)
typedef std::uint16_t Lanes16 __attribute__((vector_size(16)));
TESSIK32_INLINE Lanes16 lanes16(__m128i value) { return (Lanes16)value; }
TESSIK32_INLINE __m128i vectorOf(Lanes16 lanes) { return (__m128i)lanes; }
TESSIK32_INLINE Lanes16 highBytes(Lanes16 lanes) { return lanes >> 8; }
TESSIK32_INLINE void reuse(Lanes16 &lanes) { __asm__("" : "+x"(lanes)); }
#else
using Lanes16 = __m128i;
TESSIK32_INLINE void reuse(Lanes16 &) {}
TESSIK32_INLINE Lanes16 lanes16(__m128i value) { return value; }
TESSIK32_INLINE __m128i vectorOf(Lanes16 lanes) { return lanes; }
TESSIK32_INLINE Lanes16 operator+(Lanes16 a, Lanes16 b) { return _mm_add_epi16(a, b); }
TESSIK32_INLINE Lanes16 &operator+=(Lanes16 &a, Lanes16 b) { return a = _mm_add_epi16(a, b); }
TESSIK32_INLINE Lanes16 highBytes(Lanes16 lanes) { return _mm_srli_epi16(lanes, 8); }
#endif

// The sums of one group of Any, in 16-bit lanes 2k and 2k + 1 for pixel k of
// its blocks: `words` adds each block as eight 16-bit words, byte 0 (or 2)
// plus 256 times byte 1 (or 3), wrapping; `oddBytes` adds bytes 1 and 3
// shifted down, exact.
struct WideSums {
  Lanes16 words;
  Lanes16 oddBytes;

  TESSIK32_INLINE explicit WideSums(Lanes16 block) : words(block), oddBytes(highBytes(block)) {}
  TESSIK32_INLINE void add(Lanes16 block) {
    words += block;
    reuse(block);
    oddBytes += highBytes(block);
  }
};

// The channel sums of four groups of Any, the first starting at byte `first`
// and the others at `offsets` from it: groups 0 and 1 in `firstTwo`, 2 and 3
// in `lastTwo`, four 16-bit lanes each (byte 3's sum rides along). A group
// has at most kLargestLaneGroup = 100 pixels, so a channel sums to at most
// 25,500 < 2^16 and the odd-byte sums are exact. A word holds byte 0 (or 2) plus 256 times byte 1 (or 3), so the
// wrapped word sums less 256 times the odd-byte sums leave the even-byte sums,
// exact modulo 2^16 and so exact. That takes three operations per block
// where widening both halves takes four.
template <WideRest kRest>
TESSIK32_INLINE void sumsOfWideGroups(const std::uint8_t *first, const std::uint16_t *offsets, std::size_t blockBytes,
                                      const std::uint8_t *restMasks, __m128i &firstTwo, __m128i &lastTwo) {
  auto load = [](const std::uint8_t *block) { return lanes16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(block))); };
  const std::size_t toSecond = offsets[0];
  const std::size_t toThird = offsets[1];
  const std::size_t toFourth = offsets[2];
  WideSums sums0(load(first));
  WideSums sums1(load(first + toSecond));
  WideSums sums2(load(first + toThird));
  WideSums sums3(load(first + toFourth));
  // Lines ahead are asked for as the blocks go: a block of four groups spans
  // at most 4 * (4 * blocks + 4) pixels, 64 * (blocks + 1) bytes, and one
  // line of 64 bytes per step, one before and one after the steps make
  // blocks + 1. Rows follow one another in memory, so the lines ahead are
  // those of this row and then the next.
  prefetchAhead(first, kWidePrefetchDistance);
  for (std::size_t block = 16; block != blockBytes; block += 16) {
    prefetchAhead(first, kWidePrefetchDistance + 4 * block);
    sums0.add(load(first + block));
    sums1.add(load(first + toSecond + block));
    sums2.add(load(first + toThird + block));
    sums3.add(load(first + toFourth + block));
  }
  prefetchAhead(first, kWidePrefetchDistance + 4 * blockBytes);
  __m128i lastPixels = _mm_setzero_si128();
  if (kRest == kRestOfOne) {
    // The four groups' last pixels, group g's in 32-bit lane g as the folded
    // sums have it, kept where the group has one more than 4 * blocks.
    const std::size_t toNext = offsets[3] & kOffsetBits;
    auto lastPixel = [&](std::size_t groupEnd) {
      return _mm_cvtsi32_si128(static_cast<int>(loadPixel(reinterpret_cast<const std::uint32_t *>(first + groupEnd) - 1)));
    };
    const __m128i pixels = _mm_unpacklo_epi64(_mm_unpacklo_epi32(lastPixel(toSecond), lastPixel(toThird)),
                                              _mm_unpacklo_epi32(lastPixel(toFourth), lastPixel(toNext)));
    const __m128i keep = _mm_load_si128(reinterpret_cast<const __m128i *>(kLastPixels[offsets[3] >> kLastPixelsShift]));
    lastPixels = _mm_and_si128(pixels, keep);
  }
  if (kRest == kRestInBlock) {
    // The rest of each group, in the block that ends with it. Its mask,
    // kKeepLast[size - 4 * blocks], lies 16 * (size - 4 * blocks) =
    // 4 * (the group's bytes - blockBytes) bytes into restMasks.
    const std::size_t toNext = offsets[3];
    auto rest = [&](std::size_t groupStart, std::size_t groupEnd) {
      const auto *keep = reinterpret_cast<const __m128i *>(restMasks + 4 * (groupEnd - groupStart - blockBytes));
      return lanes16(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(first + groupEnd - 16)), _mm_load_si128(keep)));
    };
    sums0.add(rest(0, toSecond));
    sums1.add(rest(toSecond, toThird));
    sums2.add(rest(toThird, toFourth));
    sums3.add(rest(toFourth, toNext));
  }
  // Adding the four pixels of each group leaves group g in 32-bit lane g.
  auto fold = [](Lanes16 a, Lanes16 b, Lanes16 c, Lanes16 d) {
    const __m128i ab = _mm_add_epi16(_mm_unpacklo_epi32(vectorOf(a), vectorOf(b)), _mm_unpackhi_epi32(vectorOf(a), vectorOf(b)));
    const __m128i cd = _mm_add_epi16(_mm_unpacklo_epi32(vectorOf(c), vectorOf(d)), _mm_unpackhi_epi32(vectorOf(c), vectorOf(d)));
    return _mm_add_epi16(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
  };
  const __m128i odd = _mm_add_epi16(fold(sums0.oddBytes, sums1.oddBytes, sums2.oddBytes, sums3.oddBytes),
                                    _mm_srli_epi16(lastPixels, 8));
  const __m128i words = _mm_add_epi16(fold(sums0.words, sums1.words, sums2.words, sums3.words), lastPixels);
  const __m128i even = _mm_sub_epi16(words, _mm_slli_epi16(odd, 8));
  firstTwo = _mm_unpacklo_epi16(even, odd);
  lastTwo = _mm_unpackhi_epi16(even, odd);
}

// Sums of four groups of three pixels in 16-bit lanes; defined with the
// three-row walk below.
TESSIK32_INLINE void sumsOfThrees(const std::uint32_t *pixels, __m128i &low, __m128i &high);

// The channel sums of `count` pixels from `member`, plus 1, in the low four
// 16-bit lanes: eight pixels per step, then four, two and one. Groups have
// at most kLargestLaneGroup members, so the sums stay far inside 16 bits.
TESSIK32_INLINE __m128i biasedSumOfPixels(const std::uint32_t *member, std::uint32_t count) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = _mm_set_epi16(0, 0, 0, 0, 1, 1, 1, 1);
  std::uint32_t left = count;
  for (; left >= 8; left -= 8, member += 8) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(member));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i *>(member + 4));
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(first, zero), _mm_unpackhi_epi8(first, zero)),
                                           _mm_add_epi16(_mm_unpacklo_epi8(second, zero), _mm_unpackhi_epi8(second, zero))));
  }
  if (left >= 4) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(member));
    sum = _mm_add_epi16(sum, _mm_add_epi16(_mm_unpacklo_epi8(block, zero), _mm_unpackhi_epi8(block, zero)));
    left -= 4;
    member += 4;
  }
  if (left >= 2) {
    sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(member)), zero));
    left -= 2;
    member += 2;
  }
  if (left != 0) {
    sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(loadPixel(member))), zero));
  }
  // The bias sits in the low half only, so folding the halves adds it once.
  return _mm_add_epi16(sum, _mm_srli_si128(sum, 8));
}

// The target columns whose groups close by the phase, for one row in the
// role the vertical walk gave it. Every output k is stored only after the
// loads of its group and of all earlier groups, and pixel k lies at or before
// its group's start, so no pixel is overwritten before it has been read.
template <GroupShape kShape, bool kVerticalPairs, bool kOpens, bool kCloses, bool kKeeps>
void shrinkRowVector(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, std::uint32_t outputRow,
                     LaneDivisor vertical) {
  auto *row = reinterpret_cast<std::uint32_t *>(job.row(rowIndex));
  auto *output = reinterpret_cast<std::uint32_t *>(job.row(outputRow));
  const Settle<kOpens, kCloses, kKeeps> settle{
      row, output, tables.columnSums, _mm_set1_epi16(static_cast<short>(vertical.multiplier)),
      _mm_cvtsi32_si128(static_cast<int>(vertical.shift))};
  // Four byte averages of target columns column to column + 3. With vertical
  // groups of at most two rows, the pair walk takes every row in a group of
  // two (see resizeVector), so the rows left here are groups of their own:
  // their averages are their outputs, and come complemented, which saves the
  // correction of a floor average.
  auto settleFour = [&](std::size_t column, __m128i averages) TESSIK32_INLINE_LAMBDA {
    if (kVerticalPairs) {
      if (kKeeps) storeFourComplemented(row + column, averages);
      storeFourComplemented(output + column, averages);
    } else {
      const __m128i zero = _mm_setzero_si128();
      settle.two(column, _mm_unpacklo_epi8(averages, zero));
      settle.two(column + 2, _mm_unpackhi_epi8(averages, zero));
    }
  };
  auto averagesOfTwosHere = [&](std::size_t column) TESSIK32_INLINE_LAMBDA {
    return kVerticalPairs ? complementedAveragesOfTwos(row, column) : averagesOfTwos(row, column);
  };
  auto averagesOfOnesAndTwosHere = [&](std::size_t start, const std::uint32_t *ends, const std::uint32_t *secondMasks) TESSIK32_INLINE_LAMBDA {
    return kVerticalPairs ? complementedAveragesOfOnesAndTwos(row, start, ends, secondMasks)
                          : averagesOfOnesAndTwos(row, start, ends, secondMasks);
  };
  auto patternRun = [&](auto pattern, std::size_t &column, std::size_t &start, std::size_t runEnd) TESSIK32_INLINE_LAMBDA {
    constexpr std::uint32_t kPattern = decltype(pattern)::value;
    constexpr std::size_t kSpan = patternSpan(kPattern);
    auto averagesAt = [&](std::size_t blockStart) TESSIK32_INLINE_LAMBDA {
      return kVerticalPairs ? complementedAveragesOfPattern<kPattern>(row, blockStart)
                            : averagesOfPattern<kPattern>(row, blockStart);
    };
    // Two blocks a step, as in the pair walk; a row that is a vertical group
    // of its own also writes a second stream, its output row.
    for (; column + 8 <= runEnd; column += 8, start += 2 * kSpan) {
      if (kVerticalPairs) {
        prefetchAhead(row + start, kReadAheadBytes);
        prefetchAhead(output + column, kOutputAheadBytes);
      }
      settleFour(column, averagesAt(start));
      settleFour(column + 4, averagesAt(start + kSpan));
    }
    if (column < runEnd) {
      settleFour(column, averagesAt(start));
      column += 4;
      start += kSpan;
    }
  };
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i horizontalShift = _mm_cvtsi32_si128(static_cast<int>(tables.shift));
  // Copied out: stores into the pixels could alias the tables' fields, which
  // would make the compiler reload them on every step.
  const std::uint32_t *const groupEnds = tables.groupEnds;
  const std::uint64_t *const laneMultipliers = tables.multipliers;
  const std::uint32_t blockGroups = tables.blockGroups;
  const std::uint32_t vectorGroups = tables.vectorGroups;
  std::size_t column = 0;
  std::size_t start = 0;

  if (kShape == GroupShape::GroupsOfTwo) {
    for (; column + 8 <= blockGroups; column += 8) {
      if (kVerticalPairs) {
        prefetchAhead(row + 2 * column, kReadAheadBytes);
        prefetchAhead(output + column, kOutputAheadBytes);
      }
      settleFour(column, averagesOfTwosHere(column));
      settleFour(column + 4, averagesOfTwosHere(column + 4));
    }
    // The block groups come in fours.
    if (column < blockGroups) {
      settleFour(column, averagesOfTwosHere(column));
      column += 4;
    }
    start = 2 * column;
  } else if (kShape == GroupShape::UpToTwo) {
    const auto *secondMasks = reinterpret_cast<const std::uint32_t *>(laneMultipliers);
    walkUpToTwoBlocks(tables.blockRuns, blockGroups, groupEnds, column, start, patternRun,
                      [&](std::size_t blockColumn, std::size_t blockStart) TESSIK32_INLINE_LAMBDA {
                        settleFour(blockColumn, averagesOfOnesAndTwosHere(blockStart, groupEnds + blockColumn,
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
        sumsOfThrees(row + start, firstSums, secondSums);
        settle.four(column,
                    _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(firstSums, ones), tripleMultiplier), horizontalShift),
                    _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(secondSums, ones), tripleMultiplier), horizontalShift));
      }
      if (column >= blockGroups) break;
      if (blockRuns[column] != 0) continue;  // a run cut at the longest length goes on
      const std::uint32_t middle = groupEnds[column];
      const std::uint32_t end = groupEnds[column + 1];
      // Four pixels from each group's start, those past its end masked off.
      const __m128i first = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + start)),
                                          keepFirst(middle - start));
      const __m128i second = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + middle)),
                                           keepFirst(end - middle));
      const __m128i firstPairs = _mm_add_epi16(_mm_unpacklo_epi8(first, zero), _mm_unpackhi_epi8(first, zero));
      const __m128i secondPairs = _mm_add_epi16(_mm_unpacklo_epi8(second, zero), _mm_unpackhi_epi8(second, zero));
      const __m128i sums = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(firstPairs, secondPairs),
                                                       _mm_unpackhi_epi64(firstPairs, secondPairs)),
                                         ones);
      const __m128i multipliers = _mm_loadu_si128(reinterpret_cast<const __m128i *>(laneMultipliers + column));
      settle.two(column, _mm_srl_epi16(_mm_mulhi_epu16(sums, multipliers), horizontalShift));
      start = end;
      column += 2;
    }
  }

  if (kShape == GroupShape::Any && tables.wideBlocks != 0) {
    const std::size_t blockBytes = 16 * std::size_t{tables.wideBlocks};
    const auto *restMasks = reinterpret_cast<const std::uint8_t *>(&kKeepLast[0][0]);
    const std::uint16_t *const offsets = tables.blockRuns;
    const std::uint32_t wideGroups = vectorGroups - vectorGroups % 4;
    // Column is 0 here: only the byte shapes take blocks first.
    auto settleWide = [&](auto rest) TESSIK32_INLINE_LAMBDA {
      const auto *first = reinterpret_cast<const std::uint8_t *>(row);
      for (; column < wideGroups; column += 4) {
        __m128i firstTwo;
        __m128i lastTwo;
        sumsOfWideGroups<decltype(rest)::value>(first, offsets + column, blockBytes, restMasks, firstTwo, lastTwo);
        first += offsets[column + 3] & kOffsetBits;
        const auto *multipliers = reinterpret_cast<const __m128i *>(laneMultipliers + column);
        settle.four(column,
                    _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(firstTwo, ones), _mm_loadu_si128(multipliers)), horizontalShift),
                    _mm_srl_epi16(_mm_mulhi_epu16(_mm_add_epi16(lastTwo, ones), _mm_loadu_si128(multipliers + 1)), horizontalShift));
      }
    };
    if (tables.wideRest == kRestOfOne) {
      settleWide(std::integral_constant<WideRest, kRestOfOne>{});
    } else if (tables.wideRest == kRestInBlock) {
      settleWide(std::integral_constant<WideRest, kRestInBlock>{});
    } else {
      settleWide(std::integral_constant<WideRest, kNoRest>{});
    }
    start = column == 0 ? 0 : groupEnds[column - 1];
  }

  // The groups left, one at a time.
  for (; column < vectorGroups; ++column) {
    const std::uint32_t end = groupEnds[column];
    const __m128i multiplier = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(laneMultipliers + column));
    settle.one(column, _mm_srl_epi16(_mm_mulhi_epu16(biasedSumOfPixels(row + start, end - start), multiplier),
                                     horizontalShift));
    start = end;
  }
}

// floor(sum / members) in the low four 16-bit lanes of a biased sum.
TESSIK32_INLINE __m128i divideLanes(__m128i biasedSum, LaneDivisor divisor) {
  return _mm_srl_epi16(_mm_mulhi_epu16(biasedSum, _mm_set1_epi16(static_cast<short>(divisor.multiplier))),
                       _mm_cvtsi32_si128(static_cast<int>(divisor.shift)));
}

// The groups past the target columns (see VectorTables), which are rare: each
// kept in the row, at a column at or before its first pixel.
void settleGroupsPastTarget(const VectorTables &tables, std::uint32_t *row) {
  const GroupSizes sizes = tables.groupSizes;
  std::uint32_t phase = tables.pastTargetPhase;
  std::uint32_t start = tables.pastTargetStart;
  const std::uint32_t end = tables.vectorGroups + tables.pastTargetGroups;
  for (std::uint32_t column = tables.vectorGroups; column < end; ++column) {
    const bool shorter = sizes.shorterFrom(phase);
    const std::uint32_t members = shorter ? sizes.longer - 1 : sizes.longer;
    const LaneDivisor divisor = shorter ? tables.ofShorterGroup : tables.ofLongerGroup;
    storeChannels(row + column, divideLanes(biasedSumOfPixels(row + start, members), divisor));
    start += members;
    phase = sizes.phaseAfter(phase, members);
  }
}

// The rest of a row after the vector groups: any groups past the target
// columns, then the group cut short by the row's end, or the copied last
// pixel. Laid out once per call in planGroups, so here it takes a few
// straight steps. The pixels of each output are read before it is stored,
// at a column at or before them.
template <bool kOpens, bool kCloses, bool kKeeps>
void finishRow(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
               LaneDivisor vertical) {
  auto *row = reinterpret_cast<std::uint32_t *>(job.row(rowIndex));
  if (tables.pastTargetGroups != 0) settleGroupsPastTarget(tables, row);
  const __m128i average =
      tables.restMembers == 0
          ? _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(loadPixel(row + job.width - 1))), _mm_setzero_si128())
          : divideLanes(biasedSumOfPixels(row + tables.restStart, tables.restMembers), tables.restDivisor);
  const std::uint32_t column = tables.vectorGroups + tables.pastTargetGroups;
  if (column >= job.newWidth) {
    // Past the target columns every row keeps its own output.
    storeChannels(row + column, average);
    return;
  }
  const Settle<kOpens, kCloses, kKeeps> settle{
      row, reinterpret_cast<std::uint32_t *>(job.row(role.outputRow)), tables.columnSums,
      _mm_set1_epi16(static_cast<short>(vertical.multiplier)), _mm_cvtsi32_si128(static_cast<int>(vertical.shift))};
  settle.one(column, average);
}

// The same for a role known only at run time: the rows of the pair and the
// three-row walks.
void finishRow(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
               LaneDivisor vertical) {
  auto withKeeps = [&](auto opens, auto closes) {
    if (role.keepsOwnOutputs) {
      finishRow<decltype(opens)::value, decltype(closes)::value, true>(job, tables, rowIndex, role, vertical);
    } else {
      finishRow<decltype(opens)::value, decltype(closes)::value, false>(job, tables, rowIndex, role, vertical);
    }
  };
  if (role.opens) {
    if (role.closes) withKeeps(std::true_type{}, std::true_type{});
    else withKeeps(std::true_type{}, std::false_type{});
  } else {
    if (role.closes) withKeeps(std::false_type{}, std::true_type{});
    else withKeeps(std::false_type{}, std::false_type{});
  }
}

template <bool kOpens, bool kCloses, bool kKeeps>
void shrinkRowVector(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, std::uint32_t outputRow,
                     LaneDivisor vertical) {
  // Rows of vertical groups of two are the pair walk's; only a row that is a
  // group of its own reaches here then.
  const bool pairs = tables.verticalPairs && kOpens && kCloses;
  switch (tables.shape) {
    case GroupShape::GroupsOfTwo:
      return pairs ? shrinkRowVector<GroupShape::GroupsOfTwo, true, kOpens, kCloses, kKeeps>(job, tables, rowIndex, outputRow, vertical)
                   : shrinkRowVector<GroupShape::GroupsOfTwo, false, kOpens, kCloses, kKeeps>(job, tables, rowIndex, outputRow, vertical);
    case GroupShape::UpToTwo:
      return pairs ? shrinkRowVector<GroupShape::UpToTwo, true, kOpens, kCloses, kKeeps>(job, tables, rowIndex, outputRow, vertical)
                   : shrinkRowVector<GroupShape::UpToTwo, false, kOpens, kCloses, kKeeps>(job, tables, rowIndex, outputRow, vertical);
    case GroupShape::UpToFour:
      return shrinkRowVector<GroupShape::UpToFour, false, kOpens, kCloses, kKeeps>(job, tables, rowIndex, outputRow, vertical);
    case GroupShape::Any:
      return shrinkRowVector<GroupShape::Any, false, kOpens, kCloses, kKeeps>(job, tables, rowIndex, outputRow, vertical);
  }
}

template <bool kOpens, bool kCloses>
void shrinkRowVector(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role,
                     LaneDivisor vertical) {
  if (role.keepsOwnOutputs) {
    shrinkRowVector<kOpens, kCloses, true>(job, tables, rowIndex, role.outputRow, vertical);
    finishRow<kOpens, kCloses, true>(job, tables, rowIndex, role, vertical);
  } else {
    shrinkRowVector<kOpens, kCloses, false>(job, tables, rowIndex, role.outputRow, vertical);
    finishRow<kOpens, kCloses, false>(job, tables, rowIndex, role, vertical);
  }
}

// The divisor of the vertical group a row closes, if it closes one: one of
// the two worked out once per call, but for a last group cut short.
LaneDivisor verticalDivisor(const VectorTables &tables, const RowRole &role) {
  if (!role.closes) return LaneDivisor{0, 0};
  if (role.members == tables.verticalLargest) return tables.verticalOfLargest;
  if (role.members + 1 == tables.verticalLargest) return tables.verticalOfSmaller;
  return laneDivisor(role.members);
}

// One row, whatever its role.
void shrinkRowVector(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &role) {
  const LaneDivisor vertical = verticalDivisor(tables, role);
  if (role.opens) {
    if (role.closes) shrinkRowVector<true, true>(job, tables, rowIndex, role, vertical);
    else shrinkRowVector<true, false>(job, tables, rowIndex, role, vertical);
  } else {
    if (role.closes) shrinkRowVector<false, true>(job, tables, rowIndex, role, vertical);
    else shrinkRowVector<false, false>(job, tables, rowIndex, role, vertical);
  }
}

// The groups that close by the phase in a vertical group of two rows, in one walk along both.
template <GroupShape kShape>
void shrinkRowPairVector(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, const RowRole &firstRole,
                         const RowRole &secondRole) {
  const std::uint32_t outputRow = secondRole.outputRow;
  if (firstRole.keepsOwnOutputs) {
    if (secondRole.keepsOwnOutputs) shrinkRowPairVector<kShape, true, true>(job, tables, rowIndex, outputRow);
    else shrinkRowPairVector<kShape, true, false>(job, tables, rowIndex, outputRow);
  } else {
    if (secondRole.keepsOwnOutputs) shrinkRowPairVector<kShape, false, true>(job, tables, rowIndex, outputRow);
    else shrinkRowPairVector<kShape, false, false>(job, tables, rowIndex, outputRow);
  }
}

// ---------------------------------------------------------------------------
// Vertical groups of exactly three rows, when the groups along the rows come
// in blocks of four groups of three pixels (a shrink by about 3 both ways):
// the three rows are walked together, so each block's three horizontal
// averages are summed and divided in registers and the column sums never go
// through memory.

// Horizontal sums of three bytes and vertical sums of three averages are at
// most 3 * 255 = 765, well inside the sums that tessik32::kThirdMultiplier
// divides exactly with no bias and no shift.
static_assert(3 * 255 <= tessik32::kLargestThirdSum, "sums of three bytes must divide exactly");

// Sums of four groups of three pixels, p0 to p11 from `pixels`, in 16-bit
// lanes: groups 0 and 1 in `low`, 2 and 3 in `high`. Interleaving pixels of
// two loads lines up [p0, p4, p1, p5] and [p6, p10, p7, p11], whose halves
// widen to [p0 | p4] + [p1 | p5] and [p6 | p10] + [p7 | p11]; the third
// member of each group then comes widened from the loads as they are:
// [p2 | p3] and [p8 | p9].
TESSIK32_INLINE void sumsOfThrees(const std::uint32_t *pixels, __m128i &low, __m128i &high) {
  const __m128i zero = _mm_setzero_si128();
  const auto *block = reinterpret_cast<const __m128i *>(pixels);
  const __m128i a = _mm_loadu_si128(block);
  const __m128i b = _mm_loadu_si128(block + 1);
  const __m128i c = _mm_loadu_si128(block + 2);
  const __m128i front = _mm_unpacklo_epi32(a, b);
  const __m128i back = _mm_unpackhi_epi32(b, c);
  low = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(front, zero), _mm_unpackhi_epi8(front, zero)),
                      _mm_unpackhi_epi8(a, zero));
  high = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(back, zero), _mm_unpackhi_epi8(back, zero)),
                       _mm_unpacklo_epi8(c, zero));
}

// Writes four pixels whose byte 3 is zero in `bytes` over their targets,
// keeping the targets' own byte 3.
TESSIK32_INLINE void storeOverFour(std::uint32_t *pixel, __m128i bytes, __m128i byte3) {
  auto *target = reinterpret_cast<__m128i *>(pixel);
  _mm_storeu_si128(target, _mm_or_si128(bytes, _mm_and_si128(_mm_loadu_si128(target), byte3)));
}

// The same for two pixels, from the low eight bytes.
TESSIK32_INLINE void storeOverTwo(std::uint32_t *pixel, __m128i bytes, __m128i byte3) {
  auto *target = reinterpret_cast<__m128i *>(pixel);
  _mm_storel_epi64(target, _mm_or_si128(bytes, _mm_and_si128(_mm_loadl_epi64(target), byte3)));
}

// The same for one pixel, from the low four 16-bit lanes (each at most 255).
TESSIK32_INLINE void storeOverOne(std::uint32_t *pixel, __m128i lanes) {
  const auto value = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
  const std::uint32_t merged = value | (loadPixel(pixel) & 0xFF000000u);
  std::memcpy(pixel, &merged, sizeof merged);
}

// The target columns whose groups close by the phase, for a vertical group of
// three rows, `rowIndex` and the two after it; the last kKeptRows of them keep
// their own horizontal outputs
// (rows keep them from some row on, so those are always the last ones).
// Multipliers are zero in the lanes of byte 3, which makes every average's
// byte 3 zero and lets the stores merge the targets' own byte 3 with one OR.
// As in the pair walk, each output is stored only after all three rows'
// pixels of its group and of every earlier group were read, and the output
// row lies at or above the first row.
template <int kKeptRows, bool kPrefetches>
void shrinkRowTripleVector(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, std::uint32_t outputRow) {
  auto *first = reinterpret_cast<std::uint32_t *>(job.row(rowIndex));
  auto *second = reinterpret_cast<std::uint32_t *>(job.row(rowIndex + 1));
  auto *third = reinterpret_cast<std::uint32_t *>(job.row(rowIndex + 2));
  const std::size_t stride = job.width;  // pixels from one row to the next
  auto *output = reinterpret_cast<std::uint32_t *>(job.row(outputRow));
  const std::uint32_t *const groupEnds = tables.groupEnds;
  const std::uint64_t *const laneMultipliers = tables.multipliers;
  const std::uint16_t *const blockRuns = tables.blockRuns;
  const std::uint32_t blockGroups = tables.blockGroups;
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i byte3 = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const auto divisor = static_cast<short>(tessik32::kThirdMultiplier);
  const __m128i thirds = _mm_set_epi16(0, divisor, divisor, divisor, 0, divisor, divisor, divisor);
  const __m128i channelLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i horizontalShift = _mm_cvtsi32_si128(static_cast<int>(tables.shift));
  std::uint32_t column = 0;
  std::uint32_t start = 0;
  while (column < blockGroups) {
    // Runs of blocks of four groups of three pixels.
    const std::uint32_t runEnd = column + 4 * std::uint32_t{blockRuns[column]};  // no pattern flag here
    // Pointers into the first row; the others lie one and two rows further.
    const std::uint32_t *source = first + start;
    std::uint32_t *target = first + column;
    std::uint32_t *outputTarget = output + column;
    // The block of four groups `block` blocks on from the pointers.
    auto settleBlock = [&](std::size_t block) {
      // The averages of one row's four groups, kept in the row if it keeps them.
      auto averages = [&](std::size_t offset, bool keeps, __m128i &low, __m128i &high) {
        if (kPrefetches) prefetchAhead(source + 12 * block + offset, kReadAheadBytes);
        sumsOfThrees(source + 12 * block + offset, low, high);
        low = _mm_mulhi_epu16(low, thirds);
        high = _mm_mulhi_epu16(high, thirds);
        if (keeps) storeOverFour(target + 4 * block + offset, _mm_packus_epi16(low, high), byte3);
      };
      __m128i firstLow, firstHigh, secondLow, secondHigh, thirdLow, thirdHigh;
      averages(0, kKeptRows >= 3, firstLow, firstHigh);
      averages(stride, kKeptRows >= 2, secondLow, secondHigh);
      averages(2 * stride, kKeptRows >= 1, thirdLow, thirdHigh);
      const __m128i low = _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(firstLow, secondLow), thirdLow), thirds);
      const __m128i high = _mm_mulhi_epu16(_mm_add_epi16(_mm_add_epi16(firstHigh, secondHigh), thirdHigh), thirds);
      storeOverFour(outputTarget + 4 * block, _mm_packus_epi16(low, high), byte3);
    };
    // Two blocks a step halve the counting and the moving of the pointers.
    for (; column + 8 <= runEnd; column += 8, source += 24, target += 8, outputTarget += 8) {
      settleBlock(0);
      settleBlock(1);
    }
    if (column < runEnd) {
      settleBlock(0);
      column += 4;
      source += 12;
    }
    start = static_cast<std::uint32_t>(source - first);
    if (column >= blockGroups) break;
    if (blockRuns[column] != 0) continue;  // a run cut at the longest length goes on
    // Two groups of any sizes up to four: four pixels from each group's
    // start, those past its end masked off, divided by the groups' own
    // multipliers (biased sums, shared shift).
    const std::uint32_t middle = groupEnds[column];
    const std::uint32_t end = groupEnds[column + 1];
    const __m128i firstMask = keepFirst(middle - start);
    const __m128i secondMask = keepFirst(end - middle);
    const __m128i multipliers =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(laneMultipliers + column)), channelLanes);
    auto averages = [&](std::uint32_t *row, bool keeps) {
      const __m128i firstGroup = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + start)), firstMask);
      const __m128i secondGroup =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(row + middle)), secondMask);
      const __m128i firstPairs = _mm_add_epi16(_mm_unpacklo_epi8(firstGroup, zero), _mm_unpackhi_epi8(firstGroup, zero));
      const __m128i secondPairs =
          _mm_add_epi16(_mm_unpacklo_epi8(secondGroup, zero), _mm_unpackhi_epi8(secondGroup, zero));
      const __m128i sums = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi64(firstPairs, secondPairs),
                                                       _mm_unpackhi_epi64(firstPairs, secondPairs)),
                                         ones);
      const __m128i result = _mm_srl_epi16(_mm_mulhi_epu16(sums, multipliers), horizontalShift);
      if (keeps) storeOverTwo(row + column, _mm_packus_epi16(result, result), byte3);
      return result;
    };
    const __m128i firstAverages = averages(first, kKeptRows >= 3);
    const __m128i secondAverages = averages(second, kKeptRows >= 2);
    const __m128i verticalSum = _mm_add_epi16(_mm_add_epi16(firstAverages, secondAverages), averages(third, kKeptRows >= 1));
    const __m128i verticalAverages = _mm_mulhi_epu16(verticalSum, thirds);
    storeOverTwo(output + column, _mm_packus_epi16(verticalAverages, verticalAverages), byte3);
    start = end;
    column += 2;
  }

  // The few groups left near the row's end, one at a time, a pixel at a time:
  // loads of four from their starts could pass the row's end.
  const std::uint32_t vectorGroups = tables.vectorGroups;
  for (; column < vectorGroups; ++column) {
    const std::uint32_t end = groupEnds[column];
    const __m128i multiplier =
        _mm_and_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(laneMultipliers + column)), channelLanes);
    auto average = [&](std::uint32_t *row, bool keeps) {
      __m128i sum = ones;
      for (std::uint32_t member = start; member < end; ++member) {
        sum = _mm_add_epi16(sum, _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(loadPixel(row + member))), zero));
      }
      const __m128i result = _mm_srl_epi16(_mm_mulhi_epu16(sum, multiplier), horizontalShift);
      if (keeps) storeOverOne(row + column, result);
      return result;
    };
    const __m128i firstAverage = average(first, kKeptRows >= 3);
    const __m128i secondAverage = average(second, kKeptRows >= 2);
    const __m128i verticalSum = _mm_add_epi16(_mm_add_epi16(firstAverage, secondAverage), average(third, kKeptRows >= 1));
    storeOverOne(output + column, _mm_mulhi_epu16(verticalSum, thirds));
    start = end;
  }
}

// The walk asks for lines up to kReadAheadBytes past the third row's end;
// they are kept inside the buffer, so only the last rows of a bitmap (or rows
// narrower than that) go without. Without these hints a shrink of 4000x3000
// by 3 took about a fifth longer.
template <int kKeptRows>
void shrinkRowTripleVector(const Job &job, const VectorTables &tables, std::uint32_t rowIndex, std::uint32_t outputRow) {
  const bool prefetchesInside = (std::uint64_t{rowIndex} + 3) * job.rowBytes + kReadAheadBytes <=
                                std::uint64_t{job.height} * job.rowBytes;
  if (prefetchesInside) shrinkRowTripleVector<kKeptRows, true>(job, tables, rowIndex, outputRow);
  else shrinkRowTripleVector<kKeptRows, false>(job, tables, rowIndex, outputRow);
}

// A vertical group of exactly three rows from `row`, when the groups along
// the rows come in blocks of threes, walked together over the groups that
// close by the phase; every row then finishes on its own through the column
// sums. Looks ahead on a copy of the walk, and moves the walk itself on only
// when it takes the rows; says whether it did.
bool shrinkRowTriple(const Job &job, const VectorTables &tables, VerticalWalk &walk, std::uint32_t row,
                     const RowRole &role) {
  if (!role.opens || role.closes || row + 2 >= job.height) return false;
  VerticalWalk ahead(walk);
  const RowRole middle = ahead.next(row + 1);
  if (middle.closes) return false;
  const RowRole last = ahead.next(row + 2);
  if (!last.closes) return false;
  walk.next(row + 1);
  walk.next(row + 2);
  const int keptRows = int{role.keepsOwnOutputs} + int{middle.keepsOwnOutputs} + int{last.keepsOwnOutputs};
  switch (keptRows) {
    case 0: shrinkRowTripleVector<0>(job, tables, row, last.outputRow); break;
    case 1: shrinkRowTripleVector<1>(job, tables, row, last.outputRow); break;
    case 2: shrinkRowTripleVector<2>(job, tables, row, last.outputRow); break;
    default: shrinkRowTripleVector<3>(job, tables, row, last.outputRow); break;
  }
  finishRow(job, tables, row, role, verticalDivisor(tables, role));
  finishRow(job, tables, row + 1, middle, verticalDivisor(tables, middle));
  finishRow(job, tables, row + 2, last, verticalDivisor(tables, last));
  return true;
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
  tables.blockRuns = reinterpret_cast<std::uint16_t *>(tables.groupEnds + job.newWidth);
  planGroups(job, tables);
  planWideGroups(tables);
  tables.verticalLargest = largestGroup(job.height, job.verticalStep);
  tables.verticalPairs = tables.verticalLargest <= 2;
  tables.verticalOfLargest = laneDivisor(tables.verticalLargest);
  tables.verticalOfSmaller = laneDivisor(tables.verticalLargest > 1 ? tables.verticalLargest - 1 : 1);

  // Rows that open a vertical group of two are taken together with the next
  // when the groups along the rows average bytes.
  const bool rowPairs =
      tables.verticalPairs && (tables.shape == GroupShape::GroupsOfTwo || tables.shape == GroupShape::UpToTwo);
  // And vertical groups of three rows are taken together when the groups
  // along the rows come in blocks of threes.
  const bool rowTriples = tables.shape == GroupShape::UpToFour && tables.blockGroups != 0;
  VerticalWalk walk(job);
  for (std::uint32_t row = 0; row < job.height; ++row) {
    const RowRole role = walk.next(row);
    if (rowPairs && !role.closes) {
      // With groups of at most two rows, a row that does not close its group
      // opens one that the next row closes.
      const RowRole next = walk.next(row + 1);
      if (tables.shape == GroupShape::GroupsOfTwo) {
        shrinkRowPairVector<GroupShape::GroupsOfTwo>(job, tables, row, role, next);
      } else {
        shrinkRowPairVector<GroupShape::UpToTwo>(job, tables, row, role, next);
      }
      if (!tables.restIsOnePixel()) {
        finishRow(job, tables, row, role, verticalDivisor(tables, role));
        finishRow(job, tables, row + 1, next, verticalDivisor(tables, next));
      }
      ++row;
      continue;
    }
    if (rowTriples && shrinkRowTriple(job, tables, walk, row, role)) {
      row += 2;
      continue;
    }
    shrinkRowVector(job, tables, row, role);
  }
  tessik32::release(block);
  return true;
}

}  // namespace

#undef TESSIK32_INLINE
#undef TESSIK32_INLINE_LAMBDA

#endif  // TESSIK32_RESIZE_SSE2_H
