/*
 * Generates the shared pulse spectra once per process through a function-local static. The
 * generator is seeded with a fixed value, so every run produces the same block. The mean magnitude
 * and the low-band boost of each spectrum are interpolated linearly from the first spectrum to the
 * last. PulseSpectrumValues only offsets into the block.
 */
#include "timeline/pulse_spectrum_data.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "timeline/split_mix64.h"

namespace {

constexpr std::size_t kHeader = 2;
// Each bin takes two floats, re and im.
constexpr std::size_t kPairsPerSpectrum = 2 * static_cast<std::size_t>(kPulseSpectrumBins);
constexpr std::uint64_t kSeed = 0x70756C7365626B31ull;
constexpr double kFirstMean = 0.54;
constexpr double kLastMean = 0.30;
constexpr double kLowBandHz = 5000.0;
constexpr double kLowBandBoost = 1.5;

// One spectrum: Rayleigh-distributed magnitudes (the magnitude of complex Gaussian noise)
// under a shape that lifts the band below 5 kHz by `boost`, scaled to the mean magnitude
// `mean`, with uniform random phases (bins 0 and 2048 real).
void MakeSpectrum(SplitMix64& rng, double mean, double boost, float* out) {
  std::vector<double> magnitude(kPulseSpectrumBins);
  std::vector<double> phase(kPulseSpectrumBins);
  double sum = 0.0;
  for (std::int32_t k = 0; k < kPulseSpectrumBins; ++k) {
    // Bin 0 is 0 Hz and bin 2,048 is 22,050 Hz.
    const double hz = 22050.0 * k / (kPulseSpectrumBins - 1);
    const double ratio = hz / kLowBandHz;
    // The shape is 1 + boost / (1 + (hz / 5000)^4). With a boost of 1.5 it is 2.5 at 0 Hz and 1.75
    // at 5 kHz, and it approaches 1 at high frequencies.
    const double shape = 1.0 + boost / (1.0 + ratio * ratio * ratio * ratio);
    magnitude[k] = shape * std::sqrt(-2.0 * std::log(rng.UniformOpen()));
    phase[k] = 2.0 * std::numbers::pi * rng.UniformOpen();
    sum += magnitude[k];
  }
  // After scaling, the magnitudes sum to mean x 2,049, so their average is exactly mean.
  const double scale = mean * kPulseSpectrumBins / sum;
  for (std::int32_t k = 0; k < kPulseSpectrumBins; ++k) {
    const double m = magnitude[k] * scale;
    if (k == 0 || k == kPulseSpectrumBins - 1) {
      // The end bins must be real, so the phase only chooses the sign: a phase below pi keeps +m,
      // otherwise the value is -m.
      out[2 * k] = static_cast<float>(phase[k] < std::numbers::pi ? m : -m);
      out[2 * k + 1] = 0.0f;
    } else {
      out[2 * k] = static_cast<float>(m * std::cos(phase[k]));
      out[2 * k + 1] = static_cast<float>(m * std::sin(phase[k]));
    }
  }
}

std::vector<float> BuildBlock() {
  // The block holds the two-float header, 175 spectra of 4,098 floats each, and the two trailing
  // values.
  std::vector<float> block(kHeader + kPulseSpectrumCount * kPairsPerSpectrum + 2);
  block[0] = static_cast<float>(kPulseSpectrumCount);
  block[1] = static_cast<float>(kPulseSpectrumBins);
  SplitMix64 rng(kSeed);
  for (std::int32_t s = 0; s < kPulseSpectrumCount; ++s) {
    const double t = static_cast<double>(s) / (kPulseSpectrumCount - 1);
    // t runs from 0 to 1. For example, spectrum 87 has t = 0.5, a mean of 0.42 and a boost of
    // 0.75; the last spectrum has no boost.
    const double mean = kFirstMean + (kLastMean - kFirstMean) * t;
    MakeSpectrum(rng, mean, kLowBandBoost * (1.0 - t), &block[kHeader + s * kPairsPerSpectrum]);
  }
  block[block.size() - 2] = kPulseSpectrumRate;
  block[block.size() - 1] = kPulseSpectrumLevelOffset;
  return block;
}

}  // namespace

const float* PulseSpectrumData() {
  // Built on first use; a failed build (std::bad_alloc) is retried by the next caller.
  static const std::vector<float> block = BuildBlock();
  return block.data();
}

const float* PulseSpectrumValues(std::int32_t i) {
  // There is no range check, so i must already lie in 0..174.
  return PulseSpectrumData() + kHeader + static_cast<std::size_t>(i) * kPairsPerSpectrum;
}
