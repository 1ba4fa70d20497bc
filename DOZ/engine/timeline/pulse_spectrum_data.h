// The stored pulse spectra: 175 consecutive half spectra of 2,049 bins (0 to 22,050 Hz, the
// layout of a 4,096-point transform of a real signal at 44,100 Hz) of one noise-like
// excitation. Their mean magnitude falls from about 0.54 in the first spectrum to about 0.30
// in the last, and the early spectra carry more energy below 5 kHz.
//
// The block is generated deterministically on first use, once per process, and shared
// read-only by every pulse spectrum bank; it lives until the process ends. Layout (floats):
// 175.0, 2049.0, then 175 x 2049 (re, im) pairs spectrum after spectrum (bins 0 and 2048
// with a zero imaginary part), then 44,100.0 and 80.0.
#pragma once

#include <cstdint>

inline constexpr std::int32_t kPulseSpectrumCount = 175;
inline constexpr std::int32_t kPulseSpectrumBins = 2049;
inline constexpr float kPulseSpectrumRate = 44100.0f;
inline constexpr float kPulseSpectrumLevelOffset = 80.0f;  // dB added to every level

// The whole block. Thread-safe; throws std::bad_alloc when it cannot be built.
const float* PulseSpectrumData();
// The 2,049 (re, im) pairs of spectrum i (0 <= i < 175).
const float* PulseSpectrumValues(std::int32_t i);
