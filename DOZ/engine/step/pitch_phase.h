// Small numerical routines of the frame stages: pitch in cents and frequency in Hz, a
// frame's pitch in Hz, wrapping, differencing and interpolating phases, and the clamp of a
// morph amount.
//
// Units: pitch in cents relative to the reference (440 Hz unless given), -FLT_MAX = no
// pitch (frequency 0); phases in radians, computed in f64, wrapped into 0 .. 2 pi.
// Pure functions; any thread.
#pragma once

#include <cstdint>

class CSMSFrame;

namespace synstep {

inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kPi = 3.141592653589793;

// -FLT_MAX gives 0; else reference x 2^(cents / 1200), in f64.
float CentsToHz(float cents, float reference = 440.0f);
// Not above 0 gives -FLT_MAX; else ln(hz / reference) x 1200 / 0.6931471805599, in f64.
float HzToCents(float hz, float reference = 440.0f);
// The frame's pitch in Hz: stored in Hz, or (format flag 31) in cents (-FLT_MAX gives 0).
float GetPitchHz(const CSMSFrame& frame);
// The frame's pitch in cents: stored in cents, or from Hz (not above 0: -FLT_MAX).
float GetFramePitchCents(const CSMSFrame& frame);
// m = trunc(x / 2 pi) x 2 pi; x < 0: x - (m - 2 pi); x >= 2 pi: x - m; else x.
double WrapPhaseTwoPi(double x);
// a - b taken the short way round.
double PhaseDifference(double a, double b);
// The phase at a fractional position of a list of wrapped phases; `offset` (may be null)
// gets the nearer stored phase relative to the result.
double InterpolatePhase(const float* phases, std::int32_t count, double position, double* offset);
// Below 0.01: 0; above 0.99: 1; else the value.
float ClampMorphAmount(float v);

}  // namespace synstep
