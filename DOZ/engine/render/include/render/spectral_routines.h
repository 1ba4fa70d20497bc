// Further routines of the spectral processor's family that the synthesis path does not
// use: main-lobe evaluators for synthesising sinusoids on a 512-point grid, process-wide
// sine and cosine tables, the integer parameter reader, and the hook the engine's
// shut-down calls. The perceptual weight table and the spectrum reordering are members
// of CSpectralProcessor (render/spectral_processor.h).
//
// Threads: every function may run on any thread; the tables are built once
// (std::call_once) and then only read.
#pragma once

#include <cstdint>

class CSynParameterSet;

namespace doz_render {

// sin(512 x / 2) / sin(x / 2), and 512 where sin(x / 2) is 0: the transform of a
// 512-point rectangle at x radians per sample.
double Dirichlet512(double x);
// Main lobe of the 4-term Blackman-Harris window (0.35875, 0.48829, 0.14128, 0.01168) at
// a frequency of `bins` bins of a 512-point grid, normalised to 1 at 0 bins.
float BlackmanHarrisMainLobe(float bins);
// Main lobe of window kind 10 (0.47, 0.45, 0.01, 0.01) at `bins` bins, normalised to 1 at
// 0; `bins` is first divided by `stretch` when that exceeds 1 (a wider lobe).
float Kind10MainLobe(float bins, float stretch);

// sin(pi i / 2^k) and cos(pi i / 2^k) for i = 0 .. 2^k (2^k + 1 values), k = 0 .. 17, in
// double precision; null for any other k. Built on first use, never freed.
const double* SineTable(int k);
const double* CosineTable(int k);
inline constexpr int kTrigTableCount = 18;

// trunc(parameters->GetValue(id, time)), saturated to the 32-bit range (NaN: 0); 0 for a
// null parameter set.
std::int32_t ReadIntegerParameter(const CSynParameterSet* parameters, std::int32_t id, double time);

}  // namespace doz_render

// Called by the engine's mutex teardown during DOZTerminate; the spectral routines hold
// nothing that needs releasing then, so it does nothing.
void DspTerminateHook();
