// CVQMChannel: one growl synthesis channel (see vqm/vq_morph.h).
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "platform/crt_rand.h"
#include "render/spectral_processor.h"
#include "sms/sms_region.h"
#include "vqm/vq_morph.h"
#include "vqm/vqm_math.h"

namespace {

namespace g = frame_group;
// kChannelMask selects which frame groups Interpolate blends from the two region frames into
// frame_; groups outside the mask are not filled.
constexpr std::uint64_t kChannelMask = 0x1ff7;  // the groups a growl frame is blended over
constexpr double kRegionOffset = 128.0;         // frames of padding before the recording

// Gives the pitch in Hz, or 0 when there is none. Frames carrying kFrameFlagPitchInCents are
// converted from cents, and a zero or negative Hz value also gives 0, so callers can treat 0 as
// "unpitched".
float PitchHz(const CSMSFrame& f) {
  if (!f.HasGroup(g::kPitch)) return 0.0f;
  if (f.flags & kFrameFlagPitchInCents) return CentsToFrequency(f.pitch);
  return f.pitch > 0.0f ? f.pitch : 0.0f;
}

// -FLT_MAX is the pitch ProcessFrame stores when it finds no estimate, so it is rejected before
// the Hz conversion. The converted value must also be positive.
bool HasPitch(const CSMSFrame& f) { return f.HasGroup(g::kPitch) && f.pitch > -FLT_MAX && PitchHz(f) > 0.0f; }

// A frame without an envelope reads as 0 dB, so it adds nothing to the level corrections built
// from it.
float EnvelopeValue(const CSMSFrame& f, double x) {
  return (f.HasGroup(g::kMagnitudeEnvelope) && f.magnitudeEnvelope) ? f.magnitudeEnvelope->GetValue(x) : 0.0f;
}

// The value at 0 and at 1 become the second and second-to-last points' values - 3 dB.
void SetEnvelopeEnds(CEnvelope& e, std::int32_t points) {
  const std::int32_t count = e.GetPointCount();
  // With fewer than three points there is no interior point to copy from. With no points set by
  // the caller there is nothing to extend.
  if (points < 1 || count < 3) return;
  double position = 0.0;
  float first = 0.0f, last = 0.0f;
  // Only the values are used; the position output is overwritten and ignored.
  e.GetPoint(1, &position, &first);
  e.GetPoint(count - 2, &position, &last);
  e.SetValue(0.0, first - 3.0f);
  e.SetValue(1.0, last - 3.0f);
}

// The amplitude of a -200 dB bin (32768 x 10^-10).
constexpr float kFloorAmplitude = 3.2768e-6f;

// The phase of bin k of a packed spectrum of 2 x half points.
double BinPhase(const float* z, std::int32_t half, std::int32_t k) {
  // The packed layout keeps DC real at z[0] and the last bin real at z[2 * half], so their phase
  // is 0 or pi by sign. Interior bins are interleaved real and imaginary pairs.
  if (k <= 0) return z[0] >= 0.0f ? 0.0 : vqm::kPi;
  if (k >= half) return z[2 * half] >= 0.0f ? 0.0 : vqm::kPi;
  return std::atan2(z[2 * k + 1], z[2 * k]);
}

}  // namespace

// re_ and im_ hold one value per bin from 0 to analysisLength inclusive. This is the growl
// spectrum MorphFrame reads up to topBin_.
CVQMChannel::CVQMChannel(CVQMorph* owner)
    : owner_(owner),
      frame_(std::make_unique<CSMSFrame>()),
      re_(static_cast<std::size_t>(owner->analysisLength() + 1), 0.0f),
      im_(static_cast<std::size_t>(owner->analysisLength() + 1), 0.0f) {
  // BuildEnvelopes reconfigures this envelope every frame with the same ranges, differing only in
  // the seventh argument.
  growlEnvelope_.Configure(3, 1, 3, -20000.0f, 20000.0f, 0.0f, kGrowlHarmonics + 2, 0, 0);
}

CVQMChannel::~CVQMChannel() {
  // frame_ gives back its groups before the unique_ptr destroys it.
  frame_->ReleaseAll();
}

