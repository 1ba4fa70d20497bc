/*
 * Flags, per engine frame, whether two renders' samples differ. Add maps each sample pair to a
 * frame through OutputSampleFrame and a running sample count, growing the flags as needed; AnyIn
 * scans a range of them.
 */
#include "frame_difference.h"

#include <algorithm>

#include "note_sound.h"

namespace host {

void FrameDifference::Reserve(std::int32_t frames) { differs_.reserve(static_cast<std::size_t>(std::max(frames, 0))); }

void FrameDifference::Add(std::span<const std::int16_t> a, std::span<const std::int16_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // samples_ counts across calls, so both renders must be fed in step; samples of the longer
    // span beyond the shorter are dropped uncounted.
    const auto frame = static_cast<std::size_t>(OutputSampleFrame(samples_++, rate_));
    if (frame >= differs_.size()) differs_.resize(frame + 1, false);
    if (a[i] != b[i]) differs_[frame] = true;
  }
}

bool FrameDifference::AnyIn(std::int32_t startFrame, std::int32_t lengthFrames) const {
  // The range is clamped to the recorded frames using 64-bit sums; e.g. start -2, length 5 checks
  // frames 0 to 2.
  const std::int64_t first = std::max<std::int64_t>(startFrame, 0);
  const std::int64_t end = std::min<std::int64_t>(std::int64_t{startFrame} + lengthFrames,
                                                  static_cast<std::int64_t>(differs_.size()));
  for (std::int64_t f = first; f < end; ++f) {
    if (differs_[static_cast<std::size_t>(f)]) return true;
  }
  return false;
}

}  // namespace host
