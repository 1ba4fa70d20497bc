// Which notes of a render produced sound, told from the engine's output itself: the peak
// of every frame (256 samples at 44,100 Hz; at 48,000 or 96,000 Hz the output samples that
// stand for the same time), and per note the share of its frames that reach an audible
// level.
//
// A voice that has no units for a note's phonemes leaves it silent apart from its edges:
// the previous note's release reaches a few frames into it, and the next note's consonant
// starts before that note (about 23 frames for the synthetic singer's "s"). So only the
// note's middle is judged: without its first min(4, length / 4) frames and its last
// min(32, length / 2) frames. The note counts as sung when at least an eighth of those
// frames (and at least one) peak at kAudiblePeak or more; a sung note sounds over most of
// them, a note the voice cannot sing over none.
//
// Thread safety: a plain value owned by its caller. Memory: one peak per frame, reserved
// up front by Reserve.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace host {

// About -60 dBFS; what the engine renders for silence stays at 0 or 1.
inline constexpr std::int32_t kAudiblePeak = 32;

class NoteSoundMeter {
 public:
  // `rate`: the output rate in Hz (44,100, 48,000 or 96,000).
  explicit NoteSoundMeter(std::uint32_t rate) : rate_(rate) {}
  // Room for `frames` frames of peaks.
  void Reserve(std::int32_t frames);
  // The next output samples of the render, as the engine gave them (before any gain).
  void Add(std::span<const std::int16_t> samples);
  // Whether the note of the frames [startFrame, startFrame + lengthFrames) sounded (see
  // above).
  bool Sounded(std::int32_t startFrame, std::int32_t lengthFrames) const;

 private:
  std::uint32_t rate_;
  std::int64_t samples_ = 0;             // output samples seen
  std::vector<std::int32_t> framePeaks_;  // per frame, 0..32768
};

}  // namespace host
