// Articulation resolution, candidate gathering, unit choice and the join cost.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plan_fixture.h"
#include "support/allocation_counter.h"
#include "sequencer/articulation_index.h"
#include "sequencer/join_cost.h"
#include "sequencer/segment_allocation.h"
#include "sequencer/segment_ops.h"
#include "sequencer/unit_choice.h"
#include "voicedb/db_part.h"

namespace {

using seqtest::MakePlan;
using seqtest::SequencerRig;
using seqtest::Spec;

// Renders each unit as "left right", so whole plans can be compared as lists of strings.
std::vector<std::string> Pairs(const SynNotePlan& plan) {
  std::vector<std::string> out;
  for (int k = 0; k < plan.unitCount; ++k) out.push_back(std::string(plan.leftPhoneme[k]) + " " + plan.rightPhoneme[k]);
  return out;
}

// Halves of 8 frames with inner ranges of 6 frames.
seqtest::PartSpec Keyed(float pitch, float dynamics, std::size_t halves = 2) {
  seqtest::PartSpec s = Spec(pitch, dynamics);
  // Half h spans frames [8h, 8h+8) with the inner range [8h+1, 8h+7). With the default two halves,
  // that gives {0, 8, 1, 7} and {8, 16, 9, 15}.
  for (std::uint32_t h = 0; h < halves; ++h) s.regions.push_back({8 * h, 8 * h + 8, 8 * h + 1, 8 * h + 7});
  return s;
}

struct ChoiceRig {
  SequencerRig rig;
  // Plans are built from the rig's dictionary and bound to voice (0, 0), where Bind registers the
  // rig's singer.
  SynNotePlan Plan(const std::vector<std::pair<std::string, std::string>>& units) {
    SynNotePlan plan = MakePlan(rig.singer.dictionary(), units);
    plan.voiceBank = 0;
    plan.voiceProgram = 0;
    return plan;
  }
};
struct ChoiceFixture : ::testing::Test, ChoiceRig {};

// --- Resolution -----------------------------------------------------------------------------

TEST_F(ChoiceFixture, ResolveWithoutSingerChangesNothing) {
  rig.singer.AddArticulation({"a", "k"}, Keyed(0, 0.6f));
  rig.Bind();
  SynNotePlan plan = Plan({{"a", "k"}});
  // No singer is registered under bank 9. Resolution therefore leaves the unit in place, reports 0
  // for both kept ends and marks the unit's range empty.
  plan.voiceBank = 9;
  const SynResolveResult r = rig.seq.ResolveArticulations(plan, 0, 1, true, 0);
  EXPECT_EQ(r.firstKept, 0);
  EXPECT_EQ(r.lastKept, 0);
  EXPECT_EQ(plan.unitCount, 1);
  EXPECT_EQ(plan.articulationRange[0].empty, 1);
}

TEST_F(ChoiceFixture, SilenceSubstitutionAndInsertion) {
  // Each case lists the recorded phoneme sequences, the requested units, the resolution mode, the
  // pairs expected afterwards and each unit's expected reversed flag.
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> recorded;
    std::vector<std::pair<std::string, std::string>> units;
    int mode;
    std::vector<std::string> expected;
    std::vector<int> reversed;
  } cases[] = {
      {"reversed release", {{"Sil", "a"}}, {{"a", "Sil"}}, 0, {"a Sil"}, {1}},
      {"replace and insert", {{"Sil", "k"}, {"a", "Sil"}}, {{"a", "k"}}, 0, {"a Sil", "Sil k"}, {0, 0}},
      {"insert reversed", {{"Sil", "k"}, {"Sil", "a"}}, {{"a", "k"}}, 0, {"a Sil", "Sil k"}, {1, 0}},
      {"replace only", {{"Sil", "k"}, {"a", "Sil"}}, {{"a", "k"}}, 1, {"Sil k"}, {0}},
      {"insert without replacement", {{"a", "Sil"}, {"k", "a"}}, {{"a", "k"}, {"k", "a"}}, 0, {"a Sil", "k a"}, {0, 0}},
  };
  // A fresh rig for each case keeps one case's recordings out of the next.
  for (const Case& c : cases) {
    SequencerRig local;
    for (const auto& ph : c.recorded) local.singer.AddArticulation(ph, Keyed(0, 0.6f));
    local.Bind();
    SynNotePlan plan = MakePlan(local.singer.dictionary(), c.units);
    plan.voiceBank = plan.voiceProgram = 0;
    // "a Sil" has no recording of its own, so it is served by "Sil a" played reversed. The
    // unrecorded "a k" becomes "a Sil" plus an inserted "Sil k" in mode 0, only "Sil k" in mode 1,
    // and only "a Sil" when "Sil k" is not recorded.
    local.seq.ResolveArticulations(plan, 0, plan.unitCount, true, c.mode);
    EXPECT_EQ(Pairs(plan), c.expected) << c.name;
    // Bounded by both sizes, so a plan shorter than expected fails the comparison above instead of
    // reading past its units.
    for (std::size_t k = 0; k < c.reversed.size() && k < static_cast<std::size_t>(plan.unitCount); ++k) {
      EXPECT_EQ(plan.reversed[k], c.reversed[k]) << c.name << " " << k;
      EXPECT_FALSE(plan.articulationRange[k].IsEmpty()) << c.name << " " << k;
    }
  }
}

