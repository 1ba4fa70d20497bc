/*
 * Chooses a database unit for every slot of a leading plan and the note that follows it.
 * ResolveArticulations fills each unit's articulation range from its phoneme pair (optionally
 * retrying with silence), and ChooseUnits later reads those ranges. ChooseUnits builds prefix sums
 * of the pitch and level contour, gathers per-slot candidates in GatherSlotCandidates, spreads
 * multi-region recordings to their neighbouring slots, and trims the grid with TrimToBudget. It
 * then scores every combination with the join cost and assigns the cheapest. All of this shares
 * one SynUnitChoiceWork, created lazily on the sequencer and reused by later calls.
 */
#include "sequencer/unit_choice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sequencer/articulation_index.h"
#include "sequencer/join_cost.h"
#include "sequencer/segment_allocation.h"
#include "sequencer/segment_ops.h"
#include "sequencer/syn_sequencer.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/phonetic_dictionary.h"

// These keys come from the part of the candidate's source record and are what candidates are
// sorted and windowed by.
float SynSlotCandidate::Pitch() const { return source->part->pitchKey; }
float SynSlotCandidate::Dynamics() const { return source->part->dynamicsKey; }

SynUnitChoiceWork::SynUnitChoiceWork() {
  // Room for the longest frame ranges a note plans at 44,100 Hz (the timeline holds 12,129
  // frames), so that no note grows them.
  constexpr std::size_t kFrames = 16384;
  // The prefix-sum arrays get one more entry than frames because entry 0 holds the zero sum before
  // the first frame.
  pitchSums.reserve(kFrames + 1);
  levelSums.reserve(kFrames + 1);
  noPitchCounts.reserve(kFrames + 1);
  positions.reserve(kFrames);
  drops.reserve(kFrames);
}

// Created on the first call; every later call returns the same work area, so all users share its
// buffers.
SynUnitChoiceWork& EnsureChoiceWork(CSynSequencer& sequencer) {
  if (!sequencer.choiceWork) sequencer.choiceWork = SynMakeOwned(new SynUnitChoiceWork());
  return *sequencer.choiceWork;
}

namespace synseq {

namespace {

// Expects the list sorted ascending by key. It returns -1 for an empty list and clamps to the
// ends; otherwise it scans to the first key not below v and takes the closer neighbour, with ties
// going to the lower index. With keys 0, 10, 20 and v = 5 it returns 0 (5 >= 5); with v = 6 it
// returns 1.
template <typename Key>
std::int32_t FindNearest(const SynSlotCandidate* list, std::int32_t count, float v, Key key) {
  if (count <= 0) return -1;
  if (key(list[0]) >= v) return 0;
  if (v >= key(list[count - 1])) return count - 1;
  std::int32_t i = 1;
  while (i < count && key(list[i]) < v) ++i;
  return (key(list[i]) - v >= v - key(list[i - 1])) ? i - 1 : i;
}

}  // namespace

std::int32_t FindNearestByPitch(const SynSlotCandidate* list, std::int32_t count, float v) {
  return FindNearest(list, count, v, [](const SynSlotCandidate& c) { return c.Pitch(); });
}

std::int32_t FindNearestByDynamics(const SynSlotCandidate* list, std::int32_t count, float v) {
  return FindNearest(list, count, v, [](const SynSlotCandidate& c) { return c.Dynamics(); });
}

// Copies only what the cost search needs (part, region index and count, spread). Names and other
// fields keep their earlier values, which keeps each tried combination cheap.
void AssignCandidateKeys(SynUnitRecord& unit, const SynSlotCandidate& c) {
  unit.part = c.source->part;
  unit.regionIndex = c.regionIndex;
  unit.regionCount = c.source->regionCount;
  unit.spread = c.spread;
}

// Takes the whole source record, then overrides region and spread. For a spread candidate whose
// region differs from the source's, the names at region i and i + 1 become the left and right
// names, when the name list is long enough.
void AssignCandidate(SynUnitRecord& unit, const SynSlotCandidate& c) {
  unit = *c.source;
  unit.regionIndex = c.regionIndex;
  unit.spread = c.spread;
  const auto i = static_cast<std::int32_t>(c.regionIndex);
  if (c.regionIndex != c.source->regionIndex && i + 1 < unit.names.count()) {
    unit.leftName = unit.names[i];
    unit.rightName = unit.names[i + 1];
  }
}

}  // namespace synseq

