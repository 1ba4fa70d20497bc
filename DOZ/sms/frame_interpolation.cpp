// Blending two spectral frames group by group.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "sms/frame_group_copy.h"
#include "sms/resonance_response.h"
#include "sms/sms_frame.h"

namespace {

namespace g = frame_group;
using frame_copy::CopyBlock;
using frame_copy::CopyEnvelope;
// The mask bit of one group number, in the form tested against frame flags and request masks and
// OR-ed into out.flags.
constexpr std::uint64_t Bit(int b) { return FrameGroup(b); }
// One full turn in radians; blended phases are wrapped back into [0, kTwoPi).
constexpr double kTwoPi = 6.283185307179586;
// Largest drop, in dB, for a value that only one frame has when fading is on: an a-only value
// drops by w * 40 and a b-only value by (1 - w) * 40, so at w = 0.25 they drop by 10 and 30 dB.
constexpr float kFadeDB = 40.0f;

// Linear blend: w = 0 gives a and w = 1 gives b; a = 2, b = 6, w = 0.25 gives 3.
float Mix(float a, float b, float w) { return a + (b - a) * w; }

// A frame's count for sizing, or 0 when none of the given groups is flagged on it; negative counts
// become 0, so such a frame adds nothing to the request.
std::int32_t EffectiveCount(const CSMSFrame& f, std::uint64_t groups, std::int32_t count) {
  return (f.flags & groups) ? std::max(count, 0) : 0;
}

// A scratch map envelope per thread, so warped blends reuse its storage.
CEnvelope& ScratchMap() {
  // thread_local gives each thread its own map, so blends on different threads never share it;
  // each warped blend calls Configure on it before setting points.
  thread_local CEnvelope map;
  return map;
}

// Creates the envelope only when missing; with nothrow it stays null on allocation failure, so
// callers check it afterwards.
void EnsureEnvelope(std::unique_ptr<CEnvelope>& e) {
  if (!e) e.reset(new (std::nothrow) CEnvelope());
}

// Sinusoid group blend of one array (frequencies, magnitudes or phases).
void BlendSinusoids(const CSMSFrame& a, const CSMSFrame& b, CSMSFrame& out, int bit, float w, bool fade) {
  const bool inA = a.HasGroup(bit), inB = b.HasGroup(bit);
  // Picks the array through a pointer to member; any bit other than magnitudes or frequencies
  // selects phases.
  FrameArray<float> CSMSFrame::*const array = bit == g::kMagnitudes    ? &CSMSFrame::magnitudes
                                              : bit == g::kFrequencies ? &CSMSFrame::frequencies
                                                                       : &CSMSFrame::phases;
  const float* A = inA ? (a.*array).data() : nullptr;
  const float* B = inB ? (b.*array).data() : nullptr;
  float* O = (out.*array).data();
  // Out's sinusoid count, already set by Interpolate from the request and the storage out got;
  // nothing is written when out has no array or no slots.
  const std::int32_t n = out.sinusoidCount;
  if (O == nullptr || n < 1) return;
  // Filler for slots past both inputs: kNoMagnitude for magnitudes, so they read as absent, and 0
  // for frequencies and phases.
  const float noValue = bit == g::kMagnitudes ? kNoMagnitude : 0.0f;
  // Input counts clipped to out's slots; 0 when the frame lacks the group or the array.
  const std::int32_t na = inA && A ? std::min(a.sinusoidCount, n) : 0;
  const std::int32_t nb = inB && B ? std::min(b.sinusoidCount, n) : 0;
  // Both fades are computed, but only magnitudes use them and only when fade is set.
  const float fadeA = w * kFadeDB, fadeB = (1.0f - w) * kFadeDB;

  if (na > 0 && nb > 0) {
    const std::int32_t m = std::min(na, nb);
    const std::int32_t longer = std::max(na, nb);
    // L is the longer input's array, or a's when both have the same count.
    const float* L = na >= nb ? A : B;
    for (std::int32_t i = 0; i < m; ++i) {
      const float x = A[i], y = B[i];
      // A frequency of 0 or below marks no partial: 100 and 200 Hz at w = 0.25 give 125 Hz, and a
      // one-sided partial keeps its frequency only while w is on its side of 0.5, so at exactly w
      // = 0.5 it becomes 0.
      if (bit == g::kFrequencies) {
        if (x > 0.0f && y > 0.0f) O[i] = x + (y - x) * w;
        else if (x > 0.0f) O[i] = w < 0.5f ? x : 0.0f;
        else O[i] = w > 0.5f ? y : 0.0f;
      } else if (bit == g::kMagnitudes) {
        // kNoMagnitude marks a missing magnitude; without fade the present side is kept unchanged,
        // with fade it drops by its side's fade.
        const bool realA = x != kNoMagnitude, realB = y != kNoMagnitude;
        if (realA && realB) O[i] = x + (y - x) * w;
        else if (!fade) O[i] = realA ? x : y;
        else if (realA) O[i] = x - fadeA;
        else if (realB) O[i] = y - fadeB;
        else O[i] = kNoMagnitude;
      } else {
        // Phase slot 0 is not blended: it takes the smaller of the two phases.
        if (i == 0) {
          O[0] = std::min(x, y);
          continue;
        }
        // Phases blend the short way round the circle: x = 0.2, y = 6.0, w = 0.5 gives d = 5.8 >=
        // pi, so y moves down a turn to about -0.283, r is about -0.042, and wrapping gives about
        // 6.242.
        const double d = static_cast<double>(y) - x;
        double r;
        if (d >= kTwoPi / 2) r = ((y - kTwoPi) - x) * w + x;
        else if (d < -kTwoPi / 2) r = ((y + kTwoPi) - x) * w + x;
        else r = x + d * w;
        // With inputs in [0, 2pi), r stays within half a turn of that range, so one step of 2pi
        // brings it back.
        if (r < 0.0) r += kTwoPi;
        else if (r >= kTwoPi) r -= kTwoPi;
        O[i] = static_cast<float>(r);
      }
    }
    // Slots only the longer input has are copied; magnitudes there drop by that side's fade when
    // fading.
    for (std::int32_t i = m; i < longer; ++i) {
      float v = L[i];
      if (bit == g::kMagnitudes && fade && v != kNoMagnitude) v -= na >= nb ? fadeA : fadeB;
      O[i] = v;
    }
    for (std::int32_t i = longer; i < n; ++i) O[i] = noValue;
    return;
  }
  // One side only: its own values (faded when asked), the rest of out gets no value.
  const float* S = na > 0 ? A : B;
  // When neither side has values, S is B and ns is 0, so every slot of out gets noValue.
  const std::int32_t ns = na > 0 ? na : nb;
  const float fadeS = na > 0 ? fadeA : fadeB;
  for (std::int32_t i = 0; i < ns; ++i) {
    float v = S[i];
    if (bit == g::kMagnitudes && fade && v != kNoMagnitude) v -= fadeS;
    O[i] = v;
  }
  for (std::int32_t i = ns; i < n; ++i) O[i] = noValue;
}

// Band levels blend like magnitudes but with no marker for missing values; the fades are zero
// unless fade is set, so one-sided levels are then copied unchanged.
void BlendBandLevels(const CSMSFrame& a, const CSMSFrame& b, CSMSFrame& out, float w, bool fade) {
  float* O = out.bandLevels.data();
  const std::int32_t n = out.bandCount;
  if (O == nullptr || n < 1) return;
  const float* A = a.HasGroup(g::kBandLevels) ? a.bandLevels.data() : nullptr;
  const float* B = b.HasGroup(g::kBandLevels) ? b.bandLevels.data() : nullptr;
  // Input counts clipped to out's bands; 0 when the frame lacks the group or the array.
  const std::int32_t na = A ? std::min(a.bandCount, n) : 0, nb = B ? std::min(b.bandCount, n) : 0;
  const float fadeA = fade ? w * kFadeDB : 0.0f, fadeB = fade ? (1.0f - w) * kFadeDB : 0.0f;
  std::int32_t m = 0;
  if (na > 0 && nb > 0) {
    m = std::min(na, nb);
    for (std::int32_t i = 0; i < m; ++i) O[i] = A[i] + (B[i] - A[i]) * w;
  }
  // Levels only a has (past the shared prefix) drop by fadeA.
  for (std::int32_t i = m; i < na; ++i) O[i] = A[i] - fadeA;
  // Levels only b has are written just when b is longer or a has none: na = 3, nb = 5 fills slots
  // 3 and 4 from b minus fadeB; when a is longer its loop has filled those slots already.
  if (na == 0 || nb > na) {
    for (std::int32_t i = m; i < nb; ++i) O[i] = B[i] - fadeB;
  }
  for (std::int32_t i = std::max(na, nb); i < n; ++i) O[i] = 0.0f;
}

// Band phases are picked, not blended: out takes the phases of the frame nearer to w.
void BlendBandPhases(const CSMSFrame& a, const CSMSFrame& b, CSMSFrame& out, float w) {
  const bool inA = a.HasGroup(g::kBandPhases) && a.bandPhases.data();
  const bool inB = b.HasGroup(g::kBandPhases) && b.bandPhases.data();
  const std::int32_t n = out.bandCount;
  // When only one frame has band phases and w is on the other frame's side of 0.5 (only a and w =
  // 0.7), out's band phase group is released and nothing is written.
  if ((inA && !inB && w >= 0.5f) || (inB && !inA && w < 0.5f)) {
    out.ReleaseGroups(Bit(g::kBandPhases), 0, 0);
    return;
  }
  float* O = out.bandPhases.data();
  if (O == nullptr || n < 1) return;
  const std::int32_t na = inA ? std::min(a.bandCount, n) : 0, nb = inB ? std::min(b.bandCount, n) : 0;
  // The smaller band count of the two frames, counting a frame with no band group flagged as 0; it
  // limits only the one-sided copy below.
  const std::int32_t m = std::min(EffectiveCount(a, kFrameBandGroups, a.bandCount), EffectiveCount(b, kFrameBandGroups, b.bandCount));
  if (inA && inB) {
    // w below 0.5 takes a, w of 0.5 or more takes b, for the slots both have; the rest comes from
    // the longer side.
    const float* S = w < 0.5f ? a.bandPhases.data() : b.bandPhases.data();
    const std::int32_t mm = std::min(na, nb);
    for (std::int32_t i = 0; i < mm; ++i) O[i] = S[i];
    const float* L = na >= nb ? a.bandPhases.data() : b.bandPhases.data();
    for (std::int32_t i = mm; i < std::max(na, nb); ++i) O[i] = L[i];
    for (std::int32_t i = std::max(na, nb); i < n; ++i) O[i] = 0.0f;
    return;
  }
  const float* S = inA ? a.bandPhases.data() : b.bandPhases.data();
  // With the limit m, the one-sided copy writes nothing when the other frame has no band group,
  // and every slot then gets 0.
  const std::int32_t ns = std::min(inA ? na : nb, m);
  for (std::int32_t i = 0; i < n; ++i) O[i] = i < ns ? S[i] : 0.0f;
}

// Clamps to the 16-bit range and truncates toward zero (-1.7 gives -1); NaN fails the first test
// and gives -32768.
std::int16_t TruncSample(double v) {
  if (!(v > -32768.0)) return -32768;
  if (!(v < 32767.0)) return 32767;
  return static_cast<std::int16_t>(std::trunc(v));
}

// nearest takes the samples of the frame nearer to w and resamples them by scale; otherwise the
// two sample arrays are cross-faded.
void BlendSamples(const CSMSFrame& a, const CSMSFrame& b, CSMSFrame& out, float w, bool nearest, float scale) {
  const bool inA = a.HasGroup(g::kSamples) && a.sampleCount >= 1 && a.samples.data();
  const bool inB = b.HasGroup(g::kSamples) && b.sampleCount >= 1 && b.samples.data();
  if (nearest) {
    const CSMSFrame& src = w < 0.5f ? a : b;
    const bool has = w < 0.5f ? inA : inB;
    const std::int32_t n = has ? src.sampleCount : 0;
    const std::int16_t* S = src.samples.data();
    // The new length is n / scale, truncated: n = 1000 with scale 2 gives 500, with scale 0.5
    // gives 2000; a scale of 1, zero, negative or not finite leaves n.
    double target = n;
    if (n > 0 && scale != 1.0f && scale > 0.0f && std::isfinite(scale)) target = std::trunc(n / static_cast<double>(scale));
    if (!(target <= 0x3FFFFFFF)) target = n;  // a scale that would need an absurd array is not applied
    const std::int32_t count = static_cast<std::int32_t>(target);
    // When Reserve reports failure out is left with no samples.
    if (!out.samples.Reserve(count)) {
      out.sampleCount = 0;
      return;
    }
    out.sampleCount = count;
    std::int16_t* O = out.samples.data();
    // Same length, including n = 0 and an unapplied scale, copies the samples as they are.
    if (count == n) {
      for (std::int32_t i = 0; i < n; ++i) O[i] = S[i];
      return;
    }
    for (std::int32_t i = 0; i < count; ++i) {
      // A scale of 1 or more drops samples, taking index i * scale rounded down and clamped to the
      // last: scale 2 and i = 3 read S[6].
      if (scale >= 1.0f) {
        std::int64_t k = std::min<std::int64_t>(static_cast<std::int64_t>(i * static_cast<double>(scale)), n - 1);
        O[i] = S[k];
      } else {
        // A scale below 1 interpolates linearly between neighbours: scale 0.5 and i = 3 give x =
        // 1.5, halfway between S[1] and S[2]; the last sample has no next one and is repeated.
        double x = i * static_cast<double>(scale);
        std::int32_t k = std::min(static_cast<std::int32_t>(x), n - 1);
        double next = k + 1 < n ? S[k + 1] : S[k];
        O[i] = TruncSample(S[k] + (next - S[k]) * (x - k));
      }
    }
    return;
  }
  std::int16_t* O = out.samples.data();
  // Out's sample count here was set by Interpolate from the larger input and out's capacity.
  const std::int32_t n = out.sampleCount;
  if (!inA && !inB) {
    out.sampleCount = 0;
    return;
  }
  if (O == nullptr || n < 1) return;
  // Input counts clipped to out's samples; 0 for a side without samples.
  const std::int32_t na = inA ? std::min(a.sampleCount, n) : 0, nb = inB ? std::min(b.sampleCount, n) : 0;
  const std::int16_t* A = a.samples.data();
  const std::int16_t* B = b.samples.data();
  std::int32_t m = 0;
  if (na > 0 && nb > 0) {
    m = std::min(na, nb);
    for (std::int32_t i = 0; i < m; ++i) O[i] = TruncSample((static_cast<double>(B[i]) - A[i]) * w + A[i]);
  }
  // Samples only a has fade linearly to silence as w goes to 1; samples only b has, below, fade in
  // with w.
  for (std::int32_t i = m; i < na; ++i) O[i] = TruncSample(A[i] * (1.0 - w));
  for (std::int32_t i = m; i < nb; ++i) {
    if (i >= na) O[i] = TruncSample(B[i] * static_cast<double>(w));
  }
  // Slots past both inputs are silent.
  for (std::int32_t i = std::max(na, nb); i < n; ++i) O[i] = 0;
}

// Writes one resonance slot, creating it when missing; an index outside the table or a failed
// allocation writes nothing.
void SetResonance(CSMSFrame& out, std::int32_t slot, double frequency, double gain, double bandwidth) {
  if (slot < 0 || slot >= kMaxFrameResonances) return;
  if (!out.resonances[slot]) out.resonances[slot].reset(new (std::nothrow) CResonance());
  if (out.resonances[slot]) out.resonances[slot]->Set(frequency, gain, bandwidth);
}

// Tail of the longer list, faded to -100 dB towards the frame that lacks it.
template <typename Slots>
std::int32_t AppendFadedTail(const Slots& from, std::int32_t begin, std::int32_t end, bool fromA, float w,
                             Slots& to, std::int32_t at, std::int32_t capacity) {
  // Stops at capacity; null entries are skipped without using a slot, and the returned value is
  // the next slot to fill.
  for (std::int32_t i = begin; i < end && at < capacity; ++i) {
    const CResonance* r = from[i].get();
    if (r == nullptr) continue;
    // An a-side gain goes from its own value at w = 0 to -100 at w = 1 (gain -20 at w = 0.25 gives
    // -40); a b-side gain goes from -100 at w = 0 to its own at w = 1.
    double gain = fromA ? r->gain + (-100.0 - r->gain) * w : (r->gain + 100.0) * w - 100.0;
    if (!to[at]) to[at].reset(new (std::nothrow) CResonance());
    if (to[at]) to[at]->Set(r->frequency, gain, r->bandwidth);
    ++at;
  }
  return at;
}

void BlendResonances(const CSMSFrame& a, const CSMSFrame& b, CSMSFrame& out, float w, bool crossfade) {
  const bool inA = a.HasGroup(g::kResonances), inB = b.HasGroup(g::kResonances);
  // Counts are clipped to the table, so later indices stay inside it.
  const std::int32_t na = inA ? std::min(a.resonanceCount, kMaxFrameResonances) : 0;
  const std::int32_t nb = inB ? std::min(b.resonanceCount, kMaxFrameResonances) : 0;
  const std::int32_t m = std::min(na, nb);
  std::int32_t count = 0;
  // Plain mode blends resonances pair by pair; a failed allocation leaves a null slot, which
  // InterpolateResonance ignores.
  if (!crossfade) {
    for (std::int32_t i = 0; i < m; ++i) {
      if (!a.resonances[i] || !b.resonances[i]) continue;
      if (!out.resonances[i]) out.resonances[i].reset(new (std::nothrow) CResonance());
      CSMSFrame::InterpolateResonance(*a.resonances[i], *b.resonances[i], out.resonances[i].get(), w);
    }
    count = m;
  } else {
    // Crossfade mode still blends the first pair when both lie at or below 4000 Hz; otherwise that
    // pair is cross-faded like the rest.
    if (m > 0 && a.resonances[0] && b.resonances[0] && a.resonances[0]->frequency <= 4000.0 &&
        b.resonances[0]->frequency <= 4000.0) {
      if (!out.resonances[0]) out.resonances[0].reset(new (std::nothrow) CResonance());
      CSMSFrame::InterpolateResonance(*a.resonances[0], *b.resonances[0], out.resonances[0].get(), w);
      count = 1;
    }
    // Pairs beyond the table are dropped in order.
    for (std::int32_t i = count; i < m && count < kMaxFrameResonances; ++i) {
      // Each pair becomes two resonances: a's with its amplitude scaled by 1 - w and b's with its
      // amplitude scaled by w, so the second is dropped when the table fills after the first.
      const CResonance* ra = a.resonances[i].get();
      const CResonance* rb = b.resonances[i].get();
      if (!ra || !rb) continue;
      SetResonance(out, count++, ra->frequency, AmplitudeToDB((1.0f - w) * DBToAmplitude(static_cast<float>(ra->gain))),
                   ra->bandwidth);
      if (count < kMaxFrameResonances) {
        SetResonance(out, count++, rb->frequency, AmplitudeToDB(w * DBToAmplitude(static_cast<float>(rb->gain))),
                     rb->bandwidth);
      }
    }
  }
  // Only one list can be longer; its extra resonances follow the blended ones, faded towards the
  // frame lacking them.
  if (na > m) count = AppendFadedTail(a.resonances, m, na, true, w, out.resonances, count, kMaxFrameResonances);
  else if (nb > m) count = AppendFadedTail(b.resonances, m, nb, false, w, out.resonances, count, kMaxFrameResonances);
  out.resonanceCount = count;
  // The group flag is set only when at least one resonance was written.
  if (count > 0) out.flags |= Bit(g::kResonances);
}

void BlendExcitation(const CSMSFrame& a, const CSMSFrame& b, CSMSFrame& out, float w) {
  const bool inA = a.HasGroup(g::kExcitation), inB = b.HasGroup(g::kExcitation);
  // The scalar fields are mixed when both frames have excitation, else copied from a when a has
  // it, else from b.
  if (inA && inB) {
    out.excitationGain = Mix(a.excitationGain, b.excitationGain, w);
    out.excitationSlopeDepth = Mix(a.excitationSlopeDepth, b.excitationSlopeDepth, w);
    out.excitationSlope = Mix(a.excitationSlope, b.excitationSlope, w);
  } else {
    const CSMSFrame& s = inA ? a : b;
    out.excitationGain = s.excitationGain;
    out.excitationSlopeDepth = s.excitationSlopeDepth;
    out.excitationSlope = s.excitationSlope;
  }
  const std::int32_t na = inA ? a.excitationResonanceCount : 0, nb = inB ? b.excitationResonanceCount : 0;
  const std::int32_t m = std::min(na, nb);
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < m; ++i) {
    if (!a.excitationResonances[i] || !b.excitationResonances[i]) continue;
    if (!out.excitationResonances[i]) out.excitationResonances[i].reset(new (std::nothrow) CResonance());
    CSMSFrame::InterpolateResonance(*a.excitationResonances[i], *b.excitationResonances[i],
                                    out.excitationResonances[i].get(), w);
  }
  count = m;
  // Capacity 1 lets the tail write only when no pair was blended (m = 0), so at most one faded
  // excitation resonance is added and a longer tail is dropped when m >= 1.
  if (na > m) count = AppendFadedTail(a.excitationResonances, m, na, true, w, out.excitationResonances, count, 1);
  else if (nb > m) count = AppendFadedTail(b.excitationResonances, m, nb, false, w, out.excitationResonances, count, 1);
  out.excitationResonanceCount = count;
}

