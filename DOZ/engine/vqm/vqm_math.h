// Small numerical routines of the growl processor and the voiced frame: phase wrapping,
// differencing and interpolation (radians, f64), the morph-amount clamp, and the 16-tap,
// 16-phase polyphase reader of the growl excitation.
//
// The phase routines are the engine's one copy: the frame step uses them too.
#pragma once

#include <cstdint>

#include "render/aligned_buffer.h"

namespace vqm {

inline constexpr double kTwoPi = 6.283185307179586;
inline constexpr double kPi = 3.141592653589793;
inline constexpr float kTwoPiF = 6.28318531f;  // 2 pi in f32

// Into 0 .. 2 pi: a multiple of 2 pi is removed by truncation toward zero; a negative value
// gets one more 2 pi (so -2 pi gives 2 pi, 2 pi gives 0).
double WrapPhaseTwoPi(double x);
// a - b moved by 2 pi when they lie more than pi apart.
double PhaseDifference(double a, double b);
// The phase at fractional `position` of `phases` (unwrapped between neighbours); `offset`
// (may be null) receives the nearer stored phase relative to the result.
double InterpolatePhase(const float* phases, std::int32_t count, double position, double* offset);
// Below 0.01: 0; above 0.99: 1; else v.
float ClampMorphAmount(float v);

// The glottal advance of harmonic phases: phases[h] belongs to harmonic number m = h + 1,
// glottalPhase is in cycles. Advance adds 2 pi x glottalPhase x m (the product in f32, as
// the voiced frame builds its phases) and wraps into 0 .. 2 pi; Retract subtracts it (in
// f64, as the growl stage takes it off) and wraps. Count 0 or less does nothing.
void AdvanceHarmonicPhases(float* phases, std::int32_t count, double glottalPhase);
void RetractHarmonicPhases(float* phases, std::int32_t count, double glottalPhase);

// A polyphase interpolation table: (phases + 1) rows of `taps` coefficients, 16-byte
// aligned. Row r filters the fractional position r / phases.
struct InterpolationTable {
  std::uint32_t taps = 0;
  std::uint32_t phases = 0;
  doz_render::AlignedFloats coefficients;
};

// Row r, tap k = gain x prototype[(k + 1) x P - r] (the reversed form); prototype holds
// T x P + 1 taps. A gain of 0 means P.
void BuildInterpolationTable(InterpolationTable& table, const double* prototype, std::int32_t taps,
                             std::int32_t phases, double gain);
// The process-wide 16 x 16 table (gain 524,288: a waveform in -1 .. 1 comes out on the
// 16-bit scale), built once and read-only afterwards.
const InterpolationTable& GrowlInterpolationTable();
// The 257-tap linear-phase low-pass the table is made from (sum about 1).
const double* GrowlInterpolationPrototype();

// count outputs of x read at start, start + step, ... (32.32 fixed point); output n is
// the band-limited value of x at position s + 7. The table must have 16 taps.
void InterpolatePolyphase16(const InterpolationTable& table, const float* x, double start, double step,
                            float* out, std::uint32_t count);

// The same over a waveform of `length` samples: taps outside 0 .. length - 1 read 0, so a
// reader near either end never leaves the data.
void InterpolatePolyphase16Bounded(const InterpolationTable& table, const float* x, std::int64_t length, double start,
                                   double step, float* out, std::uint32_t count);

}  // namespace vqm