namespace {

using namespace synseq;

// A name that does not fit with its terminator is refused and dst is left unchanged.
bool CopyName(char (&dst)[SynNotePlan::kNameBytes], const char* src) {
  const std::size_t n = std::strlen(src);
  if (n >= SynNotePlan::kNameBytes) return false;
  std::memcpy(dst, src, n + 1);
  return true;
}

// The range of unit t of `plan` for the neighbour checks of the gathering (t may be negative:
// a unit of the previous plan); null when the unit does not exist.
const SynArticulationRange* NeighbourRange(const SynNotePlan& plan, const SynNotePlan* previous, std::int32_t t) {
  // Unit indices at or past the clamped unit count have no range.
  if (t >= 0) {
    if (t >= std::clamp(plan.unitCount, 0, SynNotePlan::kMaxUnits)) return nullptr;
    return &plan.articulationRange[t];
  }
  if (previous == nullptr) return nullptr;
  // When the plans share a slot (planFlagB clear), the previous plan's last unit is this plan's
  // unit 0, so counting back skips it. With previous->unitCount 5 and t = -1: flag set gives index
  // 4, flag clear gives 3.
  const std::int32_t index = plan.planFlagB ? previous->unitCount + t : previous->unitCount + t - 1;
  if (index < 0 || index >= std::clamp(previous->unitCount, 0, SynNotePlan::kMaxUnits)) return nullptr;
  return &previous->articulationRange[index];
}

// The part's region table has both halves of the pair: only such a candidate can be placed.
bool Placeable(const CDBDataPhUPart* part, std::uint32_t regionIndex) {
  // Regions are stored in pairs, so index 2 * regionIndex + 1 must exist; regionIndex 2 needs at
  // least 6 entries. The 64-bit product cannot overflow for any 32-bit index.
  return part != nullptr && 2 * std::uint64_t{regionIndex} + 1 < part->regions.size();
}

// Linear search of the range for an entry with the same part and region index.
bool RangeHolds(const SynArticulationRange& range, const CDBDataPhUPart* part, std::uint32_t regionIndex) {
  if (range.IsEmpty()) return false;
  for (auto it = range.first; it != range.last; ++it) {
    if (it->second.part == part && it->second.regionIndex == regionIndex) return true;
  }
  return false;
}

// Stable sort of a short list without the temporary buffer std::stable_sort allocates.
template <typename Less>
void InsertionSort(SynSlotCandidate* list, std::int32_t count, Less less) {
  // Stable because an item moves only past elements strictly greater than it.
  for (std::int32_t i = 1; i < count; ++i) {
    const SynSlotCandidate item = list[i];
    std::int32_t j = i;
    while (j > 0 && less(item, list[j - 1])) {
      list[j] = list[j - 1];
      --j;
    }
    list[j] = item;
  }
}

// Window of a sorted list: from the first index at or below lo whose key is within margin of
// key(lo), to the last index at or above hi within margin of key(hi).
template <typename Key>
void Window(const SynSlotCandidate* list, std::int32_t lo, std::int32_t hi, float margin, Key key, std::int32_t& s,
            std::int32_t& e, std::int32_t count) {
  // Keys 1, 2, 3, 5, 9 with lo = 1 (key 2), hi = 3 (key 5) and margin 1.5: s drops to 0 since 1 >=
  // 0.5, and e stays 3 since 9 > 6.5.
  s = lo;
  while (s > 0 && key(list[s - 1]) >= key(list[lo]) - margin) --s;
  e = hi;
  while (e + 1 < count && key(list[e + 1]) <= key(list[hi]) + margin) ++e;
}

}  // namespace