// Group 7 blended along the correspondence envelopes of group 17.
void WarpedMagnitudeEnvelope(const CSMSFrame& a, const CSMSFrame& b, CSMSFrame& out, float w) {
  // M maps positions in a's magnitude envelope to positions in b's, anchored at 0 to 0 and 1 to 1.
  CEnvelope& M = ScratchMap();
  M.Configure(3, 1, 1, 0.0f, 100.0f, 0.0f, 1, 0, 0);
  M.SetValue(0.0, 0.0f);
  M.SetValue(1.0, 1.0f);
  EnsureEnvelope(out.warpEnvelope);
  CEnvelope* N = out.warpEnvelope.get();
  if (N == nullptr) return;
  // N, out's correspondence envelope, receives the blended positions of the inner points.
  N->Configure(3, 1, 1, 0.0f, 100.0f, 0.0f, 1, 0, 0);
  const CEnvelope& ca = *a.warpEnvelope;
  const CEnvelope& cb = *b.warpEnvelope;
  // Only inner points are used: first and last are skipped, so 5 and 6 points give inner = 4 and j
  // = 1 to 3.
  const std::int32_t inner = std::min(ca.GetPointCount(), cb.GetPointCount()) - 1;
  for (std::int32_t j = 1; j < inner; ++j) {
    const double p = ca.PointAt(j).position;
    const float v = ca.PointAt(j).value;
    const double q = cb.PointAt(j).position;
    M.SetValue(p, static_cast<float>(q));
    // Each inner point of out sits between a's and b's positions by w and keeps a's value.
    N->SetValue((q - p) * w + p, v);
  }
  // const_cast because the blend is called on a's envelope; a's envelope is passed as the one
  // weighted 1 - w.
  auto* ea = const_cast<CEnvelope*>(a.magnitudeEnvelope.get());
  ea->InterpolateWarpedSampled(b.magnitudeEnvelope.get(), out.magnitudeEnvelope.get(), 1.0f - w, w, &M, 0.0);
  out.flags |= Bit(g::kWarpEnvelope);
}

