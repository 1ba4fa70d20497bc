// Which notes of a render produced sound, told from the engine's output itself: the peak
// of every frame (256 samples at 44,100 Hz; at 48,000 or 96,000 Hz the output samples that
// stand for the same time), and per note whether its own voice sounds at its start.
//
// The engine places a note's onset consonant before the note's start frame, so the note's
// own voice (its nucleus) sounds from its start on. Its neighbours only reach into its
// edges: the previous note's release into its first frames (at most 4), and the next note's
// onset consonant into its last frames (the synthetic singer's "s" takes the last 21 of
// the 34 frames of a 200 ms silent note before it, never its start). So a note is judged
// by the frames
// right after its start: without its first min(4, length / 4) frames, the next
// min(8, the rest) frames. The note counts as sung when at least half of those (and at
// least one) peak at kAudiblePeak or more; a sung note sounds over all of them, a note the
// voice cannot sing over none, whatever its neighbours sound into its later frames.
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

// The engine frame (256 samples at 44,100 Hz) whose time output sample `sample` (counted
// from 0) of a render at `rate` Hz stands for.
constexpr std::int64_t OutputSampleFrame(std::int64_t sample, std::uint32_t rate) {
  return sample * 44100 / (static_cast<std::int64_t>(rate) * 256);
}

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
