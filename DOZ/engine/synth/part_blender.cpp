// Blends of a note's unit frame toward the part recorded across the sung pitch and toward
// the same unit of the second voice (see synth/frame_synthesis.h).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "sms/sms_frame.h"
#include "synth/frame_synthesis.h"
#include "timeline/syn_timeline_records.h"
#include "voicedb/avoice_parameter.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice.h"
#include "voicedb/phonetic_dictionary.h"

namespace {

namespace g = frame_group;
constexpr std::uint64_t kAllGroups = kFrameFullMask;

// Regions are half-open, so the length is end minus first.
double SegmentLength(const PartRegionEntry& e) {
  return static_cast<double>(e.end) - static_cast<double>(e.first);
}

// The sum of all region lengths; 0 for a part with no regions.
double PartLength(const CDBDataPhUPart& p) {
  double sum = 0.0;
  for (const PartRegionEntry& e : p.regions) sum += SegmentLength(e);
  return sum;
}

bool HasResonances(const CSMSFrame& f) { return f.HasGroup(g::kResonances); }

// Pitch in cents, converted from frequency unless the frame flags it as cents already; -FLT_MAX
// marks a frame with no pitch group.
float FramePitchCents(const CSMSFrame& f) {
  if (!f.HasGroup(g::kPitch)) return -FLT_MAX;
  if (f.flags & kFrameFlagPitchInCents) return f.pitch;
  return FrequencyToCents(f.pitch);
}

// Power to dB, floored at -200 for values below 1e-20, zero and negatives included.
double Lg(double v) { return v < 1e-20 ? -200.0 : 10.0 * std::log10(v); }

// The position in part Q (segment sq) that corresponds to frame f of part P0 (segment s).
double SourcePosition(const CDBDataPhUPart& p0, const CDBDataPhUPart& q, bool stationary, std::int32_t s,
                      std::int32_t sq, std::int32_t f) {
  // Fallback: frame indices are scaled only when P0 has more frames than Q, e.g. n0 99, nq 49, f
  // 50 gives 24.75; otherwise f is returned as is.
  if (stationary || s < 0 || sq < 0 || static_cast<std::size_t>(s) >= p0.regions.size() ||
      static_cast<std::size_t>(sq) >= q.regions.size()) {
    const std::int32_t n0 = p0.frameCount - 1, nq = q.frameCount - 1;
    return n0 > nq && n0 > 0 ? static_cast<double>(f) * nq / n0 : f;
  }
  const PartRegionEntry& A = p0.regions[static_cast<std::size_t>(s)];
  const PartRegionEntry& Bq = q.regions[static_cast<std::size_t>(sq)];
  // Piecewise-linear map: P0's attack a..m goes onto b..k, its steady part m..m1 onto k..k1, and
  // its release m1..a1 onto k1..b1. E.g. P0 regions 0/10/21/31 and Q 0/5/16/21 map f 5 to 2.5.
  const double a = A.first, a1 = static_cast<double>(A.end) - 1.0;
  const double m = A.steadyFirst, m1 = static_cast<double>(A.steadyEnd) - 1.0;
  const double b = Bq.first, b1 = static_cast<double>(Bq.end) - 1.0;
  const double k1 = static_cast<double>(Bq.steadyEnd) - 1.0;
  // k is capped at k1 so that Q's steady span never runs backwards.
  const double k = std::min(static_cast<double>(Bq.steadyFirst), k1);
  if (f < m) return m > a ? b + (f - a) / (m - a) * (k - b) : b;
  if (f <= m1) return m1 == m ? k : k + (f - m) / (m1 - m) * (k1 - k);
  return a1 == m1 ? k1 : k1 + (f - m1) / (a1 - m1) * (b1 - k1);
}

// Clears every group of the target before copying, so no groups are left over from an earlier
// frame.
void CopyResonanceGroups(CSMSFrame& from, CSMSFrame& to) {
  to.ReleaseGroups(kAllGroups, 1, 0);
  from.CopyTo(&to, kResonanceDataMask, 0);
}

// out's groups 21-23 := blend of (a copy of them) and partner by w.
void BlendResonances(CSMSFrame& out, const CSMSFrame& partner, CSMSFrame& scratch, float w) {
  // out is both an input and the destination of Interpolate, so its resonance groups are copied to
  // scratch first.
  CopyResonanceGroups(out, scratch);
  CSMSFrame::Interpolate(scratch, partner, out, kResonanceDataMask, w, 3, 44100, 128, 1.0f, 0, nullptr);
}

// Returns null for a missing dictionary or an id outside 0..255.
const char* PhonemeName(const CPhoneticDictionary* d, std::int32_t id) {
  if (d == nullptr || id < 0 || id > 255) return nullptr;
  const PhonemeRecord* r = d->GetPhonemeAt(static_cast<std::uint8_t>(id));
  return r ? r->name : nullptr;
}

// Passes null through, so lookups can be chained without checks in between.
CChunkArray* ChildArray(const CChunkArray* parent, const char* name) {
  if (parent == nullptr || name == nullptr) return nullptr;
  return dynamic_cast<CChunkArray*>(parent->FindChild(name));
}

}  // namespace