SynResolveResult CSynSequencer::ResolveArticulations(SynNotePlan& plan, std::int32_t from, std::int32_t to,
                                                     bool substituteSilence, std::int32_t mode) const {
  // Without a singer for the plan's voice nothing is resolved.
  CDBSinger* singer = engine.voices ? engine.voices->FindSinger(plan.voiceBank, plan.voiceProgram) : nullptr;
  if (singer == nullptr) return {0, 0};
  // Built here for a voice loaded after the static setting.
  const SynArticulationIndex* index = EnsureArticulationIndex(singer);
  // from and to are clamped into [0, units] with to >= from, so the loops below stay inside the
  // plan.
  const std::int32_t units = std::clamp(plan.unitCount, 0, SynNotePlan::kMaxUnits);
  from = std::clamp(from, 0, units);
  to = std::clamp(to, from, units);

  // Every unit in range is looked up afresh by its left and right phonemes, and any reversal flag
  // from an earlier pass is cleared.
  for (std::int32_t i = from; i < to; ++i) {
    plan.articulationRange[i] = FindArticulation(*index, plan.leftPhoneme[i], plan.rightPhoneme[i]);
    plan.reversed[i] = 0;
  }

  if (substituteSilence) {
    const CPhoneticDictionary* d = plan.dictionary ? plan.dictionary : singer->GetDictionary();
    char sil[SynNotePlan::kNameBytes] = {};
    // With no dictionary, or a silence name too long to copy, sil stays empty.
    if (d == nullptr || !CopyName(sil, d->GetSilencePhonemeName())) sil[0] = '\0';
    for (std::int32_t i = from; i < to;) {
      if (!plan.articulationRange[i].IsEmpty()) {
        ++i;
        continue;
      }
      // A pair ending in silence is retried as silence followed by the left phoneme, and the unit
      // is marked reversed when that exists.
      if (std::strcmp(plan.rightPhoneme[i], sil) == 0) {
        SynArticulationRange r = FindArticulation(*index, sil, plan.leftPhoneme[i]);
        if (!r.IsEmpty()) {
          plan.articulationRange[i] = r;
          plan.reversed[i] = 1;
        }
        ++i;
        continue;
      }
      // The left phoneme is saved before it may be overwritten with silence, since the inserted
      // unit below still needs it.
      char formerLeft[SynNotePlan::kNameBytes];
      std::memcpy(formerLeft, plan.leftPhoneme[i], SynNotePlan::kNameBytes);
      SynArticulationRange r = FindArticulation(*index, sil, plan.rightPhoneme[i]);
      if (!r.IsEmpty()) {
        plan.articulationRange[i] = r;
        CopyName(plan.leftPhoneme[i], sil);
      }
      bool inserted = false;
      // Only mode 0 inserts a unit for the former left phoneme going into silence, or for its
      // reverse (flagged reversed) when only that exists.
      if (mode == 0) {
        SynArticulationRange before = FindArticulation(*index, formerLeft, sil);
        std::uint8_t reversedFlag = 0;
        if (before.IsEmpty()) {
          before = FindArticulation(*index, sil, formerLeft);
          reversedFlag = 1;
        }
        if (!before.IsEmpty()) inserted = plan.InsertUnit(i, before, formerLeft, sil, 0, 0, reversedFlag);
      }
      // After an insertion the plan holds one more unit, so the end of the range moves by one and
      // the scan steps over two units.
      if (inserted) {
        ++to;
        i += 2;
      } else {
        ++i;
      }
    }
  }

  // Units are passed to DeleteTransitionsWhere with a predicate that is true when the unit has an
  // articulation range.
  return DeleteTransitionsWhere(plan, from, to, [&](std::int32_t i) { return !plan.articulationRange[i].IsEmpty(); });
}

