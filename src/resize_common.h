// resize_common.h: what every path of the resize shares: the fixed-point step, the group sizes, the job and the walk down the rows.
//
// Invariants every path relies on: the arguments were checked (1 <= newWidth
// <= width, 1 <= newHeight <= height, pixels not null), and output k of a pass
// goes to position k only after every member of its group was read, so the
// shrink can work in place.
#ifndef TESSIK32_RESIZE_COMMON_H
#define TESSIK32_RESIZE_COMMON_H

#include <cstddef>
#include <cstdint>

namespace tessik32 {

// Positions run in fixed point with 10 fractional bits: one whole target pixel
// is 1024. A pass adds its step per source pixel and closes a group, writing
// one output, each time the phase reaches a whole pixel.
inline constexpr std::uint32_t kWholePixel = 1024;

// Bytes 0 to 2 of a pixel are averaged; byte 3 is never changed.
inline constexpr int kChannels = 3;

// How the groups of a pass follow one another. Below a step of 1024 a group
// opens at a phase in [0, step) and closes on the member that takes the phase
// to a whole pixel: `longer` = ceil(1024 / step) members always do, and
// longer - 2 never do (they stay below step + (longer - 2) * step < 1024), so
// a group has longer - 1 members where those already reach a whole pixel,
// and longer otherwise. From a step of 1024 on every pixel is a group of its
// own. A step of 0 never closes a group inside the line.
struct GroupSizes {
  std::uint32_t step = 0;
  std::uint32_t longer = 1;        // 0 for a step of 0
  std::uint32_t shorterSteps = 0;  // (longer - 1) * step, below 1024

  GroupSizes() = default;
  explicit GroupSizes(std::uint32_t passStep)
      : step(passStep),
        longer(passStep == 0 ? 0 : passStep >= kWholePixel ? 1 : (kWholePixel + passStep - 1) / passStep),
        shorterSteps(longer == 0 ? 0 : (longer - 1) * passStep) {}
  std::uint32_t shorter() const { return longer > 1 ? longer - 1 : 1; }
  bool shorterFrom(std::uint32_t phase) const { return longer > 1 && phase + shorterSteps >= kWholePixel; }
  std::uint32_t membersFrom(std::uint32_t phase) const { return shorterFrom(phase) ? longer - 1 : longer; }
  // The phase where the next group opens: below 1024 + 2048 before the whole
  // pixel is taken off, as in the vertical walk.
  std::uint32_t phaseAfter(std::uint32_t phase, std::uint32_t members) const {
    return phase + members * step - kWholePixel;
  }
  // The most members a group can have along a line of `size`: the last
  // group, cut short or closed by the last row, has no more than the others.
  std::uint64_t largestIn(std::uint32_t size) const { return longer == 0 || longer > size ? size : longer; }
};

// What every pass over the rows shares. Pixels stay 32-bit words throughout;
// code that needs the bytes of one pixel takes them there.
struct Job {
  std::uint32_t *pixels;
  std::uint32_t width;  // also the row stride, in pixels
  std::uint32_t height;
  std::uint32_t newWidth;
  GroupSizes horizontal;
  GroupSizes vertical;
  // Rows below this one are never rewritten by the vertical pass, so they keep
  // their horizontal averages inside the target columns too.
  std::uint32_t verticalRows;

  std::uint32_t *row(std::uint32_t index) const { return pixels + static_cast<std::size_t>(index) * width; }
};

// Where a source row stands in the vertical pass: whether it opens a group,
// whether it closes one (and so writes output row `outputRow`), and whether
// its own horizontal averages stay in it inside the target columns.
struct RowRole {
  bool opens;
  bool closes;
  bool keepsAverages;
  std::uint32_t outputRow;
  std::uint64_t members;  // rows in the group, this one included
};

// Walks the vertical phase down the rows. The last row always closes the
// last group.
class VerticalWalk {
 public:
  explicit VerticalWalk(const Job &job) : job_(job) {}
  RowRole next(std::uint32_t row) {
    RowRole role{};
    role.opens = members_ == 0;
    ++members_;
    phase_ += job_.vertical.step;
    role.closes = phase_ >= kWholePixel || row + 1 == job_.height;
    role.keepsAverages = row >= job_.verticalRows;
    role.outputRow = outputRow_;
    role.members = members_;
    if (role.closes) {
      members_ = 0;
      ++outputRow_;
      if (phase_ >= kWholePixel) {
        phase_ -= kWholePixel;
      }
    }
    return role;
  }

 private:
  const Job &job_;
  // After the step is added the phase is below 1024 + 2048, so 32 bits hold it.
  std::uint32_t phase_ = 0;
  std::uint64_t members_ = 0;
  std::uint32_t outputRow_ = 0;
};

// The job of a call whose arguments passed the checks.
Job makeJob(std::uint32_t *pixels, std::uint32_t newWidth, std::uint32_t newHeight, std::uint32_t width,
            std::uint32_t height);

// The sweeps (sweep/dispatch.h picks one). Each takes its own scratch block and
// returns false, having written nothing, when the heap refuses it.
bool resizePortable(const Job &job);

}  // namespace tessik32

#endif  // TESSIK32_RESIZE_COMMON_H