// frameA_ receives the partner frame, frameB_ the next source frame, and frameC_ serves as the
// interpolation source and the blend scratch.
CSynPartBlender::CSynPartBlender()
    : frameA_(std::make_unique<CSMSFrame>()),
      frameB_(std::make_unique<CSMSFrame>()),
      frameC_(std::make_unique<CSMSFrame>()) {}

CSynPartBlender::~CSynPartBlender() = default;

void CSynPartBlender::ReadPartnerFrame(const CDBDataPhUPart& part, const CDBSinger& singer, double q,
                                       IPartFrameSource& source) {
  CSMSFrame& A = *frameA_;
  CSMSFrame& B = *frameB_;
  A.ReleaseGroups(kAllGroups, 1, 0);
  B.ReleaseGroups(kAllGroups, 1, 0);
  if (!(q >= 0.0)) q = 0.0;
  const std::int32_t i0 = static_cast<std::int32_t>(q);
  const double u = q - i0;
  source.ReadPartFrame(part, singer, i0, A);
  if (u > 0.0) {
    source.ReadPartFrame(part, singer, i0 + 1, B);
    if (HasResonances(A) && HasResonances(B) && FramePitchCents(A) > -FLT_MAX && FramePitchCents(B) > -FLT_MAX) {
      CSMSFrame& C = *frameC_;
      C.ReleaseGroups(kAllGroups, 1, 0);
      // A is copied to C because Interpolate writes its result into A.
      A.CopyTo(&C, kAllGroups, 1);
      A.ReleaseGroups(kAllGroups, 1, 0);
      CSMSFrame::Interpolate(C, B, A, kAllGroups, static_cast<float>(u), 3, 44100, 128, 1.0f, 0, nullptr);
    } else if (u > 0.5) {
      A.ReleaseGroups(kAllGroups, 1, 0);
      B.CopyTo(&A, kAllGroups, 1);
    }
  }
}