TEST_F(ChoiceFixture, UnresolvedUnitsAreDeleted) {
  rig.singer.AddArticulation({"k", "a"}, Keyed(0, 0.6f));
  rig.singer.AddArticulation({"a", "m"}, Keyed(0, 0.6f));
  rig.Bind();
  // Two unresolved units at the start, one in the middle, one at the end.
  SynNotePlan plan = Plan({{"t", "t"}, {"p", "p"}, {"k", "a"}, {"x", "x"}, {"a", "m"}, {"b", "b"}});
  plan.leftMark[4] = 7;
  // Only "k a" and "a m" are recorded. The other four units are removed, and the two survivors
  // close up to indices 0 and 1. In this call the first and last units are dropped and the flag is
  // false, and both kept ends report 0. In the second call every unit resolves with the flag true,
  // and both report 1.
  const SynResolveResult r = rig.seq.ResolveArticulations(plan, 0, 6, false, 0);
  EXPECT_EQ(r.firstKept, 0);
  EXPECT_EQ(r.lastKept, 0);
  EXPECT_EQ(Pairs(plan), (std::vector<std::string>{"k a", "a m"}));
  EXPECT_EQ(plan.leftMark[1], 7u);  // marks move with their units
  // Vacated slots are cleared: slot 2 gets an empty phoneme name and slot 5 an empty range.
  EXPECT_EQ(plan.leftPhoneme[2][0], '\0');
  EXPECT_EQ(plan.articulationRange[5].empty, 1);
  SynNotePlan kept = Plan({{"k", "a"}, {"a", "m"}});
  const SynResolveResult all = rig.seq.ResolveArticulations(kept, 0, 2, true, 0);
  EXPECT_EQ(all.firstKept, 1);
  EXPECT_EQ(all.lastKept, 1);
}

// --- Gathering ------------------------------------------------------------------------------

TEST_F(ChoiceFixture, PitchWindowAroundTheNoteRange) {
  // The recorded pitches are 200, 500, 250 and 330. For a note spanning 240 to 260 with margin 75,
  // only the parts at 200 and 250 are expected among the slot's candidates.
  const CDBDataPhUPart* p200 = rig.singer.AddArticulation({"k", "a"}, Keyed(200, 0.6f));
  rig.singer.AddArticulation({"k", "a"}, Keyed(500, 0.6f));
  const CDBDataPhUPart* p250 = rig.singer.AddArticulation({"k", "a"}, Keyed(250, 0.6f));
  rig.singer.AddArticulation({"k", "a"}, Keyed(330, 0.6f));
  rig.Bind();
  SynNotePlan plan = Plan({{"k", "a"}});
  rig.seq.ResolveArticulations(plan, 0, 1, false, 0);
  ASSERT_TRUE(rig.seq.GatherSlotCandidates(plan, nullptr, 0, 0, 240, 260, 0.6f, 0.6f, 75, 0.075f, true, true));
  const SynUnitChoiceWork& w = *rig.seq.choiceWork;
  ASSERT_EQ(w.counts[0], 2);
  EXPECT_EQ(w.grid[0][0].source->part, p200);
  EXPECT_EQ(w.grid[0][1].source->part, p250);
}

