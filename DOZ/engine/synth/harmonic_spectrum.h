// Spectral building blocks of the voiced frame.
//
// ComputeMinimumPhase: the minimum phase of a harmonic spectrum (homomorphic method): the
// harmonic levels (dB) are laid on a grid of N bins (harmonic h at bin h + 1), the real
// cepstrum is folded onto its causal half and transformed back; the imaginary part at
// each harmonic's bin is its phase (radians).
//
// CHarmonicLobe: adds sinusoids (frequency Hz, level dB re 32768, phase rad at the frame
// centre) to a frame's synthesis spectrum (real and imaginary bin arrays at the renderer's
// resolution) as the main lobe of the renderer's analysis window, scaled so that the
// renderer's synthesis reproduces each sinusoid with its level.
#pragma once

#include <cstdint>
#include <vector>

class CSpectralProcessor;

namespace doz_synth {

// levels/frequencies: `count` harmonics (level 10,000 = no value, frequency <= 0 = absent).
// binCount B bounds the grid (K = min((B - 1) / 2, count)); work holds 2B + 2 floats;
// phases receives `count` values. Uses dft's cached transforms; allocates nothing.
void ComputeMinimumPhase(const float* frequencies, const float* levels, std::int32_t count,
                         std::int32_t binCount, CSpectralProcessor& dft, float* work, float* phases);

class CHarmonicLobe {
 public:
  static constexpr std::int32_t kHalfWidth = 6;   // bins on each side of a peak
  static constexpr std::int32_t kSteps = 64;      // table points per bin

  // Tabulates the lobe of `renderer`'s analysis window. Throws std::bad_alloc.
  void Build(const CSpectralProcessor& renderer);
  bool built() const { return !table_.empty(); }
  const CSpectralProcessor* source() const { return source_; }

  // Adds one sinusoid to re/im (`bins` values spanning 0 .. sampleRate / 2).
  void Add(float* re, float* im, std::int32_t bins, double frequency, double levelDb, double phase,
           double sampleRate) const;

 private:
  double Lobe(double delta) const;

  std::vector<float> table_;  // lobe at 0 .. kHalfWidth + 1 bins, kSteps points per bin
  double scale_ = 0.0;        // normalisation x window sum / (2 n)
  const CSpectralProcessor* source_ = nullptr;
};

}  // namespace doz_synth
