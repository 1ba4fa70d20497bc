// Where two renders of a score differ, frame by frame: the render as sung and a second
// render of the same score without some of its lines, stepped side by side. A line changes
// what is sung exactly where the two differ.
//
// Frames are the engine's (256 samples at 44,100 Hz); at 48,000 or 96,000 Hz the output
// samples that stand for a frame's time count for it (OutputSampleFrame, note_sound.h).
// Thread safety: a plain value owned by its caller. Memory: one flag per frame, reserved up
// front by Reserve.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace host {

class FrameDifference {
 public:
  // `rate`: the output rate in Hz of both renders.
  explicit FrameDifference(std::uint32_t rate) : rate_(rate) {}
  // Room for `frames` frames.
  void Reserve(std::int32_t frames);
  // The next output samples of both renders (as many of each).
  void Add(std::span<const std::int16_t> a, std::span<const std::int16_t> b);
  // Whether any frame of [startFrame, startFrame + lengthFrames) differs.
  bool AnyIn(std::int32_t startFrame, std::int32_t lengthFrames) const;

 private:
  std::uint32_t rate_;
  std::int64_t samples_ = 0;
  std::vector<bool> differs_;
};

}  // namespace host
