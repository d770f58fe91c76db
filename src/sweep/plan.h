// plan.h: the vector sweep's plan: the tables that lay out once per call how every row is grouped and read.
//
// The grouping along a row restarts on every row, so it is the same for all of
// them: planSweep (plan.cpp) works it out into tables in the one
// scratch block (group ends, lane multipliers, runs of regular blocks, the
// layout of each row's end), and the row walks only read them. Nothing here
// depends on the vector width, so it is built once for every sweep of the build.
#ifndef TESSIK32_SWEEP_PLAN_H
#define TESSIK32_SWEEP_PLAN_H

#include <cstddef>
#include <cstdint>

#include "reciprocal.h"
#include "resize_common.h"

namespace tessik32 {

// The block loops read whole blocks of pixels from a group's start and mask
// off what is not in the group: GroupsOfTwo when every group has exactly two
// members (four outputs from eight pixels), UpToTwo when groups have one or
// two (four outputs per step), both averaging bytes directly; UpToFour when no
// group has more than four (two outputs per step, in 16-bit lanes); and Any
// otherwise, four groups at a time in blocks of four pixels.
enum class GroupShape { Any, UpToFour, UpToTwo, GroupsOfTwo };

constexpr std::size_t kPixelBytes = 4;

// floor(sum / members) in 16-bit lanes, as tessik32::divideLane: the sum
// biased by 1, times the multiplier, shifted down by 16 + shift.
struct LaneDivisor {
  std::uint16_t multiplier;
  std::uint32_t shift;
};

// The divisor of a group of `members` (1 to tessik32::kLargestLaneGroup) on its own.
inline LaneDivisor laneDivisor(std::uint64_t members) {
  const std::uint32_t shift = laneShift(members);
  return LaneDivisor{laneMultiplier(members, shift), shift};
}

// Where each group along a row ends and what divides its sums.
struct GroupTable {
  std::uint32_t *ends;         // one past the last member of each group
  std::uint64_t *multipliers;  // the group's lane multiplier, four times, for the groups summed in lanes
};

// Blocks of four groups of a fixed pattern, read with fixed shuffles: from
// each block group on, how many such blocks follow one another, and (UpToTwo)
// of which pattern; the same on every row, so counted once.
struct BlockRuns {
  std::uint16_t *lengths;      // 0 where no block of a pattern starts
  std::uint8_t *patterns;      // UpToTwo: kTwoOne, kOneTwo or kTwos
  std::uint32_t *secondMasks;  // UpToTwo: all ones for a block group of two members, 0 for one of one
};

// What follows the blocks from each group's start: nothing, when every group
// has 4 * blocks pixels; at most one pixel, when groups have 4 * blocks and
// 4 * blocks + 1; else up to four, in a masked block ending with the group.
enum WideRemainder : std::uint32_t { kNoRemainder, kRemainderOfOne, kRemainderInBlock };

// Any's groups, read as `blocks` blocks of four pixels from each group's
// start and a remainder. Per block of four groups, at its first group's index:
struct WideBlocks {
  std::uint16_t *offsets;     // bytes from the block's first group to its second, third and fourth, and to the next block
  std::uint8_t *lastPixels;   // kRemainderOfOne: bit g set where group g has a pixel past 4 * blocks
  std::uint32_t blocks;       // 0 when the groups are not read this way
  WideRemainder remainder;
};

// The per-call tables, all in the one scratch block: O(newWidth) bytes.
struct VectorTables {
  std::uint64_t *columnSums;   // four 16-bit lanes per target column, biased by 1
  GroupTable groups;
  BlockRuns runs;              // UpToFour and UpToTwo
  WideBlocks wide;             // Any
  std::uint32_t vectorGroups;  // target columns whose group closes by the phase
  std::uint32_t blockGroups;   // the leading ones that the block loops take, an even count
  GroupShape shape;            // how the block loops read them
  bool verticalPairs;          // no vertical group has more than two rows
  // A step raised by one (see passStep) can make the phase close a few more
  // groups after the target columns are all taken: extraGroups of them from
  // pixel extraStart at phase extraPhase. Every row keeps their outputs, in
  // the columns from vectorGroups on. Their sizes follow from the phase as in
  // closeGroupsInside, each divided by its own divisor.
  std::uint32_t extraGroups;
  std::uint32_t extraStart;
  std::uint32_t extraPhase;
  LaneDivisor ofLongerGroup;
  LaneDivisor ofShorterGroup;
  // Then the tail of every row, from tailStart to the row's end, makes one
  // output, at column vectorGroups + extraGroups: the group that the
  // row's end cuts short, of tailMembers pixels divided by tailDivisor, or
  // the copied last pixel when tailMembers is 0.
  std::uint32_t tailStart;
  std::uint32_t tailMembers;
  LaneDivisor tailDivisor;
  // Whether the tail is all there is after the vector groups, and just the
  // pixel at tailStart: the copied last pixel, or a group cut short to that
  // one pixel. In the byte shapes it always is but for extra groups: their
  // first group, opened at phase 0, has at most two members, so step >= 512
  // and two pixels close a group.
  bool tailIsOnePixel() const { return extraGroups == 0 && tailMembers <= 1; }
  // Vertical groups have the two sizes verticalLargest and one less, but for
  // the last, which the last row may cut short; these divide those two.
  std::uint64_t verticalLargest;
  LaneDivisor verticalOfLargest;
  LaneDivisor verticalOfSmaller;
  std::uint32_t shift;             // shared by both group sizes
  std::uint16_t tripleMultiplier;  // the lane multiplier of a group of three, at that shift
};

// Column sums, multipliers, group ends, run lengths or wide offsets, and
// patterns or last-pixel flags. The byte shapes divide by multipliers only
// past their blocks, so their second masks take the multipliers' room of the
// block groups: 4 of its 8 bytes each.
constexpr std::size_t kTableBytesPerColumn = 8 + 8 + 4 + 2 + 1;

// The longest run a length holds. The runs of groups of three stay far
// shorter: with sizes 3 and 4 (step <= 341) each group of three lowers the
// phase by 1024 - 3 * step >= 1 from below 341, so at most 341 follow one
// another (85 blocks); with sizes 2 and 3 (step >= 342) each raises it by
// 3 * step - 1024 >= 2, and a group of two comes once it reaches
// 1024 - 2 * step <= 340, after at most 171 (42 blocks). With sizes 1 and 2
// the pattern 2, 1 (1, 2 alike) holds while a pair of groups starts at a
// phase in [2048 - 3 * step, 1024 - step), which each pair moves by
// |3 * step - 2048| >= 1 (2048 is no multiple of 3), so at most 343 pairs
// (172 blocks) follow one another. Groups of two can fill a whole row (a step
// of 512), so the count saturates, and the loop reads the length again
// wherever a run stops.
constexpr std::uint32_t kLongestBlockRun = 0xFFFF;
// UpToTwo's patterns of four groups: sizes 2, 1, 2, 1; 1, 2, 1, 2; 2, 2, 2, 2.
constexpr std::uint8_t kTwoOne = 0;
constexpr std::uint8_t kOneTwo = 1;
constexpr std::uint8_t kTwos = 2;

constexpr bool averagesBytes(GroupShape shape) { return shape == GroupShape::GroupsOfTwo || shape == GroupShape::UpToTwo; }

// Every plan of a call, from the one scratch block of kTableBytesPerColumn
// bytes per target column: the groups along the rows, how the block loops
// read them, and the two sizes of the vertical groups.
VectorTables planSweep(const Job &job, void *block);

}  // namespace tessik32

#endif  // TESSIK32_SWEEP_PLAN_H
