#include "render/frame_renderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// DC and Nyquist carry only a real value; a phase of at least pi/2 in the imaginary slot
// flips its sign.
float RealBin(const FrameSpectrum& frame, int32_t bin) {
  const float value = frame.re[bin];
  return std::fabs(static_cast<double>(frame.im[bin])) >= 1.5707963267948966 ? -value : value;
}

// CSynFrameRenderer::ToSample, defined here so that the output loop inlines it.
inline int16_t RoundToSample(float value) {
  // Branch-free, so the output loop vectorises. Within the limit every value and its
  // +-0.5 are exact in single precision (magnitudes below 2^15 leave at least 8 fraction
  // bits), so this rounds half away from zero exactly as the double-precision form does.
  const float v = value == value ? value : 0.0f;  // NaN renders as 0
  const float limit = static_cast<float>(CSynFrameRenderer::kSampleLimit);
  const float rounded = v >= 0.0f ? std::min(v, limit) + 0.5f : std::max(v, -limit) - 0.5f;
  return static_cast<int16_t>(static_cast<int32_t>(rounded));  // truncates toward zero
}

}  // namespace

CSynFrameRenderer::CSynFrameRenderer(const doz_render::SpectralSettings& settings,
                                     float samplingRate, uint32_t zeroPaddingFactor)
    : CSpectralProcessor(settings, samplingRate, zeroPaddingFactor) {
  if (WindowLength() < 2 * Hop()) {
    throw std::invalid_argument("frame renderer: window shorter than two hops");
  }
  spectrum_ = doz_render::AlignedFloats(static_cast<size_t>(DftSize()) + 2);
  accumulator_ = doz_render::AlignedFloats(static_cast<size_t>(2) * Hop());
  output_ = std::make_unique<int16_t[]>(static_cast<size_t>(OutputSize()));
  // The sizes a frame uses: the analysis of W + 1 samples at the bin-halving factor, and
  // the minimum-phase transforms of the harmonics, which stay within that size.
  PrepareTransforms(std::max(AnalysisSizeFor(static_cast<uint32_t>(WindowLength()) + 1,
                                             static_cast<float>(std::max<uint32_t>(zeroPaddingFactor, 1))),
                             DftSize()));
}

CSynFrameRenderer::CSynFrameRenderer(const CSynParameterSet* parameters, float samplingRate,
                                     uint32_t zeroPaddingFactor)
    : CSynFrameRenderer(doz_render::SpectralSettingsFrom(parameters), samplingRate,
                        zeroPaddingFactor) {}

void CSynFrameRenderer::Pack(const FrameSpectrum& frame) {
  float* spectrum = spectrum_.data();
  const int32_t bins = frame.binCount;
  const int32_t n = DftSize();
  const int32_t m = n / 2;
  if (bins >= 1 && bins <= m + 1 && frame.re && frame.im) {
    // Every value the frame does not set is zeroed here, each written once.
    spectrum[0] = RealBin(frame, 0);
    spectrum[1] = 0.0f;
    spectrum[2 * (bins - 1)] = RealBin(frame, bins - 1);
    for (int32_t k = 1; k <= bins - 2; ++k) {
      spectrum[2 * k] = frame.re[k];
      spectrum[2 * k + 1] = frame.im[k];
    }
    std::fill(spectrum + 2 * (bins - 1) + 1, spectrum + n + 2, 0.0f);
    return;
  }
  std::fill(spectrum, spectrum + n + 2, 0.0f);
  if (bins < 1 || !frame.re || !frame.im) return;  // silence
  // Twice the resolution: DFT bin k takes frame bin 2k, never reading past the frame.
  spectrum[0] = RealBin(frame, 0);
  if (2 * m < bins) spectrum[2 * m] = RealBin(frame, 2 * m);
  const int32_t last = std::min(m - 1, (bins - 1) / 2);
  for (int32_t k = 1; k <= last; ++k) {
    spectrum[2 * k] = frame.re[2 * k];
    spectrum[2 * k + 1] = frame.im[2 * k];
  }
}

int16_t CSynFrameRenderer::ToSample(float value) { return RoundToSample(value); }

int32_t CSynFrameRenderer::RenderFrame(const FrameSpectrum& frame, float gain) {
  const int32_t h = Hop();
  float* accumulator = accumulator_.data();
  float* spectrum = spectrum_.data();
  std::memmove(accumulator, accumulator + h, sizeof(float) * static_cast<size_t>(h));
  std::fill(accumulator + h, accumulator + 2 * h, 0.0f);

  Pack(frame);  // all of the spectrum
  SynthesisInverse(spectrum);

  // spectrum[0 .. h) is the frame from its centre on, spectrum[h .. 2h) the h samples
  // before its centre.
  for (int32_t i = 0; i < h; ++i) {
    accumulator[i] += gain * spectrum[h + i];
    accumulator[h + i] += gain * spectrum[i];
  }
  int16_t* output = output_.get();
  for (int32_t i = 0; i < h; ++i) output[i] = RoundToSample(accumulator[i]);
  return 0;
}
