/*
 * Implements the vibrato voice in two phases. SelectVibrato finds a section through the expression
 * singer, reads its region once into a cache keyed by (0, part, section), and rebuilds the cycle
 * list and the four per-cycle curves. AdvanceFrame then steps a cursor (index_, fraction_,
 * direction_) through the cycle times. It adds the recording's deviation from those curves to the
 * caller's pitch and frame. Both ComputeCurves and AdvanceFrame sample the curves at a position
 * divided by the region's end time, so the two must keep the same scale. The current section's
 * turn flag decides whether Step reverses at the ends or marks the vibrato finished.
 */
#include "vibrato/vibrato_voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sms/envelope.h"
#include "sms/sms_frame.h"
#include "sms/sms_frame_types.h"
#include "sms/sms_region.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_vibrato.h"
#include "voicedb/db_voice.h"

namespace {

constexpr float kCurveMin = -20000.0f;
constexpr float kCurveMax = 20000.0f;
constexpr double kTolerance = 1e-8;
// The excitation shaping uses this rounded constant as the base of its exponentials.
constexpr double kShapeBase = 2.7182818;

// All four per-cycle curves share this configuration; the cycle list gets its own in the
// constructor.
void ConfigureCurve(CEnvelope& curve) { curve.Configure(3, 1, 1, kCurveMin, kCurveMax, 0.0f, 1, 0, 0); }

bool HasPitch(const CSMSFrame* f) { return f != nullptr && f->HasGroup(frame_group::kPitch); }
bool HasExcitation(const CSMSFrame* f) { return f != nullptr && f->HasGroup(frame_group::kExcitation); }

// A frame's pitch in cents re 440 Hz (frames may hold it in Hz).
float PitchCents(const CSMSFrame& f) {
  if ((f.flags & kFrameFlagPitchInCents) != 0) return f.pitch;
  // A pitch in Hz that is zero, negative or NaN has no cents value, so the lowest float stands in
  // for "no pitch".
  if (!(f.pitch > 0.0f)) return -3.4028235e38f;
  // Example: 220 Hz gives 1200·log2(0.5) = -1200 cents, and 880 Hz gives +1200.
  return static_cast<float>(1200.0 * std::log2(static_cast<double>(f.pitch) / 440.0));
}

float Lerp(float a, float b, float w) { return a + (b - a) * w; }

// Returns 0 for zero, and also for NaN, because both comparisons fail.
float SignOf(double v) { return v > 0.0 ? 1.0f : (v < 0.0 ? -1.0f : 0.0f); }

// The frame at or before t (LocateTime's rules); -1 when the region has no frame there.
std::int32_t FrameIndexAt(const CSMSRegion& region, double t) {
  std::int32_t index = -1;
  float weight = 0.0f;
  // A failed locate yields -1, which makes ComputeCurves skip that cycle.
  if (region.LocateTime(t, &index, &weight) != 0) return -1;
  return index;
}

}  // namespace

CSynVVibrato::CSynVVibrato()
    : centrePitch_(std::make_unique<CEnvelope>()),
      depthCurve_(std::make_unique<CEnvelope>()),
      centreExcitation1_(std::make_unique<CEnvelope>()),
      maxExcitation3_(std::make_unique<CEnvelope>()),
      cycles_(std::make_unique<CEnvelope>()) {
  for (CEnvelope* c : {centrePitch_.get(), depthCurve_.get(), centreExcitation1_.get(), maxExcitation3_.get()}) {
    ConfigureCurve(*c);
  }
  // The cycle list is configured apart from the curves, with a much wider range; SelectVibrato and
  // AdvanceFrame treat its samples as cycle times only when GetKind() reports 2.
  cycles_->Configure(2, 1, 1, -1.0e9f, 1.0e9f, 0.0f, 1, 1, 0);
}

CSynVVibrato::~CSynVVibrato() = default;

// Kinds outside 0..2 return null here, and -1 or null in the two getters below.
CDBVVibratoPhUPart* CSynVVibrato::GetSelectedPart(std::int32_t kind) const {
  return kind >= 0 && kind < kKindCount ? slots_[kind].part : nullptr;
}

std::int32_t CSynVVibrato::GetSelectedSection(std::int32_t kind) const {
  return kind >= 0 && kind < kKindCount ? slots_[kind].section : -1;
}

const CSMSRegion* CSynVVibrato::GetSelectedRegion(std::int32_t kind) const {
  return kind >= 0 && kind < kKindCount ? slots_[kind].region : nullptr;
}