double UniformSpacing(const CEnvelope& e) {
  if (e.GetKind() == 2) return 1.0;
  if (e.GetPointCount() < 2) return 0.0;
  return e.PointAt(1).position;
}

// Excitation envelopes are warped so that each resonance of a lines up with the matching resonance
// of b.
void WarpedExcitationEnvelope(const CSMSFrame& a, const CSMSFrame& b, CSMSFrame& out, float w, std::int32_t rate) {
  CEnvelope& M = ScratchMap();
  M.Configure(3, 1, 1, 0.0f, 1.0f, 0.0f, 1, 0, 0);
  M.SetValue(1.0, 1.0f);
  // Frequencies are divided by half the sample rate: at 44100 Hz a resonance at 2205 Hz maps to
  // 0.1.
  const double h = rate * 0.5;
  const std::int32_t m = std::min(a.resonanceCount, b.resonanceCount);
  // Pairs with a null resonance on either side add no point to the map.
  for (std::int32_t i = 0; i < m && i < kMaxFrameResonances; ++i) {
    if (!a.resonances[i] || !b.resonances[i]) continue;
    M.SetValue(a.resonances[i]->frequency / h, static_cast<float>(b.resonances[i]->frequency / h));
  }
  auto* ea = const_cast<CEnvelope*>(a.excitationEnvelope.get());
  CEnvelope* eb = b.excitationEnvelope.get();
  const double sa = UniformSpacing(*ea), sb = UniformSpacing(*eb);
  // The direct warp is used only when both envelopes are uniform with the same positive spacing;
  // any other case goes through the sampled warp.
  if (ea->IsUniform() && eb->IsUniform() && sa == sb && sa > 0.0) {
    ea->InterpolateWarped(eb, out.excitationEnvelope.get(), 1.0f - w, w, &M);
  } else {
    ea->InterpolateWarpedSampled(eb, out.excitationEnvelope.get(), 1.0f - w, w, &M, 0.0);
  }
}

