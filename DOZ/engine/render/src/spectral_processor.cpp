/*
 * Turns spectral settings into a hop, a window length and a DFT size, and builds the synthesis
 * weights that undo the analysis window in overlap-add. Analysis windows samples with a cached
 * window in zero-phase order, runs a forward DFT and converts the result to power, magnitude,
 * level or raw spectrum according to the mode. Transform descriptors are created on demand, one
 * per power-of-two size and direction, and PrepareTransforms can build them ahead of time.
 * synthesisWork_ is shared: both SynthesisInverse and ReorderSpectrum write into it, so each
 * overwrites the other's result.
 */
#include "render/spectral_processor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>

#include "render/window_functions.h"
#include "render/window_table.h"

using doz_render::AlignedFloats;
using doz_render::DftDescriptor;
using doz_render::DftDirection;

namespace {

constexpr double kPi = std::numbers::pi;
// Smallest hop Configure allows, so a frame size of 4 or less gives a hop of 4.
constexpr int32_t kMinHop = 4;

// Clamps to [low, high] and otherwise doubles from low while the doubled value stays within value.
// Example: value 100 with low 4 runs 4, 8, 16, 32, 64 and returns 64. The 64-bit product keeps the
// doubling from overflowing.
int32_t LargestPowerOfTwoNotAbove(int64_t value, int32_t low, int32_t high) {
  if (value <= low) return low;
  if (value >= high) return high;
  int32_t power = low;
  while (int64_t{power} * 2 <= value) power *= 2;
  return power;
}

// Examples: 256 gives 256 and 257 gives 512. Any value of 1 or less gives 1.
int32_t SmallestPowerOfTwoNotBelow(int32_t value) {
  int32_t power = 1;
  while (power < value) power *= 2;
  return power;
}

// Sizes that own a descriptor slot: powers of two from 2 to kMaxDftSize. n & (n - 1) clears the
// lowest set bit, so the result is 0 only when n has a single bit set.
bool IsPowerOfTwoSlot(int32_t n) {
  return n >= 2 && n <= CSpectralProcessor::kMaxDftSize && (n & (n - 1)) == 0;
}

// Ceiling base-2 logarithm. It is exact for the powers of two the slot functions pass, so 1024
// gives slot index 10.
int Log2(int32_t n) {
  int k = 0;
  while ((int32_t{1} << k) < n) ++k;
  return k;
}

// Transform size of an analysis: the smallest power of two above trunc((count - 1) z - 1),
// computed in single precision, within 2 .. 131,072.
int32_t AnalysisSize(uint32_t count, float zeroPadding) {
  // The count goes through double, so a count of 0 gives a negative product instead of wrapping.
  // Example: count 513 with zero padding 2 gives 512 × 2 - 1 = 1023, and size doubles from 2 until
  // it exceeds 1023, giving 1024.
  const float product = static_cast<float>(static_cast<double>(count) - 1.0) * zeroPadding - 1.0f;
  // The negated test also catches NaN, which gives the smallest size. Products that are too large
  // or infinite give kMaxDftSize.
  if (!(product < static_cast<float>(CSpectralProcessor::kMaxDftSize))) {
    return std::isnan(product) ? 2 : CSpectralProcessor::kMaxDftSize;
  }
  const int32_t limit = static_cast<int32_t>(std::trunc(product));
  int32_t size = 2;
  while (size <= limit) size *= 2;
  return size;
}

}  // namespace

// Overlap arrives as an integer here, pulse synthesis is always off and the impulse flag is
// ignored. The work buffers are sized for the largest analysis and transform, so no later call
// reallocates them.
CSpectralProcessor::CSpectralProcessor(int32_t frameSize, uint8_t windowKind,
                                       float windowSizeFactor, uint32_t overlap,
                                       uint32_t /*impulseFlag*/, float samplingRate,
                                       uint32_t zeroPaddingFactor)
    : samplingRate_(samplingRate),
      zeroPaddingFactor_(zeroPaddingFactor),
      analysisWindow_(kMaxAnalysisCount),
      synthesisWork_(kMaxDftSize + 2),
      analysisSpectrum_(kMaxDftSize + 2) {
  Configure(frameSize, windowKind, windowSizeFactor, static_cast<float>(overlap), false);
}

CSpectralProcessor::CSpectralProcessor(const doz_render::SpectralSettings& settings,
                                       float samplingRate, uint32_t zeroPaddingFactor)
    : samplingRate_(samplingRate),
      zeroPaddingFactor_(zeroPaddingFactor),
      analysisWindow_(kMaxAnalysisCount),
      synthesisWork_(kMaxDftSize + 2),
      analysisSpectrum_(kMaxDftSize + 2) {
  Configure(settings.frameSize, settings.windowKind, settings.windowSizeFactor,
            settings.overlap, settings.pulseSynthesis);
}