// Blends toward the part of the same unit recorded more than 100 cents beyond the note's pitch
// key, on the side of the target pitch, choosing the lowest cost in semitones, dynamics difference
// and, for multi-segment parts, relative length difference.
void CSynPartBlender::BlendNeighbourPitchPart(const NeighbourBlendInput& in, IPartFrameSource& source,
                                              CSMSFrame& out, float* gainN) {
  const SynTimelineNote* note = in.note;
  const CDBDataPhUPart* p0 = note ? note->unitRecord.part : nullptr;
  bool levelStepRan = false;
  float x = 0.0f;
  // Every return goes through finish. In smooth mode it keeps x for the next call, or resets it to
  // 0 when the level step did not run.
  auto finish = [&] {
    if (in.smooth) levelReduction_ = levelStepRan ? x : 0.0f;
  };
  if (p0 == nullptr || in.singer == nullptr) return finish();
  const bool stationary = note->secondPhoneme == SynTimelineNote::kNoPhoneme;
  const CDBDataPhU* unit = dynamic_cast<const CDBDataPhU*>(p0->GetParentChunk());
  if (unit == nullptr) return finish();
  const float T = in.targetPitch;
  const float P = p0->pitchKey;
  const double L0 = PartLength(*p0);
  const bool multiSegment = p0->regions.size() >= 2;
  const CDBDataPhUPart* best = nullptr;
  double bestCost = 0.0;
  for (std::int32_t i = 0; i < unit->GetPartCount(); ++i) {
    const CDBDataPhUPart* q = unit->GetPart(i);
    if (q == nullptr || q == p0) continue;
    const float pq = q->pitchKey;
    const bool beyond = P > T ? pq < P - 100.0f : pq > P + 100.0f;
    if (!beyond) continue;
    // E.g. pitch keys 6000 and 6300 with a dynamics difference of 0.15 cost 3 + 0.125 = 3.125.
    double cost = std::fabs(P - pq) / 100.0 + 0.25 * std::fabs(p0->dynamicsKey - q->dynamicsKey) / 0.3;
    if (multiSegment && L0 > 0.0) cost += 0.25 * std::fabs(L0 - PartLength(*q)) / L0;
    if (best == nullptr || cost < bestCost) {
      best = q;
      bestCost = cost;
    }
  }
  if (best == nullptr) return finish();
  const CDBDataPhUPart& Q = *best;
  const std::int32_t s = in.segment;
  // Segment s must exist in both parts, and their lengths must stay within a ratio of 1/3 to 3;
  // otherwise nothing is blended.
  if (multiSegment) {
    if (s < 0 || static_cast<std::size_t>(s) >= Q.regions.size() || static_cast<std::size_t>(s) >= p0->regions.size())
      return finish();
    const double l0 = SegmentLength(p0->regions[static_cast<std::size_t>(s)]);
    const double lq = SegmentLength(Q.regions[static_cast<std::size_t>(s)]);
    if (!(l0 > 0.0) || !(lq > 0.0)) return finish();  // an empty segment has no ratio
    const double r = l0 / lq;
    if (r < 1.0 / 3.0 || r > 3.0) return finish();
  }
  const double span = static_cast<double>(Q.pitchKey) - P;
  float w = span != 0.0 ? static_cast<float>(std::clamp((T - P) / span, 0.0, 1.0)) : 0.0f;
  if (!(w > 0.0f)) w = 0.0f;

  const double q = SourcePosition(*p0, Q, stationary, s, s, in.partFrame);
  if (!stationary) source.ComputeSegmentLevels(Q, *in.singer);
  ReadPartnerFrame(Q, *in.singer, q, source);
  CSMSFrame& A = *frameA_;

  const bool levels = p0->levelsComputed && Q.levelsComputed && static_cast<std::size_t>(s) < p0->segmentLevels.size() &&
                      static_cast<std::size_t>(s) < Q.segmentLevels.size() && s >= 0;
  const bool outRes = HasResonances(out), aRes = HasResonances(A);
  double pA = 0.0, pB = 0.0;
  // Powers are skipped only when both frames carry resonances and either the note is stationary or
  // levels are missing, since no branch below reads them then.
  if (!((stationary || !levels) && outRes && aRes)) {
    pA = out.HasGroup(g::kAnalysisBlock) ? out.AnalysisValue(3)
                                         : source.GetUnitPower(*p0, *in.singer, static_cast<float>(in.partFrame));
    pB = A.HasGroup(g::kAnalysisBlock) ? A.AnalysisValue(3)
                                       : source.GetUnitPower(Q, *in.singer, static_cast<float>(q));
  }
  double dl = 0.0;
  if (!stationary && levels) {
    // LA and LB say how far each frame sits below its segment level, in dB. x ramps from 0 at a 6
    // dB difference to 1 at 12 dB, e.g. 9 dB gives 0.5.
    const double LA = std::min(0.0, Lg(pA * pA) - p0->segmentLevels[static_cast<std::size_t>(s)]);
    const double LB = std::min(0.0, Lg(pB * pB) - Q.segmentLevels[static_cast<std::size_t>(s)]);
    x = static_cast<float>(std::clamp((std::fabs(LA - LB) - 6.0) / 6.0, 0.0, 1.0));
    if (in.smooth) {
      const float xp = levelReduction_;
      // Limits the change from the previous call to 0.3, e.g. xp 0 and x 0.9 give 0.3.
      x = xp + (x - xp) / std::max(1.0f, std::fabs(x - xp) / 0.3f);
    }
    levelStepRan = true;
    const float w0 = w;
    if (x > 0.0f) w *= (1.0f - x);
    const double g1 = (1.0 - w0) * Lg(pA) + w0 * Lg(pB);
    const double g2 = (1.0 - w) * Lg(pA) + w * Lg(pB);
    // dl is zero or negative: it pulls the mixed level back down to the unreduced weight's level
    // when reducing w would raise it.
    dl = std::min(g1, g2) - g2;
  }
  // h is w times the dB ratio of pB to pA, capped at +20; e.g. w 0.5 and ratio 4 give 3.01 dB. It
  // is 0 when either power is 0.
  const double h = (pA != 0.0 && pB != 0.0) ? std::min(20.0, 10.0 * w * std::log10(pB / pA)) : 0.0;
  // With resonances on both frames they are blended and only dl is added. With them only on out, h
  // + dl goes to its excitation gain. Otherwise, and only when withSamples is set, the linear gain
  // goes to gainN.
  if (outRes && aRes) {
    BlendResonances(out, A, *frameC_, w);
    out.excitationGain += static_cast<float>(dl);
  } else if (outRes) {
    out.excitationGain += static_cast<float>(h + dl);
  } else if (in.withSamples && gainN) {
    *gainN = static_cast<float>(std::pow(10.0, (h + dl) / 20.0));
  }
  finish();
}