bool CSynSequencer::GatherSlotCandidates(const SynNotePlan& plan, const SynNotePlan* previousPlan, std::int32_t u,
                                         std::int32_t row, float minPitch, float maxPitch, float minDynamics,
                                         float maxDynamics, float pitchMargin, float dynamicsMargin, bool isFirst,
                                         bool isLast) {
  SynUnitChoiceWork& w = EnsureChoiceWork(*this);
  // Out-of-range rows or units fail before the row's count is touched.
  if (row < 0 || row >= kChoiceSlots || u < 0 || u >= SynNotePlan::kMaxUnits) return false;
  w.counts[row] = 0;
  std::int32_t accepted = 0;
  const SynArticulationRange& range = plan.articulationRange[u];
  if (!range.IsEmpty()) {
    // At most kSlotCandidates entries are accepted per slot, and entries whose region pair is
    // missing are skipped.
    for (auto it = range.first; it != range.last && accepted < kSlotCandidates; ++it) {
      const SynUnitRecord& entry = it->second;
      if (!Placeable(entry.part, entry.regionIndex)) continue;
      const std::uint32_t n = entry.regionCount;
      const std::uint32_t x = entry.regionIndex;
      bool ok = true;
      // A recording covering n >= 2 units must fit the plan: region 0 at the first slot, region n
      // - 1 at the last, and every other unit it covers must hold the same part at the matching
      // region. With n = 3, x = 1, u = 4, unit 3 must hold region 0 and unit 5 region 2. All-ones
      // marks a count that is not checked.
      if (n >= 2 && n != 0xFFFFFFFFu) {
        if ((isFirst && x != 0) || (isLast && x != n - 1)) ok = false;
        const std::int64_t t0 = std::int64_t{u} - x;
        for (std::int64_t t = t0; ok && t < t0 + n; ++t) {
          if (t == u) continue;
          const SynArticulationRange* other = NeighbourRange(plan, previousPlan, static_cast<std::int32_t>(t));
          if (other == nullptr || !RangeHolds(*other, entry.part, static_cast<std::uint32_t>(x + (t - u)))) ok = false;
        }
      }
      if (ok) w.accepted[accepted++] = SynSlotCandidate{&entry, entry.regionIndex, 0};
    }
  }
  // No accepted candidate leaves the row empty and fails the whole choice.
  if (accepted == 0) return false;
  auto pitchKey = [](const SynSlotCandidate& c) { return c.Pitch(); };
  auto dynKey = [](const SynSlotCandidate& c) { return c.Dynamics(); };

  // Sorted by pitch, the window runs from the candidate nearest minPitch to the one nearest
  // maxPitch, widened by pitchMargin on both sides; it is copied out before the list is sorted
  // again.
  InsertionSort(w.accepted, accepted, [](const SynSlotCandidate& a, const SynSlotCandidate& b) { return a.Pitch() < b.Pitch(); });
  const std::int32_t lo = FindNearestByPitch(w.accepted, accepted, minPitch);
  const std::int32_t hi = FindNearestByPitch(w.accepted, accepted, maxPitch);
  if (lo < 0 || hi < 0) return false;
  std::int32_t ps = 0, pe = 0;
  Window(w.accepted, lo, std::max(lo, hi), pitchMargin, pitchKey, ps, pe, accepted);
  const std::int32_t pitchCount = pe - ps + 1;
  std::copy(w.accepted + ps, w.accepted + pe + 1, w.pitchWindow);

  // The same window is taken by dynamics; the lookups cannot fail here because accepted is
  // positive.
  InsertionSort(w.accepted, accepted,
                [](const SynSlotCandidate& a, const SynSlotCandidate& b) { return a.Dynamics() < b.Dynamics(); });
  const std::int32_t dlo = FindNearestByDynamics(w.accepted, accepted, minDynamics);
  const std::int32_t dhi = FindNearestByDynamics(w.accepted, accepted, maxDynamics);
  std::int32_t ds = 0, de = 0;
  Window(w.accepted, dlo, std::max(dlo, dhi), dynamicsMargin, dynKey, ds, de, accepted);
  const std::int32_t dynCount = de - ds + 1;
  std::copy(w.accepted + ds, w.accepted + de + 1, w.dynamicsWindow);

  // Candidates in both windows are kept, in pitch order.
  SynSlotCandidate* out = w.grid[row];
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < pitchCount; ++i) {
    for (std::int32_t j = 0; j < dynCount; ++j) {
      if (w.pitchWindow[i].SameAs(w.dynamicsWindow[j])) {
        out[count++] = w.pitchWindow[i];
        break;
      }
    }
  }
  // When the windows share nothing, the row takes the pitch window followed by each dynamics
  // candidate not already present, up to kSlotCandidates.
  if (count == 0) {
    for (std::int32_t i = 0; i < pitchCount; ++i) out[count++] = w.pitchWindow[i];
    for (std::int32_t j = 0; j < dynCount && count < kSlotCandidates; ++j) {
      bool present = false;
      for (std::int32_t i = 0; i < count && !present; ++i) present = out[i].SameAs(w.dynamicsWindow[j]);
      if (!present) out[count++] = w.dynamicsWindow[j];
    }
  }
  w.counts[row] = count;
  return true;
}

