/*
 * Converts pitch between cents and Hz around a reference, and reads a frame's pitch in either unit
 * according to its cents flag.
 */
#include "step/pitch_phase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "sms/sms_frame.h"

namespace synstep {

float CentsToHz(float cents, float reference) {
  if (cents == -FLT_MAX) return 0.0f;
  return static_cast<float>(static_cast<double>(reference) * std::pow(2.0, static_cast<double>(cents) / 1200.0));
}

float HzToCents(float hz, float reference) {
  // The negated test also sends NaN to -FLT_MAX. For example, 880 Hz at the 440 reference gives ln
  // 2 x 1200 / ln 2 = 1200 cents.
  if (!(hz > 0.0f)) return -FLT_MAX;
  return static_cast<float>(std::log(static_cast<double>(hz) / reference) * 1200.0 / 0.6931471805599);
}

float GetPitchHz(const CSMSFrame& frame) {
  if ((frame.flags & kFrameFlagPitchInCents) == 0) return frame.pitch;
  return CentsToHz(frame.pitch);
}

float GetFramePitchCents(const CSMSFrame& frame) {
  if ((frame.flags & kFrameFlagPitchInCents) != 0) return frame.pitch;
  return HzToCents(frame.pitch);
}

}  // namespace synstep
