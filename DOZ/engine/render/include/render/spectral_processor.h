// CSpectralProcessor: the engine's DFT workhorse. It owns one configuration (hop, window
// length, DFT size, window kind), its analysis and synthesis windows, a cache of real DFT
// descriptors of every power-of-two size 2 .. 131,072 and three work buffers.
//
// Every transform is real, single precision and in place in the packed layout of n + 2
// floats for n points: DC real and 0, then the real and imaginary parts of bins
// 1 .. n/2 - 1, then Nyquist real and 0 (see dft/zad4_dft.h).
//
// Threads: a processor is used by one thread at a time and takes no lock. Descriptors are
// made for the sizes a processor uses: PrepareTransforms makes them ahead (and, the first
// time a size is seen in the process, its DFT plans, under the DFT library's own lock);
// a transform of a size not prepared makes its descriptor when first asked. Once its sizes
// are prepared no call allocates, except the optional output arrays of the analyses when
// the caller passes null array pointers. The work buffers are sized for the largest
// transform but take memory only where a transform writes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "render/aligned_buffer.h"
#include "render/dft_descriptor.h"
#include "render/spectral_settings.h"

class CSpectralProcessor {
 public:
  // Largest DFT size and the sizes of the work buffers.
  static constexpr int32_t kMaxDftSize = 131072;
  static constexpr int32_t kMaxAnalysisCount = kMaxDftSize + 1;

  // Analysis modes.
  enum : uint8_t { kModeDecibelPhase = 0, kModeLinearPhase = 1, kModePower = 2, kModeSpectrum = 3 };

  // Builds and configures a processor. `frameSize` gives the hop (largest power of two not
  // above it, within 4 .. 131,072); window length L = trunc(hop x windowSizeFactor) in
  // single precision; DFT size n = the smallest power of two not below L. `overlap` is
  // stored (synthesis always overlaps two hops); `impulseFlag` is not used.
  // Throws std::invalid_argument for a window kind above 12 or a window length outside
  // 1 .. 131,072, std::bad_alloc when memory runs out.
  CSpectralProcessor(int32_t frameSize, uint8_t windowKind, float windowSizeFactor,
                     uint32_t overlap, uint32_t impulseFlag, float samplingRate,
                     uint32_t zeroPaddingFactor);
  // The same from settings read off a parameter set; with pulse synthesis the windows are
  // rectangular while the stored window kind stays the configured one.
  CSpectralProcessor(const doz_render::SpectralSettings& settings, float samplingRate,
                     uint32_t zeroPaddingFactor);
  // The same from a parameter set (not kept; may be null for the defaults).
  CSpectralProcessor(const CSynParameterSet* parameters, float samplingRate,
                     uint32_t zeroPaddingFactor);
  ~CSpectralProcessor() = default;
  CSpectralProcessor(const CSpectralProcessor&) = delete;
  CSpectralProcessor& operator=(const CSpectralProcessor&) = delete;

  // Makes the synthesis descriptor and the forward and backward descriptors of every power
  // of two from 2 to `largest` (at most 131,072) that do not exist yet, and the process's
  // window table (see render/window_table.h) when it does not exist yet. Owners call it when
  // they are set up, so that no frame step makes a descriptor. A descriptor that cannot be
  // made stays empty (a transform of its size zero-fills).
  void PrepareTransforms(int32_t largest);
  // The transform size an analysis of `count` samples at `zeroPadding` uses (see
  // AnalyzeInt16).
  static int32_t AnalysisSizeFor(uint32_t count, float zeroPadding);

  float SamplingRate() const { return samplingRate_; }
  uint32_t ZeroPaddingFactor() const { return zeroPaddingFactor_; }
  float Overlap() const { return overlap_; }
  int32_t Hop() const { return hop_; }
  int32_t DftSize() const { return dftSize_; }
  int32_t WindowLength() const { return windowLength_; }
  uint8_t WindowKind() const { return windowKind_; }
  float WindowSizeFactor() const { return windowSizeFactor_; }
  float SynthesisNormalisation() const { return synthesisNormalisation_; }
  // The synthesis window: 2 x hop values (falling cos^2 half, then rising sin^2 half,
  // each divided by the analysis window and the synthesis normalisation).
  const float* SynthesisWindow() const { return synthesisWindow_.data(); }
  // The analysis window the synthesis window divides by: window length + 1 points.
  const float* SynthesisAnalysisWindow() const { return synthesisAnalysisWindow_.data(); }
  // The cached analysis window of the last analysis (its count points).
  const float* AnalysisWindow() const { return analysisWindow_.data(); }
  // The processor's own analysis spectrum (131,074 floats), used when an analysis is not
  // given a spectrum array.
  const float* AnalysisSpectrum() const { return analysisSpectrum_.data(); }

  // In-place forward transform of n (power of two 2 .. 131,072) real values in a buffer of
  // n + 2 floats, unscaled. Any other n: the first n values are set to 0. Returns 0.
  int32_t ForwardDft(float* buffer, int32_t n);
  // In-place backward transform of a packed spectrum of n points, scaled by 1/n (so it
  // inverts ForwardDft). Any other n: the first n values are set to 0. Returns 0.
  int32_t InverseDft(float* buffer, int32_t n);