CSpectralProcessor::CSpectralProcessor(const CSynParameterSet* parameters, float samplingRate,
                                       uint32_t zeroPaddingFactor)
    : CSpectralProcessor(doz_render::SpectralSettingsFrom(parameters), samplingRate,
                         zeroPaddingFactor) {}

// The kind is checked before any member is written. Window length is trunc(hop × factor). Example:
// frame size 128 with factor 2 gives hop 128, length 256 and DFT size 256. Factor 1.5 gives length
// 192, still with DFT size 256.
void CSpectralProcessor::Configure(int32_t frameSize, uint8_t windowKind, float windowSizeFactor,
                                   float overlap, bool pulseSynthesis) {
  if (windowKind >= doz_render::kWindowKindCount) {
    throw std::invalid_argument("spectral processor: window kind above 12");
  }
  overlap_ = overlap;
  windowKind_ = windowKind;
  windowSizeFactor_ = windowSizeFactor;
  hop_ = LargestPowerOfTwoNotAbove(frameSize, kMinHop, kMaxDftSize);
  const float length = std::trunc(static_cast<float>(hop_) * windowSizeFactor);
  // The negated test also rejects a NaN factor. A factor below 1 / hop truncates to length 0 and
  // throws.
  if (!(length >= 1.0f && length <= static_cast<float>(kMaxDftSize))) {
    throw std::invalid_argument("spectral processor: window length outside 1 .. 131072");
  }
  windowLength_ = static_cast<int32_t>(length);
  dftSize_ = SmallestPowerOfTwoNotBelow(windowLength_);
  // Pulse synthesis builds rectangular windows, but windowKind_ keeps the requested kind, and the
  // constant K below is read from it.
  BuildSynthesisWindows(pulseSynthesis ? doz_render::kRectangularWindow : windowKind);
}

// a holds length + 1 analysis-side window points, and s holds 2h synthesis weights. Each weight is
// a sine-squared crossfade divided by the window value at the matching offset from the centre and
// by the normalisation, which cancels the window's shape within the overlap.
void CSpectralProcessor::BuildSynthesisWindows(uint8_t windowsKind) {
  const int32_t length = windowLength_;
  synthesisAnalysisWindow_ = AlignedFloats(static_cast<size_t>(length) + 1);
  float* a = synthesisAnalysisWindow_.data();
  if (windowsKind == doz_render::kRectangularWindow) {
    std::fill(a, a + length + 1, 1.0f);
  } else {
    doz_render::ComputeWindow(windowsKind, length + 1, a);
  }

  // K: 2.0 for kind 10; the rectangular window's mean is 1, so its K is 1.0.
  double k = doz_render::WindowNormalisationConstant(windowKind_);
  if (windowKind_ == 10) {
    k = 2.0;
  } else if (windowsKind == doz_render::kRectangularWindow) {
    k = 1.0;
  }
  const int32_t centre = length / 2;
  const double gain = synthesisGain_;
  // The normalisation is 2K / a[centre] × gain × N / L. Example: K 1, a rectangular a[centre] of
  // 1, gain 1, N 256 and L 192 give 2 × 256 / 192 ≈ 2.667.
  synthesisNormalisation_ = static_cast<float>((2.0 * k / a[centre]) * gain *
                                               (static_cast<double>(dftSize_) / length));

  const int32_t h = hop_;
  synthesisWindow_ = AlignedFloats(static_cast<size_t>(2) * h);
  float* s = synthesisWindow_.data();
  const float g = synthesisNormalisation_;
  // The lambda gives 0 outside 0 .. length, and wherever the window value or the divisor is not
  // positive and finite, so zero window edges are never divided by.
  auto divided = [&](double sineSquared, int32_t index) -> float {
    if (index < 0 || index > length) return 0.0f;
    const float divisor = a[index] * g;
    if (!(a[index] > 0.0f) || !(divisor > 0.0f) || !std::isfinite(divisor)) return 0.0f;
    return static_cast<float>(static_cast<float>(sineSquared) / divisor * gain);
  };
  // s[0 .. h) fades out from the centre onward as cos² and s[h .. 2h) fades in over the h samples
  // before the centre as sin². At equal i the two squares sum to 1 before the division.
  for (int32_t i = 0; i < h; ++i) {
    const float ratio = static_cast<float>(i) / static_cast<float>(h);
    const double falling = std::sin((1.0 - ratio) * (kPi / 2.0));
    const double rising = std::sin(ratio * (kPi / 2.0));
    s[i] = divided(falling * falling, centre + i);
    s[h + i] = divided(rising * rising, centre - h + i);
  }
}

