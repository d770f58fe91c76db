// resample_model.h: a slow, literal float64 model of the command's resampler, the oracle its fixed-point code is held to.
#ifndef TESSIK32_TESTS_RESAMPLE_MODEL_H
#define TESSIK32_TESTS_RESAMPLE_MODEL_H

#include <cstdint>
#include <vector>

#include "pipeline/resample.h"

namespace resample_model {

// The picture `pixels` (width x height, bytes R, G, B, A) shrunk to
// newWidth x newHeight: colour weighted by alpha, in linear light if asked;
// an exact box pre-shrink by floor(s / 2) per axis where that is 2 or more;
// then each axis filtered on its own, every weight computed from the kernel
// in doubles and scaled to sum to 1 over the samples inside the picture;
// colour divided by alpha, both as filtered, then each clamped to [0, 1]
// (transparent where alpha is not above 0); rounded to 8 bits. Every loop visits every sample of its axis.
std::vector<std::uint32_t> resample(const std::vector<std::uint32_t> &pixels, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t newWidth, std::uint32_t newHeight,
                                    tessik32_tool::Filter filter, bool linearLight);

// The largest difference between two pictures of one size in alpha, and in
// colour weighted by the smaller of the two alphas (what shows of it over
// black, so that a colour under little alpha may differ more), in levels of
// 255. Weighting each colour by its own alpha would count a half rounded
// up in alpha and down in colour as a difference of more than one level.
double largestSeenDifference(const std::vector<std::uint32_t> &made, const std::vector<std::uint32_t> &model);

}  // namespace resample_model

#endif  // TESSIK32_TESTS_RESAMPLE_MODEL_H
