/*
 * Converts sinusoid frequencies, magnitudes and phases to and from their one-byte forms. Each
 * encoder scales its value onto 0..254 or 0..255 and truncates, and each decoder applies the
 * inverse scale, so a round trip loses the fraction of one step.
 */
#include "sms/frame_byte_forms.h"

#include <cmath>

#include "sms/sms_frame_types.h"

namespace frame_bytes {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// The low 8 bits of the truncated value; values that have no integer form give 0.
std::uint8_t LowByteOfTruncation(double x) {
  // Non-finite values and values beyond the int64 range never reach the integer cast.
  if (!std::isfinite(x) || std::fabs(x) >= 9.2e18) return 0;
  return static_cast<std::uint8_t>(static_cast<std::int64_t>(std::trunc(x)) & 0xFF);
}

}  // namespace

std::uint8_t EncodeFrequency(float f, std::int32_t i) {
  // For f = 1.3 and i = 1, 0.3 * 0.5 * 255 = 38.25 stores 38, which decodes to about 1.298.
  return LowByteOfTruncation((static_cast<double>(f) - i) * 0.5 * 255.0);
}

float DecodeFrequency(std::uint8_t b, std::int32_t i) {
  return static_cast<float>(static_cast<double>(b) / 255.0 * 2.0 + i);
}

std::uint8_t EncodeMagnitude(float v, bool withGain) {
  // Encoded values top out at 254, which leaves 255 free to mark "no value".
  if (v == kNoMagnitude) return 255;
  const double x = v;
  if (withGain) {
    // With gain, 0 dB gives trunc(100 / 200 * 254) = 127, which decodes back to 0 dB.
    if (x > -100.0 && x <= 100.0) return static_cast<std::uint8_t>(std::trunc((x + 100.0) / 200.0 * 254.0));
    return 0;
  }
  if (x > -100.0 && x <= 0.0) return static_cast<std::uint8_t>(std::trunc((x + 100.0) / 100.0 * 254.0));
  return 0;
}

float DecodeMagnitude(std::uint8_t b, bool withGain) {
  if (b == 255) return kNoMagnitude;
  if (withGain) return static_cast<float>(static_cast<double>(b) / 254.0 * 200.0 - 100.0);
  return static_cast<float>(static_cast<double>(b) / 254.0 * 100.0 - 100.0);
}

std::uint8_t EncodePhase(float p) {
  double x = p;
  // Negative phases are moved up one turn before scaling; a phase of exactly 2 pi gives 255.
  if (x < 0.0) x += kTwoPi;
  return LowByteOfTruncation(x / kTwoPi * 255.0);
}

float DecodePhase(std::uint8_t b) { return static_cast<float>(static_cast<double>(b) / 255.0 * kTwoPi); }

}  // namespace frame_bytes