// Creates forward and backward descriptors for every power of two from 2 up to largest, capped at
// kMaxDftSize, so later transforms of those sizes find a ready slot.
void CSpectralProcessor::PrepareTransforms(int32_t largest) {
  // The window table is built now (once per process), so that no analysis builds it.
  doz_render::WindowTableRow(0);
  // A descriptor that cannot be made stays empty; transforms of its size then zero-fill.
  if (synthesisDescriptor_.Empty()) synthesisDescriptor_.Create(dftSize_, DftDirection::kBackward, 1.0f);
  for (int32_t size = 2; size <= std::min(largest, kMaxDftSize); size *= 2) {
    ForwardSlot(size);
    BackwardSlot(size);
  }
}

// Gives the same size Analyze will use for that count, because it applies the same cap first.
int32_t CSpectralProcessor::AnalysisSizeFor(uint32_t count, float zeroPadding) {
  return AnalysisSize(std::min<uint32_t>(count, kMaxAnalysisCount), zeroPadding);
}

// Slots are created lazily and indexed by log2 of the size. A failed Create leaves the slot empty
// and returns null, and the next call tries again.
const DftDescriptor* CSpectralProcessor::ForwardSlot(int32_t n) {
  if (!IsPowerOfTwoSlot(n)) return nullptr;
  DftDescriptor& slot = forwardSlots_[Log2(n)];
  if (slot.Empty()) slot.Create(n, DftDirection::kForward, 1.0f);
  return slot.Empty() ? nullptr : &slot;
}

const DftDescriptor* CSpectralProcessor::BackwardSlot(int32_t n) {
  if (!IsPowerOfTwoSlot(n)) return nullptr;
  DftDescriptor& slot = backwardSlots_[Log2(n)];
  // Backward slots scale by 1/n, so a forward transform followed by a backward one returns the
  // input. The synthesis descriptor uses a scale of 1 instead.
  if (slot.Empty()) slot.Create(n, DftDirection::kBackward, 1.0f / static_cast<float>(n));
  return slot.Empty() ? nullptr : &slot;
}

// Without a descriptor, because the size is not a slot size or creation failed, the first n values
// are zeroed. The return is always 0.
int32_t CSpectralProcessor::ForwardDft(float* buffer, int32_t n) {
  if (const DftDescriptor* slot = ForwardSlot(n)) {
    slot->Forward(buffer);
  } else if (buffer && n > 0) {
    std::fill(buffer, buffer + n, 0.0f);
  }
  return 0;
}

int32_t CSpectralProcessor::InverseDft(float* buffer, int32_t n) {
  if (const DftDescriptor* slot = BackwardSlot(n)) {
    slot->Backward(buffer);
  } else if (buffer && n > 0) {
    std::fill(buffer, buffer + n, 0.0f);
  }
  return 0;
}

// Runs the inverse transform in place over n + 2 floats. It then weights the first h outputs,
// which run from the centre onward, and the last h outputs, which come before the centre, and
// copies the 2h results to the front. If the descriptor still cannot be made, the output is
// silence.
void CSpectralProcessor::SynthesisInverse(float* spectrum) {
  const int32_t n = dftSize_;
  if (synthesisDescriptor_.Empty()) synthesisDescriptor_.Create(n, DftDirection::kBackward, 1.0f);
  if (synthesisDescriptor_.Empty()) {
    std::fill(spectrum, spectrum + n + 2, 0.0f);
  } else {
    synthesisDescriptor_.Backward(spectrum);
  }
  const int32_t h = hop_;
  const float* s = synthesisWindow_.data();
  float* t = synthesisWork_.data();
  for (int32_t i = 0; i < h; ++i) {
    // When the factor is below 1 the DFT size can be smaller than the hop, so indexes beyond the
    // transform contribute 0.
    t[i] = i < n ? s[i] * spectrum[i] : 0.0f;
    const int32_t before = n - h + i;
    t[h + i] = before >= 0 ? s[h + i] * spectrum[before] : 0.0f;
  }
  std::memcpy(spectrum, t, sizeof(float) * 2 * static_cast<size_t>(h));
}

