/*
 * Implements the segment helpers declared with it: range clamping, stretching segments toward
 * their maxima, cyclic search for a segment that can take a frame change, rounding and time
 * conversion, and sharing of release and onset gaps. Two sequencer members follow. One scans a
 * unit half's frames through the engine's power probe for the quietest one. The other groups the
 * timeline's new notes into runs of continued recordings and gives them segment numbers and join
 * flags.
 */
#include "sequencer/segment_ops.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "sequencer/phoneme_classes.h"
#include "sequencer/syn_plan_accessors.h"
#include "sequencer/syn_sequencer.h"
#include "sequencer/unit_power_probe.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"
#include "voicedb/phonetic_dictionary.h"

namespace synseq {

// The count is twice the clamped unit count, and `to` is kept at or above `from`, so the range is
// never inverted: unitCount 3 with [-2, 10) gives [0, 6).
void ClampSegmentRange(const SynNotePlan& plan, std::int32_t& from, std::int32_t& to) {
  const std::int32_t count = std::clamp(plan.unitCount, 0, SynNotePlan::kMaxUnits) * 2;
  from = std::clamp(from, 0, count);
  to = std::clamp(to, from, count);
}

void StretchSegments(std::uint32_t extra, SynNotePlan& plan, std::int32_t from, std::int32_t to) {
  from = std::clamp(from, 0, kMaxSegments);
  to = std::clamp(to, from, kMaxSegments);
  // Signed 64 bits: a segment above its maximum gives a negative d, which adds its surplus back to
  // e.
  std::int64_t e = extra;
  while (e != 0) {
    std::int32_t n = 0;
    for (std::int32_t j = from; j < to; ++j) {
      if (SegmentAvailable(plan, j) > SegmentFrames(plan, j)) ++n;
    }
    if (n == 0) return;
    const double exact = static_cast<double>(e) / n;
    // A share below one still counts as 1: with e = 2 and n = 3 the first two segments with room
    // get one frame each and the pass stops at e = 0. A segment with less room than the share
    // takes only its room, and the rest waits for the next pass.
    const std::int64_t share = exact >= 1.0 ? static_cast<std::int64_t>(exact) : (exact > 0.0 ? 1 : 0);
    for (std::int32_t j = from; j < to && e != 0; ++j) {
      std::int32_t& length = SegmentFrames(plan, j);
      const std::int64_t d = std::min<std::int64_t>(share, std::int64_t{SegmentAvailable(plan, j)} - length);
      length = static_cast<std::int32_t>(length + d);
      e -= d;
    }
  }
}

namespace {

bool Unvoiced(const SynNotePlan& plan, std::int32_t s, const CPhoneticDictionary* dictionary) {
  return IsUnvoicedPhoneme(SegmentPhoneme(plan, s), dictionary);
}

}  // namespace

// Only the bounds 0..kMaxSegments are applied, not the plan's unit count; the 64-bit sum keeps a
// large negative delta from wrapping.
AdjustableSegment FindAdjustableSegment(const SynNotePlan& plan, std::int32_t from, std::int32_t to,
                                        std::int32_t delta, const CPhoneticDictionary* dictionary, bool allowVoiced) {
  const std::int32_t lo = std::clamp(from, 0, kMaxSegments);
  const std::int32_t hi = std::clamp(to, lo, kMaxSegments);
  for (std::int32_t s = lo; s < hi; ++s) {
    if ((allowVoiced || Unvoiced(plan, s, dictionary)) && std::int64_t{SegmentFrames(plan, s)} + delta >= 0) {
      return {1, s};
    }
  }
  return {0, to};
}

std::int32_t NextAdjustableSegment(std::int32_t last, const SynNotePlan& plan, std::int32_t from, std::int32_t to,
                                   std::int32_t delta, const CPhoneticDictionary* dictionary) {
  // `from` and `to` are not clamped here, so each candidate is bounds-checked.
  auto fits = [&](std::int32_t s) {
    return s >= 0 && s < kMaxSegments && Unvoiced(plan, s, dictionary) &&
           std::int64_t{SegmentFrames(plan, s)} + delta >= 0;
  };
  for (std::int32_t s = last + 1; s < to; ++s) {
    if (fits(s)) return s;
  }
  for (std::int32_t s = from; s <= last; ++s) {
    if (fits(s)) return s;
  }
  // When no unvoiced segment can take delta, voiced ones are tried in the same cyclic order.
  AdjustableSegment a = FindAdjustableSegment(plan, last + 1, to, delta, dictionary, true);
  if (a.found) return a.index;
  a = FindAdjustableSegment(plan, from, last + 1, delta, dictionary, true);
  if (a.found) return a.index;
  return last;
}

std::int32_t GetNucleusSegment(const SynNotePlan& plan) {
  if (plan.sustainIndex < 0 || plan.hasSustain == 0) return -1;
  return plan.planFlagB ? 0 : 2;
}

// x = 0.75 gives about 0.707 and x = 1 gives 0.5. With target 55 and n 11, x = 0.25 gives 5^0.5,
// about 2.24, so 11 frames become about 25. x = 0 gives target / n, taking n exactly to target.
float LengthScaleFactor(float x, float target, float n) {
  if (x >= 0.5f) return static_cast<float>(std::pow(2.0, 1.0 - 2.0 * static_cast<double>(x)));
  const double base = static_cast<double>(target) / std::max(static_cast<double>(n), 1.0);
  return static_cast<float>(std::pow(base, 2.0 * (0.5 - static_cast<double>(x))));
}

std::int32_t CutSegmentToSecondHalf(SynNotePlan& plan, std::int32_t s) {
  if (s < 0 || s >= kMaxSegments) return 0;
  // A segment of 10 frames whose second-half entry starts at frame 6 becomes 6 frames, and 4 is
  // returned.
  const std::int32_t first = UnitHalfFirstFrame(plan.units[s >> 1], 1);
  if (first < 0 || first >= SegmentFrames(plan, s)) return 0;
  const std::int32_t cut = SegmentFrames(plan, s) - first;
  SegmentFrames(plan, s) = first;
  return cut;
}

GapShare ShareGap(std::int32_t gap, bool shared, std::int32_t releaseRecorded, std::int32_t onsetRecorded) {
  const std::int32_t g = std::max(gap, 0);
  GapShare share;
  if (shared) {
    // Shared gap 7: the release gets 7 - 3 = 4 and the onset 3, each capped by its recorded half
    // and floored at 0.
    share.release = std::max(std::min(g - g / 2, releaseRecorded), 0);
    share.onset = std::max(std::min(g / 2, onsetRecorded), 0);
  } else {
    share.onset = std::max(std::min(g, onsetRecorded), 0);
  }
  return share;
}

std::int32_t RoundHalfAway(double x) {
  if (std::isnan(x)) return 0;
  // Adding or subtracting 0.5 before truncating sends halves away from zero: 2.5 gives 3 and -2.5
  // gives -3.
  const double r = x >= 0.0 ? std::trunc(x + 0.5) : std::trunc(x - 0.5);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

std::int32_t FloorToInt(double x) {
  if (std::isnan(x)) return 0;
  const double r = std::floor(x);
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// Zero and negatives also become 1, so a target segment is never empty.
std::int32_t RoundFramesAtLeastOne(double x) { return x < 1.0 ? 1 : RoundHalfAway(x); }

float NucleusFactor(float value, const SynNotePlan& plan, std::int32_t s) {
  const std::int32_t g = GetNucleusSegment(plan);
  // With no nucleus g is -1, so the range [-2, -1) holds no segment and the factor is 1. With g =
  // 0 only segment 0 qualifies; with g = 2, segments 1 and 2 do.
  return (g - 1 <= s && s < g + 1) ? value : 1.0f;
}

std::int32_t SecondsToFrames(double seconds, double framePeriod) {
  if (!(framePeriod > 0.0)) return 0;
  return RoundHalfAway(seconds / framePeriod);
}

}  // namespace synseq

std::int32_t CSynSequencer::MinStationaryFrames() const {
  return synseq::SecondsToFrames(timingParams[1], engine.framePeriod);
}

SynQuietestFrame CSynSequencer::FindQuietestFrame(const SynUnitRecord& record, const CDBSinger* singer,
                                                  int half) const {
  SynQuietestFrame result;
  const CDBDataPhUPart* part = record.part;
  // A missing part or the all-ones region index leaves the default result: offset 0, power 1.0.
  if (part == nullptr || record.regionIndex == 0xFFFFFFFFu) return result;
  // 64-bit product, so a large region index cannot wrap.
  const std::uint64_t s = std::uint64_t{record.regionIndex} * 2 + (half ? 1 : 0);
  if (s >= part->regions.size()) return result;
  const PartRegionEntry& entry = part->regions[static_cast<std::size_t>(s)];
  // Only frames the recording has: a region table read from a voice library may claim more.
  const std::uint32_t end = std::min<std::uint32_t>(entry.end, static_cast<std::uint32_t>(std::max(part->frameCount, 0)));
  for (std::uint32_t f = entry.first; f < end; ++f) {
    const float p = engine.power != nullptr ? engine.power->GetUnitPower(part, singer, static_cast<float>(f)) : 1.0f;
    // The strict comparison keeps the earliest of equal minima. Without a power probe every frame
    // reads 1.0, so the default result stands.
    if (p < result.power) {
      result.power = p;
      result.offset = static_cast<std::int32_t>(f - entry.first);
    }
  }
  return result;
}

// Within a run, note k gets segments 2k and 2k + 1, swapped when it is reversed. Neighbours whose
// unit positions across their boundary differ by less than 1.5 are flagged as joined at that edge.
void CSynSequencer::LinkUnitNotes(std::int32_t fromFrame) {
  if (timeline == nullptr) return;
  const auto& ring = timeline->notes();
  const std::int32_t count = ring.count();
  if (count == 0) return;
  // The first new note: walk back while notes start at or after fromFrame.
  std::int32_t first = count;
  while (first > 0 && ring.At(first - 1).startFrame >= fromFrame) --first;
  if (first == count) return;
  std::int32_t runStart = first;
  while (runStart < count) {
    // One run: consecutive notes of one recording played forwards, each continuing the last.
    std::int32_t runEnd = runStart + 1;
    const SynTimelineNote& head = ring.At(runStart);
    // A reversed head forms a run of one, and a reversed successor ends the run, so runs of two or
    // more hold only forward notes.
    if (!head.reversed) {
      while (runEnd < count) {
        const SynTimelineNote& prev = ring.At(runEnd - 1);
        const SynTimelineNote& next = ring.At(runEnd);
        if (next.reversed || !prev.unitRecord.IsContinuedBy(next.unitRecord)) break;
        ++runEnd;
      }
    }
    const std::int32_t c = runEnd - runStart;
    for (std::int32_t k = 0; k < c; ++k) {
      SynTimelineNote& note = ring.At(runStart + k);
      // A note already joined on either side keeps its segment numbers and is not checked for a
      // join again.
      if (note.joinedAtStart || note.joinedAtEnd) continue;
      note.firstSegment = note.reversed ? 2 * k + 1 : 2 * k;
      note.secondSegment = note.reversed ? 2 * k : 2 * k + 1;
      if (c >= 2 && k < c - 1) {
        SynTimelineNote& next = ring.At(runStart + k + 1);
        const float u1 = timeline->GetFrame(note.endFrame - 1).unitPosition;
        const float u2 = timeline->GetFrame(next.startFrame).unitPosition;
        if (u1 >= 0.0f && u2 >= 0.0f && u2 - u1 < 1.5f) {
          note.joinedAtEnd = 1;
          next.joinedAtStart = 1;
        }
      }
    }
    runStart = runEnd;
  }
}