// Step treats only the value 1 as turning; returns 0 when no kind is current or the section cannot
// be fetched.
std::uint8_t CSynVVibrato::TurnFlag() const {
  if (currentKind_ < 0 || currentKind_ >= kKindCount) return 0;
  const KindSlot& slot = slots_[currentKind_];
  const CDBVVibratoSection* section = slot.part != nullptr ? slot.part->GetSection(slot.section) : nullptr;
  return section != nullptr ? static_cast<std::uint8_t>(section->s[1] & 0xFFu) : 0;
}

std::int32_t CSynVVibrato::SelectVibrato(std::uint32_t bank, std::uint32_t program, const char* name,
                                          std::int32_t key, float pitch, std::uint8_t kind) {
  // Rejected before any state changes, so the current selection stays intact.
  if (kind >= kKindCount || name == nullptr) return 1;
  const std::int32_t k = kind;
  const std::int32_t previousKind = currentKind_;
  CDBSinger* found = source_ != nullptr ? source_->FindExpressionSinger(bank, program) : nullptr;
  // Shortcut when nothing would change: the singer is the same or none is found, and kind, name
  // and key match. The pitch must also lie within kTolerance of selectedPitch_, which holds the
  // value of the last section found, not the requested pitch.
  if ((found == nullptr || found == singer_) && previousKind == k && std::strcmp(name, name_) == 0 &&
      key == key_ && std::fabs(static_cast<double>(pitch) - selectedPitch_) <= kTolerance &&
      slots_[k].part != nullptr) {
    return 0;
  }
  // If no singer is found, the earlier singer stays in use.
  if (found != nullptr) singer_ = found;
  if (singer_ == nullptr) return 1;

  // The name is truncated to 255 bytes. name_, key_ and currentKind_ are updated before the
  // look-up, so they change even when the look-up then fails.
  std::strncpy(name_, name, kNameCapacity - 1);
  name_[kNameCapacity - 1] = '\0';
  key_ = key;
  currentKind_ = k;

  CDBVoice* voice = singer_->GetVoice();
  CDBVVibratoPhUPart* part = nullptr;
  std::int32_t sectionIndex = -1;
  if (voice == nullptr ||
      voice->FindVibratoPart(name_, static_cast<std::uint32_t>(key), pitch, kind, &part, &sectionIndex) != 0 ||
      part == nullptr) {
    return 1;
  }
  const CDBVVibratoSection* section = part->GetSection(sectionIndex);
  if (section == nullptr) return 1;
  // selectedPitch_ holds the section's own value, which the shortcut above compares against.
  selectedPitch_ = section->value;

  KindSlot& slot = slots_[k];
  // The frame stage asks again every frame with the sung pitch: the same section of the
  // current kind keeps its region, curves and play position.
  if (previousKind == k && slot.part == part && slot.section == sectionIndex) return 0;

  // A new section for this kind, so the region, cycle list, curves and cursor are all rebuilt
  // below.
  slot.part = part;
  slot.section = sectionIndex;
  // The first key element is always 0 here. Regions stay cached for the voice's lifetime, so
  // returning to an earlier section reads nothing.
  const CacheKey cacheKey{0, part, sectionIndex};
  auto it = cache_.find(cacheKey);
  if (it == cache_.end()) {
    CSMSRegion* region = nullptr;
    if (const CChunkStream* shared = singer_->GetDataStream(); shared != nullptr) {
      // A private stream over the singer's file: reads by position, so instances on other
      // threads reading the same singer never move each other's stream.
      CChunkStream stream(shared->GetFile());
      stream.CopyReadSettings(*shared);
      // Whatever this read returns, null included, is cached below, so the same section is not
      // read again; regionReads_ counts read attempts.
      region = part->ReadSMSRegion(kTrackEpR, section->regionIndex, 1, stream);
      ++regionReads_;
    }
    // When the singer has no data stream, a null region is cached under this key as well.
    it = cache_.emplace(cacheKey, std::unique_ptr<CSMSRegion>(region)).first;
  }
  slot.region = it->second.get();

  // The cycle list is refilled from the section's envelope and sorted, because Step's search needs
  // ascending times.
  cycles_->ResetToDefault();
  if (section->envelope) section->envelope->CopyTo(cycles_.get());
  if (cycles_->GetKind() == 2) cycles_->SortValues();
  for (CEnvelope* c : {centrePitch_.get(), depthCurve_.get(), centreExcitation1_.get(), maxExcitation3_.get()}) {
    c->ResetToDefault();
  }
  // Samples 1..n-1 are the cycle times, so the cursor starts at cycle 1 going forward; Step never
  // reads sample 0.
  index_ = 1;
  direction_ = 0;
  fraction_ = 0.0f;
  finished_ = 0;

  if (cycles_->GetKind() == 2) {
    // Runs before the shift below, on track times; ComputeCurves subtracts the section start
    // itself.
    if (slot.region != nullptr) ComputeCurves(section->startTime, *slot.region);
    float* t = cycles_->GetSamples();
    const std::int32_t n = cycles_->GetSampleCount();
    // Example: start 2.0 s and times 2.0, 2.2, 2.4 become 0.0, 0.2, 0.4, which are the region's
    // own frame times.
    for (std::int32_t i = 1; i < n; ++i) t[i] = static_cast<float>(t[i] - section->startTime);
  }
  return 0;
}