// Returns null for a missing profile or any out-of-range index, including the -1 ProcessFrame uses
// for "no sample".
const GrowlSample* CVQMChannel::Sample(std::int32_t s) const {
  const GrowlProfile* p = owner_->growlProfile();
  if (p == nullptr || s < 0 || static_cast<std::size_t>(s) >= p->samples.size()) return nullptr;
  return &p->samples[static_cast<std::size_t>(s)];
}

// Restarts playback. The bounce bounds return to the sample's full range, and position_ 0 lets
// SynthesizeFrame's range check pull the position to startTime whenever the sample starts more
// than three hops in. direction_ is left as it was.
void CVQMChannel::ResetForSample(std::int32_t s) {
  topBin_ = 0;
  sample_ = s;
  position_ = 0.0;
  const GrowlSample* sample = Sample(s);
  lower_ = sample ? sample->startTime : 0.0;
  upper_ = sample ? sample->endTime : 0.0;
  frameCounter_ = 0;
  ended_ = 0;
  relative_ = 0.0f;
}

// Builds frame_ from the region frames around `position`. Region times sit kRegionOffset hops
// behind play positions. For example, with a hop of 0.005 s, position 1.0 looks up t = 0.36; if
// frame i is at 0.358, the weight is (0.36 - 0.358) / 0.005 = 0.4 toward frame i + 1.
void CVQMChannel::ReadFramesAround(const GrowlSample& sample, double position, float* weight) {
  const double hop = owner_->hop();
  *weight = 0.0f;
  // frame_ is emptied first, so an early return leaves no pitch and a weight of 0.
  frame_->ReleaseGroups(kFrameFullMask, 1, 0);
  if (!sample.region || sample.region->GetFrameCount() < 1) return;
  const CSMSRegion& region = *sample.region;
  const double t = position - kRegionOffset * hop;
  std::int32_t i = 0;
  float unused = 0.0f;
  region.LocateTime(t, &i, &unused);
  // Keeps i a valid frame index for times before the first or after the last frame.
  i = std::clamp(i, 0, region.GetFrameCount() - 1);
  region.GetFrame(i, &work1_);
  float w = 0.0f;
  const CSMSFrame* second = &work1_;
  // At the last frame, both inputs are work1_ and the weight stays 0.
  if (i + 1 < region.GetFrameCount()) {
    region.GetFrame(i + 1, &work2_);
    const CSMSFrame* fi = region.FrameAt(i);
    w = fi ? static_cast<float>((t - fi->time) / hop) : 0.0f;
    w = std::clamp(w, 0.0f, 1.0f);
    second = &work2_;
  }
  CSMSFrame::Interpolate(work1_, *second, *frame_, kChannelMask, w, 3,
                         static_cast<std::int32_t>(2.0f * owner_->span()), 128, 1.0f, 0, nullptr);
  *weight = w;
}