TEST_F(ChoiceFixture, NearestTieGoesToTheLowerKeyAndDisjointWindowsConcatenate) {
  const CDBDataPhUPart* low = rig.singer.AddArticulation({"k", "a"}, Keyed(200, 0.9f));
  const CDBDataPhUPart* high = rig.singer.AddArticulation({"k", "a"}, Keyed(300, 0.3f));
  rig.Bind();
  SynNotePlan plan = Plan({{"k", "a"}});
  rig.seq.ResolveArticulations(plan, 0, 1, false, 0);
  // Pitch window {200} (tie to the lower, margin 10), dynamics window {0.3}: no common member.
  ASSERT_TRUE(rig.seq.GatherSlotCandidates(plan, nullptr, 0, 0, 250, 250, 0.3f, 0.3f, 10, 0.01f, true, true));
  const SynUnitChoiceWork& w = *rig.seq.choiceWork;
  ASSERT_EQ(w.counts[0], 2);
  EXPECT_EQ(w.grid[0][0].source->part, low);
  EXPECT_EQ(w.grid[0][1].source->part, high);
  SynSlotCandidate list[2] = {w.grid[0][0], w.grid[0][1]};
  // FindNearestByPitch breaks ties the same way. 250 is 50 from both keys and yields 0, 250.5
  // yields 1, and an empty list yields -1.
  EXPECT_EQ(synseq::FindNearestByPitch(list, 2, 250.0f), 0);
  EXPECT_EQ(synseq::FindNearestByPitch(list, 2, 250.5f), 1);
  EXPECT_EQ(synseq::FindNearestByPitch(list, 0, 250.0f), -1);
  // No recording: no candidates.
  SynNotePlan none = Plan({{"a", "k"}});
  // "a k" has no recording, so gathering fails for it.
  EXPECT_FALSE(rig.seq.GatherSlotCandidates(none, nullptr, 0, 1, 0, 0, 0.6f, 0.6f, 75, 0.075f, true, true));
}

TEST_F(ChoiceFixture, LongRecordingsNeedTheirNeighbours) {
  // One recording covers Sil k a Sil in six halves, so its pairs are regionIndex 0, 1 and 2. Each
  // pair is also recorded on its own.
  const CDBDataPhUPart* triple = rig.singer.AddArticulation({"Sil", "k", "a", "Sil"}, Keyed(0, 0.6f, 6));
  for (const auto& ph : std::vector<std::vector<std::string>>{{"Sil", "k"}, {"k", "a"}, {"a", "Sil"}}) {
    rig.singer.AddArticulation(ph, Keyed(0, 0.6f));
  }
  rig.Bind();
  SynNotePlan plan = Plan({{"Sil", "k"}, {"k", "a"}, {"a", "Sil"}});
  rig.seq.ResolveArticulations(plan, 0, 3, false, 0);
  // Tells whether the triple's pair at index appears among the candidates gathered for row.
  auto hasTriple = [&](std::int32_t row, std::uint32_t index) {
    const SynUnitChoiceWork& w = *rig.seq.choiceWork;
    for (int i = 0; i < w.counts[row]; ++i) {
      if (w.grid[row][i].source->part == triple && w.grid[row][i].regionIndex == index) return true;
    }
    return false;
  };
  // Gathers only slot u, at pitch 0 and loudness 0.6. first and last say whether u is the first or
  // the last searched slot.
  auto gather = [&](const SynNotePlan& p, std::int32_t u, bool first, bool last) {
    return rig.seq.GatherSlotCandidates(p, nullptr, u, u, 0, 0, 0.6f, 0.6f, 75, 0.075f, first, last);
  };
  ASSERT_TRUE(gather(plan, 1, false, false));
  EXPECT_TRUE(hasTriple(1, 1));  // both neighbours list it
  ASSERT_TRUE(gather(plan, 1, true, false));
  EXPECT_FALSE(hasTriple(1, 1));  // at the first searched slot only its first pair may stand
  ASSERT_TRUE(gather(plan, 0, true, false));
  EXPECT_TRUE(hasTriple(0, 0));
  ASSERT_TRUE(gather(plan, 2, false, true));
  EXPECT_TRUE(hasTriple(2, 2));
  ASSERT_TRUE(gather(plan, 1, false, true));
  EXPECT_FALSE(hasTriple(1, 1));  // at the last slot only its last pair
  // A neighbour that does not list it.
  SynNotePlan broken = plan;
  // Slot 2 now holds the "k a" range in place of "a Sil". That range does not list the triple, so
  // the triple's middle pair loses one of the neighbours it needs.
  broken.articulationRange[2] = FindArticulation(*GetArticulationIndex(rig.singer.singer()), "k", "a");
  ASSERT_TRUE(gather(broken, 1, false, false));
  EXPECT_FALSE(hasTriple(1, 1));
}