namespace {

// Trims the slots [start, end) until the product of their counts is within the budget: the
// slot with most candidates (the first of equal ones) loses its candidate farthest from the
// note's pitch and dynamics (the later of equal ones).
void TrimToBudget(SynUnitChoiceWork& w, std::int32_t start, std::int32_t end, float midPitch, float midDynamics,
                  float pitchMargin, float dynamicsMargin) {
  // The product stops early once it passes the budget, which keeps it from overflowing.
  auto product = [&] {
    std::int64_t p = 1;
    for (std::int32_t s = start; s < end; ++s) {
      p *= w.counts[s];
      if (p > kChoiceBudget) return p;
    }
    return p;
  };
  auto distance = [&](const SynSlotCandidate& c) {
    // Distances are scaled by the margins (floored at 1e-6). A non-finite midpoint drops that axis
    // from the distance.
    const double dp = std::isfinite(midPitch) ? std::fabs(c.Pitch() - midPitch) / std::max(pitchMargin, 1e-6f) : 0.0;
    const double dd =
        std::isfinite(midDynamics) ? std::fabs(c.Dynamics() - midDynamics) / std::max(dynamicsMargin, 1e-6f) : 0.0;
    return dp + dd;
  };
  // Each pass removes one candidate, until the number of combinations fits the budget.
  while (product() > kChoiceBudget) {
    std::int32_t widest = start;
    for (std::int32_t s = start; s < end; ++s) {
      if (w.counts[s] > w.counts[widest]) widest = s;
    }
    SynSlotCandidate* row = w.grid[widest];
    std::int32_t far = 0;
    for (std::int32_t i = 1; i < w.counts[widest]; ++i) {
      if (distance(row[i]) >= distance(row[far])) far = i;
    }
    // The farthest candidate is removed by shifting the rest of the row down.
    std::copy(row + far + 1, row + w.counts[widest], row + far);
    --w.counts[widest];
  }
}

}  // namespace

