// CVQModification, CVQMorph and CVQMGrowl (see vqm/vq_morph.h).
#include "vqm/vq_morph.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "render/spectral_processor.h"
#include "vqm/vqm_math.h"

namespace {
namespace g = frame_group;
}  // namespace

CVQModification::~CVQModification() = default;

// An empty list leaves no profile; otherwise the front profile is borrowed, not owned.
std::int32_t CVQModification::SetProfile(const GrowlProfileList& list) {
  profile_ = list.empty() ? nullptr : list.front().get();
  return 0;
}

void CVQModification::ProcessFrame(CSMSFrame&, float, float, std::int32_t, const float*, float, std::int32_t,
                                   platform::CrtRandom&) {}

void CVQModification::MorphFrame(float*, float*, float, float, CSMSFrame&) {}

std::unique_ptr<CVQModification> CreateVQModification(std::int32_t kind, std::int32_t n, double hop, double span,
                                                      std::uint32_t windowKind, std::uint32_t factor,
                                                      std::uint8_t extra) {
  if (kind != 1) return nullptr;
  return std::make_unique<CVQMGrowl>(n, hop, span, windowKind, factor, extra);
}

// n is raised to at least 16, any factor other than 2 becomes 1, and bins_ counts bins 0 to n.
CVQMorph::CVQMorph(std::int32_t n, double hop, double span, std::uint32_t windowKind, std::uint32_t factor,
                   std::uint8_t)
    : n_(std::max(n, 16)),
      factor_(factor == 2 ? 2u : 1u),
      bins_(std::max(n, 16) + 1),
      hop_(hop),
      span_(static_cast<float>(span)),
      windowKind_(windowKind) {
  processor_ = std::make_unique<CSpectralProcessor>(512, static_cast<std::uint8_t>(windowKind), 4.0f, 50u, 0u, 0.0f,
                                                    2u);
  // Four times bins_ holds the largest excitation, 4N + 1 samples at four times oversampling.
  const std::size_t size = static_cast<std::size_t>(4) * bins_;
  targetLevel_.assign(size, 0.0f);
  targetPhase_.assign(size, 0.0f);
  excitationLevel_.assign(size, 0.0f);
  excitationPhase_.assign(size, 0.0f);
  excitation_ = doz_render::AlignedFloats(size);
  weights_.assign(static_cast<std::size_t>(bins_), 1.0f);
  // Called here so that the interpolation table exists before the first frame.
  vqm::GrowlInterpolationTable();
  // Two channels let a sample switch crossfade: the old sample plays in one while the new one
  // starts in the other.
  channelA_ = std::make_unique<CVQMChannel>(this);
  channelB_ = std::make_unique<CVQMChannel>(this);
}

CVQMorph::~CVQMorph() = default;

void CVQMorph::PrepareTransforms() {
  processor_->PrepareTransforms(
      CSpectralProcessor::AnalysisSizeFor(static_cast<std::uint32_t>(4 * n_ + 1), static_cast<float>(factor_)));
}

std::int32_t CVQMorph::SetProfile(const GrowlProfileList& list) {
  CVQModification::SetProfile(list);
  // Forgetting the current sample and any crossfade makes the next frame select afresh.
  currentSample_ = -1;
  crossfadeStep_ = 0;
  crossfadeWeight_ = 0.0f;
  return 0;
}

float CVQMorph::MapAmount(const CSMSFrame&, float amount) const { return amount; }

void CVQMorph::GetWeight(float, std::int32_t n, float) {
  const std::int32_t top = std::min(n, bins_);
  std::fill(weights_.begin(), weights_.begin() + top, 1.0f);
}

// Weights are zeroed within factor bins of each harmonic up to 5 kHz, with linear ramps over the
// next factor bins on each side. For example, factor 2 and centre bin 20 zero bins 18 to 22 and
// scale bins 17 and 23 by 0.5.
void CVQMorph::ProtectHarmonics(float f0, std::int32_t n, float span, std::int32_t count) {
  if (!(f0 > 0.0f) || !(span > 0.0f)) return;
  const std::int32_t gw = static_cast<std::int32_t>(factor_);
  n = std::min(n, bins_ - 1);
  float* w = weights_.data();
  for (std::int32_t h = 1; h <= count; ++h) {
    const double f = static_cast<double>(h) * f0;
    if (f > 5000.0) break;
    const std::int32_t c = static_cast<std::int32_t>(f / span * n);
    const std::int32_t lo = std::max(c - gw, 0), hi = std::min(c + gw, n);
    for (std::int32_t j = lo; j <= hi; ++j) w[j] = 0.0f;
    for (std::int32_t j = std::max(c - 2 * gw, 0); j <= lo - 1; ++j) w[j] *= static_cast<float>(lo - j) / gw;
    for (std::int32_t j = hi + 1; j <= std::min(c + 2 * gw, n); ++j) w[j] *= static_cast<float>(j - hi) / gw;
  }
}

