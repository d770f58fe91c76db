// resize_plan.h: the vector sweep's planner, which lays out once per call how every row is grouped and read.
//
// The grouping along a row restarts on every row, so it is the same for all of
// them: this works it out into tables in the one scratch block (group ends,
// lane multipliers, runs of regular blocks, the layout of each row's end), and
// the row walks only read them. Nothing here depends on the vector width.
// Expects what resize_sweep_impl.h lists, and vector.h before it.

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
LaneDivisor laneDivisor(std::uint64_t members) {
  const std::uint32_t shift = tessik32::laneShift(members);
  return LaneDivisor{tessik32::laneMultiplier(members, shift), shift};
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

constexpr bool averagesBytes(GroupShape shape) { return shape == GroupShape::GroupsOfTwo || shape == GroupShape::UpToTwo; }

// A group opens at a phase in [0, step), so it closes after
// ceil(1024 / step) - 1 or ceil(1024 / step) members: the groups here have at
// most two sizes, `largest` and the one below, and two multipliers at one
// shift serve them all. The byte shapes average their blocks without
// multipliers; only the few groups after the blocks need theirs.
void planMultipliers(std::uint64_t largest, VectorTables &tables) {
  tables.shift = tessik32::laneShift(largest);
  const std::uint64_t largestMultiplier = tessik32::laneMultiplier(largest, tables.shift) * 0x0001000100010001ull;
  const std::uint64_t smallerMultiplier =
      largest > 1 ? tessik32::laneMultiplier(largest - 1, tables.shift) * 0x0001000100010001ull : largestMultiplier;
  const std::uint32_t firstMultiplied = averagesBytes(tables.shape) ? tables.blockGroups : 0;
  // Copied out: the stores below could alias the tables' fields.
  const std::uint32_t *const ends = tables.groups.ends;
  std::uint64_t *const multipliers = tables.groups.multipliers;
  std::uint32_t start = firstMultiplied == 0 ? 0 : ends[firstMultiplied - 1];
  for (std::uint32_t group = firstMultiplied; group < tables.vectorGroups; ++group) {
    multipliers[group] = ends[group] - start == largest ? largestMultiplier : smallerMultiplier;
    start = ends[group];
  }
  tables.tripleMultiplier = tessik32::laneMultiplier(3, tables.shift);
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

// Every plan of a call, from the one scratch block of kTableBytesPerColumn
// bytes per target column: the groups along the rows, how the block loops
// read them, and the two sizes of the vertical groups.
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
