// plan.cpp: the vector sweep's planner, built once for every vector width of the build.
#include "simd.h"

#if defined(TESSIK32_VECTOR_SWEEP)
#include "sweep/plan.h"

#include <cstddef>
#include <cstdint>

#include "reciprocal.h"
#include "resize_common.h"

namespace tessik32 {
namespace {

// The groups that close inside a row, before the target columns run out.
struct RowGroups {
  std::uint32_t count = 0;
  std::uint32_t end = 0;    // one past the last member of the last
  std::uint32_t phase = 0;  // where the next would open
  std::uint64_t largest = 1;
  std::uint64_t smallest = 0xFFFFFFFFu;
};

// Writes the ends of the groups that close inside the row, group by group
// rather than pixel by pixel, as GroupSizes says. The last pixel never joins
// a group. Each pixel but the last adds the step, and a group closes per whole
// pixel the phase passes, at most one per pixel, so floor(groupedPixels *
// step / 1024) of them while the step is at most 1024. Above that (equal
// sizes) the formula already gives one per pixel; the bound keeps it so.
RowGroups closeGroupsInside(const Job &job, std::uint32_t *ends) {
  RowGroups groups;
  const GroupSizes sizes = job.horizontal;
  const std::uint32_t groupedPixels = job.width - 1;
  const std::uint64_t passed = std::uint64_t{groupedPixels} * sizes.step / kWholePixel;
  const std::uint64_t closing = passed < groupedPixels ? passed : groupedPixels;
  const std::uint32_t inside = closing < job.newWidth ? static_cast<std::uint32_t>(closing) : job.newWidth;
  // With their count known the loop carries only the phase and the start,
  // and each step of the phase is one of two constants: phaseAfter for the
  // longer and for the shorter size (the latter wraps below zero in unsigned
  // arithmetic; the sum does not), which keeps a call's setup short where
  // the targets are small.
  const std::uint32_t longer = sizes.longer;
  const std::uint32_t afterLonger = sizes.phaseAfter(0, longer);
  const std::uint32_t afterShorter = afterLonger - sizes.step;
  std::uint32_t longerGroups = 0;
  std::uint32_t start = 0;
  std::uint32_t phase = 0;
  for (std::uint32_t group = 0; group < inside; ++group) {
    const bool shorter = sizes.shorterFrom(phase);
    start += shorter ? longer - 1 : longer;
    ends[group] = start;
    longerGroups += shorter ? 0 : 1;
    phase += shorter ? afterShorter : afterLonger;
  }
  groups.count = inside;
  groups.end = start;
  groups.phase = phase;
  if (inside != 0) {
    groups.largest = longerGroups != 0 ? longer : longer - 1;
    groups.smallest = longerGroups != inside ? longer - 1 : longer;
  }
  return groups;
}

// The extra groups after the target columns (VectorTables::extraGroups) and
// the tail after them.
void planRowEnd(const Job &job, const RowGroups &groups, VectorTables &tables) {
  const GroupSizes sizes = job.horizontal;
  const std::uint32_t groupedPixels = job.width - 1;
  std::uint32_t start = groups.end;
  std::uint32_t phase = groups.phase;
  tables.extraGroups = 0;
  tables.extraStart = start;
  tables.extraPhase = phase;
  if (sizes.step != 0) {
    for (std::uint32_t members = sizes.membersFrom(phase); members <= groupedPixels - start;
         members = sizes.membersFrom(phase)) {
      start += members;
      phase = sizes.phaseAfter(phase, members);
      ++tables.extraGroups;
    }
    tables.ofLongerGroup = laneDivisor(sizes.longer);
    tables.ofShorterGroup = laneDivisor(sizes.longer > 1 ? sizes.longer - 1 : 1);
  }
  // The pixels before the last one that no group takes: fewer than the
  // group they would open has (the pixel that would close it is missing), so
  // at most kLargestLaneGroup - 1, which their own divisor takes.
  tables.tailStart = start;
  tables.tailMembers = groupedPixels - start;
  tables.tailDivisor = tables.tailMembers != 0 ? laneDivisor(tables.tailMembers) : LaneDivisor{0, 0};
}

// How the block loops read the groups, and how many leading groups they take.
void chooseShape(const Job &job, const RowGroups &groups, VectorTables &tables) {
  tables.vectorGroups = groups.count;
  tables.shape = GroupShape::Any;
  tables.blockGroups = 0;
  if (groups.largest <= 2) {
    // Both read within the groups (a group of one ends at most at pixel
    // width - 1, so the pixel after its start exists), four groups at a time.
    tables.shape = groups.smallest == 2 ? GroupShape::GroupsOfTwo : GroupShape::UpToTwo;
    tables.blockGroups = groups.count - groups.count % 4;
  } else if (groups.largest <= 4) {
    // Four pixels from each group's start, two groups at a time. Loads of four
    // pixels from a group's start must stay inside the row: that leaves out
    // only the few groups that start in the row's last three pixels.
    std::uint32_t inside = groups.count;
    while (inside != 0 && (inside == 1 ? 0 : tables.groups.ends[inside - 2]) + 4 > job.width) --inside;
    tables.shape = GroupShape::UpToFour;
    tables.blockGroups = inside - inside % 2;
  }
}

// A group opens at a phase in [0, step), so it closes after
// ceil(1024 / step) - 1 or ceil(1024 / step) members: the groups here have at
// most two sizes, `largest` and the one below, and two multipliers at one
// shift serve them all. The byte shapes average their blocks without
// multipliers; only the few groups after the blocks need theirs.
void planMultipliers(std::uint64_t largest, VectorTables &tables) {
  tables.shift = laneShift(largest);
  const std::uint64_t largestMultiplier = laneMultiplier(largest, tables.shift) * 0x0001000100010001ull;
  const std::uint64_t smallerMultiplier =
      largest > 1 ? laneMultiplier(largest - 1, tables.shift) * 0x0001000100010001ull : largestMultiplier;
  const std::uint32_t firstMultiplied = averagesBytes(tables.shape) ? tables.blockGroups : 0;
  // Copied out: the stores below could alias the tables' fields.
  const std::uint32_t *const ends = tables.groups.ends;
  std::uint64_t *const multipliers = tables.groups.multipliers;
  std::uint32_t start = firstMultiplied == 0 ? 0 : ends[firstMultiplied - 1];
  for (std::uint32_t group = firstMultiplied; group < tables.vectorGroups; ++group) {
    multipliers[group] = ends[group] - start == largest ? largestMultiplier : smallerMultiplier;
    start = ends[group];
  }
  tables.tripleMultiplier = laneMultiplier(3, tables.shift);
}

// The pattern of the four groups whose sizes `sizes` holds, four bits each
// (sizes here are at most 4), the first group's in the top ones; -1 for none.
int patternOf(std::uint32_t sizes, bool upToFour) {
  if (upToFour) return sizes == 0x3333 ? 0 : -1;
  return sizes == 0x2222 ? kTwos : sizes == 0x2121 ? kTwoOne : sizes == 0x1212 ? kOneTwo : -1;
}

// Blocks of four groups of a fixed pattern: UpToFour takes four groups of
// three members; UpToTwo takes sizes 2, 1, 2, 1 or 1, 2, 1, 2, the patterns
// of a shrink by 3 to 2, which turn into each other where the phase wraps,
// and four groups of two, the bulk of a shrink by a little less than 2. The
// runs are counted from the right, each from the one four groups on.
void planBlockRuns(VectorTables &tables) {
  if (tables.shape != GroupShape::UpToFour && tables.shape != GroupShape::UpToTwo) return;
  // Copied out: the stores below could alias the tables' fields.
  const std::uint32_t *const ends = tables.groups.ends;
  const BlockRuns runs = tables.runs;
  const std::uint32_t blockGroups = tables.blockGroups;
  const bool upToFour = tables.shape == GroupShape::UpToFour;
  std::uint32_t sizes = 0;
  for (std::uint32_t group = blockGroups; group-- > 0;) {
    const std::uint32_t size = ends[group] - (group == 0 ? 0 : ends[group - 1]);
    sizes = (sizes >> 4) | (size << 12);
    const int pattern = group + 4 <= blockGroups ? patternOf(sizes, upToFour) : -1;
    std::uint32_t length = 0;
    if (pattern >= 0) {
      const bool goesOn = group + 4 < blockGroups && runs.lengths[group + 4] != 0 && runs.patterns[group + 4] == pattern;
      const std::uint32_t following = goesOn ? runs.lengths[group + 4] : 0;
      length = following < kLongestBlockRun ? following + 1 : kLongestBlockRun;
    }
    runs.lengths[group] = static_cast<std::uint16_t>(length);
    runs.patterns[group] = static_cast<std::uint8_t>(pattern >= 0 ? pattern : 0);
    if (!upToFour) runs.secondMasks[group] = size == 2 ? ~0u : 0u;
  }
}

// Groups of Any have two neighbouring sizes, the smaller at least 4 (the
// larger passes 4). With wideBlocks = floor(smaller / 4), every group is
// wideBlocks blocks of four pixels from its start plus a remainder of
// size - 4 * wideBlocks pixels, at most (smaller + 1) - 4 * floor(smaller / 4)
// <= 3 + 1 = 4: one block ending at the group's end, masked, takes it, or
// a single load when the remainder is at most one pixel. All loads stay inside
// their group. No remainder is left when every group has the same size, a
// multiple of 4.
void planWideGroups(VectorTables &tables) {
  WideBlocks &wide = tables.wide;
  wide.blocks = 0;
  if (tables.shape != GroupShape::Any || tables.vectorGroups == 0) return;
  const std::uint32_t *const ends = tables.groups.ends;
  std::uint32_t smallest = 0xFFFFFFFFu;
  std::uint32_t largest = 0;
  std::uint32_t start = 0;
  for (std::uint32_t group = 0; group < tables.vectorGroups; ++group) {
    const std::uint32_t size = ends[group] - start;
    if (size < smallest) smallest = size;
    if (size > largest) largest = size;
    start = ends[group];
  }
  const std::uint32_t blocks = smallest / 4;
  // Checked, not assumed, though the grouping never breaks it.
  if (blocks == 0 || largest - 4 * blocks > 4) return;
  wide.blocks = blocks;
  wide.remainder = largest == 4 * blocks ? kNoRemainder : largest == 4 * blocks + 1 ? kRemainderOfOne : kRemainderInBlock;
  // Offsets reach at most 4 * 100 pixels of 4 bytes.
  start = 0;
  for (std::uint32_t group = 0; group + 4 <= tables.vectorGroups; group += 4) {
    std::uint32_t lastPixels = 0;
    std::uint32_t memberStart = start;
    for (std::uint32_t member = 0; member < 4; ++member) {
      wide.offsets[group + member] = static_cast<std::uint16_t>(kPixelBytes * (ends[group + member] - start));
      if (ends[group + member] - memberStart > 4 * blocks) lastPixels |= 1u << member;
      memberStart = ends[group + member];
    }
    wide.lastPixels[group] = static_cast<std::uint8_t>(lastPixels);
    start = ends[group + 3];
  }
}

}  // namespace

VectorTables planSweep(const Job &job, void *block) {
  VectorTables tables{};
  const std::size_t columns = job.newWidth;
  tables.columnSums = static_cast<std::uint64_t *>(block);
  tables.groups.multipliers = tables.columnSums + columns;
  tables.groups.ends = reinterpret_cast<std::uint32_t *>(tables.groups.multipliers + columns);
  auto *const lengthsOrOffsets = reinterpret_cast<std::uint16_t *>(tables.groups.ends + columns);
  auto *const patternsOrFlags = reinterpret_cast<std::uint8_t *>(lengthsOrOffsets + columns);
  tables.runs = BlockRuns{lengthsOrOffsets, patternsOrFlags, reinterpret_cast<std::uint32_t *>(tables.groups.multipliers)};
  tables.wide = WideBlocks{lengthsOrOffsets, patternsOrFlags, 0, kNoRemainder};
  const RowGroups groups = closeGroupsInside(job, tables.groups.ends);
  planRowEnd(job, groups, tables);
  chooseShape(job, groups, tables);
  planMultipliers(groups.largest, tables);
  planBlockRuns(tables);
  planWideGroups(tables);
  const std::uint64_t verticalLargest = job.vertical.largestIn(job.height);
  tables.verticalLargest = verticalLargest;
  tables.verticalPairs = verticalLargest <= 2;
  tables.verticalOfLargest = laneDivisor(verticalLargest);
  tables.verticalOfSmaller = laneDivisor(verticalLargest >= 2 ? verticalLargest - 1 : verticalLargest);
  return tables;
}

}  // namespace tessik32
#endif