// Each path returns 1. After the range check it reads the growl frame for the pitch ratio, turns
// at the bounce bounds, then resamples and analyses the excitation. It then rebuilds re_ and im_
// from the floor and transplants the growl's harmonics onto the note's harmonics.
std::int32_t CVQMChannel::SynthesizeFrame(std::int32_t s, CSMSFrame& frame, float F, float tau, std::int32_t counter,
                                          const float* phases, float amount, std::int32_t extra,
                                          platform::CrtRandom& random) {
  amount_ = amount;
  sample_ = s;
  // Written as !(amount > 0) so that a NaN amount also resets the channel.
  if (!(amount > 0.0f)) {
    ResetForSample(s);
    return 1;
  }
  const GrowlSample* sample = Sample(s);
  // With topBin_ 0, MorphFrame takes nothing from this channel.
  if (sample == nullptr) {
    topBin_ = 0;
    return 1;
  }
  const double hop = owner_->hop();
  const double start = sample->startTime, end = sample->endTime;
  // 2. The play position stays within three hops of the range.
  if (position_ < start - 3.0 * hop) {
    position_ = start;
    direction_ = 1.0f;
  } else if (position_ > end + 3.0 * hop) {
    position_ = end;
    direction_ = -1.0f;
  }
  // 3-4. The growl frame at the play position and the pitch ratio.
  float w = 0.0f;
  ReadFramesAround(*sample, position_, &w);
  const float fs = PitchHz(*frame_);
  // r is the note pitch over the growl pitch, capped at 32; an unpitched growl frame also gives
  // 32. For example, F = 220 and fs = 110 give r = 2 and rho = 0.5, so the recording is read twice
  // as fast.
  const double r = fs > 0.0f ? std::min(static_cast<double>(F) / fs, 32.0) : 32.0;
  const double rho = owner_->optionFlag1() ? 1.0 : 1.0 / r;
  // 5. Bounce.
  const GrowlProfile* profile = owner_->growlProfile();
  bool turned = false;
  // This is the same step ExtractExcitation advances by, so the turn is decided before the
  // position is moved.
  const double next = position_ + hop * r * direction_;
  if (direction_ > 0.0f && next > upper_) {
    direction_ = -1.0f;
    // On a turn, the bound of the leg about to start is redrawn, at most a quarter of the range
    // inside the sample end. This happens only when the profile asks for random bounds. endFade
    // marks the channel ended on a forward turn only.
    if (profile && profile->randomBounds) lower_ = start + random.Next() / 32767.0 * 0.25 * (end - start);
    if (profile && profile->endFade) ended_ = 1;
    turned = true;
  } else if (direction_ < 0.0f && next < lower_) {
    direction_ = 1.0f;
    if (profile && profile->randomBounds) upper_ = end - random.Next() / 32767.0 * 0.25 * (end - start);
    turned = true;
  }
  (void)turned;
  (void)extra;
  // 6. The excitation segment.
  CSMSFrame* a = &work1_;
  CSMSFrame* b = &work1_;
  float wp = 0.0f, fsp = 0.0f;
  // a and b are replaced by the pitched region frames around the advanced position.
  ExtractExcitation(*sample, rho, F, &a, &b, &wp, &fsp);
  // 7. Its spectrum, at the size the excitation length asks for (2,048, 4,096 or 8,192
  // points), kept complex: the transplant moves and scales it bin by bin.
  CSpectralProcessor& processor = owner_->processor();
  std::uint32_t bins = 0;
  processor.AnalyzeFloat(owner_->excitation(), static_cast<std::uint32_t>(excitationLength_),
                         static_cast<std::uint8_t>(owner_->windowKind()), -200.0f, nullptr, nullptr, &bins,
                         CSpectralProcessor::kModeSpectrum, nullptr, static_cast<float>(owner_->factor()), 1);
  // binCount is capped so that every later bin index stays below the owner's buffer size.
  const std::int32_t binCount = std::min(static_cast<std::int32_t>(bins), owner_->bufferSize() - 1);
  // This spectrum is read by TransplantHarmonics later in this call.
  excitationSpectrum_ = processor.AnalysisSpectrum();
  // 8. The growl spectrum starts at -200 dB with phase 0 everywhere.
  const std::int32_t spectrumBins = static_cast<std::int32_t>(re_.size());
  // Bins the transplant never writes keep this -200 dB floor.
  std::fill(re_.begin(), re_.end(), kFloorAmplitude);
  std::fill(im_.begin(), im_.end(), 0.0f);
  (void)spectrumBins;
  // 9. The channel frame's harmonics at the note's pitch.
  const float span = owner_->span();
  const std::int32_t os = oversampling_;
  CSMSFrame& ch = *frame_;
  // `harmonics` is set before the break test, so the harmonic that fails stays counted with
  // frequency 0. For example, fsp 100, r 2, span 8000 and os 1 break at k = 40 (gf 8200), giving
  // 41 sinusoids with the last at 0. TransplantHarmonics skips zero entries.
  ch.AllocateSinusoids(kGrowlHarmonics, FrameGroup(g::kFrequencies), 1);
  std::int32_t harmonics = 0;
  if (ch.HasGroup(g::kFrequencies) && fsp > 0.0f) {
    std::fill(ch.frequencies.data(), ch.frequencies.data() + ch.sinusoidCount, 0.0f);
    for (std::int32_t k = 0; k < kGrowlHarmonics; ++k) {
      const double f = (k + 1.0) * fsp;
      const double gf = f * r;
      harmonics = k + 1;
      if (f > span || gf > os * span) break;
      ch.frequencies[k] = static_cast<float>(gf);
    }
    ch.sinusoidCount = harmonics;
  } else {
    ch.sinusoidCount = 0;
  }
  // 10-11. Envelopes and the transplant.
  BuildEnvelopes(F, frame, *a, *b, wp, rho);
  // H is the number of note harmonics below span. For example, F = 200 Hz and span 8000 Hz give
  // 40, capped at kGrowlHarmonics.
  const std::int32_t H = F > 0.0f ? std::min(static_cast<std::int32_t>(span / F), kGrowlHarmonics) : 0;
  // n is the voice frame's last band index; re_ and im_ are indexed on the same scale.
  const std::int32_t n = frame.bandCount - 1;
  TransplantHarmonics(counter, H, rho, F, n, binCount, *a, *b, wp, *sample, tau, phases,
                      frame.HasGroup(g::kPhases) ? frame.sinusoidCount : 0);
  // 12.
  std::copy(std::begin(map_), std::end(map_), std::begin(previousMap_));
  // 13. The growl spectrum's extent.
  const std::int32_t limit = std::min(n, owner_->analysisLength());
  std::int32_t top = 0;
  if (F > 0.0f && n > 0) {
    // top is the bin of the H-th note harmonic, further limited by rho times the oversampling. For
    // example, H = 40, F = 200, span 8000 and n = 512 give 512. rho 0.5 with os 2 keeps 512, while
    // rho 0.25 with os 2 cuts it to 256.
    top = std::min(limit, static_cast<std::int32_t>(H * F / span * n));
    top = std::min(top, static_cast<std::int32_t>(top * rho * os));
  }
  top = std::min(top, binCount);
  const float f0c = ch.HasGroup(g::kFrequencies) && ch.sinusoidCount > 0 ? ch.frequencies[0] : 0.0f;
  // Bins below half the growl's first frequency are zeroed unless optionFlag1 is set. The index is
  // clamped to top + 1.
  const std::int32_t k0 = owner_->optionFlag1() ? 0 : std::clamp(static_cast<std::int32_t>(0.5 * f0c / span * n), 0, top + 1);
  std::fill(re_.begin(), re_.begin() + std::min<std::int32_t>(k0, static_cast<std::int32_t>(re_.size())), 0.0f);
  std::fill(im_.begin(), im_.begin() + std::min<std::int32_t>(k0, static_cast<std::int32_t>(im_.size())), 0.0f);
  topBin_ = top;
  // TransplantHarmonics treats a zero frameCounter_ as a first frame and clears its maps.
  ++frameCounter_;
  return 1;
}