// For each cycle [t[i], t[i+1]), it scans frames a..b-1 and sets centre pitch, depth, excitation-1
// centre and excitation-3 maximum at the cycle midpoint. The midpoint is taken as a fraction of
// the region's end time.
void CSynVVibrato::ComputeCurves(double start, const CSMSRegion& region) {
  const float* t = cycles_->GetSamples();
  const std::int32_t n = cycles_->GetSampleCount();
  const double duration = region.GetEndTime();
  // At least three samples (one cycle) and a positive duration are needed.
  if (n < 3 || !(duration > 0.0)) return;
  for (std::int32_t i = 1; i <= n - 2; ++i) {
    const std::int32_t a = FrameIndexAt(region, t[i] - start);
    const std::int32_t b = FrameIndexAt(region, t[i + 1] - start);
    if (a < 0 || b <= a) continue;  // a cycle without frames sets no point
    float maxPitch = -3.4028235e38f, minPitch = 3.4028235e38f;
    // If a cycle has no excitation frames, these seeds give an excitation-1 centre of 0 and an
    // excitation-3 maximum of -1000.
    float maxE1 = -1000.0f, minE1 = 1000.0f, maxE3 = -1000.0f;
    bool pitched = false;
    for (std::int32_t f = a; f < b; ++f) {
      const CSMSFrame* frame = region.FrameAt(f);
      if (HasPitch(frame)) {
        const float p = PitchCents(*frame);
        maxPitch = std::max(maxPitch, p);
        minPitch = std::min(minPitch, p);
        pitched = true;
      }
      if (HasExcitation(frame)) {
        maxE1 = std::max(maxE1, frame->excitationGain);
        minE1 = std::min(minE1, frame->excitationGain);
        maxE3 = std::max(maxE3, frame->excitationSlope);
      }
    }
    if (!pitched) continue;
    const float centre = 0.5f * (maxPitch + minPitch);
    // Example: pitches from 100 to 160 cents give centre 130 and depth 30.
    const float depth = std::max(maxPitch - centre, centre - minPitch);
    const float e1 = 0.5f * (maxE1 + minE1);
    // Example: cycle 2.2..2.4 s, start 2.0, duration 1.0 gives x = 0.3.
    const double x = (0.5 * (static_cast<double>(t[i]) + t[i + 1]) - start) / duration;
    auto set = [&](double position) {
      centrePitch_->SetValue(position, centre);
      depthCurve_->SetValue(position, depth);
      centreExcitation1_->SetValue(position, e1);
      maxExcitation3_->SetValue(position, maxE3);
    };
    set(x);
    // The first and last cycles also pin positions 0 and 1, so the curves cover the whole region.
    if (i == 1) set(0.0);
    if (i == n - 2) set(1.0);
  }
}

bool CSynVVibrato::Step(float rate, double* position) {
  float* t = cycles_->GetSamples();
  const std::int32_t n = cycles_->GetSampleCount();
  // Rates below 0.001 count as 0.001. At rate 1 with the default period, the step is 256/44100 ≈
  // 0.0058 s.
  const double step = std::max(static_cast<double>(rate), 0.001) * framePeriod_;
  const bool turning = TurnFlag() == 1;
  // A one-way vibrato always walks forward.
  if (!turning) direction_ = 0;
  // The clamp keeps t[index_ + 1] within the samples; AdvanceFrame has already checked that n ≥ 3.
  index_ = std::clamp(index_, 1, n - 2);
  // The position is rebuilt from the cursor. Example: t[1] = 0, t[2] = 0.2 and fraction 0.5 give
  // 0.1.
  double p = t[index_] + (static_cast<double>(t[index_ + 1]) - t[index_]) * fraction_;
  p = direction_ == 1 ? p - step : p + step;
  if (turning) {
    // At either end the step is undone and the direction flips, so the position holds for this
    // frame and moves the other way on the next one.
    if (p > t[n - 1]) {
      direction_ = 1;
      p -= step;
      index_ = n - 2;
    }
    if (p < t[1]) {
      index_ = 1;
      direction_ = 0;
      p += step;
    }
  } else if (p > t[n - 1]) {
    // Only a new section cleared by SelectVibrato resets finished_; nothing in Step clears it.
    finished_ = 1;
  }
  // The cursor follows the position in both directions, so a backward walk measures its
  // fraction within the cycle it is in.
  if (p >= t[1] && p <= t[n - 1]) {
    // Linear search for the cycle holding p. j stays at the last cycle when p equals t[n-1].
    std::int32_t j = n - 2;
    for (std::int32_t s = 1; s <= n - 2; ++s) {
      if (p < t[s + 1]) {
        j = s;
        break;
      }
    }
    index_ = j;
    const double span = static_cast<double>(t[j + 1]) - t[j];
    // A zero-length cycle, from duplicate times, gives fraction 0.
    fraction_ = span > 0.0 ? static_cast<float>((p - t[j]) / span) : 0.0f;
  } else {
    // Past the end of a one-way vibrato: it starts again from the first cycle.
    index_ = 1;
    fraction_ = 0.0f;
  }
  *position = p;
  // Always returns true.
  return true;
}