template <typename T>
void CopyArray(FrameArray<T>& to, const FrameArray<T>& from, std::int32_t count, std::int32_t outCount) {
  if (to.data() == nullptr) return;
  // Copies at most what both arrays hold, then fills from there up to outCount with T(); a null
  // source copies nothing and fills all of it.
  std::int32_t n = from.data() ? std::min<std::int64_t>({count, to.capacity(), from.capacity()}) : 0;
  if (n > 0) std::memcpy(to.data(), from.data(), sizeof(T) * static_cast<std::size_t>(n));
  to.Fill(n, outCount, T());
}

}  // namespace

// Frequencies blend on the logarithmic cents scale, so 100 and 400 Hz at w = 0.5 give 200 Hz; gain
// and bandwidth blend linearly, and the result is 0 on every path.
std::uint32_t CSMSFrame::InterpolateResonance(const CResonance& a, const CResonance& b, CResonance* out, float w) {
  if (out == nullptr) return 0;
  // A side without a frequency takes the other side's frequency.
  double frequency;
  if (a.frequency > 0.0 && b.frequency > 0.0) {
    const float ca = FrequencyToCents(static_cast<float>(a.frequency));
    const float cb = FrequencyToCents(static_cast<float>(b.frequency));
    frequency = CentsToFrequency((cb - ca) * w + ca);
  } else if (a.frequency > 0.0) {
    frequency = a.frequency;
  } else if (b.frequency > 0.0) {
    frequency = b.frequency;
  } else {
    frequency = 0.0;
  }
  const double gain = (b.gain - a.gain) * w + a.gain;
  const double bandwidth = (b.bandwidth - a.bandwidth) * w + a.bandwidth;
  out->Set(frequency, gain, bandwidth);
  return 0;
}

