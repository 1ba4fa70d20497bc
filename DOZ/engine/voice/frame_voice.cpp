/*
 * Reads the bank and program curves at one frame and turns each value into a whole voice number.
 */
#include "voice/frame_voice.h"

#include <cmath>

#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"

namespace {

std::int32_t VoiceNumber(float value) {
  const double whole = std::trunc(static_cast<double>(value));
  // NaN and out-of-range values fail this test and give 0. Example: 3.7 gives 3, and -1.5
  // truncates to -1, which then reads as 0.
  if (!(whole >= -2147483648.0 && whole < 2147483648.0)) return 0;
  const auto number = static_cast<std::int32_t>(whole);
  return number == -1 ? 0 : number;
}

}  // namespace

FrameVoice GetFrameVoice(const CSynTimeline& timeline, std::int32_t frame) {
  FrameVoice voice;
  voice.bank = VoiceNumber(timeline.GetCurveValue(CurveVoiceBank, frame));
  voice.program = VoiceNumber(timeline.GetCurveValue(CurveVoiceProgram, frame));
  return voice;
}