// The unnamed float argument is not used. relative_ gives the play position as a fraction of the
// bounce range, which MorphFrame's end fade reads; a zero-width range gives 0.
void CVQMChannel::ExtractExcitation(const GrowlSample& sample, double rho, float, CSMSFrame** a, CSMSFrame** b,
                                    float* w, float* fs) {
  const double hop = owner_->hop();
  const double r = 1.0 / rho;
  // 1. Advance the play position.
  position_ += hop * r * direction_;
  const double range = upper_ - lower_;
  relative_ = range != 0.0 ? static_cast<float>((position_ - lower_) / range) : 0.0f;
  // 2. The frames around it.
  float weight = 0.0f;
  ReadFramesAround(sample, position_, &weight);
  // The second frame counts as read only when the region has more than one frame and work2_ has
  // nonzero flags.
  const bool haveTwo = sample.region && sample.region->GetFrameCount() > 1 && work2_.flags != 0;
  *a = &work1_;
  *b = haveTwo ? &work2_ : &work1_;
  *w = weight;
  // When only one of the two frames is pitched, it is used for both, with weight 0.
  if (!HasPitch(**a) && HasPitch(**b)) {
    *a = *b;
    *w = 0.0f;
  } else if (HasPitch(**a) && !HasPitch(**b)) {
    *b = *a;
    *w = 0.0f;
  }
  // 3.
  *fs = PitchHz(*frame_);
  // 4. Oversampling for a pitch raised above the recording.
  oversampling_ = rho < 0.5 ? 4 : (rho < 1.0 ? 2 : 1);
  excitationLength_ = owner_->analysisLength() * oversampling_ + 1;
  const std::int32_t half = (excitationLength_ - 1) / 2;
  // 5-6. The excitation around the play position, pitch-shifted by r.
  const double span = owner_->span();
  // 2 * span is the sample rate. The read starts half the output length before the play position,
  // measured in source samples, on the side opposite to direction_. It is never earlier than
  // sample 1.
  const double x0 = std::max(2.0 * span * position_ - direction_ * half * r / oversampling_, 1.0);
  const std::int64_t length = static_cast<std::int64_t>(sample.waveform.size());
  // The 16-tap filter is centred on x0. Each output sample steps direction_ * r / oversampling_
  // source samples, so a reversed channel reads the waveform backward.
  vqm::InterpolatePolyphase16Bounded(vqm::GrowlInterpolationTable(), sample.waveform.data(), length, x0 - 16 / 2 + 1,
                                     direction_ * r / oversampling_, owner_->excitation(),
                                     static_cast<std::uint32_t>(excitationLength_));
}

