// Operations on the segments of a note plan and small numeric helpers shared by segment
// allocation, segment targets, unit placement and the note renderer.
//
// Segments: unit k of a plan has segment 2k (its half on its left phoneme) and 2k + 1 (its
// half on its right phoneme); a plan has at most 64 segments. Lengths are analysis frames.
// Every function here is pure (no state, no allocation) unless its comment says otherwise;
// the plan is the caller's. The sequencer members declared with them (FindQuietestFrame,
// LinkUnitNotes) run during note rendering, without a lock.
#pragma once

#include <cstdint>

#include "sequencer/syn_note_plan.h"

class CPhoneticDictionary;

namespace synseq {

inline constexpr std::int32_t kMaxSegments = 2 * SynNotePlan::kMaxUnits;

// --- Segment fields (s in 0..63) ------------------------------------------------------------
inline std::int32_t& SegmentFrames(SynNotePlan& p, std::int32_t s) { return p.segmentFrames[s >> 1][s & 1]; }
inline std::int32_t SegmentFrames(const SynNotePlan& p, std::int32_t s) { return p.segmentFrames[s >> 1][s & 1]; }
inline std::int32_t& SegmentUsed(SynNotePlan& p, std::int32_t s) { return p.segmentUsed[s >> 1][s & 1]; }
inline std::int32_t SegmentUsed(const SynNotePlan& p, std::int32_t s) { return p.segmentUsed[s >> 1][s & 1]; }
inline std::int32_t& SegmentAvailable(SynNotePlan& p, std::int32_t s) { return p.segmentAvailable[s >> 1][s & 1]; }
inline std::int32_t SegmentAvailable(const SynNotePlan& p, std::int32_t s) {
  return p.segmentAvailable[s >> 1][s & 1];
}
inline std::int32_t& SegmentSpare(SynNotePlan& p, std::int32_t s) { return p.segmentSpare[s >> 1][s & 1]; }
inline std::int32_t SegmentSpare(const SynNotePlan& p, std::int32_t s) { return p.segmentSpare[s >> 1][s & 1]; }
inline float& SegmentScale(SynNotePlan& p, std::int32_t s) { return p.segmentScale[s >> 1][s & 1]; }
inline float SegmentScale(const SynNotePlan& p, std::int32_t s) { return p.segmentScale[s >> 1][s & 1]; }
// The phoneme of a segment: the unit's left name for an even segment, its right for an odd.
inline const char* SegmentPhoneme(const SynNotePlan& p, std::int32_t s) {
  return (s & 1) ? p.rightPhoneme[s >> 1] : p.leftPhoneme[s >> 1];
}
// [from, to) clamped to the plan's segments (0 .. 2 x unitCount).
void ClampSegmentRange(const SynNotePlan& plan, std::int32_t& from, std::int32_t& to);

// --- Stretching and adjustable segments -----------------------------------------------------

// Spreads `extra` frames over segments [from, to), each up to its maximum (segmentAvailable):
// per pass an equal integer share (at least 1) for every segment with room, in ascending
// order, until nothing is left or no segment has room. A segment above its maximum is cut
// back to it and the freed frames are spread too.
void StretchSegments(std::uint32_t extra, SynNotePlan& plan, std::int32_t from, std::int32_t to);

struct AdjustableSegment {
  std::uint8_t found = 0;
  std::int32_t index = 0;
};
// The first segment of [from, to) whose phoneme the dictionary has as unvoiced (or any
// segment with `allowVoiced`) and whose frames + delta stay >= 0; {0, to} when none.
AdjustableSegment FindAdjustableSegment(const SynNotePlan& plan, std::int32_t from, std::int32_t to,
                                        std::int32_t delta, const CPhoneticDictionary* dictionary, bool allowVoiced);
// Cyclic form: an unvoiced segment in (last, to), then [from, last]; then any segment in
// [last + 1, to), then [from, last + 1); else `last`.
std::int32_t NextAdjustableSegment(std::int32_t last, const SynNotePlan& plan, std::int32_t from, std::int32_t to,
                                   std::int32_t delta, const CPhoneticDictionary* dictionary);
// -1 without a nucleus (sustainIndex < 0 or hasSustain 0), 0 with planFlagB set, else 2.
std::int32_t GetNucleusSegment(const SynNotePlan& plan);

// 2^(1 - 2x) for x >= 0.5, else (target / max(n, 1))^(2 (0.5 - x)); computed in double.
// At x = 0.5 the factor is 1; above, lengths shrink to half at x = 1; below, a length n moves
// towards `target`.
float LengthScaleFactor(float x, float target, float n);

// The gap between the previous note's release and a note planned on its own, in frames, as
// the release's last segment and the onset's first segment take it: shared, the release gets
// ceil(gap / 2) and the onset floor(gap / 2); otherwise the onset takes it all; each at most
// its recorded half. A negative gap (the note starts before the release has ended) counts
// as 0, so neither segment is ever negative.
struct GapShare {
  std::int32_t release = 0;
  std::int32_t onset = 0;
};
GapShare ShareGap(std::int32_t gap, bool shared, std::int32_t releaseRecorded, std::int32_t onsetRecorded);

// A continued note's held nucleus: segment s (the first half of unit s / 2) is cut back to
// the first frame of that unit's second-half entry in its recording (entry 2r + 1 of the
// part's region table, r the unit's region index) when that is shorter than the segment.
// Returns the frames cut off (0 when nothing is cut or the entry is missing).
std::int32_t CutSegmentToSecondHalf(SynNotePlan& plan, std::int32_t s);

// --- Numeric helpers ------------------------------------------------------------------------

// Nearest integer, halves away from zero, saturated at the i32 range; NaN gives 0.
std::int32_t RoundHalfAway(double x);
// Largest integer not above x, saturated; NaN gives 0.
std::int32_t FloorToInt(double x);
// Rounding of a length to frames for the segment targets: 1 below 1, else RoundHalfAway.
std::int32_t RoundFramesAtLeastOne(double x);
// max(1, n x f).
inline double ScaledAtLeastOne(double f, double n) { return n * f < 1.0 ? 1.0 : n * f; }
// `value` when lo <= i < hi, else 1.
inline float FactorInRange(std::int32_t lo, std::int32_t hi, float value, std::int32_t i) {
  return (lo <= i && i < hi) ? value : 1.0f;
}
// `value` for the two segments around the plan's nucleus segment g (g - 1 <= s < g + 1).
float NucleusFactor(float value, const SynNotePlan& plan, std::int32_t s);
// round(seconds / framePeriod), halves away from zero; 0 for a non-positive period.
std::int32_t SecondsToFrames(double seconds, double framePeriod);
// n frames in milliseconds and seconds at the given block size and rate.
inline double FramesToMilliseconds(double block, double rate, std::int32_t n) { return block / rate * n * 1000.0; }
inline double FramesToSeconds(double block, double rate, std::int32_t n) { return block / rate * n; }

}  // namespace synseq

// The quietest analysis frame of one half of a recorded unit: its offset from the half's
// first frame and its power (1.0 when no frame is quieter than 1.0).
struct SynQuietestFrame {
  std::int32_t offset = 0;
  float power = 1.0f;
};
