// The voice a frame asks for: the bank select and program change that the score writes
// into control curves 21 and 22, read at one frame of the timeline.
//
// Pure function of the timeline's curves; runs on the thread that owns the timeline.
#pragma once

#include <cstdint>

class CSynTimeline;

struct FrameVoice {
  std::int32_t bank = 0;
  std::int32_t program = 0;
};

// The integer parts (truncated toward zero) of curves 21 (bank) and 22 (program) at
// `frame`; -1 ("no voice") reads as 0, and so does a value that is not a finite number
// within the i32 range.
FrameVoice GetFrameVoice(const CSynTimeline& timeline, std::int32_t frame);