// The cache is keyed by the requested kind, length and table flag, so repeated analyses of one
// shape skip the rebuild. Table sampling is used only for lengths 2 .. 10,001 and kinds other than
// 12, whose table row is all zero. Kind 255 is computed as kind 8.
void CSpectralProcessor::PrepareAnalysisWindow(uint32_t count, uint8_t windowKind,
                                               int32_t tableFlag) {
  const int32_t length = static_cast<int32_t>(count);
  if (length == keyLength_ && windowKind == keyKind_ && tableFlag == keyTable_) return;
  const uint8_t kind = doz_render::EffectiveWindowKind(windowKind);
  float* w = analysisWindow_.data();
  if (tableFlag != 0 && kind != 12 && length >= 2 && length <= doz_render::kWindowTablePoints) {
    doz_render::SampleWindowFromTable(kind, length, w);
  } else if (length > 0) {
    doz_render::ComputeWindow(kind == doz_render::kRectangularWindow ? uint8_t{8} : kind, length, w);
  }
  keyLength_ = length;
  keyKind_ = windowKind;
  keyTable_ = tableFlag;
}

template <typename Sample>
int32_t CSpectralProcessor::Analyze(const Sample* samples, uint32_t count, uint8_t windowKind,
                                    float** magnitudes, float** phases, uint32_t* binCount,
                                    uint8_t mode, float** spectrum, float zeroPadding,
                                    int32_t tableFlag) {
  // The count is capped to the window buffer's size. Null samples give a count of 0, an analysis
  // size of 2 and an all-zero transform.
  count = std::min<uint32_t>(count, kMaxAnalysisCount);
  if (!samples) count = 0;
  PrepareAnalysisWindow(count, windowKind, tableFlag);
  const int32_t n = AnalysisSize(count, zeroPadding);
  const int32_t half = n / 2;

  float* buffer = analysisSpectrum_.data();
  // In power and spectrum modes the transform goes into the caller's array, which is allocated
  // with new[] to n + 2 floats when null. The caller owns that array, and an array passed in must
  // already hold n + 2 floats.
  if ((mode == kModePower || mode == kModeSpectrum) && spectrum) {
    if (!*spectrum) *spectrum = new float[static_cast<size_t>(n) + 2];
    buffer = *spectrum;
  }

  // Zero-phase placement: the centre sample at 0, the right half upwards from 0, the
  // left half downwards from n - 1; a window longer than n folds circularly.
  const float* w = analysisWindow_.data();
  // Example: count 513 with n 1024 gives c 256. buffer[0 .. 256) receives samples 256 .. 511,
  // buffer[768 .. 1024) receives samples 0 .. 255, and the gap between them is zeroed.
  const int32_t c = count > 0 ? static_cast<int32_t>((count - 1) / 2) : 0;
  if (2 * c <= n) {
    // The halves do not meet: each value is zero plus at most one sample (the sum with
    // zero kept, as it turns a product of -0 into +0), and only the gap is zeroed.
    std::fill(buffer + c, buffer + (n - c), 0.0f);
    buffer[n] = 0.0f;
    buffer[n + 1] = 0.0f;
    const float* rightSamples = w + c;
    for (int32_t k = 0; k < c; ++k) buffer[k] = 0.0f + static_cast<float>(samples[c + k]) * rightSamples[k];
    float* left = buffer + (n - c);
    for (int32_t k = 0; k < c; ++k) left[k] = 0.0f + static_cast<float>(samples[k]) * w[k];
  } else if (c <= n) {
    std::fill(buffer, buffer + n + 2, 0.0f);
    // No folding: each value receives at most one sample from each half, and a sum of two
    // terms does not depend on their order, so two straight loops give the same bits.
    const float* rightSamples = w + c;
    for (int32_t k = 0; k < c; ++k) buffer[k] += static_cast<float>(samples[c + k]) * rightSamples[k];
    float* left = buffer + (n - c);
    for (int32_t k = 0; k < c; ++k) left[k] += static_cast<float>(samples[k]) * w[k];
  } else {
    std::fill(buffer, buffer + n + 2, 0.0f);
    for (int32_t k = 0; k < c; ++k) {
      buffer[k % n] += static_cast<float>(samples[c + k]) * w[c + k];
      // The double modulo keeps the index non-negative. Example: n 4, c 6, k 0 gives (4 - 6) % 4 =
      // -2, then +4 and % 4 give 2.
      const int32_t left = ((n - c + k) % n + n) % n;
      buffer[left] += static_cast<float>(samples[k]) * w[k];
    }
  }
  ForwardDft(buffer, n);

  // The reported count is half, although half + 1 bins are written below.
  if (binCount) *binCount = static_cast<uint32_t>(half);
  if (mode == kModeSpectrum) return 0;

  // Magnitude and phase arrays are allocated with new[] to half + 1 floats when null, and the
  // caller owns them. Power mode writes no phases.
  const size_t bins = static_cast<size_t>(half) + 1;
  float* level = nullptr;
  if (magnitudes) {
    if (!*magnitudes) *magnitudes = new float[bins];
    level = *magnitudes;
  }
  float* phase = nullptr;
  if (mode != kModePower && phases) {
    if (!*phases) *phases = new float[bins];
    phase = *phases;
  }
  for (int32_t k = 0; k <= half; ++k) {
    const double re = buffer[2 * k];
    // DC and Nyquist are real, so their imaginary slots are ignored.
    const double im = (k == 0 || k == half) ? 0.0 : static_cast<double>(buffer[2 * k + 1]);
    const double power = re * re + im * im;
    if (level) {
      if (mode == kModePower) {
        level[k] = static_cast<float>(power);
      } else {
        // The remaining mode gives level in dB relative to 32768. Example: magnitude 32768 gives 0
        // dB and 3276.8 gives -20 dB. A magnitude of zero gives -FLT_MAX.
        const double magnitude = (k == 0 || k == half) ? std::fabs(re) : std::sqrt(power);
        if (mode == kModeLinearPhase) {
          level[k] = static_cast<float>(magnitude);
        } else {
          level[k] = magnitude == 0.0 ? -FLT_MAX
                                      : static_cast<float>(20.0 * std::log10(magnitude / 32768.0));
        }
      }
    }
    if (phase) {
      // DC and Nyquist take a phase of 0 or pi according to the sign of their real value.
      phase[k] = (k == 0 || k == half) ? (re >= 0.0 ? 0.0f : static_cast<float>(kPi))
                                       : static_cast<float>(std::atan2(im, re));
    }
  }
  return 0;
}

