// The voice-quality controls of voiced frames: the control values made from a voice's
// parameter bytes and the timeline curves, the excitation slope factor, the brightness
// weight, the formant shift, and the 30-frame glide that smooths a control when the note's
// recorded pitch changes.
//
// Pure functions plus one small state record; no allocation, no shared state.
#pragma once

#include <cfloat>
#include <cstdint>

class CAVoiceParameter;

namespace doz_synth {

// clamp(normalised byte + curve, 0, 1) for the primary voice, blended toward the secondary
// voice's value by `secondaryWeight` when a secondary voice is given. `byteIndex` is the
// parameter byte (5, 6, 7 or 9). A null primary reads the neutral defaults.
float VoiceQualityControl(const CAVoiceParameter* primary, const CAVoiceParameter* secondary,
                          float secondaryWeight, int byteIndex, float curve);

// The excitation slope factor of a control value x: 4 at 0, 1 at 0.5, 0.85 at 1.
float SlopeFactor(float x);
// Brightness gain (dB) of a harmonic at f Hz for value v: 30 v x exp(-ln 10 x
// ((f - 10,000) / 5,000)^2) below 10 kHz, 30 v up to the Nyquist frequency, 0 above.
float BrightnessWeight(float v, float f, float nyquist);
// The centred parabola: 4 (x - 0.5)^2 on [0, 0.5], -4 (x - 0.5)^2 elsewhere (1 at 0, 0 at
// 0.5, -1 at 1).
float CentredParabola(float x);
// Formant shift amount from a control value: the centred parabola of the value.
float FormantShiftAmount(float value);
// The frequency at which the spectral envelope is read for a harmonic at f Hz.
float ShiftFormantFrequency(float a, float f);

// One smoothed control: {last key, current value, delta, start value, counter}.
struct ControlSmoothing {
  float lastKey = -FLT_MAX;
  float current = -1.0f;
  float delta = 0.0f;
  float start = -1.0f;
  std::int32_t counter = -1;

  void Reset() { *this = ControlSmoothing(); }
  // The smoothed value of `value` for the note key `key` (the recorded pitch of the note's
  // own part): the first call takes the value; a new key starts a 30-frame glide.
  float Apply(float key, float value);
};

}  // namespace doz_synth
