/*
 * Turns voice-quality parameter bytes plus a curve offset into 0..1 controls, mixing a secondary
 * voice by weight, and supplies shaping curves for slope, brightness and formant shift.
 * ControlSmoothing ramps a control after its key changes.
 */
#include "synth/voice_quality.h"

#include <algorithm>
#include <cmath>

#include "voicedb/avoice_parameter.h"

namespace doz_synth {

namespace {

float ByteValue(const CAVoiceParameter& p, int byteIndex) { return CAVoiceParameter::Normalize(p.Get(byteIndex)); }

// Stands in for a null primary parameter set.
const CAVoiceParameter& NeutralVoice() {
  static const CAVoiceParameter neutral;  // the default bytes, read-only
  return neutral;
}

}  // namespace

float VoiceQualityControl(const CAVoiceParameter* primary, const CAVoiceParameter* secondary,
                          float secondaryWeight, int byteIndex, float curve) {
  const CAVoiceParameter& p = primary ? *primary : NeutralVoice();
  const float a = std::clamp(ByteValue(p, byteIndex) + curve, 0.0f, 1.0f);
  if (secondary == nullptr) return a;
  const float b = std::clamp(ByteValue(*secondary, byteIndex) + curve, 0.0f, 1.0f);
  return (1.0f - secondaryWeight) * a + secondaryWeight * b;
}

// x 1 gives 0.85, x 0.5 gives 1, and x 0 gives 4; the two pieces meet at 1 when u is 0.5.
float SlopeFactor(float x) {
  const float u = 1.0f - x;
  if (u < 0.5f) return 0.85f * std::pow(1.1764705f, 2.0f * u);
  if (u == 0.5f) return 1.0f;
  return std::pow(4.0f, 2.0f * u - 1.0f);
}

// Gaussian rise to 30v at 10 kHz, e.g. 5 kHz gives 3v; flat up to Nyquist and 0 above it.
float BrightnessWeight(float v, float f, float nyquist) {
  if (f < 10000.0f) {
    const double z = (f - 10000.0) / 5000.0;
    return static_cast<float>(30.0 * v * std::exp(-std::log(10.0) * z * z));
  }
  if (f <= nyquist) return 30.0f * v;
  return 0.0f;
}

// Gives 1 at x 0 and 0 at 0.5, and is negative for any x outside 0..0.5, e.g. -1 at x 1.
float CentredParabola(float x) {
  const float d = x - 0.5f;
  if (x >= 0.0f && x <= 0.5f) return 4.0f * d * d;
  return -4.0f * d * d;
}

float FormantShiftAmount(float value) { return CentredParabola(value); }

// A positive shift leaves f up to 200 Hz unchanged and blends in until 500 Hz, where both formulas
// give 500 - 250a.
float ShiftFormantFrequency(float a, float f) {
  if (a == 0.0f) return f;
  if (a > 0.0f && f <= 500.0f) {
    if (f <= 200.0f) return f;
    return f - 0.5f * a * f * (f - 200.0f) / 300.0f;
  }
  return (1.0f - 0.5f * a) * f;
}

// The first call, seen by its sentinels, passes the value through. After a key change the output
// ramps over 30 calls from the last output toward the new value.
float ControlSmoothing::Apply(float key, float value) {
  if (lastKey == -FLT_MAX && counter < 0 && current == -1.0f) {
    lastKey = key;
    current = value;
    return value;
  }
  if (key != lastKey) {
    lastKey = key;
    start = current;
    delta = value - current;
    counter = 0;
  }
  if (counter >= 0 && counter < 30) {
    const float t = static_cast<float>(counter) / 30.0f;
    const float base = start + t * delta;
    value = base + t * (value - base);
    ++counter;
  }
  current = value;
  return value;
}

}  // namespace doz_synth