// The growl envelope is sampled where the note's harmonics land in the growl, at f * rho / span.
// It is placed on the oversampled axis at f / (os * span), and a and b are blended with weight w.
// Points stop past 1.0, then both ends are set from the neighbouring points.
void CVQMChannel::BuildEnvelopes(float F, CSMSFrame& voice, const CSMSFrame& a, const CSMSFrame& b, float w,
                                 double rho) {
  const float span = owner_->span();
  const double os = oversampling_;
  // 1. The growl's envelope at the note's harmonics.
  CEnvelope& ge = growlEnvelope_;
  ge.Configure(3, 1, 3, -20000.0f, 20000.0f, 0.0f, 1, 0, 0);
  const CSMSFrame& ch = *frame_;
  std::int32_t points = 0;
  for (std::int32_t k = 0; k < ch.sinusoidCount; ++k) {
    const double f = (k + 1.0) * F;
    const double x = f * rho / span;
    const float ga = EnvelopeValue(a, x), gb = EnvelopeValue(b, x);
    const double position = f / (os * span);
    if (position > 1.0) break;
    ge.SetValue(position, ga + (gb - ga) * w);
    ++points;
  }
  SetEnvelopeEnds(ge, points);
  // 2. The voice frame's envelope (made from its harmonics when it has none).
  if (!(voice.HasGroup(g::kMagnitudeEnvelope) && voice.magnitudeEnvelope)) {
    voice.AllocateScalars(FrameGroup(g::kMagnitudeEnvelope), 1);
    if (voice.magnitudeEnvelope) {
      CEnvelope& ve = *voice.magnitudeEnvelope;
      ve.Configure(3, 1, 3, -20000.0f, 20000.0f, 0.0f, 1, 0, 0);
      std::int32_t made = 0;
      // When the voice frame has no envelope, one is made from its magnitudes. Harmonics above
      // span stop the loop, and unmeasured or zero-frequency ones are skipped.
      if (voice.HasGroup(g::kFrequencies) && voice.HasGroup(g::kMagnitudes) && voice.sinusoidCount > 0) {
        const float f0 = voice.frequencies[0];
        for (std::int32_t k = 0; k < voice.sinusoidCount; ++k) {
          const float f = voice.frequencies[k];
          if (f > span) break;
          if (!(f > 0.0f) || voice.magnitudes[k] == kNoMagnitude) continue;
          ve.SetValue((k + 1.0) * f0 / span, voice.magnitudes[k]);
          ++made;
        }
      }
      SetEnvelopeEnds(ve, made);
    }
  }
  // voiceEnvelope_ borrows the voice frame's envelope; TransplantHarmonics reads it in the same
  // call.
  voiceEnvelope_ = voice.magnitudeEnvelope.get();
}

