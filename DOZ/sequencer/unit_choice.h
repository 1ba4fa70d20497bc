// Unit choice: which recorded sample sings each unit of a note plan. ResolveArticulations
// looks every unit's pair up in the singer's articulation index (falling back to units that
// start or end in silence, deleting units that have no recording); ChooseUnits gathers the
// candidates of every slot near the note's pitch and dynamics and searches the combinations
// for the cheapest under the join cost (unit_choice.cpp).
//
// A recording whose region table lacks the two halves of a pair is never a candidate for
// that pair (it could not be placed). The search is exact while the number of combinations is at most kChoiceBudget; above it
// every slot is trimmed, deterministically, to its candidates nearest the note's pitch and
// dynamics until the product fits.
//
// SynUnitChoiceWork is the per-sequencer work storage (CSynSequencer::choiceWork): made on
// first use, reused by every call, used only on the instance's thread.
#pragma once

#include <cstdint>
#include <vector>

#include "sequencer/syn_note_plan.h"
#include "timeline/syn_unit_record.h"

class CSynSequencer;

struct SynResolveResult {
  std::uint8_t firstKept = 0;  // 0: the plan's first unit was deleted
  std::uint8_t lastKept = 0;   // 0: the unit at to - 1 was deleted
};

// One candidate of a slot: an entry of the articulation index, possibly spread to a
// neighbouring slot (another pair index of the same recording).
struct SynSlotCandidate {
  const SynUnitRecord* source = nullptr;
  std::uint32_t regionIndex = 0;
  std::uint8_t spread = 0;

  float Pitch() const;
  float Dynamics() const;
  bool SameAs(const SynSlotCandidate& o) const {
    return source->part == o.source->part && regionIndex == o.regionIndex;
  }
};

namespace synseq {

// Deletes every transition in [from, to) for which `kept(i)` is false, closing each gap
// (the transitions after it move down, the freed ones at the end are cleared); reports
// whether the plan's first transition and the one at to - 1 survived.
template <class Kept>
SynResolveResult DeleteTransitionsWhere(SynNotePlan& plan, std::int32_t from, std::int32_t to, Kept&& kept) {
  SynResolveResult result{1, 1};
  for (std::int32_t j = to - 1; j >= from;) {
    if (kept(j)) {
      --j;
      continue;
    }
    if (j == to - 1) result.lastKept = 0;
    std::int32_t k = j - 1;
    while (k >= 0 && !kept(k)) --k;
    if (k < 0) result.firstKept = 0;
    const std::int32_t n = j - k;
    const std::int32_t count = plan.unitCount;
    for (std::int32_t m = j + 1; m < count; ++m) plan.MoveTransition(m - n, m);
    for (std::int32_t m = count - n; m < count; ++m) plan.ClearTransition(m);
    plan.unitCount = count - n;
    j = k - 1;
  }
  return result;
}

inline constexpr std::int32_t kChoiceSlots = 33;
inline constexpr std::int32_t kSlotCandidates = 128;
inline constexpr std::int64_t kChoiceBudget = 4096;
}  // namespace synseq

struct SynUnitChoiceWork {
  SynSlotCandidate grid[synseq::kChoiceSlots][synseq::kSlotCandidates];
  std::int32_t counts[synseq::kChoiceSlots] = {};
  std::int32_t current[synseq::kChoiceSlots] = {};
  std::int32_t best[synseq::kChoiceSlots] = {};
  // 1 where a candidate has a preferred alternative recording (the join cost's alternative
  // penalty), computed once per call.
  std::uint8_t alternative[synseq::kChoiceSlots][synseq::kSlotCandidates] = {};
  SynSlotCandidate accepted[synseq::kSlotCandidates];
  SynSlotCandidate pitchWindow[synseq::kSlotCandidates];
  SynSlotCandidate dynamicsWindow[synseq::kSlotCandidates];
  // Prefix sums of the contour over the frames of one ChooseUnits call: pitch (frames with a
  // pitch), level, and the number of frames without a pitch.
  std::int32_t sumsFirst = 0;
  std::vector<double> pitchSums;
  std::vector<double> levelSums;
  std::vector<std::int32_t> noPitchCounts;
  // Per-frame scratch of the unit placement.
  std::vector<double> positions;
  std::vector<std::uint8_t> drops;

  SynUnitChoiceWork();
};

// The sequencer's work storage, made on first use. Throws std::bad_alloc.
SynUnitChoiceWork& EnsureChoiceWork(CSynSequencer& sequencer);

namespace synseq {

// Index of the entry nearest v in a list sorted by ascending pitch (dynamics) key; an exact
// tie goes to the lower key; -1 for an empty list.
std::int32_t FindNearestByPitch(const SynSlotCandidate* list, std::int32_t count, float v);
std::int32_t FindNearestByDynamics(const SynSlotCandidate* list, std::int32_t count, float v);

// Writes a candidate into a plan unit: the whole record (names included) or, during the
// search, only the fields the join cost reads.
void AssignCandidate(SynUnitRecord& unit, const SynSlotCandidate& c);
void AssignCandidateKeys(SynUnitRecord& unit, const SynSlotCandidate& c);

}  // namespace synseq
