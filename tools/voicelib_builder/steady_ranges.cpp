/*
 * Gives the steady frame range [first, end) of an articulation's middle region r from its frame
 * count and phoneme alone, without running the segmentation routine.
 */
#include "steady_ranges.h"

#include <algorithm>

#include "synthetic_voice.h"

namespace voicelib {

void ArticulationSteadyRange(const UnitSpec& spec, int r, std::uint32_t* first, std::uint32_t* end) {
  constexpr int kWindow = 7;  // trunc(0.04 s / (256 / 44,100 s) + 0.5)
  const int n = spec.FramesInRegion(r);
  const std::string& phoneme = spec.phonemes[static_cast<std::size_t>(r - 1)];
  int a = 0, b = n;
  // Example with 12 frames per region: region 1 on "Sil" gets [5, 12), region 2 on "a" gets [0,
  // 8), and region 2 on "k" gets [0, 5).
  if ((r - 1) % 2 == 1) {
    if (n > kWindow) b = kWindow + 1;
    if (phoneme == "Sil" || phoneme == "k") b = std::min(5, n - 1);
  } else {
    if (n >= kWindow) a = n - kWindow;
    if (phoneme == "s" || phoneme == "k") a = 0;
  }
  *first = static_cast<std::uint32_t>(a);
  *end = static_cast<std::uint32_t>(b);
}

}  // namespace voicelib
