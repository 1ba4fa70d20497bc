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

double WrapPhaseTwoPi(double x) {
  const double m = std::trunc(x / kTwoPi) * kTwoPi;
  if (x < 0.0) return x - (m - kTwoPi);
  if (x >= kTwoPi) return x - m;
  return x;
}

double PhaseDifference(double a, double b) {
  if (a > b + kPi) return a - kTwoPi - b;
  if (b - kPi > a) return a + kTwoPi - b;
  return a - b;
}

double InterpolatePhase(const float* phases, std::int32_t count, double position, double* offset) {
  if (count < 1) {
    if (offset) *offset = 0.0;
    return 0.0;
  }
  if (position < 0.0) {
    if (offset) *offset = 0.0;
    return phases[0];
  }
  if (position > count - 1) {
    if (offset) *offset = 0.0;
    return phases[count - 1];
  }
  const auto i = static_cast<std::int32_t>(position);
  const double a = phases[i];
  double b = phases[std::min(count - 1, i + 1)];
  const double w = position - i;
  if (b > a + kPi) {
    b -= kTwoPi;
  } else if (a - kPi > b) {
    b += kTwoPi;
  }
  const double result = WrapPhaseTwoPi(a + (b - a) * w);
  if (offset) *offset = WrapPhaseTwoPi((w >= 0.5 ? b : a) - result);
  return result;
}

float ClampMorphAmount(float v) {
  if (v < 0.01f) return 0.0f;
  if (v > 0.99f) return 1.0f;
  return v;
}

}  // namespace synstep