int32_t CSpectralProcessor::AnalyzeInt16(const int16_t* samples, uint32_t count,
                                         uint8_t windowKind, float /*unused*/, float** magnitudes,
                                         float** phases, uint32_t* binCount, uint8_t mode,
                                         float** spectrum, float zeroPadding, int32_t tableFlag) {
  return Analyze(samples, count, windowKind, magnitudes, phases, binCount, mode, spectrum,
                 zeroPadding, tableFlag);
}

int32_t CSpectralProcessor::AnalyzeFloat(const float* samples, uint32_t count, uint8_t windowKind,
                                         float /*unused*/, float** magnitudes, float** phases,
                                         uint32_t* binCount, uint8_t mode, float** spectrum,
                                         float zeroPadding, int32_t tableFlag) {
  return Analyze(samples, count, windowKind, magnitudes, phases, binCount, mode, spectrum,
                 zeroPadding, tableFlag);
}

// Bin b sits at f = b × rate / (2m) Hz, so m + 1 bins cover 0 up to half the rate. At b = 0 the
// argument is 0.003, giving a weight of about -0.00004. The table replaces any earlier one in
// optionalArrays_[4], so the returned pointer lasts until the next call.
const float* CSpectralProcessor::BuildPerceptualWeights(int32_t m) {
  if (m < 1 || m > kMaxDftSize) return nullptr;
  auto weights = std::make_unique<float[]>(static_cast<size_t>(m) + 1);
  for (int32_t b = 0; b <= m; ++b) {
    const double f = static_cast<double>(b) * samplingRate_ / (2.0 * m);
    const double argument = 0.3 * (0.3 * f + 0.01);
    // A non-positive argument (a negative rate) weighs nothing.
    weights[static_cast<size_t>(b)] =
        argument > 0.0 ? static_cast<float>(0.9 * (0.22 * std::atan(4.0 * std::log(argument) - 18.0) + 0.3402)) : 0.0f;
  }
  optionalArrays_[4] = std::move(weights);
  optionalArraysFlag_ = 1;
  return optionalArrays_[4].get();
}

// Converts interleaved re/im pairs to half-complex order, taking index 1 as the real value at n/2.
// Example: n 8 turns s0 .. s7 into s0, s2, s4, s6, s1, s7, s5, s3. The result lives in
// synthesisWork_ until the next write to it.
const float* CSpectralProcessor::ReorderSpectrum(const float* spectrum, int32_t n) {
  if (spectrum == nullptr || !IsPowerOfTwoSlot(n)) return nullptr;
  float* out = synthesisWork_.data();
  const int32_t half = n / 2;
  out[0] = spectrum[0];
  out[half] = spectrum[1];
  for (int32_t k = 1; k < half; ++k) {
    out[k] = spectrum[2 * k];
    out[n - k] = spectrum[2 * k + 1];
  }
  return out;
}
