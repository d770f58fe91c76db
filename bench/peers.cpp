// peers.cpp: our SSE2 and AVX2 sweeps called directly, libyuv's ARGB box and OpenCV's INTER_AREA, for the benchmark only.
#include "peers.h"

#include "resize_common.h"
#include "simd.h"
#include "sweep/dispatch.h"
#if defined(TESSIK32_X86_AVX2)
#include "cpu_features.h"
#endif
#if defined(TESSIK32_BENCH_LIBYUV)
#include <libyuv/scale_argb.h>
#endif
#if defined(TESSIK32_BENCH_OPENCV)
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

#if defined(TESSIK32_X86_SIMD)
// One of our vector sweeps called directly, past the library's choice.
template <bool (*kSweep)(const tessik32::Job &)>
void sweepDirectly(std::uint32_t *pixels, std::uint32_t *, std::uint32_t width, std::uint32_t height,
                   std::uint32_t newWidth, std::uint32_t newHeight) {
  // makeJob takes the new size before the source size, the reverse of this function's own
  // parameter order.
  const tessik32::Job job = tessik32::makeJob(pixels, newWidth, newHeight, width, height);
  // A job that does not fit is left undone, with the pixels unchanged.
  if (tessik32::vectorSweepFits(job)) kSweep(job);
}
#endif

#if defined(TESSIK32_BENCH_LIBYUV)
void libyuvBox(std::uint32_t *source, std::uint32_t *target, std::uint32_t width, std::uint32_t height,
               std::uint32_t newWidth, std::uint32_t newHeight) {
  // Strides are in bytes, 4 a pixel: shrinking 1920 to 1280 wide steps 7680 bytes a row in both
  // buffers and fills the first 5120 of each target row.
  const int stride = static_cast<int>(width * 4);
  libyuv::ARGBScale(reinterpret_cast<const std::uint8_t *>(source), stride, static_cast<int>(width),
                    static_cast<int>(height), reinterpret_cast<std::uint8_t *>(target), stride,
                    static_cast<int>(newWidth), static_cast<int>(newHeight), libyuv::kFilterBox);
}
#endif

#if defined(TESSIK32_BENCH_OPENCV)
void opencvArea(std::uint32_t *source, std::uint32_t *target, std::uint32_t width, std::uint32_t height,
                std::uint32_t newWidth, std::uint32_t newHeight) {
  const std::size_t step = std::size_t{width} * 4;
  const cv::Mat from(static_cast<int>(height), static_cast<int>(width), CV_8UC4, source, step);
  // Wraps the caller's memory. Its size and type must match what cv::resize produces, or OpenCV
  // would allocate a new buffer and leave `target` unwritten.
  cv::Mat to(static_cast<int>(newHeight), static_cast<int>(newWidth), CV_8UC4, target, step);
  cv::resize(from, to, to.size(), 0, 0, cv::INTER_AREA);
}
#endif

}  // namespace

// The order here is the order of the columns in main's second table, and runOnce files its timings
// by the same index.
std::vector<Shrink> otherShrinks() {
  std::vector<Shrink> shrinks;
#if defined(TESSIK32_X86_SIMD)
  // True makes runOnce read the result from the work buffer, since sweepDirectly ignores its
  // target.
  shrinks.push_back({"tessik32 SSE2", sweepDirectly<tessik32::resizeSse2>, true});
#endif
#if defined(TESSIK32_X86_AVX2)
  // Being compiled in is not enough: AVX2 instructions fault on a CPU without them.
  if (tessik32::cpuRunsAvx2()) shrinks.push_back({"tessik32 AVX2", sweepDirectly<tessik32::resizeAvx2>, true});
#endif
#if defined(TESSIK32_BENCH_LIBYUV)
  shrinks.push_back({"libyuv ARGB box", libyuvBox, false});
#endif
#if defined(TESSIK32_BENCH_OPENCV)
  // One thread, as our call runs on the caller's thread.
  cv::setNumThreads(1);
  shrinks.push_back({"OpenCV INTER_AREA", opencvArea, false});
#endif
  return shrinks;
}
