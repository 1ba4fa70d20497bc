// Value conversions of the score protocol: 7-, 14- and 15-bit controller values to 0..1.
// Computed in 32-bit float; rounding is half away from zero.
#pragma once

#include <cmath>
#include <cstdint>

// round(x / 127 x 127.5) / 128: 0 -> 0, 64 -> 0.5, 127 -> 1.0.
inline float SynVal7(std::uint32_t x) { return std::round(static_cast<float>(x) / 127.0f * 127.5f) / 128.0f; }
// round(x / 16383 x 16383.5) / 16384: 8192 -> 0.5, 16383 -> 1.0.
inline float SynVal14(std::uint32_t x) { return std::round(static_cast<float>(x) / 16383.0f * 16383.5f) / 16384.0f; }
// round(x / 32767 x 32767.5) / 32768.
inline float SynVal15(std::uint32_t x) { return std::round(static_cast<float>(x) / 32767.0f * 32767.5f) / 32768.0f; }