// For each note harmonic h, the excitation bins around its mapped growl harmonic m are shifted by
// d bins and rotated to the target phase. Each bin is scaled by a level correction that follows
// voice envelope minus growl envelope, linear in dB across the band.
void CVQMChannel::TransplantHarmonics(std::int32_t counter, std::int32_t H, double rho, float F, std::int32_t n,
                                      std::int32_t bins, const CSMSFrame& a, const CSMSFrame& b, float w,
                                      const GrowlSample& sample, float tau, const float* phases,
                                      std::int32_t phaseCount) {
  CSMSFrame& ch = *frame_;
  if (ch.sinusoidCount > kGrowlHarmonics) ch.sinusoidCount = kGrowlHarmonics;
  // A new note, or the channel's first frame, starts with empty harmonic maps.
  if (counter < 2 || frameCounter_ == 0) {
    std::fill(std::begin(map_), std::end(map_), 0u);
    std::fill(std::begin(previousMap_), std::end(previousMap_), 0u);
    std::fill(std::begin(mapAge_), std::end(mapAge_), 0u);
  }
  if (H <= 0 || n <= 0 || !(F > 0.0f) || !ch.HasGroup(g::kFrequencies)) return;
  // 2-3. The harmonic map, quantised and held for 11 frames.
  const double q = std::max(std::floor((rho - 1.0) / 0.05 + 0.5) * 0.05 + 1.0, 0.05);
  for (std::int32_t h = 0; h < H; ++h) {
    const std::uint32_t m = static_cast<std::uint32_t>(h / q + 0.5);
    if (mapAge_[h] == 0) {
      map_[h] = m;
    } else if (map_[h] != m && mapAge_[h] >= 11) {
      map_[h] = m;
      mapAge_[h] = 0;
    }
    ++mapAge_[h];
    map_[h] = std::min<std::uint32_t>(map_[h], kGrowlHarmonics - 1);
    // The clamped index is translated through the sample's own harmonic table.
    map_[h] = sample.harmonicIndex[map_[h]];
  }
  const double span = owner_->span();
  const double os = oversampling_;
  const double hop = owner_->hop();
  const float* z = excitationSpectrum_;
  if (z == nullptr) return;
  const std::int32_t last = std::min(n, static_cast<std::int32_t>(re_.size()) - 1);
  const CEnvelope* V = voiceEnvelope_;
  const CEnvelope& G = growlEnvelope_;
  auto v = [&](double x) { return V ? V->GetValue(x) : 0.0f; };
  const bool phasesA = a.HasGroup(g::kFrequencies) && a.HasGroup(g::kPhases);
  const bool phasesB = b.HasGroup(g::kFrequencies) && b.HasGroup(g::kPhases) && HasPitch(b);
  const double dbToLog = 0.1151292546497;  // ln 10 / 20
  bool havePrevious = false;
  std::int32_t previousH = -1;
  std::uint32_t previousM = 0;
  double previousC1 = 0.0, previousC2 = 0.0;
  for (std::int32_t h = 0; h < H; ++h) {
    const std::uint32_t m = map_[h];
    if (static_cast<std::int32_t>(m) >= ch.sinusoidCount || !(ch.frequencies[m] > 0.0f)) continue;
    ch.frequencies[0] = F;
    // The target band runs from (h + 0.5) F to (h + 1.5) F, around the (h + 1)-th harmonic. For
    // example, F 200, span 8000 and n 512 give bins 6 to 18 for h = 0.
    const std::int32_t lo = static_cast<std::int32_t>((h + 0.5) * F / span * n + 0.5);
    const std::int32_t hi = std::min(n + 1, static_cast<std::int32_t>((h + 1.5) * F / span * n + 0.5));
    const std::int32_t first = std::min(lo, hi);
    if ((m + 1.0) * F > os * span) break;
    // bpos is the source harmonic's fractional bin on the excitation spectrum, which covers os *
    // span. d moves the target centre bin onto it.
    const double bpos = bins * (m + 1.0) * F / (os * span);
    const std::int32_t d = static_cast<std::int32_t>(bpos + 0.5) - static_cast<std::int32_t>((h + 1.0) * F / span * n + 0.5);
    if (first + d < 0 || hi + d > bins) continue;
    // The target phase follows the note's harmonic at time tau, plus the caller's phase for that
    // harmonic when one is given.
    const double pt0 = vqm::WrapPhaseTwoPi(tau * vqm::kTwoPi * F * (h + 1.0) + (h < phaseCount && phases ? phases[h] : 0.0));
    double ps = 0.0;
    if (phasesA && phasesB && static_cast<std::int32_t>(m) < a.sinusoidCount &&
        static_cast<std::int32_t>(m) < b.sinusoidCount && a.frequencies[m] > 0.0f && b.frequencies[m] > 0.0f) {
      // om is 2 pi times the mean of the two frequencies times the hop, which is the expected
      // phase advance from a to b. The measured deviation is interpolated by w, and the sign
      // follows the reading direction.
      const double om = (static_cast<double>(a.frequencies[m]) + b.frequencies[m]) * vqm::kPi * hop;
      const double delta = vqm::PhaseDifference(b.phases[m], vqm::WrapPhaseTwoPi(a.phases[m] + om));
      ps = vqm::WrapPhaseTwoPi((delta * w + w * om + a.phases[m]) * direction_);
    } else {
      // The excitation's phase at the fractional bin (unwrapped between its neighbours).
      const std::int32_t i = static_cast<std::int32_t>(bpos);
      const float pair[2] = {static_cast<float>(BinPhase(z, bins, i)), static_cast<float>(BinPhase(z, bins, i + 1))};
      ps = vqm::InterpolatePhase(pair, i + 1 <= bins ? 2 : 1, bpos - i, nullptr);
    }
    double pt = pt0;
    // Bringing pt within pi of ps makes e the shortest rotation.
    if (pt > ps + vqm::kPi) pt -= vqm::kTwoPi;
    else if (pt < ps - vqm::kPi) pt += vqm::kTwoPi;
    const double e = pt - ps;
    // Multiplying each bin by cos e + i sin e turns the source phase into the target phase without
    // changing the level.
    const double ce = std::cos(e), se = std::sin(e);
    // Corrections at harmonics h, h + 1, h + 2 (mapped m, m + 1, m + 2); consecutive
    // harmonics mapped to consecutive sources share two of them.
    double c0, c1, c2;
    // Consecutive harmonics with consecutive sources reuse the two corrections already computed,
    // so only c2 needs new envelope reads.
    if (havePrevious && h == previousH + 1 && m == previousM + 1) {
      c0 = previousC1;
      c1 = previousC2;
    } else {
      c0 = v(h * F / span) - G.GetValue(m * F / (os * span));
      c1 = v((h + 1.0) * F / span) - G.GetValue((m + 1.0) * F / (os * span));
    }
    c2 = v((h + 2.0) * F / span) - G.GetValue((m + 2.0) * F / (os * span));
    havePrevious = true;
    previousH = h;
    previousM = m;
    previousC1 = c1;
    previousC2 = c2;
    // Level correction c (dB) is linear in j on each side of the harmonic: its linear gain
    // is a geometric progression, restarted where the side changes.
    const double du = span / (n * static_cast<double>(F));
    double gain = 0.0, step = 1.0;
    bool upper = false, started = false;
    for (std::int32_t j = first; j < hi; ++j) {
      const std::int32_t src = j + d;
      // After any skipped bin, the gain is recomputed from c at the next valid bin, rather than
      // continued.
      if (j < 0 || j > last || src < 0 || src > bins) {
        started = false;
        continue;
      }
      const double u = (j * span / n - h * static_cast<double>(F)) / F;
      if (!started || (u >= 1.0) != upper) {
        upper = u >= 1.0;
        const double c = upper ? c1 + (c2 - c1) * (u - 1.0) : c0 + (c1 - c0) * u;
        gain = std::exp(c * dbToLog);
        step = std::exp((upper ? c2 - c1 : c1 - c0) * du * dbToLog);
        started = true;
      }
      const double xr = z[2 * src];
      // The end bins are real-only in the packed layout.
      const double xi = (src == 0 || src == bins) ? 0.0 : z[2 * src + 1];
      re_[static_cast<std::size_t>(j)] = static_cast<float>(gain * (xr * ce - xi * se));
      im_[static_cast<std::size_t>(j)] = static_cast<float>(gain * (xr * se + xi * ce));
      gain *= step;
    }
  }
}