void CVQMorph::ProcessFrame(CSMSFrame& frame, float f0, float tau, std::int32_t counter, const float* phases,
                            float amount, std::int32_t extra, platform::CrtRandom& random) {
  const GrowlProfile* profile = profile_;
  const float a = vqm::ClampMorphAmount(amount);
  const float m = vqm::ClampMorphAmount(MapAmount(frame, a));
  // A counter of 1 or less marks a new note, so the sample is chosen again without hysteresis.
  if (counter <= 1) currentSample_ = -1;
  if (profile == nullptr || profile->samples.empty() || frame.sinusoidCount < 1 || !frame.HasGroup(g::kFrequencies)) {
    // Without usable input, the channels are cleared only when the amount is zero; otherwise their
    // last spectra stay.
    if (!(m > 0.0f)) {
      currentSample_ = -1;
      channelA_->setTopBin(0);
      channelB_->setTopBin(0);
    }
    return;
  }
  // 3. The frame's first harmonic.
  frame.frequencies[0] = f0;
  if (frame.HasGroup(g::kMagnitudes) && frame.magnitudes[0] == kNoMagnitude) frame.magnitudes[0] = -200.0f;
  // 4. Pitch estimate from the first 15 harmonics.
  float pitch = -FLT_MAX;
  // The pitch is the mean of f_k / (k + 1) over the first 15 harmonics, in cents from 440 Hz. For
  // example, a mean of 220 gives -1200. Entries with zero frequency but a magnitude count and pull
  // the mean down.
  if (frame.frequencies[0] > 0.0f && frame.HasGroup(g::kMagnitudes)) {
    double sum = 0.0;
    std::int32_t used = 0;
    for (std::int32_t k = 0; k < std::min(frame.sinusoidCount, 15); ++k) {
      if (frame.frequencies[k] > 0.0f || frame.magnitudes[k] != kNoMagnitude) {
        sum += frame.frequencies[k] / (k + 1.0);
        ++used;
      }
    }
    const double mean = used > 0 ? sum / used : 0.0;
    pitch = mean > 0.0 ? static_cast<float>(1200.0 * std::log(mean / 440.0) / 0.6931471805599) : -FLT_MAX;
  }
  frame.pitch = pitch;
  frame.flags |= kFrameFlagPitchInCents;
  // 5. Exact harmonics of the estimate.
  const float F = pitch == -FLT_MAX ? 0.0f : static_cast<float>(440.0 * std::pow(2.0, pitch / 1200.0));
  // Measured harmonics are snapped to exact multiples of the estimate, so frequencies[0] becomes
  // F.
  for (std::int32_t k = 0; k < frame.sinusoidCount; ++k) {
    if (frame.frequencies[k] > 0.0f) frame.frequencies[k] = (k + 1) * F;
  }
  // 6. The sample nearest in pitch.
  const std::int32_t count = static_cast<std::int32_t>(profile->samples.size());
  const float f = frame.frequencies[0];
  std::int32_t best = 0;
  double nearest = 1e10;
  // Ties keep the earlier sample.
  for (std::int32_t i = 0; i < count; ++i) {
    const double d = std::fabs(static_cast<double>(profile->samples[static_cast<std::size_t>(i)].pitch) - f);
    if (d < nearest) {
      nearest = d;
      best = i;
    }
  }
  // 7. Hysteresis: a neighbour takes over only 75 % of the way toward it.
  const std::int32_t c = currentSample_;
  auto p = [&](std::int32_t i) { return static_cast<double>(profile->samples[static_cast<std::size_t>(i)].pitch); };
  if (c >= 0 && c < count) {
    // For example, current 200 Hz, upper neighbour 300 Hz and f 270 Hz give 0.7, below 0.75, so
    // the current sample stays.
    if (best == c + 1 && p(best) != p(c) && (f - p(c)) / (p(best) - p(c)) < 0.75) {
      best = c;
    } else if (best < count - 1 && best == c - 1 && p(c) != p(best) && (f - p(best)) / (p(c) - p(best)) > 0.25) {
      best = c;
    }
  }
  // 8.
  if (profile->endFade && m > 0.0f && c >= 0) best = c;
  // 9.
  if (!(m > 0.0f)) {
    currentSample_ = -1;
    channelA_->setTopBin(0);
    channelB_->setTopBin(0);
    return;
  }
  if (best == c || c == -1) {
    // 10.
    if (counter <= 1 || c == -1) channelA_->ResetForSample(best);
    channelA_->SynthesizeFrame(best, frame, f0, tau, counter, phases, m, extra, random);
    crossfadeWeight_ = 0.0f;
  } else if (crossfadeStep_ == 4) {
    // 11. The switch completes.
    crossfadeStep_ = 0;
    currentSample_ = best;
    channelA_->SynthesizeFrame(best, frame, f0, tau, counter, phases, m, extra, random);
    crossfadeWeight_ = 0.0f;
  } else {
    // The swap leaves the old sample in channel B, still advancing, while channel A restarts on
    // the new one.
    if (crossfadeStep_ == 0) {
      crossfadeStep_ = 1;
      std::swap(channelA_, channelB_);
      channelA_->ResetForSample(best);
    }
    channelA_->SynthesizeFrame(best, frame, f0, tau, counter, phases, m, extra, random);
    channelB_->SynthesizeFrame(c, frame, f0, tau, counter, phases, m, extra, random);
    // This is the old sample's share in MorphFrame: 0.75, 0.5, then 0.25. At step 4 the switch
    // completes.
    crossfadeWeight_ = static_cast<float>(4 - crossfadeStep_) * 0.25f;
    ++crossfadeStep_;
  }
  // 12.
  if (currentSample_ == -1) currentSample_ = best;
}