// --- Choice ---------------------------------------------------------------------------------

struct TwoPlan : ChoiceRig {
  SynNotePlan onset, main;
  // Adds perPair recordings of each of Sil k, k a and a Sil, and adds n to each pitch so every key
  // is distinct. It then resolves both plans against a flat contour at pitch 30 and loudness 0.6.
  void Build(int perPair) {
    const float pitches[] = {-150, 0, 120, 40, -60, 300};
    const float dyns[] = {0.55f, 0.6f, 0.62f, 0.58f, 0.65f, 0.5f};
    int n = 0;
    for (const auto& ph : std::vector<std::vector<std::string>>{{"Sil", "k"}, {"k", "a"}, {"a", "Sil"}}) {
      for (int i = 0; i < perPair; ++i, ++n) rig.singer.AddArticulation(ph, Keyed(pitches[n % 6] + n, dyns[n % 6]));
    }
    rig.Bind();
    onset = Plan({{"Sil", "k"}, {"k", "a"}});
    onset.planFlagB = 1;
    // main.planFlagB stays 0, so onset's last unit and main's first unit share one slot.
    main = Plan({{"k", "a"}, {"a", "Sil"}});
    main.sustainIndex = 1;
    main.hasSustain = 1;
    rig.seq.ResolveArticulations(onset, 0, 2, true, 0);
    rig.seq.ResolveArticulations(main, 0, 2, true, 0);
    rig.SetContour(0, 120, 30.0f, 0.6f);
  }
  // The onset takes frames [0, 20) and the main plan takes [20, 120), searched from slot 0,
  // matching what Reference evaluates.
  bool Choose() { return rig.seq.ChooseUnits(0, 20, 120, onset, main, 0, false, false, true, true, false, 20); }