bool CSynSequencer::ChooseUnits(std::int32_t first, std::int32_t middle, std::int32_t end, SynNotePlan& leading,
                                SynNotePlan& note, std::int32_t startSlot, bool lastKept, bool leadingWithNucleus,
                                bool leadingNaturalFirst, bool noteWithNucleus, bool noteNaturalFirst,
                                std::int32_t nmin) {
  const std::int32_t lc = std::clamp(leading.unitCount, 0, SynNotePlan::kMaxUnits);
  const std::int32_t nc = std::clamp(note.unitCount, 0, SynNotePlan::kMaxUnits);
  const bool separate = note.planFlagB != 0;
  // Separate plans give one slot per unit. Otherwise the leading plan's last unit and the note's
  // first unit share a slot: lc = 3, nc = 2 gives 4 slots, and slot 2 is leading unit 2 and note
  // unit 0.
  const std::int32_t slots = separate ? lc + nc : lc + nc - 1;
  if (middle < first || end < middle || startSlot < 0 || startSlot > slots || slots > kChoiceSlots || timeline == nullptr) {
    return false;
  }
  // Every slot is already decided, so there is nothing to choose.
  if (startSlot == slots) return true;
  // Slot -> (plan, unit).
  auto slotPlan = [&](std::int32_t s) -> SynNotePlan& {
    // The shared slot maps to the note plan, since s < lc - 1 fails for s = lc - 1.
    return (separate ? s < lc : s < lc - 1) ? leading : note;
  };
  auto slotUnit = [&](std::int32_t s) { return separate ? (s < lc ? s : s - lc) : (s < lc - 1 ? s : s - lc + 1); };
  const std::int32_t noteFirstUnit = separate ? std::max(startSlot - lc, 0) : std::max(startSlot - lc + 1, 0);

  // With an empty frame range there is no contour to score against, so each unit takes the first
  // entry of its range.
  if (first == end) {
    for (std::int32_t k = startSlot; k < lc; ++k) {
      if (!leading.articulationRange[k].IsEmpty()) leading.units[k] = leading.articulationRange[k].first->second;
    }
    for (std::int32_t k = std::max(startSlot - lc, 0); k < nc; ++k) {
      if (!note.articulationRange[k].IsEmpty()) note.units[k] = note.articulationRange[k].first->second;
    }
    return true;
  }

  // Targets and prefix sums of the contour over [first, end).
  SynUnitChoiceWork& w = EnsureChoiceWork(*this);
  float minP = FLT_MAX, maxP = -FLT_MAX, minD = FLT_MAX, maxD = -FLT_MAX;
  const std::int32_t frames = end - first;
  // Sums over frames [a, b) are sums[b - first] - sums[a - first]. Frames without pitch add 0 to
  // the pitch sum and 1 to the no-pitch count.
  w.sumsFirst = first;
  w.pitchSums.resize(static_cast<std::size_t>(frames) + 1);
  w.levelSums.resize(static_cast<std::size_t>(frames) + 1);
  w.noPitchCounts.resize(static_cast<std::size_t>(frames) + 1);
  w.pitchSums[0] = w.levelSums[0] = 0.0;
  w.noPitchCounts[0] = 0;
  for (std::int32_t i = 0; i < frames; ++i) {
    const SynControlRecord& c = timeline->GetControl(first + i);
    const float p = c[SynControlRecord::kPitch];
    const float l = c[SynControlRecord::kLevel];
    minP = std::min(minP, p);
    maxP = std::max(maxP, p);
    minD = std::min(minD, l);
    maxD = std::max(maxD, l);
    const bool none = p == kSynNoValue;
    w.pitchSums[static_cast<std::size_t>(i) + 1] = w.pitchSums[static_cast<std::size_t>(i)] + (none ? 0.0 : p);
    w.levelSums[static_cast<std::size_t>(i) + 1] = w.levelSums[static_cast<std::size_t>(i)] + l;
    w.noPitchCounts[static_cast<std::size_t>(i) + 1] = w.noPitchCounts[static_cast<std::size_t>(i)] + (none ? 1 : 0);
  }

  // Gather.
  const float pitchMargin = timingParams[10];
  const float dynamicsMargin = timingParams[11];
  for (std::int32_t s = startSlot; s < slots; ++s) {
    SynNotePlan& plan = slotPlan(s);
    // Only note slots get the leading plan, so negative neighbour units reach into it.
    const SynNotePlan* previous = &plan == &note ? &leading : nullptr;
    if (!GatherSlotCandidates(plan, previous, slotUnit(s), s, minP, maxP, minD, maxD, pitchMargin, dynamicsMargin,
                              s == startSlot, s == slots - 1)) {
      return false;
    }
  }

  // Spread recordings that cover several pairs to every slot they cover.
  for (std::int32_t s = startSlot; s < slots; ++s) {
    for (std::int32_t i = 0; i < w.counts[s]; ++i) {
      const SynSlotCandidate c = w.grid[s][i];
      const std::uint32_t n = c.source->regionCount;
      if (n < 2 || n == 0xFFFFFFFFu) continue;
      const std::int64_t t0 = std::int64_t{s} - c.regionIndex;
      for (std::int64_t t = std::max<std::int64_t>(t0, startSlot); t < t0 + n && t < slots; ++t) {
        if (t == s) continue;
        const auto index = static_cast<std::uint32_t>(c.regionIndex + (t - s));
        SynSlotCandidate* row = w.grid[t];
        std::int32_t& count = w.counts[t];
        bool present = false;
        for (std::int32_t k = 0; k < count && !present; ++k) {
          present = row[k].source->part == c.source->part && row[k].regionIndex == index;
        }
        if (!present && count < kSlotCandidates && Placeable(c.source->part, index)) {
          row[count++] = SynSlotCandidate{c.source, index, 1};
        }
      }
    }
  }

  // The contour's midpoints are the reference for dropping candidates.
  TrimToBudget(w, startSlot, slots, 0.5f * (minP + maxP), 0.5f * (minD + maxD), pitchMargin, dynamicsMargin);

  // Alternative-recording flags, once per candidate.
  const SynArticulationIndex* index =
      GetArticulationIndex(engine.voices ? engine.voices->FindSinger(note.voiceBank, note.voiceProgram) : nullptr);
  const SynArticulationIndex* leadingIndex =
      GetArticulationIndex(engine.voices ? engine.voices->FindSinger(leading.voiceBank, leading.voiceProgram) : nullptr);
  // Each candidate's preferred-alternative flag is computed once here, not per combination, using
  // the index of the singer of its slot's plan.
  for (std::int32_t s = startSlot; s < slots; ++s) {
    const SynArticulationIndex* ix = &slotPlan(s) == &note ? index : leadingIndex;
    for (std::int32_t i = 0; i < w.counts[s]; ++i) {
      const SynSlotCandidate& c = w.grid[s][i];
      std::uint8_t flag = 0;
      if (ix != nullptr) {
        SynUnitRecord probe;
        probe.part = c.source->part;
        probe.regionIndex = c.regionIndex;
        probe.regionCount = c.source->regionCount;
        const auto ri = static_cast<std::int32_t>(c.regionIndex);
        const SynStringArray& names = c.source->names;
        // The pair looked up comes from the name list at the candidate's region when present, else
        // from the source record's own left and right names.
        const bool named = ri + 1 < names.count();
        flag = HasPreferredAlternative(probe, FindArticulation(*ix, named ? std::string_view(names[ri]) : std::string_view(c.source->leftName),
                                                               named ? std::string_view(names[ri + 1]) : std::string_view(c.source->rightName)))
                   ? 1
                   : 0;
      }
      w.alternative[s][i] = flag;
    }
  }

  // Segment ranges of the two cost calls.
  const std::int32_t leadTo = separate ? 2 * lc : 2 * lc - 1;
  const std::int32_t leadFrom = std::min(2 * startSlot, std::max(leadTo, 0));
  const std::int32_t noteFrom = separate ? 2 * noteFirstUnit : 2 * noteFirstUnit + 1;
  // lastKept leaves the note's final segment out of the cost; the range is never reversed.
  const std::int32_t noteTo = std::max(2 * nc - (lastKept ? 1 : 0), noteFrom);
  const SegmentClasses leadClasses = ClassifySegments(leading);
  const SegmentClasses noteClasses = ClassifySegments(note);
  std::uint8_t leadAlt[SynNotePlan::kMaxUnits] = {};
  std::uint8_t noteAlt[SynNotePlan::kMaxUnits] = {};

  // The search writes keys only (full false). The full copy is used for the winning combination or
  // on rejection, so the plans end with complete records. A shared slot is written to both plans.
  auto apply = [&](const std::int32_t* combination, bool full) {
    for (std::int32_t s = startSlot; s < slots; ++s) {
      const SynSlotCandidate& c = w.grid[s][combination[s]];
      const std::uint8_t alt = w.alternative[s][combination[s]];
      if (s < lc) {  // the shared slot goes to both plans
        full ? AssignCandidate(leading.units[s], c) : AssignCandidateKeys(leading.units[s], c);
        leadAlt[s] = alt;
      }
      const std::int32_t nk = separate ? s - lc : s - lc + 1;
      if (nk >= 0 && nk < nc) {
        full ? AssignCandidate(note.units[nk], c) : AssignCandidateKeys(note.units[nk], c);
        noteAlt[nk] = alt;
      }
    }
  };

  const std::int32_t dL = middle - first, dN = end - middle;
  double best = 1e10;
  bool found = false;
  // The search starts from candidate 0 in every slot and visits the product of the counts, which
  // TrimToBudget bounded.
  for (std::int32_t s = startSlot; s < slots; ++s) w.current[s] = 0;
  for (;;) {
    apply(w.current, false);
    SynJoinCost cl = EvaluateJoinCandidateWith(*this, first, middle, leading, nullptr, &note, leadFrom, leadTo,
                                               leadingWithNucleus, leadingNaturalFirst, nmin, &w, leadAlt, &leadClasses);
    SynJoinCost cn = EvaluateJoinCandidateWith(*this, middle, end, note, &leading, nullptr, noteFrom, noteTo,
                                               noteWithNucleus, noteNaturalFirst, nmin, &w, noteAlt, &noteClasses);
    // A rejected cost ends the search at once, leaving the current combination fully assigned.
    if (cl.Rejected() || cn.Rejected()) {
      apply(w.current, true);
      return false;
    }
    double aL = cl.a, bL = cl.b, aN = cn.a, bN = cn.b;
    const double sl = SumAllocated(leading, 2 * startSlot, 2 * lc - 1);
    const double sn = SumAllocated(note, noteFrom, noteTo);
    // The a-terms are weighted by each plan's share of the allocated sums and the b-terms by its
    // share of the frames. With sl = 3 and sn = 1, aL keeps 0.75 and aN 0.25.
    if (sl + sn > 0) {
      aL = aL * sl / (sl + sn);
      aN = aN * sn / (sl + sn);
    }
    if (dL + dN > 0) {
      bL = bL * dL / (dL + dN);
      bN = bN * dN / (dL + dN);
    }
    double cost = (bN + aN) + (bL + aL);
    if (nc > 0) {
      const SynUnitRecord& head = note.units[0];
      // A note whose first unit is a multi-region recording not at its last region is penalised by
      // 10000.
      if (head.regionCount > 1 && head.regionCount != 0xFFFFFFFFu && head.regionIndex != head.regionCount - 1) {
        cost += 10000.0;
      }
    }
    // Strictly lower cost wins, so of equal costs the first combination visited is kept.
    if (cost < best) {
      best = cost;
      found = true;
      std::copy(w.current + startSlot, w.current + slots, w.best + startSlot);
    }
    // Odometer: the last slot turns fastest.
    std::int32_t s = slots - 1;
    // With counts {2, 3}, current {0, 2} turns to {1, 0}. The search ends when the first slot
    // wraps.
    while (s >= startSlot && ++w.current[s] == w.counts[s]) {
      w.current[s] = 0;
      --s;
    }
    if (s < startSlot) break;
  }
  // Fails when no combination cost less than 1e10.
  if (!found) return false;
  apply(w.best, true);
  return true;
}
