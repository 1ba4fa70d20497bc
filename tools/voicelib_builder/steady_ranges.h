// The steady ranges of the synthetic singer's articulation parts, as the segmentation
// routine finds them in the builder's frames (voicedb/region_segmentation.h). The frames
// carry no spectral-shape coefficients, so their spectral change is 0 everywhere and the
// ranges follow from the 40 ms window (7 frames of 256 samples) and the phoneme classes
// alone:
//   a region that starts a phoneme (region 2, 4, ...): frames [0, 8) (all of them when
//     the region has fewer than 8); silence and the plosive k: [0, min(5, n - 1));
//   a region that ends a phoneme (region 1, 3, ...): the last 7 frames (all of them
//     when the region has fewer than 7); the fricative s and the plosive k: all frames.
// The builder itself runs the routine; tests compare its result with these ranges.
#pragma once

#include <cstdint>

namespace voicelib {

struct UnitSpec;

// Frames of middle region r relative to the region's first frame.
void ArticulationSteadyRange(const UnitSpec& spec, int r, std::uint32_t* first, std::uint32_t* end);

}  // namespace voicelib