  // The plain evaluation of every combination of the gathered rows, in odometer order (start
  // slot 0, frames [0, 20) and [20, 120), last unit kept).
  std::vector<int> Reference() {
    const SynUnitChoiceWork& w = *rig.seq.choiceWork;
    const int lc = onset.unitCount, nc = main.unitCount;
    const bool separate = main.planFlagB != 0;
    // Sharing merges onset's last slot with main's first, so two units each give three slots, or
    // four when the slots are separate.
    const int slots = separate ? lc + nc : lc + nc - 1;
    // With a shared slot, the shared unit's first half is costed with the onset (halves below
    // 2*lc-1) and its second half with the main plan (from half 1).
    const int leadTo = separate ? 2 * lc : 2 * lc - 1;
    const int noteFrom = separate ? 0 : 1;
    std::vector<int> cur(static_cast<std::size_t>(slots), 0), best;
    double bestCost = 1e10;
    for (;;) {
      for (int s = 0; s < slots; ++s) {
        const SynSlotCandidate& c = w.grid[s][cur[static_cast<std::size_t>(s)]];
        if (s < lc) synseq::AssignCandidate(onset.units[s], c);
        // Maps a slot to its main-plan unit. With lc = 2 and a shared slot, slot 1 maps to k = 0
        // and is written into both plans.
        const int k = separate ? s - lc : s - lc + 1;
        if (k >= 0) synseq::AssignCandidate(main.units[k], c);
      }
      SynJoinCost l = rig.seq.EvaluateJoinCandidate(0, 20, onset, nullptr, &main, 0, leadTo, false, true, 20);
      SynJoinCost n = rig.seq.EvaluateJoinCandidate(20, 120, main, &onset, nullptr, noteFrom, 2 * nc, true, false, 20);
      EXPECT_FALSE(l.Rejected() || n.Rejected());
      const double sl = synseq::SumAllocated(onset, 0, 2 * lc - 1), sn = synseq::SumAllocated(main, noteFrom, 2 * nc);
      // Each plan's b is weighted by its share of the frames (20 or 100 of 120), and its a by its
      // share of the allocated frames, sl/(sl+sn) or sn/(sl+sn).
      double cost = (n.b * 100.0 / 120 + n.a * sn / (sl + sn)) + (l.b * 20.0 / 120 + l.a * sl / (sl + sn));
      // When main's first slot holds a non-last pair of a multi-pair recording, that combination
      // carries a penalty of 10000.
      if (main.units[0].regionCount > 1 && main.units[0].regionIndex != main.units[0].regionCount - 1) cost += 10000.0;
      // Only a strictly lower cost replaces the best, so among equal costs the first combination
      // in odometer order wins.
      if (cost < bestCost) {
        bestCost = cost;
        best = cur;
      }
      // The odometer advances the last slot fastest. A slot that overflows resets to 0 and carries
      // into the slot before it, and the loop ends once slot 0 overflows.
      int s = slots - 1;
      while (s >= 0 && ++cur[static_cast<std::size_t>(s)] == w.counts[s]) cur[static_cast<std::size_t>(s--)] = 0;
      if (s < 0) break;
    }
    return best;
  }
  // Candidate index of every slot's chosen record.
  std::vector<int> Chosen() {
    const SynUnitChoiceWork& w = *rig.seq.choiceWork;
    const int lc = onset.unitCount, nc = main.unitCount;
    const bool separate = main.planFlagB != 0;
    const int slots = separate ? lc + nc : lc + nc - 1;
    std::vector<int> out;
    for (int s = 0; s < slots; ++s) {
      const SynUnitRecord* unit = s < lc ? &onset.units[s] : &main.units[separate ? s - lc : s - lc + 1];
      // Stays -1 when the chosen record is not among the slot's candidates. When several
      // candidates match, the last one wins.
      int found = -1;
      for (int i = 0; i < w.counts[s]; ++i) {
        if (w.grid[s][i].source->part == unit->part && w.grid[s][i].regionIndex == unit->regionIndex) found = i;
      }
      out.push_back(found);
    }
    return out;
  }
};
struct TwoPlanFixture : ::testing::Test, TwoPlan {};

TEST_F(TwoPlanFixture, ChoiceEqualsBruteForce) {
  // Each size builds its own TwoPlan rather than using the fixture's members, so recordings don't
  // pile up from one size to the next.
  for (int perPair : {1, 2, 3}) {
    TwoPlan local;
    local.Build(perPair);
    ASSERT_TRUE(local.Choose()) << perPair;
    const std::vector<int> chosen = local.Chosen();
    // The shared slot is written into both plans.
    EXPECT_EQ(local.onset.units[1].part, local.main.units[0].part);
    EXPECT_EQ(local.onset.units[1].leftName, "k");
    const std::vector<int> reference = local.Reference();
    EXPECT_EQ(chosen, reference) << perPair;
  }
}