  // Analyses `count` samples (on the 16-bit scale) with a window of `count` points of
  // `windowKind`, sampled from the precomputed table when `tableFlag` is set, the kind is
  // not 12 and count <= 10,001. The windowed samples are placed zero-phase (the sample at
  // (count - 1) div 2 at time 0) into a transform of N points, the smallest power of two
  // above trunc((count - 1) x zeroPadding - 1), within 2 .. 131,072; N/2 + 1 bins result.
  // Counts above 131,073 use the first 131,073 samples.
  //   mode 0: magnitudes in dB re 32768 (-FLT_MAX for 0) and phases in radians;
  //   mode 1: linear magnitudes and phases; mode 2: power |X|^2; mode 3: spectrum only.
  // Magnitudes (modes 0..2) and phases (modes 0, 1) are written to *magnitudes and
  // *phases (N/2 + 1 values each); a null *array is allocated with new float[] and then
  // belongs to the caller (delete[]); a null pointer-to-array skips that output. In
  // modes 2 and 3 with a non-null `spectrum`, the packed spectrum (N + 2 floats) is
  // computed in *spectrum (allocated likewise when null); otherwise in the processor's
  // analysis spectrum. *binCount (when given) receives N/2. Returns 0.
  int32_t AnalyzeInt16(const int16_t* samples, uint32_t count, uint8_t windowKind, float unused,
                       float** magnitudes, float** phases, uint32_t* binCount, uint8_t mode,
                       float** spectrum, float zeroPadding, int32_t tableFlag);
  int32_t AnalyzeFloat(const float* samples, uint32_t count, uint8_t windowKind, float unused,
                       float** magnitudes, float** phases, uint32_t* binCount, uint8_t mode,
                       float** spectrum, float zeroPadding, int32_t tableFlag);

  // Optional arrays: five f32 arrays that only the further routines below fill (the
  // fifth holds the perceptual weights); the flag is set once one is made. Every array is
  // freed with the processor.
  static constexpr int kOptionalArrayCount = 5;
  uint32_t OptionalArraysFlag() const { return optionalArraysFlag_; }
  const float* OptionalArray(int i) const {
    return i >= 0 && i < kOptionalArrayCount ? optionalArrays_[static_cast<size_t>(i)].get() : nullptr;
  }
  // Perceptual weights of the m + 1 frequencies f_b = b x rate / (2m), b = 0 .. m:
  // 0.9 (0.22 atan(4 ln(0.3 (0.3 f_b + 0.01)) - 18) + 0.3402), a curve rising from 0 to
  // about 0.62 around 1 kHz. Made (allocating m + 1 floats) into the fifth optional array,
  // which it replaces; returns it, or null for m below 1 or above 131,072.
  const float* BuildPerceptualWeights(int32_t m);
  const float* PerceptualWeights() const { return OptionalArray(4); }
  // Reorders an n-point packed spectrum whose Nyquist real part sits in the second slot
  // (r0, r(n/2), r1, i1, r2, i2, ...) into r0, r1, ..., r(n/2), i(n/2 - 1), ..., i1 (n
  // values) in the synthesis work buffer, which it returns. n must be a power of two
  // from 2 to 131,072; otherwise nothing is done and null is returned.
  const float* ReorderSpectrum(const float* spectrum, int32_t n);

 protected:
  // Backward transform of `spectrum` (n + 2 floats, packed) with the synthesis descriptor
  // (scale 1.0), then synthesis windowing: spectrum[0 .. 2 hop) receives
  // t[i] = s[i] y[i] and t[hop + i] = s[hop + i] y[n - hop + i] for i < hop.
  void SynthesisInverse(float* spectrum);

 private:
  void Configure(int32_t frameSize, uint8_t windowKind, float windowSizeFactor, float overlap,
                 bool pulseSynthesis);
  void BuildSynthesisWindows(uint8_t windowsKind);
  void PrepareAnalysisWindow(uint32_t count, uint8_t windowKind, int32_t tableFlag);
  template <typename Sample>
  int32_t Analyze(const Sample* samples, uint32_t count, uint8_t windowKind, float** magnitudes,
                  float** phases, uint32_t* binCount, uint8_t mode, float** spectrum,
                  float zeroPadding, int32_t tableFlag);
  // The descriptor of a power-of-two size n (made now when missing); null for another n or
  // when it cannot be made.
  const doz_render::DftDescriptor* ForwardSlot(int32_t n);
  const doz_render::DftDescriptor* BackwardSlot(int32_t n);

  float samplingRate_;
  uint32_t zeroPaddingFactor_;
  doz_render::AlignedFloats analysisWindow_;
  doz_render::AlignedFloats synthesisWork_;
  doz_render::AlignedFloats analysisSpectrum_;
  // Key of the cached analysis window.
  int32_t keyLength_ = 0;
  uint8_t keyKind_ = 0;
  int32_t keyTable_ = 0;
  uint32_t optionalArraysFlag_ = 0;
  std::array<std::unique_ptr<float[]>, kOptionalArrayCount> optionalArrays_;

  float overlap_ = 0.0f;
  int32_t hop_ = 0;
  int32_t dftSize_ = 0;
  doz_render::AlignedFloats synthesisAnalysisWindow_;
  doz_render::AlignedFloats synthesisWindow_;
  double synthesisGain_ = 1.0;
  float windowSizeFactor_ = 0.0f;
  int32_t windowLength_ = 0;
  float synthesisNormalisation_ = 0.0f;
  uint8_t windowKind_ = 0;

  doz_render::DftDescriptor synthesisDescriptor_;
  // Slot k holds size 2^k (k = 1 .. 17) once made; slot 0 stays empty.
  std::array<doz_render::DftDescriptor, 18> forwardSlots_;
  std::array<doz_render::DftDescriptor, 18> backwardSlots_;
};
