// resize.cpp: resizeBitmapData, the in-place box-filter shrink: its checks, its job, and the choice of path.
//
// Every path does the same single sweep down the rows (see resize_common.h);
// sweep/dispatch.h picks which one runs.
#include "tessik32.h"

#include <cstddef>
#include <cstdint>

#include "resize_common.h"
#include "sweep/dispatch.h"

namespace {

using tessik32::kWholePixel;

// The step of a pass is floor((target + 1) * 1024 / source), at most 2048 (at
// target = source = 1), worked out in 64 bits because (target + 1) * 1024
// passes 32 bits from targets of 4,194,303 on.
//
// A pass writes floor((source - 1) * step / 1024) + 1 outputs. From sources of
// 1,063 on, the truncated step can make that fewer than the target, which would
// leave unfiltered source pixels inside the result. One more unit of step then
// yields enough outputs; it only arises when step < 1024, so step + 1 still
// closes at most one group per source pixel and writing in place stays safe.
std::uint32_t passStep(std::uint32_t target, std::uint32_t source) {
  std::uint64_t step = (std::uint64_t{target} + 1) * kWholePixel / source;
  const std::uint64_t outputs = (std::uint64_t{source} - 1) * step / kWholePixel + 1;
  if (outputs < target) {
    step += 1;
  }
  return static_cast<std::uint32_t>(step);
}

// Rows the vertical pass writes: every row is a group of its own from a step
// of 1024 on; below that, one output per whole pixel the phase passes in rows
// 0 to height - 2, plus the group that the last row always closes.
std::uint32_t verticalOutputs(std::uint32_t height, std::uint32_t step) {
  if (step >= kWholePixel) {
    return height;
  }
  return static_cast<std::uint32_t>((std::uint64_t{height} - 1) * step / kWholePixel + 1);
}

}  // namespace

namespace tessik32 {

Job makeJob(std::uint32_t *pixels, std::uint32_t newWidth, std::uint32_t newHeight, std::uint32_t width,
            std::uint32_t height) {
  Job job{};
  job.pixels = pixels;
  job.width = width;
  job.height = height;
  job.newWidth = newWidth;
  job.horizontal = GroupSizes(passStep(newWidth, width));
  job.vertical = GroupSizes(passStep(newHeight, height));
  job.verticalRows = verticalOutputs(height, job.vertical.step);
  return job;
}

}  // namespace tessik32

extern "C" TESSIK32_API std::int32_t TESSIK32_CALL resizeBitmapData(std::uint32_t *pixels, std::uint32_t newWidth,
                                                                    std::uint32_t newHeight, std::uint32_t width,
                                                                    std::uint32_t height) {
  // A zero width or height falls out here too: the target would exceed it.
  if (newWidth == 0 || newHeight == 0 || newWidth > width || newHeight > height || pixels == nullptr) {
    return 0;
  }
  const tessik32::Job job = tessik32::makeJob(pixels, newWidth, newHeight, width, height);
  return tessik32::chooseSweep(job)(job) ? 1 : 0;
}