TEST_F(TwoPlanFixture, SeparateSlotsEqualBruteForce) {
  // A held note continued: the note plan's first unit stands alone (four slots).
  for (const auto& ph : std::vector<std::vector<std::string>>{{"Sil", "k"}, {"k", "a"}, {"a", "m"}, {"m", "Sil"}}) {
    rig.singer.AddArticulation(ph, Keyed(-40, 0.58f));
    rig.singer.AddArticulation(ph, Keyed(35, 0.63f));
  }
  rig.Bind();
  onset = Plan({{"Sil", "k"}, {"k", "a"}});
  onset.planFlagB = 1;
  main = Plan({{"a", "m"}, {"m", "Sil"}});
  // With main.planFlagB set, the slots stay separate, giving four slots for four units.
  main.planFlagB = 1;
  rig.seq.ResolveArticulations(onset, 0, 2, true, 0);
  rig.seq.ResolveArticulations(main, 0, 2, true, 0);
  rig.SetContour(0, 120, 10.0f, 0.6f);
  ASSERT_TRUE(rig.seq.ChooseUnits(0, 20, 120, onset, main, 0, false, false, true, true, false, 20));
  const std::vector<int> chosen = Chosen();
  EXPECT_EQ(chosen.size(), 4u);
  EXPECT_EQ(chosen, Reference());
}

TEST_F(TwoPlanFixture, SearchAllocatesOnlyTheChosenRecordsNames) {
  Build(3);
  ASSERT_TRUE(Choose());  // makes the work storage
  // Counting starts after the first search, so the reusable work storage does not count toward the
  // limit.
  testsupport::AllocationScope scope;
  ASSERT_TRUE(Choose());
  const testsupport::AllocationCounts counts = scope.Stop();
  // Four chosen records (the shared slot goes to both plans), each copying its name list once.
  EXPECT_LE(counts.count, 4u);
}

TEST_F(TwoPlanFixture, EqualCostKeepsTheEarlierCombination) {
  // Two identical recordings of every pair: every pair of combinations ties.
  for (const auto& ph : std::vector<std::vector<std::string>>{{"Sil", "k"}, {"k", "a"}, {"a", "Sil"}}) {
    // Each pair is recorded twice with identical keys, so every combination costs the same, and
    // Chosen must be all zeros.
    rig.singer.AddArticulation(ph, Keyed(0, 0.6f));
    rig.singer.AddArticulation(ph, Keyed(0, 0.6f));
  }
  rig.Bind();
  onset = Plan({{"Sil", "k"}, {"k", "a"}});
  onset.planFlagB = 1;
  main = Plan({{"k", "a"}, {"a", "Sil"}});
  rig.seq.ResolveArticulations(onset, 0, 2, true, 0);
  rig.seq.ResolveArticulations(main, 0, 2, true, 0);
  rig.SetContour(0, 120, 0.0f, 0.6f);
  ASSERT_TRUE(Choose());
  EXPECT_EQ(Chosen(), (std::vector<int>{0, 0, 0}));
}

TEST_F(TwoPlanFixture, ArgumentChecksAndNoFrames) {
  Build(2);
  // The split frame 5 lies before the start frame 10, so the call is refused.
  EXPECT_FALSE(rig.seq.ChooseUnits(10, 5, 20, onset, main, 0, false, false, true, true, false, 20));
  // With the three slots of this pairing, start slot 4 is refused and start slot 3 is accepted.
  EXPECT_FALSE(rig.seq.ChooseUnits(0, 20, 120, onset, main, 4, false, false, true, true, false, 20));
  EXPECT_TRUE(rig.seq.ChooseUnits(0, 20, 120, onset, main, 3, false, false, true, true, false, 20));
  SynNotePlan big = Plan({});
  // Thirty-two units in a separate plan, plus the lead plan's two units, give a slot count the
  // choice refuses.
  for (int i = 0; i < 32; ++i) big.InsertUnit(i, SynArticulationRange{}, "a", "a", 0, 0, 0);
  big.planFlagB = 1;
  SynNotePlan lead = Plan({{"Sil", "a"}, {"a", "a"}});
  EXPECT_FALSE(rig.seq.ChooseUnits(0, 20, 120, lead, big, 0, false, false, true, true, false, 20));  // 34 slots
  // No frames: every unit takes the first entry of its range.
  ASSERT_TRUE(rig.seq.ChooseUnits(50, 50, 50, onset, main, 0, false, false, true, true, false, 20));
  EXPECT_EQ(onset.units[0].part, onset.articulationRange[0].first->second.part);
  EXPECT_EQ(main.units[1].part, main.articulationRange[1].first->second.part);
}

