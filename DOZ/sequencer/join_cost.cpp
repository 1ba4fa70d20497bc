/*
 * Decides how much of a previous note can be taken back when a new note joins it, and scores
 * candidate unit sets for the unit choice. FindReplanPoint looks at the timeline's newest notes
 * that belong to the previous plan, finds their run of stationary notes and classifies the decode
 * frame as before the note, before the run, inside it or after it. EvaluateJoinCandidateWith
 * re-sizes the plan's segments through AllocateSegments and then adds up contour fit, neighbour
 * fit, continuity and preferred-alternative terms, leaving the new sizes in the plan.
 */
#include "sequencer/join_cost.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sequencer/articulation_index.h"
#include "sequencer/segment_allocation.h"
#include "sequencer/segment_ops.h"
#include "sequencer/segment_targets.h"
#include "sequencer/syn_sequencer.h"
#include "sequencer/unit_choice.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"

namespace synseq {

namespace {

bool IsStationaryNote(const SynTimelineNote& n) { return n.secondPhoneme == SynTimelineNote::kNoPhoneme; }

}  // namespace

SynReplanPoint FindReplanPoint(std::int32_t t, const SynNoteMessage& previous, const SynNotePlan& previousPlan,
                               const CSynTimeline& timeline, std::int32_t nmin) {
  SynReplanPoint point;
  const std::int64_t s = previous.startFrame;
  const std::int64_t e = s + previous.durationFrames;
  const auto& ring = timeline.notes();
  // Clamped so that a placed count larger than the ring never reaches past its oldest note.
  const std::int32_t p = std::clamp(previousPlan.placedUnits, 0, ring.count());
  const bool sustained = previousPlan.planFlagB != 0;
  // Base of every restart offset: the second half of transition 0, or nothing for a sustained
  // plan.
  const std::int32_t segment1 = sustained ? 0 : previousPlan.segmentFrames[0][1];
  // Decoded at or before the note's start: every placed note is taken back and re-planning begins
  // at segment and transition 1, or 0 when sustained.
  if (t <= s) {
    point.removeCount = static_cast<std::uint32_t>(p);
    point.firstSegment = point.firstTransition = sustained ? 0 : 1;
    point.ok = 1;
    return point;
  }
  // Too late, or nothing placed: ok stays 0 and cutLength becomes 0 instead of -1.
  if (t >= e || p == 0) {
    point.cutLength = 0;
    return point;
  }
  // The previous note's notes are the newest p notes: indices [count - p, count).
  const std::int32_t count = ring.count();
  const std::int32_t oldest = count - p;
  std::int32_t runNewest = -1;
  // The newest stationary note closes the nucleus run; runNewest stays -1 when the plan placed
  // none.
  for (std::int32_t i = count - 1; i >= oldest; --i) {
    if (IsStationaryNote(ring.At(i))) {
      runNewest = i;
      break;
    }
  }
  std::int32_t runOldest = runNewest;
  std::int64_t r0, r1;
  if (runNewest >= 0) {
    // The run grows back over adjacent stationary notes that start no earlier than the previous
    // note.
    while (runOldest - 1 >= oldest && IsStationaryNote(ring.At(runOldest - 1)) && ring.At(runOldest - 1).startFrame >= s) {
      --runOldest;
    }
    r0 = ring.At(runOldest).startFrame;
    r1 = ring.At(runNewest).endFrame;
  } else {
    // With no run, the nucleus is an empty span at the end of the oldest note.
    r0 = r1 = ring.At(oldest).endFrame;
  }
  // Before the nucleus: every note but the oldest is removed. Example: p = 4 gives removeCount 3,
  // and a non-sustained plan restarts at segment 2, segment1 frames in.
  if (t <= r0) {
    point.removeCount = static_cast<std::uint32_t>(p - 1);
    point.ok = 1;
    if (sustained) {
      point.inside = 1;
    } else {
      point.firstSegment = 2;
      point.firstTransition = 1;
      point.restartOffset = segment1;
    }
    return point;
  }
  // Inside the run: holder is the first run note still sounding at t; it is kept and cut, and
  // every newer note is removed.
  if (t < r1) {
    std::int32_t holder = runOldest;
    while (holder < runNewest && ring.At(holder).endFrame <= t) ++holder;
    const SynTimelineNote& n = ring.At(holder);
    point.removeCount = static_cast<std::uint32_t>(count - 1 - holder);
    point.firstSegment = sustained ? 0 : 2;
    point.firstTransition = sustained ? 0 : 1;
    point.ok = 1;
    point.inside = 1;
    const std::int32_t len = n.Length();
    // At least t - start + 8 frames, capped by the note's length, but never under min(nmin, len).
    // Example: note from 100, length 40, t = 110, nmin = 20: max(20, 18) = 20.
    point.cutLength = std::max(std::min(nmin, len), static_cast<std::int32_t>(std::min<std::int64_t>(t - n.startFrame + 8, len)));
    std::int64_t before = 0;
    for (std::int32_t i = runOldest; i < holder; ++i) before += ring.At(i).Length();
    // Restart lies after the first-transition half, the whole run notes before the holder and the
    // holder's kept part.
    point.restartOffset = static_cast<std::int32_t>(segment1 + before + point.cutLength);
    return point;
  }
  // After the nucleus: the transition notes newer than the run, newest = last transition.
  const std::int32_t firstAfter = runNewest >= 0 ? runNewest + 1 : oldest + 1;
  const std::int32_t units = std::clamp(previousPlan.unitCount, 0, SynNotePlan::kMaxUnits);
  std::uint32_t removed = 0;
  std::int32_t firstBoundaryIndex = -1;
  std::int32_t firstStartIndex = -1;
  for (std::int32_t i = count - 1; i >= oldest; --i) {
    const SynTimelineNote& n = ring.At(i);
    std::int64_t boundary = n.startFrame;
    std::int32_t transition = -1;
    if (!IsStationaryNote(n)) {
      // The newest note is transition units - 1 and each older transition note one less. Example:
      // units = 3, count = 10: i = 9 gives 2, i = 8 gives 1; a negative index has no plan
      // transition.
      transition = units - (count - i);  // counted back from the last transition
      if (transition >= 0) boundary += previousPlan.segmentFrames[transition][0];
    }
    // Newest first, stops at the first note whose boundary (its start, plus the first half for a
    // transition) lies before t; every note after it is removed.
    if (boundary < t) break;
    ++removed;
    // Iterating newest to oldest, the last assignment leaves the oldest removed transition after
    // the run.
    if (i >= firstAfter && transition >= 0) {
      firstBoundaryIndex = transition;
      if (n.startFrame >= t) firstStartIndex = transition;
    }
  }
  point.removeCount = removed;
  // -1 in either field means nothing to re-plan; RenderNote then abandons the join.
  point.firstSegment = firstBoundaryIndex >= 0 ? 2 * firstBoundaryIndex : -1;
  point.firstTransition = firstStartIndex;
  // Offset to segment firstSegment: first half, nucleus run, then segments 2 up to it.
  std::int64_t offset = segment1 + (r1 - r0);
  for (std::int32_t seg = 2; seg < point.firstSegment && seg < 2 * units; ++seg) offset += SegmentFrames(previousPlan, seg);
  point.restartOffset = static_cast<std::int32_t>(offset);
  return point;
}

bool HasPreferredAlternative(const SynUnitRecord& unit, const SynArticulationRange& range) {
  if (unit.part == nullptr || range.IsEmpty()) return false;
  const float own = unit.part->preferenceValue;
  // The unit's own preference must lie in 20..500; a NaN value fails too.
  if (!(own >= 20.0f && own <= 500.0f)) return false;
  for (auto it = range.first; it != range.last; ++it) {
    const SynUnitRecord& other = it->second;
    // Only recordings of the same region index and count are compared.
    if (other.part == nullptr || other.regionIndex != unit.regionIndex || other.regionCount != unit.regionCount) continue;
    if (other.part == unit.part) continue;  // the very same part and pair
    if (std::fabs(other.part->pitchKey - unit.part->pitchKey) > 1.0f) continue;
    if (std::fabs(other.part->dynamicsKey - unit.part->dynamicsKey) > 0.05f) continue;
    const float v = other.part->preferenceValue;
    if (v >= 20.0f && v <= 500.0f && v < own) return true;
  }
  return false;
}

namespace {

bool HasPitchKey(const CDBDataPhUPart* part) { return part != nullptr && std::isfinite(part->pitchKey); }

// Mean pitch and level over frames [from, from + n); false when a frame has no pitch.
bool ContourMeans(const CSynTimeline& timeline, const SynUnitChoiceWork* work, std::int64_t from, std::int32_t n,
                  double& pitch, double& level) {
  if (n <= 0) {
    pitch = level = 0.0;
    return true;
  }
  if (work != nullptr) {
    // Prefix sums give the sums over [a, b) as entry b minus entry a; b must lie strictly inside
    // the arrays.
    const std::int64_t a = from - work->sumsFirst, b = a + n;
    if (a >= 0 && b < static_cast<std::int64_t>(work->pitchSums.size())) {
      // A differing no-pitch count means some frame in the window lacks pitch.
      if (work->noPitchCounts[static_cast<std::size_t>(b)] != work->noPitchCounts[static_cast<std::size_t>(a)]) return false;
      pitch = (work->pitchSums[static_cast<std::size_t>(b)] - work->pitchSums[static_cast<std::size_t>(a)]) / n;
      level = (work->levelSums[static_cast<std::size_t>(b)] - work->levelSums[static_cast<std::size_t>(a)]) / n;
      return true;
    }
  }
  double ps = 0.0, ls = 0.0;
  // The fallback reads every control record; GetControl needs a non-const timeline.
  auto& tl = const_cast<CSynTimeline&>(timeline);
  for (std::int32_t i = 0; i < n; ++i) {
    const SynControlRecord& c = tl.GetControl(static_cast<std::int32_t>(from + i));
    if (c[SynControlRecord::kPitch] == kSynNoValue) return false;
    ps += c[SynControlRecord::kPitch];
    ls += c[SynControlRecord::kLevel];
  }
  pitch = ps / n;
  level = ls / n;
  return true;
}

}  // namespace

SynJoinCost EvaluateJoinCandidateWith(const CSynSequencer& seq, std::int32_t f0, std::int32_t f1, SynNotePlan& plan,
                                      const SynNotePlan* previous, const SynNotePlan* next, std::int32_t from,
                                      std::int32_t to, bool withNucleus, bool naturalFirst, std::int32_t nmin,
                                      const SynUnitChoiceWork* work, const std::uint8_t* alternative,
                                      const SegmentClasses* classes) {
  const std::int32_t units = std::clamp(plan.unitCount, 0, SynNotePlan::kMaxUnits);
  // Inverted or out-of-range segment spans are rejected; an empty span costs nothing.
  if (f1 < f0 || to < from || from < 0 || to > 2 * units || seq.timeline == nullptr) return kRejectedCost;
  if (from == to) return {0.0f, 0.0f};
  const SynTimingParams& tp = seq.timingParams;

  // Targets are reset before allocation, so earlier targets on the plan do not carry over.
  SetSegmentTargets(plan, 1.0f, -1, 0.5f);
  const std::int32_t total = f1 - f0;
  const AllocationResult alloc =
      AllocateSegments(total, plan, from, to, nmin, withNucleus, naturalFirst, tp[5], classes);
  std::int64_t lead = 0;
  // With a natural first segment, frames left before the span become a lead; a negative lead means
  // the segments overfill the span.
  if (naturalFirst) {
    lead = std::int64_t{total} - SumAllocated(plan, from, to);
    if (lead < 0) return kRejectedCost;
  }

  // Fit of every segment's unit to the contour it is sung over.
  const std::int32_t nucleusAt = plan.planFlagB ? 0 : 2;
  std::int64_t cursor = f0 + lead;
  double pitchCost = 0.0, levelCost = 0.0;
  bool pitchlessCharged = false;
  for (std::int32_t s = from; s < to; ++s) {
    if (s == nucleusAt) cursor += alloc.spare;
    // Two segments per unit: segment s belongs to unit s / 2.
    const SynUnitRecord& unit = plan.units[s >> 1];
    if (unit.IsUnassigned() || unit.part == nullptr) return kRejectedCost;
    const std::int32_t n = SegmentFrames(plan, s);
    if (n < 0) return kRejectedCost;
    double meanPitch = 0.0, meanLevel = 0.0;
    if (!ContourMeans(*seq.timeline, work, cursor, n, meanPitch, meanLevel)) return kRejectedCost;
    if (n > 0) {
      if (!HasPitchKey(unit.part)) {
        // A unit without a pitch key costs 10000, charged once per candidate.
        if (!pitchlessCharged) pitchCost += 10000.0;
        pitchlessCharged = true;
      } else {
        const double key = unit.part->pitchKey;
        // A key above the mean costs its distance; one below costs the distance times tp[12].
        // Example: mean 100, key 90, n = 5, tp[12] = 2 gives 100.
        pitchCost += n * (key > meanPitch ? key - meanPitch : (meanPitch - key) * tp[12]);
      }
      levelCost += n * std::fabs(meanLevel - unit.part->dynamicsKey);
    }
    cursor += n;
  }
  if (nucleusAt == to) cursor += alloc.spare;
  // The segments and spare must end exactly at f1, or the candidate is rejected.
  if (cursor != f1) return kRejectedCost;
  // Normalised by the frames the units sing, excluding the spare.
  const std::int64_t m = std::int64_t{f1} - alloc.spare - f0;
  if (m > 0) {
    pitchCost /= static_cast<double>(m);
    levelCost /= static_cast<double>(m);
  }
  pitchCost *= tp[13];
  levelCost *= tp[14];

  // Neighbour fit.
  const std::int32_t firstUnit = from / 2;
  // Unit of the last segment in the span. Example: from 1, to 4 gives units 0 and 1.
  const std::int32_t lastUnit = (to + 1) / 2 - 1;
  double joinPitch = 0.0, joinLevel = 0.0, weights = 0.0;
  for (std::int32_t k = std::max(firstUnit, 1); k <= lastUnit; ++k) {
    const SynUnitRecord& a = plan.units[k - 1];
    const SynUnitRecord& b = plan.units[k];
    if (a.IsUnassigned() || b.IsUnassigned() || a.part == nullptr || b.part == nullptr) return kRejectedCost;
    // Weighted by the two halves that meet at boundary k, segments 2k - 1 and 2k.
    const double w = static_cast<double>(SegmentFrames(plan, 2 * k - 1)) + SegmentFrames(plan, 2 * k);
    // A pair lacking a pitch key adds 10000 without weight.
    joinPitch += (HasPitchKey(a.part) && HasPitchKey(b.part)) ? w * std::fabs(a.part->pitchKey - b.part->pitchKey) : 10000.0;
    joinLevel += w * std::fabs(a.part->dynamicsKey - b.part->dynamicsKey);
    weights += w;
  }
  if (weights != 0.0) {
    joinPitch /= weights;
    joinLevel /= weights;
  }
  joinPitch *= static_cast<double>(tp[13]) * tp[17];
  joinLevel *= static_cast<double>(tp[14]) * tp[18];

  // Continuity: neighbours that do not continue the same recording.
  double continuity = 0.0;
  for (std::int32_t k = firstUnit; k <= lastUnit; ++k) {
    const SynUnitRecord& unit = plan.units[k];
    const SynUnitRecord* before = nullptr;
    if (k > 0) {
      before = &plan.units[k - 1];
    } else if (previous != nullptr && previous->unitCount - 2 >= 0 && previous->unitCount - 2 < SynNotePlan::kMaxUnits) {
      before = &previous->units[previous->unitCount - 2];
    }
    // Every neighbour that does not continue the recording adds 10, on either side.
    if (before != nullptr && !before->IsContinuedBy(unit)) continuity += 10.0;
    const SynUnitRecord* after = nullptr;
    if (k + 1 < units) {
      after = &plan.units[k + 1];
    } else if (next != nullptr && next->unitCount > 1) {
      after = &next->units[1];
    }
    if (after != nullptr && !unit.IsContinuedBy(*after)) continuity += 10.0;
  }

  // Alternative recordings the singer prefers.
  double alternativePenalty = 0.0;
  // Applied only when the allocation leaves at least one spare frame.
  if (alloc.spare >= 1 && lastUnit >= firstUnit) {
    const std::int32_t inRange = lastUnit - firstUnit + 1;
    const SynArticulationIndex* index = nullptr;
    if (alternative == nullptr && seq.engine.voices != nullptr) {
      index = GetArticulationIndex(seq.engine.voices->FindSinger(plan.voiceBank, plan.voiceProgram));
    }
    for (std::int32_t k = firstUnit; k <= lastUnit; ++k) {
      bool preferred = false;
      if (alternative != nullptr) {
        preferred = alternative[k] != 0;
      } else if (index != nullptr) {
        const SynUnitRecord& unit = plan.units[k];
        preferred = HasPreferredAlternative(unit, FindArticulation(*index, unit.leftName, unit.rightName));
      }
      // Each flagged unit adds 0.4 / inRange, so flagging all of them adds 0.4.
      if (preferred) alternativePenalty += 0.4 / inRange;
    }
  }

  SynJoinCost cost;
  cost.a = static_cast<float>(pitchCost + levelCost + joinPitch + joinLevel + continuity);
  // b combines the allocation score and the alternative penalty, weighted by tp[15] and tp[16].
  cost.b = static_cast<float>(alloc.score * static_cast<double>(tp[15]) + tp[16] * alternativePenalty);
  return cost;
}

}  // namespace synseq

SynJoinCost CSynSequencer::EvaluateJoinCandidate(std::int32_t f0, std::int32_t f1, SynNotePlan& plan,
                                                 const SynNotePlan* previous, const SynNotePlan* next,
                                                 std::int32_t from, std::int32_t to, bool withNucleus,
                                                 bool naturalFirst, std::int32_t nmin) const {
  // Without prefix sums, alternative flags or classes, each term is computed from the timeline and
  // the articulation index.
  return synseq::EvaluateJoinCandidateWith(*this, f0, f1, plan, previous, next, from, to, withNucleus, naturalFirst,
                                           nmin, nullptr, nullptr);
}
