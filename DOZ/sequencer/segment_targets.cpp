/*
 * Derives each segment's natural, maximum and spare lengths from the recorded halves of the plan's
 * units. It then scales them for a velocity, either from one segment onward or at a single
 * same-phoneme junction. The sequencer members work on frames that are already allocated.
 * CheckUnitJoins re-splits each same-phoneme junction's frames by phoneme class, using
 * SplitJunction or the quietest recorded frames. MergeSustainedTransitions removes units whose two
 * phonemes match when the voice has a stationary unit for that phoneme.
 */
#include "sequencer/segment_targets.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "sequencer/phoneme_classes.h"
#include "sequencer/segment_allocation.h"
#include "sequencer/segment_ops.h"
#include "sequencer/syn_plan_accessors.h"
#include "sequencer/syn_sequencer.h"
#include "sequencer/unit_lookup.h"
#include "voicedb/db_singer.h"

namespace synseq {

namespace {

std::int32_t UnitCount(const SynNotePlan& plan) { return std::clamp(plan.unitCount, 0, SynNotePlan::kMaxUnits); }

// Outer and inner length of segment j's recorded half (the reversed flag swaps the halves).
void SegmentRegion(const SynNotePlan& plan, std::int32_t j, std::int32_t& outer, std::int32_t& inner) {
  const std::int32_t k = j >> 1;
  int half = j & 1;
  if (plan.reversed[k]) half = 1 - half;
  outer = UnitOuterLength(plan.units[k], half);
  inner = UnitInnerLength(plan.units[k], half);
}

// Both lengths are rounded to at least 1 and the spare is recomputed from them: f = 0.5 on natural
// 5 and maximum 9 gives 3, 5 and spare 2.
void ScaleSegment(SynNotePlan& plan, std::int32_t s, double f) {
  SegmentUsed(plan, s) = RoundFramesAtLeastOne(SegmentUsed(plan, s) * f);
  SegmentAvailable(plan, s) = RoundFramesAtLeastOne(SegmentAvailable(plan, s) * f);
  SegmentSpare(plan, s) = SegmentAvailable(plan, s) - SegmentUsed(plan, s);
}

}  // namespace

void SetSegmentTargets(SynNotePlan& plan, float base, std::int32_t segmentIndex, float velocity) {
  const std::int32_t units = UnitCount(plan);
  const std::int32_t segments = 2 * units;
  const float w = NucleusClassWeight(base, plan);
  // The nucleus window is segment 0 with planFlagB, else segments 1 and 2 around nucleus segment
  // 2. It is empty without a sustained nucleus.
  std::int32_t windowFirst = 0, windowEnd = 0;  // [first, end)
  if (plan.sustainIndex >= 0 && plan.hasSustain) {
    if (plan.planFlagB) {
      windowFirst = 0;
      windowEnd = 1;
    } else {
      windowFirst = 1;
      windowEnd = 3;
    }
  }
  for (std::int32_t j = 0; j < segments; ++j) {
    std::int32_t outer = 0, inner = 0;
    SegmentRegion(plan, j, outer, inner);
    const std::int32_t natural = std::max(1, std::min(inner, outer));
    const std::int32_t maximum = std::max(1, outer);
    // A window segment gets its weighted natural length as both natural and maximum, with no
    // spare, so stretching cannot grow it: natural 10 at w 0.6 gives 6.
    if (j >= windowFirst && j < windowEnd && w != 1.0f) {
      SegmentScale(plan, j) = w;
      SegmentUsed(plan, j) = SegmentAvailable(plan, j) = RoundFramesAtLeastOne(static_cast<double>(natural) * w);
      SegmentSpare(plan, j) = 0;
    } else {
      SegmentUsed(plan, j) = natural;
      SegmentAvailable(plan, j) = maximum;
      SegmentSpare(plan, j) = maximum - natural;
    }
  }
  float v = velocity > 0.0f ? std::min(velocity, 1.0f) : 0.0f;  // NaN reads as 0
  if (segmentIndex < 0 || segmentIndex >= segments) return;
  // f runs from 55 at velocity 0 (0.25 gives about 7.4) through 1 at 0.5 down to 0.5 at 1. It
  // scales segments from segmentIndex through the second-to-last; the last segment is left as it
  // is.
  if (v >= 0.5f || segmentIndex % 2 == 0) {
    const double f = v >= 0.5f ? std::pow(2.0, 1.0 - 2.0 * v) : std::pow(55.0, (0.5 - v) * 2.0);
    for (std::int32_t s = segmentIndex; s <= segments - 2; ++s) ScaleSegment(plan, s, f);
    return;
  }
  // Odd index below velocity 0.5: only the junction after unit k.
  const std::int32_t k = segmentIndex / 2;
  // Only when unit k + 1 exists and its left phoneme equals unit k's right phoneme.
  if (k + 1 >= units || std::strcmp(plan.rightPhoneme[k], plan.leftPhoneme[k + 1]) != 0) return;
  const std::int32_t recorded = UnitOuterLength(plan.units[k], 1) + UnitOuterLength(plan.units[k + 1], 0);
  const char* p = plan.rightPhoneme[k];
  const CPhoneticDictionary* d = plan.dictionary;
  double target = 55.0;
  if (InGroup(d, p, kSemivowels)) {
    target = 25.0;
  } else if (InGroup(d, p, kLiquids)) {
    target = 18.0;
  } else if (InGroup(d, p, kNasals)) {
    target = 30.0;
  } else if (InGroup(d, p, kVoicedFricatives)) {
    target = 2.0 * recorded;
  }
  // The target is never below twice the recorded junction. A nasal with 20 recorded frames gets
  // max(30, 40) = 40, and velocity 0.25 then gives (40 / 20)^0.5, about 1.41, for both of the
  // junction's segments.
  target = std::max(target, 2.0 * recorded);
  const double f = LengthScaleFactor(v, static_cast<float>(target), static_cast<float>(recorded));
  ScaleSegment(plan, 2 * k + 1, f);
  ScaleSegment(plan, 2 * k + 2, f);
}

// Maps the recorded tail length into a longer total; h and bigH are the midpoints of recorded and
// total. Positions up to the quarter mark q1 keep their value, positions up to h follow two
// quadratic pieces, and positions past h are mirrored around the midpoints. Recorded 41 gives h 20
// and q1 5, so a tail of 3 gives x 2.5, y 2.5 and stays 3.
JunctionSplit SplitJunction(std::uint32_t tail, std::uint32_t total, std::uint32_t recorded) {
  if (total <= recorded) return {};
  const float h = (static_cast<float>(recorded) - 1.0f) / 2.0f;
  const float q1 = h / 4.0f;
  const float q3 = 3.0f * h / 4.0f;
  const float bigH = (static_cast<float>(total) - 1.0f) / 2.0f;
  const float d = bigH - h;
  const float s = d / (bigH - q1);
  const float a1 = s / q3;
  const float a2 = (1.0f - s) / d;
  const float c = q3 * s / 2.0f;
  float x = static_cast<float>(tail) - 0.5f;
  const bool mirrored = x > h;
  if (mirrored) x = 2.0f * h - x;
  float y = h;
  if (x <= q1) {
    y = x;
  } else if (x <= h - c) {
    const float b = 1.0f + a1 * q1;
    const float disc = b * b - (a1 * a1 * q1 * q1 + 2.0f * a1 * x);
    y = disc > 0.0f ? (std::sqrt(disc) - b) / (-a1) : h - c;
  } else if (x <= h) {
    const float b = 1.0f - s + a2 * h;
    const float disc = b * b - (-a2 * h * h / 2.0f + s * h - c - x) * (-2.0f * a2);
    y = disc > 0.0f ? (std::sqrt(disc) - b) / (-a2) : h;
  }
  if (mirrored) y = 2.0f * bigH - y;
  if (!std::isfinite(y)) return {};
  const double n = std::ceil(static_cast<double>(y));
  // On integers, n > tail - 1 means the new tail is never shorter than the old one, and it must
  // fit within total. Otherwise the split is empty and the caller keeps its frames.
  if (n > static_cast<double>(tail) - 1.0 && static_cast<double>(total) >= n && n >= 0.0) {
    const auto tailFrames = static_cast<std::uint32_t>(n);
    return {tailFrames, total - tailFrames};
  }
  return {};
}

}  // namespace synseq