TEST_F(TwoPlanFixture, ContourWithoutPitchFailsTheChoice) {
  Build(2);
  // A single frame without pitch, inside the onset's range, is enough to fail the whole choice.
  for (int f = 15; f < 16; ++f) rig.timeline.GetControl(f)[SynControlRecord::kPitch] = kSynNoValue;
  EXPECT_FALSE(Choose());
}

TEST_F(TwoPlanFixture, ManyCandidatesAreTrimmedDeterministically) {
  // 20 recordings per pair, all inside the windows: 8,000 combinations, above the budget.
  for (const auto& ph : std::vector<std::vector<std::string>>{{"Sil", "k"}, {"k", "a"}, {"a", "Sil"}}) {
    // For each pair, the pitch keys run 0, 3, ..., 57 and the loudness runs from 0.600 to 0.619.
    for (int i = 0; i < 20; ++i) rig.singer.AddArticulation(ph, Keyed(static_cast<float>(i * 3), 0.6f + 0.001f * i));
  }
  rig.Bind();
  onset = Plan({{"Sil", "k"}, {"k", "a"}});
  onset.planFlagB = 1;
  main = Plan({{"k", "a"}, {"a", "Sil"}});
  rig.seq.ResolveArticulations(onset, 0, 2, true, 0);
  rig.seq.ResolveArticulations(main, 0, 2, true, 0);
  rig.SetContour(0, 120, 20.0f, 0.6f);
  ASSERT_TRUE(Choose());
  const SynUnitChoiceWork& w = *rig.seq.choiceWork;
  // After trimming, the product of the three slots' candidate counts fits within kChoiceBudget.
  EXPECT_LE(std::int64_t{w.counts[0]} * w.counts[1] * w.counts[2], synseq::kChoiceBudget);
  const CDBDataPhUPart* first[3] = {onset.units[0].part, onset.units[1].part, main.units[1].part};
  // The kept candidates are the nearest the contour (pitch 20).
  for (int s = 0; s < 3; ++s) {
    for (int i = 0; i < w.counts[s]; ++i) EXPECT_LE(std::fabs(w.grid[s][i].source->part->pitchKey - 20.0f), 45.0f);
  }
  // A second run on the same input must choose the same three parts.
  ASSERT_TRUE(Choose());
  const CDBDataPhUPart* second[3] = {onset.units[0].part, onset.units[1].part, main.units[1].part};
  for (int s = 0; s < 3; ++s) EXPECT_EQ(first[s], second[s]);
  const std::vector<int> chosen = Chosen();
  const std::vector<int> reference = Reference();
  EXPECT_EQ(chosen, reference);
  // Among the keys 0 to 57 in steps of 3, the first slot settles on 21.
  EXPECT_FLOAT_EQ(w.grid[0][chosen[0]].source->part->pitchKey, 21.0f);
}

// --- Join cost ------------------------------------------------------------------------------

