// The one-byte stored forms of sinusoid and band arrays (all arithmetic in f64, results
// stored as f32). Entry i of a frequency array holds a harmonic number between i and
// i + 2; magnitudes span -100..100 dB with a matching gain group, else -100..0 dB, and
// 255 stands for "no value"; phases span 0..2 pi.
#pragma once

#include <cstdint>

namespace frame_bytes {

std::uint8_t EncodeFrequency(float f, std::int32_t i);
float DecodeFrequency(std::uint8_t b, std::int32_t i);
// Values outside the range are stored as 0 (so they read back as -100 dB).
std::uint8_t EncodeMagnitude(float v, bool withGain);
float DecodeMagnitude(std::uint8_t b, bool withGain);
std::uint8_t EncodePhase(float p);
float DecodePhase(std::uint8_t b);

}  // namespace frame_bytes