// Each junction whose two segments carry the same phoneme has its combined frames a re-split by
// phoneme class, and every branch keeps tail + head = a. Plosive example, recorded tail 4 and head
// 6, current 8 + 7: the head becomes 6 and the tail 9.
void CSynSequencer::CheckUnitJoins(SynNotePlan& plan) const {
  using namespace synseq;
  const std::int32_t units = std::clamp(plan.unitCount, 0, SynNotePlan::kMaxUnits);
  const CPhoneticDictionary* d = plan.dictionary;
  for (std::int32_t u = 1; u < units; ++u) {
    const char* p = plan.rightPhoneme[u - 1];
    if (std::strcmp(p, plan.leftPhoneme[u]) != 0) continue;
    std::int32_t& tail = SegmentFrames(plan, 2 * u - 1);
    std::int32_t& head = SegmentFrames(plan, 2 * u);
    const std::int64_t sum = std::int64_t{tail} + head;
    const std::int32_t t = UnitOuterLength(plan.units[u - 1], 1);
    const std::int32_t h = UnitOuterLength(plan.units[u], 0);
    const std::int64_t recorded = std::int64_t{t} + h;
    // Skipped when the frames do not exceed the recording, the sum overflows 32 bits, or a
    // recorded length is negative.
    if (sum <= recorded || sum > INT32_MAX || t < 0 || h < 0) continue;
    const auto a = static_cast<std::int32_t>(sum);
    const auto r = static_cast<std::int32_t>(recorded);
    if (IsPlosiveOrAffricate(d, p)) {
      head = h;
      tail = a - h;
    } else if (InGroup(d, p, kNasals) || InGroup(d, p, kLiquids)) {
      tail = t;
      head = a - t;
    } else if (InGroup(d, p, kUnvoicedFricatives)) {
      if (h < t) {
        tail = t;
        head = a - t;
      } else {
        const JunctionSplit split = SplitJunction(static_cast<std::uint32_t>(t), static_cast<std::uint32_t>(a),
                                                  static_cast<std::uint32_t>(r));
        // SplitJunction's result is used only when both sides keep at least one frame.
        if (split.tail >= 1 && split.head >= 1) {
          tail = static_cast<std::int32_t>(split.tail);
          head = static_cast<std::int32_t>(split.head);
        }
      }
    } else if (InGroup(d, p, kSemivowels) || InGroup(d, p, kVoicedFricatives)) {
      const char* before = plan.leftPhoneme[u - 1];
      std::int32_t split = t;
      // Only after an unvoiced left phoneme on unit u - 1 that is in none of the voiced plosive,
      // affricate or fricative groups does the quieter recorded half set the split. A split at or
      // past t gives the extra frames to the head; a split before t gives them to the tail.
      if (IsUnvoicedPhoneme(before, d) && !InGroup(d, before, kVoicedPlosives) &&
          !InGroup(d, before, kVoicedAffricates) && !InGroup(d, before, kVoicedFricatives)) {
        const CDBSinger* singer = engine.voices ? engine.voices->FindSinger(plan.voiceBank, plan.voiceProgram) : nullptr;
        const SynQuietestFrame q1 = FindQuietestFrame(plan.units[u - 1], singer, 1);
        const SynQuietestFrame q2 = FindQuietestFrame(plan.units[u], singer, 0);
        split = q2.power <= q1.power ? t + q2.offset : q1.offset;
      }
      if (split >= t) {
        tail = t;
        head = a - t;
      } else {
        head = h;
        tail = a - h;
      }
    }
  }
}