TEST_F(ChoiceFixture, JoinCostContinuityAndPitchAsymmetry) {
  // joined records k a Sil in four halves: its pair 0 is "k a" and its pair 1 is "a Sil".
  const CDBDataPhUPart* joined = rig.singer.AddArticulation({"k", "a", "Sil"}, Keyed(0, 0.6f, 4));
  const CDBDataPhUPart* alone = rig.singer.AddArticulation({"a", "Sil"}, Keyed(0, 0.6f));
  rig.Bind();
  rig.SetContour(0, 40, 0.0f, 0.6f);
  SynNotePlan plan = Plan({{"k", "a"}, {"a", "Sil"}});
  rig.seq.ResolveArticulations(plan, 0, 2, false, 0);
  auto set = [&](int k, const CDBDataPhUPart* part, std::uint32_t index, std::uint32_t count) {
    plan.units[k].part = part;
    plan.units[k].regionIndex = index;
    plan.units[k].regionCount = count;
  };
  set(0, joined, 0, 2);
  set(1, joined, 1, 2);
  const std::int32_t natural = 24;  // four halves of 6 natural frames
  // Both units come from consecutive pairs of one recording, and the contour matches their pitch
  // 0, so the continuity cost a is 0.
  SynJoinCost together = rig.seq.EvaluateJoinCandidate(0, natural, plan, nullptr, nullptr, 0, 4, false, false, 20);
  set(1, alone, 0, 1);
  SynJoinCost apart = rig.seq.EvaluateJoinCandidate(0, natural, plan, nullptr, nullptr, 0, 4, false, false, 20);
  EXPECT_FLOAT_EQ(together.a, 0.0f);
  EXPECT_FLOAT_EQ(apart.a - together.a, 20.0f);  // 10 from each side of the junction

  // 100 cents above the recorded pitch costs 0.85 of 100 cents below.
  set(1, joined, 1, 2);
  // The contour sits 100 cents above the recorded key 0 here, and 100 cents below it in the next
  // evaluation.
  rig.SetContour(0, 40, 100.0f, 0.6f);
  SynJoinCost above = rig.seq.EvaluateJoinCandidate(0, natural, plan, nullptr, nullptr, 0, 4, false, false, 20);
  rig.SetContour(0, 40, -100.0f, 0.6f);
  SynJoinCost below = rig.seq.EvaluateJoinCandidate(0, natural, plan, nullptr, nullptr, 0, 4, false, false, 20);
  EXPECT_GT(below.a, 0.0f);
  EXPECT_NEAR(above.a / below.a, 0.85, 1e-5);

  // A frame without pitch, an unassigned unit or a range beyond the plan rejects.
  rig.timeline.GetControl(5)[SynControlRecord::kPitch] = kSynNoValue;
  // Frame 5 lacks a pitch, so the evaluation is rejected.
  EXPECT_TRUE(rig.seq.EvaluateJoinCandidate(0, natural, plan, nullptr, nullptr, 0, 4, false, false, 20).Rejected());
  rig.SetContour(0, 40, 0.0f, 0.6f);
  // The half range 0 to 5 runs past the four halves of the plan's two units.
  EXPECT_TRUE(rig.seq.EvaluateJoinCandidate(0, natural, plan, nullptr, nullptr, 0, 5, false, false, 20).Rejected());
  plan.units[1] = SynUnitRecord::Default();
  EXPECT_TRUE(rig.seq.EvaluateJoinCandidate(0, natural, plan, nullptr, nullptr, 0, 4, false, false, 20).Rejected());
  // An empty half range costs nothing and is not rejected, even with unit 1 unassigned.
  const SynJoinCost empty = rig.seq.EvaluateJoinCandidate(0, natural, plan, nullptr, nullptr, 2, 2, false, false, 20);
  EXPECT_EQ(empty.a, 0.0f);
  EXPECT_EQ(empty.b, 0.0f);
}

TEST_F(ChoiceFixture, PreferredAlternativeRecording) {
  // own has preference 100 at pitch 0. far has 30 at pitch 5. better has 50 at pitch 0.5 and
  // loudness 0.62.
  seqtest::PartSpec own = Keyed(0, 0.6f);
  own.preference = 100.0f;
  seqtest::PartSpec better = Keyed(0.5f, 0.62f);
  better.preference = 50.0f;
  seqtest::PartSpec far = Keyed(5.0f, 0.6f);
  far.preference = 30.0f;
  const CDBDataPhUPart* ownPart = rig.singer.AddArticulation({"k", "a"}, own);
  rig.singer.AddArticulation({"k", "a"}, far);
  rig.Bind();
  const SynArticulationIndex& index = *GetArticulationIndex(rig.singer.singer());
  SynUnitRecord unit = FindArticulation(index, "k", "a").first->second;
  ASSERT_EQ(unit.part, ownPart);
  // With only far as an alternative, the test expects no preferred alternative, even though far's
  // preference figure is lower.
  EXPECT_FALSE(synseq::HasPreferredAlternative(unit, FindArticulation(index, "k", "a")));
  rig.singer.AddArticulation({"k", "a"}, better);
  // Once better is added and the range is looked up through AttachArticulationIndex, a preferred
  // alternative is found.
  EXPECT_TRUE(synseq::HasPreferredAlternative(unit, FindArticulation(*AttachArticulationIndex(rig.singer.singer()), "k", "a")));
}

}  // namespace
