// Two decisions of the legato path: the re-plan point (how much of the previous note's placed
// units can be taken back when a new note joins it, and from where the previous plan is
// planned again) and the join cost of a candidate set of units (CSynSequencer::
// EvaluateJoinCandidate, join_cost.cpp), which the unit choice minimises. Both read the
// timeline and the plans they are given and run during note rendering, without a lock;
// EvaluateJoinCandidate rewrites the plan's segment targets and allocated frames.
#pragma once

#include <cfloat>
#include <cstdint>

#include "sequencer/syn_note_message.h"
#include "sequencer/syn_note_plan.h"

class CSynTimeline;

struct SynReplanPoint {
  std::uint32_t removeCount = 0;    // newest timeline notes to take back
  std::int32_t firstSegment = 0;    // s0: first previous segment to re-size
  std::int32_t firstTransition = 0; // t0: first previous transition to re-plan
  std::int32_t restartOffset = 0;   // frames from the previous note's start to the restart
  std::uint8_t ok = 0;
  std::uint8_t inside = 0;          // inside the held nucleus or before the first unit
  std::int32_t cutLength = -1;      // length the note holding the restart is cut to; -1 none
};

// Cost of a candidate: a, the fit of the units to the contour and to each other; b, the
// timing cost. Both FLT_MAX for a rejected candidate.
struct SynJoinCost {
  float a = 0.0f;
  float b = 0.0f;
  bool Rejected() const { return a == FLT_MAX || b == FLT_MAX; }
};

namespace synseq {

inline constexpr SynJoinCost kRejectedCost{FLT_MAX, FLT_MAX};

// Where a note decoded at frame t re-plans the previous note (message `previous`, plan
// `previousPlan`, whose newest placed notes are the newest notes of the timeline). `nmin` is
// the minimum stationary length.
SynReplanPoint FindReplanPoint(std::int32_t t, const SynNoteMessage& previous, const SynNotePlan& previousPlan,
                               const CSynTimeline& timeline, std::int32_t nmin);

}  // namespace synseq

struct SynUnitChoiceWork;
class CSynSequencer;

namespace synseq {

struct SegmentClasses;

// The join cost with the unit choice's shortcuts: contour averages from the prefix sums of
// `work` (when given and covering the frames) and the alternative-recording flags of the
// plan's units from `alternative` (per unit index, when given), the plan's segment classes
// from `classes` (when given). The same result as
// CSynSequencer::EvaluateJoinCandidate.
SynJoinCost EvaluateJoinCandidateWith(const CSynSequencer& sequencer, std::int32_t f0, std::int32_t f1,
                                      SynNotePlan& plan, const SynNotePlan* previous, const SynNotePlan* next,
                                      std::int32_t from, std::int32_t to, bool withNucleus, bool naturalFirst,
                                      std::int32_t nmin, const SynUnitChoiceWork* work,
                                      const std::uint8_t* alternative, const SegmentClasses* classes = nullptr);
// 1 when the index holds another recording of the unit's pair (same pair index and count,
// pitch key within 1.0, dynamics key within 0.05) whose preference value (20..500) is smaller
// than the unit's own (20..500).
bool HasPreferredAlternative(const SynUnitRecord& unit, const struct SynArticulationRange& range);

}  // namespace synseq
