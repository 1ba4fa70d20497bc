/*
 * Computes minimum-phase values for a set of harmonics by folding their real cepstrum, and
 * tabulates the main lobe of a renderer's analysis window so that sinusoids can be added straight
 * into a frame's real and imaginary bin arrays. CHarmonicLobe::Build must run before Add: it fills
 * the lobe table, the amplitude scale and the renderer pointer that Add reads. Add looks the lobe
 * up through Lobe by linear interpolation. ComputeMinimumPhase works only in the caller's work
 * buffer and the processor's transforms.
 */
#include "synth/harmonic_spectrum.h"

#include <algorithm>
#include <cmath>

#include "render/spectral_processor.h"
#include "sms/sms_frame_types.h"

namespace doz_synth {

void ComputeMinimumPhase(const float* frequencies, const float* levels, std::int32_t count,
                         std::int32_t binCount, CSpectralProcessor& dft, float* work, float* phases) {
  if (count <= 0) return;
  // K caps the harmonics at what fits below half the bins; e.g. binCount 513 and count 400 give K
  // = min(256, 400) = 256.
  const std::int32_t K = std::min((binCount - 1) / 2, count);
  // p is the smallest power of two at least K + 1, so K = 256 gives p = 512 and N = 1024.
  std::int32_t p = 1;
  while (p < K + 1) p <<= 1;
  const std::int32_t N = 2 * p;
  // The transforms below read and write work[0 .. N + 2) only.
  std::fill(work, work + std::min(N, 2 * binCount) + 2, 0.0f);
  // c = ln(10) / 20 turns a dB level into a natural-log amplitude, so each filled slot holds the
  // log magnitude.
  const float c = static_cast<float>(0.05 / std::log10(std::exp(1.0)));
  for (std::int32_t k = 1; k <= K; ++k) {
    // Slot 2k is the real part of bin k in the interleaved layout. Absent or valueless harmonics
    // keep log magnitude 0, and levels are floored at -100 dB.
    if (frequencies[k - 1] > 0.0f && levels[k - 1] != kNoMagnitude) {
      work[2 * k] = std::max(levels[k - 1], -100.0f) * c;
    }
  }
  // The DC bin takes the first harmonic's level raised by 13 dB, but only when that harmonic is
  // present.
  if (frequencies[0] > 0.0f) work[0] = std::max(levels[0] + 13.0f, -100.0f) * c;
  dft.InverseDft(work, N);
  // Folds the upper half of the cepstrum onto the lower half and zeroes it, leaving it causal;
  // indices 0 and N / 2 stay as they are.
  for (std::int32_t k = 1; k <= N / 2 - 1; ++k) {
    work[k] += work[N - k];
    work[N - k] = 0.0f;
  }
  dft.ForwardDft(work, N);
  for (std::int32_t h = 0; h < count; ++h) {
    const std::int32_t i = 2 * (h + 1);
    // The phase is the imaginary slot of bin h + 1; harmonics outside the grid or at or beyond
    // binCount get phase 0.
    phases[h] = (i >= 2 * binCount || i + 1 > N + 1) ? 0.0f : work[i + 1];
  }
}

// Fills (kHalfWidth + 2) * kSteps + 1 = 513 points, for offsets 0 to 8 bins in steps of 1/64. Each
// point is normalised by the window sum, so table_[0] is 1 whenever the sum is positive.
void CHarmonicLobe::Build(const CSpectralProcessor& renderer) {
  const std::int32_t length = renderer.WindowLength();
  const std::int32_t n = renderer.DftSize();
  const float* a = renderer.SynthesisAnalysisWindow();
  const std::int32_t centre = length / 2;
  table_.assign(static_cast<std::size_t>((kHalfWidth + 2) * kSteps + 1), 0.0f);
  double sum = 0.0;
  // The window has length + 1 samples, indices 0 to length inclusive.
  for (std::int32_t t = 0; t <= length; ++t) sum += a[t];
  // W(delta) = sum of a[t] cos(w (t - centre)): the cosines by the Chebyshev recurrence
  // cos((k + 1) w) = 2 cos w cos(k w) - cos((k - 1) w), outward from the centre.
  for (std::size_t i = 0; i < table_.size(); ++i) {
    const double delta = static_cast<double>(i) / kSteps;
    // w is the angle per sample for an offset of delta bins of an n-point DFT.
    const double w = 2.0 * 3.14159265358979323846 * delta / n;
    const double c1 = std::cos(w);
    double s = a[centre];
    double previous = 1.0, current = c1;
    // Runs while either side still has samples, so one side may run out first and contribute zero.
    for (std::int32_t k = 1; centre - k >= 0 || centre + k <= length; ++k) {
      const double left = centre - k >= 0 ? a[centre - k] : 0.0;
      const double right = centre + k <= length ? a[centre + k] : 0.0;
      s += (left + right) * current;
      const double next = 2.0 * c1 * current - previous;
      previous = current;
      current = next;
    }
    table_[i] = sum > 0.0 ? static_cast<float>(s / sum) : 0.0f;
  }
  // Add multiplies every amplitude by scale_, so the table's normalisation by sum is undone here
  // through sum / (2n).
  scale_ = renderer.SynthesisNormalisation() * sum / (2.0 * n);
  // Add reads DftSize through this pointer, so the renderer must outlive the lobe's use.
  source_ = &renderer;
}

// The lobe is symmetric, so the offset's magnitude is used; e.g. delta -1.5 gives x = 96 and
// returns table_[96] exactly.
double CHarmonicLobe::Lobe(double delta) const {
  delta = std::fabs(delta);
  const double x = delta * kSteps;
  const std::size_t i = static_cast<std::size_t>(x);
  // Offsets whose interpolation would need a point past the table end contribute nothing.
  if (i + 1 >= table_.size()) return 0.0;
  const double f = x - static_cast<double>(i);
  return table_[i] + (table_[i + 1] - table_[i]) * f;
}

void CHarmonicLobe::Add(float* re, float* im, std::int32_t bins, double frequency, double levelDb, double phase,
                        double sampleRate) const {
  // Returns unchanged when the table is unbuilt, there are fewer than 2 bins, the frequency is not
  // positive (NaN included), or the level is missing or not finite.
  if (table_.empty() || bins < 2 || !(frequency > 0.0) || levelDb == kNoMagnitude || !std::isfinite(levelDb)) return;
  // E.g. 44100 Hz and 513 bins give 43.07 Hz per bin, so 1000 Hz sits at kappa 23.22.
  const double binHz = (sampleRate / 2.0) / (bins - 1);
  const double kappa = frequency / binHz;
  // Sinusoids at or above the last bin (Nyquist) are skipped.
  if (kappa >= bins - 1) return;
  // Levels are in dB re 32768; -6 dB gives about 16422 before scale_.
  const double amplitude = 32768.0 * std::pow(10.0, levelDb / 20.0) * scale_;
  const double cr = amplitude * std::cos(phase), ci = amplitude * std::sin(phase);
  // Frame bins per DFT bin of the renderer (1, or 2 for a frame at twice its resolution).
  const double r = (source_->DftSize() / 2.0) / (bins - 1);
  // half is kHalfWidth in frame bins: 6 when r is 1 and 3 when r is 2. For kappa 23.22 and r 1 the
  // loop spans bins 17 to 30.
  const std::int32_t half = static_cast<std::int32_t>(std::ceil(kHalfWidth / r));
  const std::int32_t lo = std::max(0, static_cast<std::int32_t>(std::floor(kappa)) - half);
  const std::int32_t hi = std::min(bins - 1, static_cast<std::int32_t>(std::ceil(kappa)) + half);
  for (std::int32_t k = lo; k <= hi; ++k) {
    // Offsets are converted to renderer bins by r before the lookup.
    const double w = Lobe((k - kappa) * r);
    re[k] += static_cast<float>(cr * w);
    im[k] += static_cast<float>(ci * w);
  }
  // The image at negative frequencies reaches the lowest bins of a low sinusoid.
  if (kappa < half + 1) {
    const std::int32_t top = std::min(bins - 1, half + 1);
    for (std::int32_t k = 0; k <= top; ++k) {
      const double w = Lobe((k + kappa) * r);
      re[k] += static_cast<float>(cr * w);
      im[k] -= static_cast<float>(ci * w);
    }
  }
}

}  // namespace doz_synth