std::int32_t CSMSFrame::Interpolate(const CSMSFrame& a, const CSMSFrame& b, CSMSFrame& out, std::uint64_t mask,
                                    float w, std::int8_t mode, std::int32_t sampleRate, std::int32_t,
                                    float scale, std::int32_t crossfadeResonances, const void*) {
  // Only groups asked for in mask and present in at least one frame are touched.
  const std::uint64_t G = mask & (a.flags | b.flags);
  // Mode bit 0 turns on fading of one-sided values; bit 1 picks nearest-frame sample resampling
  // instead of a cross-fade.
  const bool fade = (mode & 1) != 0;
  const bool nearestSamples = (mode & 2) != 0;
  auto inG = [&](int bit) { return (G & Bit(bit)) != 0; };
  auto both = [&](int bit) { return a.HasGroup(bit) && b.HasGroup(bit); };
  // A group both frames have is blended; one that only one frame has comes from a when a has it,
  // else from b.
  auto fromA = [&](int bit) { return a.HasGroup(bit); };

  // 1. Allocation.
  SMSFrameRequest r;
  // The request sizes each group to the larger input, so the longer frame's tail fits.
  r.mask = G;
  const std::int32_t sa = EffectiveCount(a, kFrameSinusoidGroups & G, a.sinusoidCount);
  const std::int32_t sb = EffectiveCount(b, kFrameSinusoidGroups & G, b.sinusoidCount);
  const std::int32_t ba = EffectiveCount(a, kFrameBandGroups & G, a.bandCount);
  const std::int32_t bb = EffectiveCount(b, kFrameBandGroups & G, b.bandCount);
  if (G & kFrameSinusoidGroups) r.sinusoidCount = std::max(sa, sb);
  if (G & kFrameBandGroups) r.bandCount = std::max(ba, bb);
  const std::int32_t smA = EffectiveCount(a, Bit(g::kSamples), a.sampleCount);
  const std::int32_t smB = EffectiveCount(b, Bit(g::kSamples), b.sampleCount);
  // Nearest-frame sampling sizes for the chosen frame alone.
  r.sampleCount = nearestSamples ? (w < 0.5f ? smA : smB) : std::max(smA, smB);
  r.group32Count = std::max(EffectiveCount(a, Bit(32), a.group32Count), EffectiveCount(b, Bit(32), b.group32Count));
  r.group33Count = std::max(EffectiveCount(a, Bit(33), a.group33Count), EffectiveCount(b, Bit(33), b.group33Count));
  r.group34Count = std::max(EffectiveCount(a, Bit(34), a.group34Count), EffectiveCount(b, Bit(34), b.group34Count));
  // Code indices are never requested, so the blend never allocates them.
  r.mask &= ~Bit(g::kCodes);
  const std::int32_t ra = a.HasGroup(g::kResonances) ? a.resonanceCount : 0;
  const std::int32_t rb = b.HasGroup(g::kResonances) ? b.resonanceCount : 0;
  // Resonances are clipped to the table; excitation resonances are not.
  r.resonanceCount = std::min(std::max(ra, rb), kMaxFrameResonances);
  const std::int32_t ea = a.HasGroup(g::kExcitation) ? a.excitationResonanceCount : 0;
  const std::int32_t eb = b.HasGroup(g::kExcitation) ? b.excitationResonanceCount : 0;
  r.excitationResonanceCount = std::max(ea, eb);
  // Allocate's result is not checked; the counts below are clipped to what out actually holds.
  out.Allocate(r, 0);
  // The counts of out follow its inputs, whatever out held before.
  if (G & kFrameSinusoidGroups) out.sinusoidCount = std::min<std::int64_t>(r.sinusoidCount, out.sinusoidCount);
  if (G & kFrameBandGroups) {
    out.bandCount = std::min<std::int64_t>(r.bandCount, out.bandCount);
    // The band data flag is carried from a only.
    if (a.flags & kFrameFlagBandData) out.flags |= kFrameFlagBandData;
  }
  // In nearest mode BlendSamples sets the sample count itself.
  if (inG(g::kSamples) && !nearestSamples) out.sampleCount = std::min<std::int64_t>(r.sampleCount, out.samples.capacity());
  out.time = a.time + (b.time - a.time) * w;

  // 2. Sinusoids.
  if (out.sinusoidCount >= 1) {
    if (inG(g::kFrequencies)) BlendSinusoids(a, b, out, g::kFrequencies, w, fade);
    if (inG(g::kMagnitudes)) BlendSinusoids(a, b, out, g::kMagnitudes, w, fade);
    if (inG(g::kPhases)) BlendSinusoids(a, b, out, g::kPhases, w, fade);
  }
  // 3. Bands.
  if (out.bandCount >= 1) {
    if (inG(g::kBandLevels)) BlendBandLevels(a, b, out, w, fade);
    if (inG(g::kBandPhases)) BlendBandPhases(a, b, out, w);
  }
  // 4. Samples.
  if (inG(g::kSamples)) BlendSamples(a, b, out, w, nearestSamples, scale);

  // 5. Magnitude envelope.
  if (inG(g::kMagnitudeEnvelope) && out.magnitudeEnvelope) {
    if (both(g::kMagnitudeEnvelope) && a.magnitudeEnvelope && b.magnitudeEnvelope) {
      // Warping needs more than two points on both correspondence envelopes, since their first and
      // last points are skipped.
      if (both(g::kWarpEnvelope) && a.warpEnvelope && b.warpEnvelope && a.warpEnvelope->GetPointCount() > 2 &&
          b.warpEnvelope->GetPointCount() > 2) {
        WarpedMagnitudeEnvelope(a, b, out, w);
      } else {
        const_cast<CEnvelope*>(a.magnitudeEnvelope.get())
            ->Interpolate(b.magnitudeEnvelope.get(), out.magnitudeEnvelope.get(), w, nullptr);
      }
    } else {
      CopyEnvelope(fromA(g::kMagnitudeEnvelope) ? a.magnitudeEnvelope : b.magnitudeEnvelope, out.magnitudeEnvelope);
    }
  }
  // 6. Band envelope.
  if (inG(g::kBandEnvelope) && out.bandEnvelope) {
    if (both(g::kBandEnvelope) && a.bandEnvelope && b.bandEnvelope) {
      const_cast<CEnvelope*>(a.bandEnvelope.get())->Interpolate(b.bandEnvelope.get(), out.bandEnvelope.get(), w, nullptr);
    } else {
      CopyEnvelope(fromA(g::kBandEnvelope) ? a.bandEnvelope : b.bandEnvelope, out.bandEnvelope);
    }
  }
  // 7. Pitch.
  if (inG(g::kPitch)) {
    if (both(g::kPitch)) {
      // A flag tells whether a pitch is in cents or in Hz; out follows a's unit.
      const bool aCents = (a.flags & kFrameFlagPitchInCents) != 0;
      const bool bCents = (b.flags & kFrameFlagPitchInCents) != 0;
      const float pa = a.pitch;
      // a in Hz: b is converted to Hz, its cents clamped at kNoLevel first; a non-positive Hz on
      // one side yields the other, and two pitches are mixed in cents.
      if (!aCents) {
        const float pb = bCents ? CentsToFrequency(b.pitch <= kNoLevel ? kNoLevel : b.pitch) : b.pitch;
        if (pa <= 0.0f) out.pitch = pb;
        else if (pb <= 0.0f) out.pitch = pa;
        else out.pitch = CentsToFrequency(Mix(FrequencyToCents(pa), FrequencyToCents(pb), w));
      } else {
        // a in cents: a pitch at or below kNoLevel counts as absent, and the result stays in
        // cents.
        const float pb = bCents ? b.pitch : FrequencyToCents(b.pitch);
        if (pa <= kNoLevel) out.pitch = pb;
        else if (pb > kNoLevel) out.pitch = pa + (pb - pa) * w;
        else out.pitch = pa;
        out.flags |= kFrameFlagPitchInCents;
      }
    } else {
      const CSMSFrame& s = fromA(g::kPitch) ? a : b;
      out.pitch = s.pitch;
      // A one-sided pitch is copied with its own unit flag.
      out.flags = (out.flags & ~kFrameFlagPitchInCents) | (s.flags & kFrameFlagPitchInCents);
    }
  }
  // 8. Voiced value.
  if (inG(g::kVoicedValue)) {
    if (both(g::kVoicedValue)) {
      // Both values must be positive to mix; otherwise a's is used when a's pitch is positive,
      // else b's.
      if (a.voicedValue > 0.0f && b.voicedValue > 0.0f) out.voicedValue = Mix(a.voicedValue, b.voicedValue, w);
      else out.voicedValue = a.pitch > 0.0f ? a.voicedValue : b.voicedValue;
    } else {
      out.voicedValue = fromA(g::kVoicedValue) ? a.voicedValue : b.voicedValue;
    }
  }
  // 9. Gains.
  auto gain = [&](int bit, float CSMSFrame::*field) {
    if (!inG(bit)) return;
    if (both(bit)) out.*field = Mix(a.*field, b.*field, w);
    else out.*field = fromA(bit) ? a.*field : b.*field;
  };
  gain(g::kSinusoidGain, &CSMSFrame::sinusoidGain);
  gain(g::kBandGain, &CSMSFrame::bandGain);
  gain(g::kSampleGain, &CSMSFrame::sampleGain);
  // 10. Analysis block: the field masks intersect, every other word is blended.
  if (inG(g::kAnalysisBlock) && out.analysisBlock.data()) {
    if (both(g::kAnalysisBlock) && a.analysisBlock.data() && b.analysisBlock.data()) {
      // Word 0 is a field mask, so only fields valid in both frames stay set.
      out.analysisBlock[0] = a.analysisBlock[0] & b.analysisBlock[0];
      for (std::int32_t k = 1; k < kAnalysisBlockWords; ++k) out.SetAnalysisValue(k, Mix(a.AnalysisValue(k), b.AnalysisValue(k), w));
    } else {
      const CSMSFrame& s = fromA(g::kAnalysisBlock) ? a : b;
      if (s.analysisBlock.data()) CopyArray(out.analysisBlock, s.analysisBlock, kAnalysisBlockWords, kAnalysisBlockWords);
    }
  }
  // 11. Carried groups: from a when it has them, else from b.
  auto source = [&](int bit) -> const CSMSFrame& { return fromA(bit) ? a : b; };
  if (inG(g::kFeatureBlock)) CopyArray(out.featureBlock, source(g::kFeatureBlock).featureBlock, kFeatureBlockValues, kFeatureBlockValues);
  if (inG(g::kGroup37Envelope)) CopyEnvelope(source(g::kGroup37Envelope).group37Envelope, out.group37Envelope);
  if (inG(g::kGroup27Blocks)) {
    const CSMSFrame& s = source(g::kGroup27Blocks);
    CopyBlock(out.group27Main, s.group27Main, kGroup27MainBytes);
    CopyBlock(out.group27SideA, s.group27SideA, kGroup27SideBytes);
    CopyBlock(out.group27SideB, s.group27SideB, kGroup27SideBytes);
  }
  if (inG(g::kGroup14Block)) CopyBlock(out.group14Block, source(g::kGroup14Block).group14Block, kGroup14Bytes);
  if (inG(g::kGroup32)) {
    const CSMSFrame& s = source(g::kGroup32);
    // The source's count of values is copied and out's remaining slots up to its own count are
    // reset.
    CopyArray(out.group32Values, s.group32Values, s.group32Count, out.group32Count);
  }
  if (inG(g::kGroup33)) {
    const CSMSFrame& s = source(g::kGroup33);
    CopyArray(out.group33ValuesA, s.group33ValuesA, s.group33Count, out.group33Count);
    CopyArray(out.group33ValuesB, s.group33ValuesB, s.group33Count, out.group33Count);
    CopyBlock(out.group33Block, s.group33Block, kGroup33BlockBytes);
    out.group33ValueC = s.group33ValueC;
    out.group33ValueD = s.group33ValueD;
  }
  if (inG(g::kGroup34)) {
    const CSMSFrame& s = source(g::kGroup34);
    CopyArray(out.group34Values, s.group34Values, s.group34Count, out.group34Count);
  }
  if (inG(g::kGroup18Byte)) out.group18Byte = source(g::kGroup18Byte).group18Byte;
  if (inG(g::kGroup19Value)) out.group19Value = source(g::kGroup19Value).group19Value;
  // 12-13. Resonances and excitation.
  if (inG(g::kResonances)) BlendResonances(a, b, out, w, crossfadeResonances != 0);
  if (inG(g::kExcitation)) BlendExcitation(a, b, out, w);
  // 14. Excitation envelope.
  if (inG(g::kExcitationEnvelope) && out.excitationEnvelope) {
    if (both(g::kExcitationEnvelope) && a.excitationEnvelope && b.excitationEnvelope) {
      // The warped excitation blend needs resonances on both frames and a positive sample rate.
      if (both(g::kResonances) && a.resonanceCount >= 1 && b.resonanceCount >= 1 && sampleRate > 0) {
        WarpedExcitationEnvelope(a, b, out, w, sampleRate);
      } else {
        const_cast<CEnvelope*>(a.excitationEnvelope.get())
            ->Interpolate(b.excitationEnvelope.get(), out.excitationEnvelope.get(), w, nullptr);
      }
    } else {
      CopyEnvelope(fromA(g::kExcitationEnvelope) ? a.excitationEnvelope : b.excitationEnvelope,
                   out.excitationEnvelope);
    }
  }
  // 15. Correspondence envelopes.
  if (inG(g::kWarpEnvelope) && both(g::kWarpEnvelope) && out.HasGroup(g::kWarpEnvelope) && a.warpEnvelope &&
      b.warpEnvelope && out.warpEnvelope) {
    const_cast<CEnvelope*>(a.warpEnvelope.get())->Interpolate(b.warpEnvelope.get(), out.warpEnvelope.get(), w, nullptr);
  } else if (inG(g::kWarpEnvelope) && !both(g::kWarpEnvelope) && out.warpEnvelope) {
    CopyEnvelope(fromA(g::kWarpEnvelope) ? a.warpEnvelope : b.warpEnvelope, out.warpEnvelope);
  }
  // The result is 0 on every path.
  return 0;
}