std::int32_t CSynVVibrato::AdvanceFrame(std::uint32_t flags, CSMSFrame* frame, float depth, float rate,
                                        float* pitchOut) {
  // Requires a current kind with a selected part, and then a cycle list of kind 2 with at least
  // three samples and a region with positive duration.
  if (currentKind_ < 0 || currentKind_ >= kKindCount || slots_[currentKind_].part == nullptr) return 1;
  const CSMSRegion* region = slots_[currentKind_].region;
  if (cycles_->GetKind() != 2 || cycles_->GetSampleCount() < 3 || region == nullptr ||
      !(region->GetEndTime() > 0.0)) {
    return 1;
  }
  double p = 0.0;
  Step(rate, &p);

  std::int32_t ia = -1;
  float w = 0.0f;
  // p is relative to the section start, which is the region's own time, because SelectVibrato
  // shifted the cycle times.
  if (region->LocateTime(p, &ia, &w) != 0) return 1;
  const CSMSFrame* a = region->FrameAt(ia);
  if (a == nullptr) return 1;
  // b is the next frame only when the weight is positive and that frame exists; otherwise both
  // ends are a, and w has no effect.
  const CSMSFrame* b = (w > 0.0f && region->FrameAt(ia + 1) != nullptr) ? region->FrameAt(ia + 1) : a;
  const double x = p / region->GetEndTime();

  // With a frame, pitch is added only if that frame carries pitch; in the export case only the
  // recorded frames need it.
  if ((flags & kFlagPitch) != 0 && pitchOut != nullptr && (frame == nullptr || HasPitch(frame)) && HasPitch(a) &&
      HasPitch(b)) {
    // Example: recorded 150 cents, centre 130, depth 0.5 adds +10 cents.
    const float recorded = Lerp(PitchCents(*a), PitchCents(*b), w);
    *pitchOut += (recorded - centrePitch_->GetValue(x)) * depth;
  }
  // Returns 0 from here even when only the pitch, or nothing at all, was added.
  if (frame == nullptr || !HasExcitation(frame) || !HasExcitation(a) || !HasExcitation(b)) return 0;
  if ((flags & kFlagExcitation1) != 0) {
    frame->excitationGain += Lerp(a->excitationGain, b->excitationGain, w) - centreExcitation1_->GetValue(x);
  }
  if ((flags & kFlagExcitation3a) != 0 && (flags & kFlagExcitation3b) != 0) {
    const float centre3 = maxExcitation3_->GetValue(x);
    if (centre3 != 0.0f) {
      // r is the ratio of the recorded slope to the cycle's excitation-3 maximum.
      const double r = Lerp(a->excitationSlope, b->excitationSlope, w) / centre3;
      if (r - 1.0 != 0.0) {
        // The factor stays within (0.7, 1.3). Example: r = 1.45 gives an exponent of -1 and a
        // factor of about 1.19.
        frame->excitationSlope *=
            static_cast<float>(1.0 + SignOf(r - 1.0) * 0.3 * (1.0 - std::pow(kShapeBase, -std::fabs(r - 1.0) / 0.45)));
      }
      // The depth change is measured against the region's first frame, or against 0 when that
      // frame has no excitation.
      const CSMSFrame* first = region->FrameAt(0);
      const double q = Lerp(a->excitationSlopeDepth, b->excitationSlopeDepth, w) -
                       (HasExcitation(first) ? first->excitationSlopeDepth : 0.0f);
      if (q != 0.0) {
        // Adds at most ±20. Example: q = 30 adds about 12.6.
        frame->excitationSlopeDepth +=
            static_cast<float>(SignOf(q) * 20.0 * (1.0 - std::pow(kShapeBase, -std::fabs(q) / 30.0)));
      }
    }
  }
  return 0;
}

std::int32_t CSynVVibrato::AdvanceExport(float depth, float rate, float* pitchOut) {
  // With a null frame and only the pitch bit set, the excitation shaping never runs.
  return AdvanceFrame(kFlagPitch, nullptr, depth, rate, pitchOut);
}