// Finds the note's unit in the second singer's voice through phoneme names, picks a part near the
// target pitch, reads the partner frame at the mapped position and blends by the clamped amount.
void CSynPartBlender::BlendSecondVoice(const SecondVoiceBlendInput& in, IPartFrameSource& source, CSMSFrame& out,
                                       float* gainS, SecondVoicePartner* partner) {
  if (partner) *partner = SecondVoicePartner{};
  const SynTimelineNote* note = in.note;
  const CDBDataPhUPart* p0 = note ? note->unitRecord.part : nullptr;
  if (p0 == nullptr || in.singer == nullptr || in.secondSinger == nullptr) return;
  const CDBSinger& second = *in.secondSinger;
  const CDBVoice* v2 = second.GetVoice();
  const CPhoneticDictionary* d2 = second.GetDictionary();
  const CPhoneticDictionary* d1 = in.singer->GetDictionary();
  if (v2 == nullptr || d2 == nullptr || d1 == nullptr) return;
  const char* firstName = PhonemeName(d1, note->firstPhoneme);
  // The first phoneme is matched by name in the second dictionary; -1 when it has no match.
  const std::int32_t id2 = firstName ? d2->FindPhonemeIndex(firstName) : -1;

  // 3. The unit of the second voice.
  const CDBDataPhU* u2 = nullptr;
  if (in.stationary) {
    const CChunkArray* stationary = ChildArray(v2, "stationary");
    const CDBData* kind = stationary && stationary->GetChildCount() > 0
                              ? dynamic_cast<const CDBData*>(stationary->GetChild(0))
                              : nullptr;
    if (id2 == -1 || kind == nullptr) return;
    u2 = kind->FindPhoneticUnit(static_cast<std::uint32_t>(id2));
  } else {
    const CChunkArray* articulation = ChildArray(v2, "articulation");
    // A four-region unit with three names is looked up as articulation / name0 / ^name1 / name2.
    // Otherwise, or when that finds no parts, the lookup is articulation / first phoneme by
    // second-phoneme index.
    if (p0->regions.size() == 4 && note->unitRecord.names.count() >= 3) {
      const PhonemeRecord* k0 = d2->GetPhoneme(note->unitRecord.names[0].c_str());
      const PhonemeRecord* k1 = d2->GetPhoneme(note->unitRecord.names[1].c_str());
      const PhonemeRecord* k2 = d2->GetPhoneme(note->unitRecord.names[2].c_str());
      if (k0 && k1 && k2) {
        const std::string caret = std::string("^") + k1->name;
        const CChunkArray* a = ChildArray(ChildArray(articulation, k0->name), caret.c_str());
        u2 = a ? dynamic_cast<const CDBDataPhU*>(a->FindChild(k2->name)) : nullptr;
      }
    }
    if (u2 == nullptr || u2->GetPartCount() == 0) {
      u2 = nullptr;
      const char* name2 = PhonemeName(d2, id2);
      const CDBData* a2 = name2 ? dynamic_cast<const CDBData*>(ChildArray(articulation, name2)) : nullptr;
      const char* secondName = PhonemeName(d1, note->secondPhoneme);
      const std::int32_t idx = secondName ? d2->FindPhonemeIndex(secondName) : -1;
      if (a2 && idx >= 0) u2 = a2->FindPhoneticUnit(static_cast<std::uint32_t>(idx));
    }
  }
  if (u2 == nullptr || u2->GetPartCount() == 0) return;

  // 4. The part nearest the target pitch, preferring parts recorded below it.
  const CDBDataPhUPart* chosen = nullptr;
  double bestCost = 0.0;
  for (std::int32_t i = 0; i < u2->GetPartCount(); ++i) {
    const CDBDataPhUPart* p = u2->GetPart(i);
    if (p == nullptr) continue;
    const double d = static_cast<double>(in.targetPitch) - p->pitchKey;
    // Parts below the target cost 0.85 per cent of distance, so with target 6000 a part at 5900
    // (85) beats one at 6090 (90).
    const double cost = d > 0.0 ? 0.85 * d : -d;
    if (chosen == nullptr || cost < bestCost) {
      chosen = p;
      bestCost = cost;
    }
  }
  if (chosen == nullptr) return;
  const CDBDataPhUPart& Q = *chosen;
  const float a = std::clamp(in.amount, 0.0f, 1.0f);

  // 6. Source position and the partner frame from the second singer's data.
  const std::int32_t s = in.segment;
  // When region counts differ, the segment is reduced modulo 2, e.g. s 3 uses Q's segment 1.
  const std::int32_t sq = p0->regions.size() != Q.regions.size() ? s % 2 : s;
  const double q = SourcePosition(*p0, Q, in.stationary, s, sq, in.partFrame);
  if (!in.stationary) source.ComputeSegmentLevels(Q, second);
  ReadPartnerFrame(Q, second, q, source);
  CSMSFrame& A = *frameA_;

  // 7. Level difference.
  const bool outRes = HasResonances(out), aRes = HasResonances(A);
  double dl = 0.0;
  if (p0->levelsComputed && Q.levelsComputed && !(outRes && aRes) && s >= 0 &&
      static_cast<std::size_t>(s) < p0->segmentLevels.size() && sq >= 0 &&
      static_cast<std::size_t>(sq) < Q.segmentLevels.size()) {
    const double lv0 = p0->segmentLevels[static_cast<std::size_t>(s)];
    const double lv2 = Q.segmentLevels[static_cast<std::size_t>(sq)];
    // The segment level difference is scaled by the amount and clamped to -18..+3 dB; it is 0 when
    // either level is exactly 0.
    dl = (lv0 == 0.0 || lv2 == 0.0) ? 0.0 : std::clamp((lv2 - lv0) * a, -18.0, 3.0);
  }
  // 8.
  const float gdb = in.secondVoice ? in.secondVoice->GetLevelDb() : 0.0f;
  // 9. Apply.
  if (outRes && aRes) {
    const float e = A.excitationGain;
    // Resonances are blended only when the partner's excitation gain is below -3 dB or its slope
    // below -3e-5, and the larger pitch deviation from the part keys stays under 1500 cents;
    // otherwise only the voice level is applied.
    const bool structural = e < -3.0f || A.excitationSlope < -3e-5f;
    const float outDev = FramePitchCents(out) - p0->pitchKey;
    const float aDev = FramePitchCents(A) - Q.pitchKey;
    const float pd = std::fabs(outDev) > std::fabs(aDev) ? outDev : aDev;
    if (std::fabs(pd) >= 1500.0f || !structural) {
      out.excitationGain += gdb * a;
    } else {
      if (gdb != 0.0f) A.excitationGain += gdb;
      const float e0 = out.excitationGain;
      BlendResonances(out, A, *frameC_, a);
      // Caps the blended excitation gain at 20 dB above its previous value plus the scaled voice
      // level.
      out.excitationGain = std::min(out.excitationGain, gdb * a + e0 + 20.0f);
      if (partner) *partner = SecondVoicePartner{true, Q.pitchKey, FramePitchCents(A)};
    }
  } else if (outRes) {
    if (gdb != 0.0f) out.excitationGain += gdb * a;
    out.excitationGain += static_cast<float>(dl);
  } else {
    // Without resonances on out its pitch is cleared to -FLT_MAX, and the gain is handed back as
    // 10^((gdb + dl) * a / 20).
    out.pitch = -FLT_MAX;
    if (gainS) *gainS = static_cast<float>(std::pow(10.0, (gdb + dl) * a / 20.0));
  }
}