// Walks units [first, end) from the top down, so a removal leaves the indices still to visit
// unchanged. It removes each unit whose left and right phonemes match when FindUnit finds that
// phoneme among the singer's stationary units with the minimum stationary length, and returns the
// count removed.
std::int32_t CSynSequencer::MergeSustainedTransitions(SynNotePlan& plan, std::int32_t first, std::int32_t end) const {
  using namespace synseq;
  const std::int32_t units = std::clamp(plan.unitCount, 0, SynNotePlan::kMaxUnits);
  // An empty window, a negative first or an end beyond the unit count returns 0.
  if (end > units || end - 1 < first || first < 0) return 0;
  const CDBSinger* singer = engine.voices ? engine.voices->FindSinger(plan.voiceBank, plan.voiceProgram) : nullptr;
  if (singer == nullptr) return 0;
  const CChunkArray* stationary = GetStationaryArray(singer);
  const std::int32_t nmin = MinStationaryFrames();
  std::int32_t removed = 0;
  for (std::int32_t i = end - 1; i >= first; --i) {
    if (std::strcmp(plan.leftPhoneme[i], plan.rightPhoneme[i]) != 0) continue;
    if (FindUnit(kNormalUnits, plan.leftPhoneme[i], stationary, singer->GetDictionary(), true, nmin) == nullptr) {
      continue;
    }
    // Every unit above i moves down one place (the whole plan, so nothing is left behind).
    const std::int32_t count = plan.unitCount;
    for (std::int32_t k = i; k + 1 < count; ++k) {
      std::memcpy(plan.leftPhoneme[k], plan.leftPhoneme[k + 1], SynNotePlan::kNameBytes);
      std::memcpy(plan.rightPhoneme[k], plan.rightPhoneme[k + 1], SynNotePlan::kNameBytes);
      plan.unitAux[k] = plan.unitAux[k + 1];
      plan.articulationRange[k] = plan.articulationRange[k + 1];
      plan.leftMark[k] = plan.leftMark[k + 1];
      plan.rightMark[k] = plan.rightMark[k + 1];
      plan.reversed[k] = plan.reversed[k + 1];
    }
    // The vacated top slot is reset to empty names and zero fields before the unit count drops by
    // one.
    const std::int32_t last = count - 1;
    plan.leftPhoneme[last][0] = '\0';
    plan.rightPhoneme[last][0] = '\0';
    plan.unitAux[last] = 0;
    plan.articulationRange[last] = SynArticulationRange{};
    plan.leftMark[last] = plan.rightMark[last] = 0;
    plan.reversed[last] = 0;
    plan.unitCount = count - 1;
    ++removed;
  }
  return removed;
}
