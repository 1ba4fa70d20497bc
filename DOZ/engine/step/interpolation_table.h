// The polyphase interpolation table and kernel: reads a waveform at fractional positions
// with band limiting (the growl excitation reader uses it).
//
// InterpolationTable: T taps, P phases, (P + 1) rows of T coefficients, row-major, 16-byte
// aligned. Row r is the filter for fractional position r / P; row P (position 1.0) exists
// so that every row r < P has a next row to blend toward.
//
// The process-wide table (T = 16, P = 16, gain 524,288 = 16 x 32,768, so that a waveform in
// -1 .. 1 comes out in 16-bit sample units) is built once, on first use, from a 257-tap
// linear-phase low-pass (a Kaiser-windowed sinc: pass band within 0.01 dB up to 0.02
// cycles per tap, -6 dB at 0.03, at least 58 dB down above 0.04; each of its 16 phases
// sums to 1/16 within 0.1 %). Read-only afterwards, from any thread.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace synstep {

struct AlignedFree {
  void operator()(float* p) const { std::free(p); }
};

struct InterpolationTable {
  std::uint32_t taps = 0;
  std::uint32_t phases = 0;
  std::unique_ptr<float[], AlignedFree> coefficients;  // (phases + 1) x taps

  const float* Row(std::uint32_t r) const { return coefficients.get() + static_cast<std::size_t>(r) * taps; }
};

inline constexpr std::int32_t kPrototypeTaps = 257;  // T x P + 1 for T = P = 16

// The 257-tap prototype low-pass (built once; sums to 1).
const double* InterpolationPrototype();

// Rebuilds `table` from a prototype of T x P + 1 taps. reversed = 1 (the form in use):
// c[r][k] = gain x A[(k + 1) x P - r] for r = 0 .. P; reversed = 0: the first T x P
// coefficients are gain x A in order (row P unset). A gain of 0 means P. Throws
// std::bad_alloc.
void BuildInterpolationTable(InterpolationTable& table, const double* prototype, std::int32_t taps,
                             std::int32_t phases, std::uint8_t reversed, double gain);

// The process-wide table (T = P = 16, reversed, gain 524,288), built on first use.
const InterpolationTable& ProcessInterpolationTable();

// count outputs of x read at positions start, start + step, ... (32.32 fixed point): the
// output for position s is the band-limited value of x at s + 7, so a reader that wants x
// at q starts at q - 7. x must hold every sample the 16 taps touch. T must be 16.
void InterpolatePolyphase16(const InterpolationTable& table, const float* x, double start, double step, float* out,
                            std::uint32_t count);

}  // namespace synstep
