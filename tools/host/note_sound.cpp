#include "note_sound.h"

#include <algorithm>
#include <cstdlib>

namespace host {

namespace {
constexpr std::int32_t kReleaseFrames = 4;  // the previous note's release, at most
constexpr std::int32_t kStartFrames = 8;    // the frames of the note's start that are judged
}  // namespace

void NoteSoundMeter::Reserve(std::int32_t frames) { framePeaks_.reserve(static_cast<std::size_t>(std::max(frames, 0))); }

void NoteSoundMeter::Add(std::span<const std::int16_t> samples) {
  for (const std::int16_t s : samples) {
    // The frame whose time this output sample stands for.
    const auto frame = static_cast<std::size_t>(OutputSampleFrame(samples_, rate_));
    if (frame >= framePeaks_.size()) framePeaks_.resize(frame + 1, 0);
    framePeaks_[frame] = std::max(framePeaks_[frame], std::abs(static_cast<std::int32_t>(s)));
    ++samples_;
  }
}

bool NoteSoundMeter::Sounded(std::int32_t startFrame, std::int32_t lengthFrames) const {
  if (lengthFrames <= 0) return false;
  const std::int32_t skip = std::min(kReleaseFrames, lengthFrames / 4);
  const std::int64_t first = std::int64_t{startFrame} + skip;
  const std::int64_t end = first + std::min(kStartFrames, lengthFrames - skip);
  std::int64_t audible = 0;
  for (std::int64_t f = std::max<std::int64_t>(first, 0); f < end; ++f) {
    if (f < static_cast<std::int64_t>(framePeaks_.size()) && framePeaks_[static_cast<std::size_t>(f)] >= kAudiblePeak) {
      ++audible;
    }
  }
  return audible > 0 && audible * 2 >= end - first;
}

}  // namespace host