void CVQMorph::MorphFrame(float* bands1, float* bands2, float amount, float f0, CSMSFrame& frame) {
  if (bands1 == nullptr || bands2 == nullptr) return;
  const float a = vqm::ClampMorphAmount(amount);
  float m = MapAmount(frame, a);
  // Amounts below 1 % leave the bands untouched; amounts above 99 % apply in full.
  if (m < 0.01f || m <= 0.0f) return;
  if (m > 0.99f) m = 1.0f;
  const std::int32_t n = frame.bandCount - 1;
  if (n < 1) return;
  // 2. Weights.
  GetWeight(span_, n, f0);
  // Bins below half the fundamental take none of the growl.
  if (!option1_ && f0 > 0.0f) {
    const std::int32_t below = std::min(static_cast<std::int32_t>(0.5 * f0 / span_ * n), bins_);
    for (std::int32_t k = 0; k < below; ++k) weights_[static_cast<std::size_t>(k)] = 0.0f;
  }
  if (profile_ && profile_->harmonicGuard) ProtectHarmonics(f0, n, span_, frame.sinusoidCount);
  const float* w = weights_.data();
  const std::int32_t limit = std::min(n, bins_ - 1);
  // The result is original + m * W * (target - original), so either weight at 0 leaves the band as
  // it was.
  auto blend = [&](std::int32_t k, float W, float t1, float t2) {
    bands1[k] = (W * t1 + (1.0f - W) * bands1[k]) * m + (1.0f - m) * bands1[k];
    bands2[k] = (W * t2 + (1.0f - W) * bands2[k]) * m + (1.0f - m) * bands2[k];
  };
  const CVQMChannel& A = *channelA_;
  const CVQMChannel& B = *channelB_;
  if (crossfadeWeight_ > 0.0f) {
    // 3. A sample switch in progress: both channels.
    const float x = crossfadeWeight_;
    // Both channels are read only up to the smaller of their spectra.
    const std::int32_t top = std::min({A.topBin(), B.topBin(), limit});
    for (std::int32_t k = 0; k <= top; ++k) {
      const float t1 = (1.0f - x) * A.re()[k] + x * B.re()[k];
      const float t2 = (1.0f - x) * A.im()[k] + x * B.im()[k];
      blend(k, w[k], t1, t2);
    }
    return;
  }
  // 4. Channel A alone.
  if (A.ended() || A.topBin() <= 0) return;
  const std::int32_t top = std::min(A.topBin(), limit);
  float fade = 1.0f;
  if (profile_ && profile_->endFade) {
    // The fade starts at 85 % of the bounce range and falls quadratically. For example, 0.925
    // gives (1 - 0.5)^2 = 0.25.
    const float e = std::max(0.0f, A.relativePosition() - 0.85f);
    fade = (1.0f - e / 0.15f) * (1.0f - e / 0.15f);
  }
  for (std::int32_t k = 0; k <= top; ++k) blend(k, w[k] * fade, A.re()[k], A.im()[k]);
}

CVQMGrowl::CVQMGrowl(std::int32_t n, double hop, double span, std::uint32_t windowKind, std::uint32_t factor,
                     std::uint8_t extra)
    : CVQMorph(n, hop, span, windowKind, factor, extra) {
  option1_ = 0;
  option2_ = 0;
}

CVQMGrowl::~CVQMGrowl() = default;

// Weights rise linearly with frequency up to 2.5 f0, then hold at 1; an unknown f0 gives 1
// everywhere. For example, f0 200 gives 0.5 at 250 Hz.
void CVQMGrowl::GetWeight(float span, std::int32_t n, float f0) {
  float* w = weights();
  const std::int32_t top = std::min(n, analysisLength() + 1);
  for (std::int32_t k = 0; k < top; ++k) {
    const double f = static_cast<double>(k) * span / n;
    w[k] = f0 > 0.0f ? static_cast<float>(std::min(1.0, f / (2.5 * f0))) : 1.0f;
  }
}
