#include "note_sound.h"

#include <algorithm>
#include <cstdlib>

namespace host {

namespace {
constexpr std::int64_t kFrameSamples = 256;  // one frame at the engine's 44,100 Hz
constexpr std::int64_t kEngineRate = 44100;
constexpr std::int32_t kReleaseFrames = 4;  // the previous note's release, at most
constexpr std::int32_t kLeadInFrames = 32;  // the next note's consonant, at most
}  // namespace

void NoteSoundMeter::Reserve(std::int32_t frames) { framePeaks_.reserve(static_cast<std::size_t>(std::max(frames, 0))); }

void NoteSoundMeter::Add(std::span<const std::int16_t> samples) {
  for (const std::int16_t s : samples) {
    // The frame whose time this output sample stands for.
    const auto frame = static_cast<std::size_t>(samples_ * kEngineRate / (static_cast<std::int64_t>(rate_) * kFrameSamples));
    if (frame >= framePeaks_.size()) framePeaks_.resize(frame + 1, 0);
    framePeaks_[frame] = std::max(framePeaks_[frame], std::abs(static_cast<std::int32_t>(s)));
    ++samples_;
  }
}

bool NoteSoundMeter::Sounded(std::int32_t startFrame, std::int32_t lengthFrames) const {
  if (lengthFrames <= 0) return false;
  const std::int64_t first = std::int64_t{startFrame} + std::min(kReleaseFrames, lengthFrames / 4);
  const std::int64_t end = std::int64_t{startFrame} + lengthFrames - std::min(kLeadInFrames, lengthFrames / 2);
  std::int64_t audible = 0;
  for (std::int64_t f = std::max<std::int64_t>(first, 0); f < end; ++f) {
    if (f < static_cast<std::int64_t>(framePeaks_.size()) && framePeaks_[static_cast<std::size_t>(f)] >= kAudiblePeak) {
      ++audible;
    }
  }
  return audible > 0 && audible * 8 >= end - first;
}

}  // namespace host
