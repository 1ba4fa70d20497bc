// Resonance response tables and the responses of a CResonance at a frequency.
//
// Two tables of f64, 149 rows (bandwidth 20 + 10r Hz, r = 0..148) by 1,601 columns
// (distance 5c Hz from the centre, c = 0..1600), each built once on its first use (the
// phase table, which costs an arctangent per cell, only when a phase is asked for):
//   amplitude(d, bw) = 1 / (1 + (2d / bw)^2) x exp(-2.4323e-7 d^2), 0 in the last column;
//   phase(d, bw)     = -2 atan(2d / bw) + (4 pi / 44100) d - 6.7549e-9 bw d - 8.4122e-14 bw d^2.
// Lookups interpolate bilinearly (distance first, then bandwidth); distances of 8,000 Hz
// and more and bandwidths of 1,500 Hz and more use the last column and row exactly (so a
// frequency 8,000 Hz or more from a resonance gets nothing from it). Lookups allocate
// nothing and are safe from any thread; the first use of a table builds it (allocating
// about 1.9 MB), so code that must not allocate builds it beforehand.
#pragma once

#include <cstdint>
#include <memory>

#include "voicedb/resonance.h"

inline constexpr std::int32_t kResponseRows = 149;
inline constexpr std::int32_t kResponseColumns = 1601;

using ResonanceResponseTable = double[kResponseRows][kResponseColumns];

// The tables (each built on its first call, thread-safe; never freed before exit).
const ResonanceResponseTable& ResonanceAmplitudeTable();
const ResonanceResponseTable& ResonancePhaseTable();

// Bilinear lookup in one table at distance |f - centre| (Hz) and bandwidth (Hz).
double LookupResonanceTable(const double (*table)[kResponseColumns], double distance, double bandwidth);

// The table response times the resonance's linear amplitude.
double ResonanceAmplitudeAt(const CResonance& resonance, double frequency);
// `sum` plus ResonanceAmplitudeAt(*list[i], frequency) for i = first .. end - 1 in turn,
// null entries skipped: the same additions in the same order as a loop over those calls.
double AddResonanceAmplitudes(const std::unique_ptr<CResonance>* list, std::int32_t first, std::int32_t end,
                              double frequency, double sum);
// ResonanceAmplitudeAt as a level: 20 log10(x / 32768) in f32, -FLT_MAX when x <= 0.
double ResonanceLevelAt(const CResonance& resonance, double frequency);
// Amplitude as above; phase (when `phase` is given) from the phase table when frequency >=
// centre, else 0.
void ResonanceResponseAt(const CResonance& resonance, double frequency, double* amplitude, double* phase);

// Levels in dB relative to an amplitude of 32768.
float AmplitudeToDB(float amplitude);  // -FLT_MAX for amplitude <= 0
float DBToAmplitude(float dB);         // 0 for dB <= -FLT_MAX
