/*
 * Prepares and applies the blend between the last unit frame of the previous note (A) and the
 * first frame of the new one (B). SetupTransition must run first, because it creates A and B and
 * resets the work values and levels the blends read. Near the boundary, WeighVoicedBlend picks a
 * window and a signed weight, BlendPitch moves the pitch and rescales the sinusoids, and
 * BlendResonances pulls the excitation, the resonances and the excitation envelope toward the
 * weighted side. With either side unpitched, only a level ramp into fricatives or whispers
 * applies, through the caller's level factor. BlendTransitionFrames separately interpolates two
 * frames.
 */
#include "step/transitions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <utility>

#include "sms/envelope.h"
#include "sms/sms_frame.h"
#include "step/pitch_phase.h"
#include "voicedb/db_singer.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

namespace synstep {

// This is false for a null frame, for a frame without group 37, and for a group-37 frame whose
// envelope pointer is empty.
bool HasCopiedEnvelope(const CSMSFrame* f) { return f != nullptr && f->HasGroup(37) && f->group37Envelope; }

namespace {

// Each missing link (singer, dictionary or unit group) counts as not in the class, so a null
// singer turns off the vowel and fricative rules.
bool InClass(const CDBSinger* singer, std::uint32_t id, const char* name) {
  if (singer == nullptr || singer->GetDictionary() == nullptr) return false;
  const CPhoneticUnitGroup* group = singer->GetDictionary()->GetUnitGroup();
  return group != nullptr && group->IsIdInGroup(id, name) != 0;
}

// The pitch must be flagged by group 9 and must not be the -FLT_MAX no-pitch marker; a null frame
// counts as unpitched.
bool HasPitch(const CSMSFrame* f) { return f != nullptr && f->HasGroup(9) && f->pitch != -FLT_MAX; }

// Slot i takes frame i. A frame without an envelope leaves its slot as it was, so an earlier copy
// stays. Each slot's envelope is created once and then reused.
void CopyPair(std::array<SynOwned<CEnvelope>, 2>& pair, const CSMSFrame* a, const CSMSFrame* b) {
  const CSMSFrame* frames[2] = {a, b};
  for (int i = 0; i < 2; ++i) {
    const CSMSFrame* f = frames[i];
    if (!HasCopiedEnvelope(f)) continue;
    if (!pair[static_cast<std::size_t>(i)]) pair[static_cast<std::size_t>(i)] = SynMakeOwned(new CEnvelope());
    f->group37Envelope->CopyTo(pair[static_cast<std::size_t>(i)].get());
  }
}

// Moves out's excitation, resonances and EpR envelope toward `side` by x (x > 0, toward B)
// or away from out toward A (x < 0, `side` = A, differences out - A).
// `warp` is scratch: configured afresh here.
void BlendResonances(CSMSFrame& out, const CSMSFrame& side, float x, float nyquist, bool keepGain, CEnvelope& warp) {
  const bool toward = x > 0.0f;
  const float ax = std::fabs(x);
  // Both forms move o toward s by |x|. For example, with o = 10, A = 6 and x = -0.25, the result
  // is 10 + 4 x -0.25 = 9.
  auto mix = [&](double o, double s) { return toward ? o + (s - o) * x : o + (o - s) * x; };
  const float gain = keepGain ? out.excitationGain : static_cast<float>(mix(out.excitationGain, side.excitationGain));
  float slope;
  // The slope is scaled by the ratio r = side / out. For example, out 2, side 3 and x 0.5 give
  // (0.5 x 0.5 + 1) x 2 = 2.5. A zero slope is kept, which avoids dividing by it.
  if (out.excitationSlope != 0.0f) {
    slope = toward ? ((side.excitationSlope / out.excitationSlope - 1.0f) * x + 1.0f) * out.excitationSlope
                   : (1.0f - (side.excitationSlope / out.excitationSlope - 1.0f) * x) * out.excitationSlope;
  } else {
    slope = out.excitationSlope;
  }
  const float depth = static_cast<float>(mix(out.excitationSlopeDepth, side.excitationSlopeDepth));
  (void)ax;
  // A warp curve from out's blended resonance frequencies to the side's.
  warp.Configure(3, 1, 1, 0.0f, 1.0f, 0.0f, 0, 0, 0);
  // Positions are frequencies over Nyquist, so this point keeps Nyquist mapped to Nyquist.
  warp.SetValue(1.0, 1.0f);
  auto blendOne = [&](CResonance* o, const CResonance* s) {
    if (o == nullptr || s == nullptr) return;
    o->Set(mix(o->frequency, s->frequency), mix(o->gain, s->gain), mix(o->bandwidth, s->bandwidth));
    // This runs after o->Set, so each warp point starts from out's already blended frequency.
    warp.SetValue(o->frequency / nyquist, static_cast<float>(s->frequency / nyquist));
  };
  // Only the first excitation resonance is blended.
  if (out.excitationResonanceCount > 0 && side.excitationResonanceCount > 0) {
    blendOne(out.excitationResonances[0].get(), side.excitationResonances[0].get());
  }
  // Only the resonances both frames have are blended; extra ones on either side stay untouched.
  const std::int32_t n = std::min(out.resonanceCount, side.resonanceCount);
  for (std::int32_t k = 0; k < n; ++k) {
    blendOne(out.resonances[static_cast<std::size_t>(k)].get(), side.resonances[static_cast<std::size_t>(k)].get());
  }
  if (out.HasGroup(23) && out.excitationEnvelope && side.HasGroup(23) && side.excitationEnvelope) {
    const std::int32_t points = out.excitationEnvelope->GetPointCount();
    for (std::int32_t p = 0; p < points; ++p) {
      double position = 0.0;
      float v = 0.0f;
      out.excitationEnvelope->GetPoint(p, &position, &v);
      // The side's envelope is read at the warped position, so values are compared at matching
      // resonance places before each point moves by |x| toward them.
      const float e = side.excitationEnvelope->GetValue(warp.GetValue(position));
      out.excitationEnvelope->SetPointValue(p, toward ? v + (e - v) * x : v + (v - e) * x);
    }
  }
  // The three excitation values were computed from out's values before any change, and are written
  // only now.
  out.excitationGain = gain;
  out.excitationSlope = slope;
  out.excitationSlopeDepth = depth;
}

}  // namespace

void SetupTransition(SynNoteUnitData& t, std::uint32_t previousPhoneme, std::uint32_t nextPhoneme,
                     bool previousSingle, bool nextSingle, std::uint32_t previousLength, std::uint32_t nextLength,
                     std::uint32_t previousTail, std::uint32_t nextHead, float rate) {
  t.ready = 1;
  t.reserved = 0;
  if (!t.previousFrame) t.previousFrame = SynMakeOwned(new CSMSFrame());
  if (!t.nextFrame) t.nextFrame = SynMakeOwned(new CSMSFrame());
  float* work = t.EnsureWorkBlock();
  // Every work value, kWorkRecords x kWorkValuesPerRecord of them, is reset to 100.0.
  std::fill_n(work, SynNoteUnitData::kWorkRecords * SynNoteUnitData::kWorkValuesPerRecord, 100.0f);
  t.previousPhoneme = previousPhoneme;
  t.nextPhoneme = nextPhoneme;
  t.previousSingle = previousSingle ? 1 : 0;
  t.nextSingle = nextSingle ? 1 : 0;
  t.previousLength = previousLength;
  t.nextLength = nextLength;
  t.previousTail = previousTail;
  t.nextHead = nextHead;
  t.rate = rate;
  t.halfRate = rate / 2.0f;
  // With both levels at 0, the fricative ramp in BlendAtBoundary finds them equal and leaves
  // levelFactor alone until the caller sets them.
  t.previousLevel = 0.0f;
  t.nextLevel = 0.0f;
}

void CopyEnvelopesBeforeStart(SynNoteUnitData& t, const CSMSFrame* first, const CSMSFrame* second, float weight) {
  CopyPair(t.envelopesBeforeStart, first, second);
  // The weight is stored even when neither frame had an envelope to copy.
  t.weightBeforeStart = weight;
}

void CopyEnvelopesAtStart(SynNoteUnitData& t, const CSMSFrame* first, const CSMSFrame* second, float weight) {
  CopyPair(t.envelopesAtStart, first, second);
  t.weightAtStart = weight;
}

// For window 8 and boundary 100: t = 96 gives d = 4 and (1 - 0.5) x 0.5 = 0.25, t = 104 gives
// -0.25, t = 100 gives -0.5, and any d above 8 gives 0. A positive weight pulls toward B, a
// negative one toward A.
float BoundaryWeight(std::int32_t t, std::int32_t boundary, std::int32_t window) {
  const std::int32_t d = std::abs(t - boundary);
  if (window < 1) window = 1;  // a width of at least 1
  if (d > window) return 0.0f;
  const float x = (1.0f - static_cast<float>(d) / static_cast<float>(window)) * 0.5f;
  return t < boundary ? x : -x;
}

bool BothCarryPitch(const SynNoteUnitData& t) { return HasPitch(t.previousFrame.get()) && HasPitch(t.nextFrame.get()); }

namespace {

// The window and weight of the voiced boundary blend at frame t (A and B both pitched).
struct VoicedBlendWeight {
  // Stays false when the frame lies outside the window or past the new note's first phoneme, and
  // then no blend applies.
  bool inWindow = false;
  float x = 0.0f;
  bool gainOnly = false;        // after a stationary note, from the boundary on
  bool beforeGainRule = false;  // after a stationary note, before the boundary
};

// The default window is 8 frames. Offline, from a single unit into a multi-phoneme one, the window
// after the boundary is 2 x nextHead and only the gain is pulled. Before the boundary the window
// is 20 when A's gain exceeds B's by under 15 (for example 40 against 30), and 15 otherwise.
VoicedBlendWeight WeighVoicedBlend(const SynNoteUnitData& t, const CSMSFrame& a, const CSMSFrame& b,
                                   std::int32_t frame, std::int32_t boundary, const CDBSinger* singer,
                                   bool realtime) {
  VoicedBlendWeight v;
  std::int32_t window = 8;
  if (!realtime && t.previousSingle && !t.nextSingle) {
    if (frame >= boundary) {
      window = 2 * static_cast<std::int32_t>(t.nextHead);
      v.gainOnly = true;
    } else {
      window = (a.excitationGain - b.excitationGain < 15.0f) ? 20 : 15;
      v.beforeGainRule = true;
    }
  }
  // A nextHead of 0 would give a window of 0, so it is raised to 1.
  if (window < 1) window = 1;
  if (std::abs(frame - boundary) > window) return v;
  // From the boundary on, the blend pulls the new note toward the previous note's last
  // frame; it ends where the new unit's first phoneme ends. A first phoneme shorter than
  // the window would otherwise hand the frames of the second phoneme part of the previous
  // phoneme's resonances, an envelope the recorded frames do not have (their harmonics and
  // residual lie in its valleys, and the residual mapping raises them by the difference).
  if (!v.gainOnly && !t.nextSingle && frame >= boundary &&
      frame - boundary >= static_cast<std::int32_t>(t.nextHead)) {
    return v;
  }
  v.inWindow = true;
  v.x = BoundaryWeight(frame, boundary, window);
  // Into a vowel the weight doubles, reaching -1 at the boundary, a full pull onto A. After a
  // multi-phoneme unit, frames before the boundary get 0. In realtime, weights of 0 or below also
  // get 0.
  if (InClass(singer, t.nextPhoneme, "Vowels")) {
    if (!t.previousSingle) {
      v.x = frame < boundary ? 0.0f : 2.0f * v.x;
    } else if (!t.nextSingle) {
      v.x = (realtime && v.x <= 0.0f) ? 0.0f : 2.0f * v.x;
    }
  }
  return v;
}

// out's pitch moves by (B - A) x x in its own unit; its sinusoids follow a changed f0.
void BlendPitch(CSMSFrame& out, const CSMSFrame& a, const CSMSFrame& b, float x) {
  const float fa = GetPitchHz(a);
  const float fb = GetPitchHz(b);
  const float before = GetPitchHz(out);
  // Pitches compared in the frame's own unit.
  const float pa = (out.flags & kFrameFlagPitchInCents) ? GetFramePitchCents(a) : fa;
  const float pb = (out.flags & kFrameFlagPitchInCents) ? GetFramePitchCents(b) : fb;
  // The pitch moves in out's own unit. For example, a Hz frame with A at 200, B at 220 and x 0.25
  // moves up by 5 Hz.
  out.pitch += (pb - pa) * x;
  const float after = GetPitchHz(out);
  // The test on before above 0 guards the division, so an unpitched out keeps its sinusoids. Only
  // positive frequencies are scaled; for example, 200 to 205 Hz scales them by 1.025.
  if (before > 0.0f && after != before && out.HasGroup(1)) {
    const float ratio = after / before;
    for (std::int32_t k = 0; k < out.sinusoidCount; ++k) {
      if (out.frequencies[k] > 0.0f) out.frequencies[k] *= ratio;
    }
  }
}

}  // namespace

bool BlendPitchAtBoundary(const SynNoteUnitData& t, CSMSFrame& out, std::int32_t frame, std::int32_t boundary,
                          const CDBSinger* singer, bool realtime) {
  if (!BothCarryPitch(t)) return false;
  const CSMSFrame& a = *t.previousFrame;
  const CSMSFrame& b = *t.nextFrame;
  const VoicedBlendWeight v = WeighVoicedBlend(t, a, b, frame, boundary, singer, realtime);
  if (!v.inWindow) return false;
  // In a gain-only window the result is still true, but the pitch is left as it is.
  if (!v.gainOnly) BlendPitch(out, a, b, v.x);
  return true;
}

bool BlendAtBoundary(const SynNoteUnitData& t, CSMSFrame& out, std::int32_t frame, std::int32_t boundary,
                     float nyquist, const CDBSinger* singer, float* levelFactor, bool realtime,
                     CEnvelope* warpScratch) {
  const CSMSFrame* a = t.previousFrame.get();
  const CSMSFrame* b = t.nextFrame.get();
  if (BothCarryPitch(t)) {
    const VoicedBlendWeight v = WeighVoicedBlend(t, *a, *b, frame, boundary, singer, realtime);
    if (!v.inWindow) return false;
    const float x = v.x;
    const bool gainOnly = v.gainOnly;
    const bool beforeGainRule = v.beforeGainRule;
    if (!gainOnly) BlendPitch(out, *a, *b, x);
    // Without resonances on all three frames, only the pitch and sinusoid changes apply.
    const bool resonances = a->HasGroup(9) && b->HasGroup(9) && a->resonanceCount > 0 && b->resonanceCount > 0 &&
                            out.resonanceCount > 0;
    if (!resonances) return true;
    if (!gainOnly && out.HasGroup(1) && a->HasGroup(1) && b->HasGroup(1)) {
      // ff is read after BlendPitch. Each partial's ratio to its fundamental moves by (B ratio - A
      // ratio) x x. For example, ff 200, a partial at 410, A ratio 2.0, B ratio 2.1 and x 0.5 give
      // (0.05 + 2.05) x 200 = 420.
      const float fa = GetPitchHz(*a), fb = GetPitchHz(*b), ff = GetPitchHz(out);
      const std::int32_t n = std::min({out.sinusoidCount, a->sinusoidCount, b->sinusoidCount});
      if (fa > 0.0f && fb > 0.0f && ff > 0.0f) {
        for (std::int32_t k = 0; k < n; ++k) {
          if (out.frequencies[k] > 0.0f && a->frequencies[k] > 0.0f && b->frequencies[k] > 0.0f) {
            out.frequencies[k] = ((b->frequencies[k] / fb - a->frequencies[k] / fa) * x + out.frequencies[k] / ff) * ff;
          }
        }
      }
    }
    // Into a single unit, nothing beyond the pitch and the sinusoids changes.
    if (t.nextSingle) return true;
    if (gainOnly) {
      // From the boundary on, x is 0 or below, and the min never lets the gain rise. For example,
      // out 30, A 25, B 35 and x -0.25 give e = 5 and a gain of 28.75.
      const float e = b->excitationGain > a->excitationGain ? out.excitationGain - a->excitationGain
                                                            : out.excitationGain - b->excitationGain;
      out.excitationGain = std::min(out.excitationGain, e * x + out.excitationGain);
      return true;
    }
    CEnvelope local;
    // The local envelope is used only when the caller passes no scratch one.
    CEnvelope& warp = warpScratch != nullptr ? *warpScratch : local;
    // A positive x, before the boundary, pulls toward B; a negative x, after it, pulls toward A; x
    // = 0 changes no resonance. Before the boundary, a louder B keeps out's gain.
    if (x > 0.0f) {
      BlendResonances(out, *b, x, nyquist, beforeGainRule && b->excitationGain > a->excitationGain, warp);
    } else if (x < 0.0f) {
      BlendResonances(out, *a, x, nyquist, false, warp);
    }
    return true;
  }
  // Unvoiced boundary into a fricative: a level ramp.
  if (singer == nullptr) return false;
  if (!InClass(singer, t.nextPhoneme, "UnvoicedFricatives") && !InClass(singer, t.nextPhoneme, "Whisper")) {
    return false;
  }
  float r = 0.65f;
  // For nextHead 10, r = 0.65 + 0.2 - 0.4 = 0.45; from nextHead 20 on, r stays 0.65.
  if (t.nextHead < 20) r = 0.65f + 0.02f * static_cast<float>(t.nextHead) - 0.4f;
  const std::int32_t cap = realtime ? 8 : 16;
  const float l1 = t.previousLevel;
  const float l2 = t.nextLevel;
  float v = 1.0f;
  if (l2 > l1) {
    // A rising level ramps over the first n frames from q up toward 1. For example, nextHead 20
    // gives n = 13, and levels 30 and 60 give q = 0.5, so the boundary frame is scaled by 0.5.
    const std::int32_t n = std::min(static_cast<std::int32_t>(static_cast<float>(t.nextHead) * r), cap);
    if (n < 1 || frame < boundary || frame >= boundary + n) return false;
    const float q = std::max(0.05f, l1 / l2);
    v = static_cast<float>(frame - boundary) / static_cast<float>(n) * (1.0f - q) + q;
  } else if (l1 > l2) {
    // A falling level ramps over the last n frames before the boundary, from 1 at boundary - n
    // down to q + (1 - q) / n.
    const std::int32_t n = std::min(cap, static_cast<std::int32_t>(static_cast<float>(t.previousTail) * r));
    if (n < 1 || frame < boundary - n || frame >= boundary) return false;
    const float q = std::max(0.05f, l2 / l1);
    v = (1.0f - static_cast<float>(frame - boundary + n) / static_cast<float>(n)) * (1.0f - q) + q;
  } else {
    return false;
  }
  if (v != 1.0f && levelFactor != nullptr) *levelFactor *= v;
  // The result is false even after scaling, because true reports only the voiced blend.
  return false;
}

float SlopeFactor(float x) {
  const double u = 1.0 - x;
  // u runs from 0 to 1 as x runs from 1 to 0. The low branch goes from 0.85 at u = 0 up to about 1
  // near 0.5. The high branch goes from 1 up to 4 at u = 1.
  if (u < 0.5) return static_cast<float>(0.85 * std::pow(1.1764705, 2.0 * u));
  if (u == 0.5) return 1.0f;
  return static_cast<float>(std::pow(4.0, 2.0 * u - 1.0));
}

// After the call, w is at most 0.5 with x as the nearer frame, or w is 0. Both unvoiced: a swap
// past 0.5, out untouched. x unvoiced: out takes y (swapped into x) only past 0.5. y unvoiced: out
// takes x below 0.5; past 0.5 the frames only swap.
void BlendTransitionFrames(CSMSFrame*& x, CSMSFrame*& y, float& w, CSMSFrame& out, std::uint64_t mask) {
  const float fx = GetPitchHz(*x);
  const float fy = GetPitchHz(*y);
  if (fx > 0.0f && fy > 0.0f) {
    CSMSFrame::Interpolate(*x, *y, out, mask, w, 0, 44100, 128, 1.0f, 0, nullptr);
    // The count is limited to the smaller of the two, so out keeps no partial that only one side
    // had.
    if ((mask & kFrameSinusoidGroups) != 0) out.sinusoidCount = std::min(x->sinusoidCount, y->sinusoidCount);
    if (w > 0.5f) {
      w = 1.0f - w;
      std::swap(x, y);
    }
    return;
  }
  const bool xVoiced = fx > 0.0f;
  const bool yVoiced = fy > 0.0f;
  if (!xVoiced && !yVoiced) {
    if (w > 0.5f) std::swap(x, y);
  } else if (!xVoiced && yVoiced) {
    if (w > 0.5f) {
      std::swap(x, y);
      x->CopyTo(&out, mask, 0);
    }
  } else {
    if (w > 0.5f) {
      std::swap(x, y);
    } else {
      x->CopyTo(&out, mask, 0);
    }
  }
  w = 0.0f;
}

}  // namespace synstep
