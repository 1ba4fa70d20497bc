// Voice data is outside input: region tables with absurd or inconsistent frame indices, empty
// halves and extreme lengths must never crash the planning or write outside the new note.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "plan_fixture.h"
#include "sequencer/join_cost.h"
#include "sequencer/segment_allocation.h"
#include "sequencer/segment_targets.h"
#include "sequencer/unit_placement.h"

namespace {

TEST(HostilePlanning, RandomRegionTablesUnderTheSanitizers) {
  // The fixed seed makes every run replay the same draws. value() takes about one draw in three
  // from the boundary list and otherwise draws 0..39.
  std::mt19937 rng(19);
  const std::uint32_t special[] = {0, 1, 2, 5, 20, 64, 0x7FFFFFF0u, 0xFFFFFFF0u, 0xFFFFFFFFu};
  auto value = [&] {
    return (rng() % 3 == 0) ? special[rng() % 9] : static_cast<std::uint32_t>(rng() % 40);
  };
  const std::vector<std::string> phonemes = {"Sil", "a", "m", "w", "r", "s", "z", "k", "g", "ch", "hw", "x"};
  // Each of the 40 rounds builds a fresh rig with six random parts. A part gets 0 to 4 random
  // region entries, 0 to 49 frames and a random phoneme pair. Its unit gets region index 0..2 and
  // count 1..3, and four random power entries are set for the part.
  for (int round = 0; round < 40; ++round) {
    seqtest::SequencerRig rig;
    std::vector<SynUnitRecord> units;
    for (int u = 0; u < 6; ++u) {
      seqtest::PartSpec spec;
      const int entries = static_cast<int>(rng() % 5);
      for (int e = 0; e < entries; ++e) spec.regions.push_back({value(), value(), value(), value()});
      spec.frames = static_cast<std::int32_t>(rng() % 50);
      const std::string l = phonemes[rng() % phonemes.size()], r = phonemes[rng() % phonemes.size()];
      SynUnitRecord rec;
      rec.part = rig.singer.AddArticulation({l, r}, spec);
      rec.regionIndex = rng() % 3;
      rec.regionCount = 1 + rng() % 3;
      rec.leftName = l;
      rec.rightName = r;
      units.push_back(rec);
      for (int f = 0; f < 4; ++f) rig.power.Set(rec.part, static_cast<std::int32_t>(value() % 64), 0.01f * (rng() % 100));
    }
    rig.Bind();
    rig.SetContour(0, 400, 0.0f, 0.6f);
    for (int step = 0; step < 25; ++step) {
      const SynUnitRecord& unit = units[rng() % units.size()];
      SynJoinRecord join;
      const float scales[] = {1.0f, 0.5f, 0.01f, 0.0f, -1.0f};
      join.leftScale = scales[rng() % 5];
      join.rightScale = scales[rng() % 5];
      join.recordedLeft = static_cast<std::int32_t>(rng() % 30) - 1;
      join.allocatedLeft = static_cast<std::int32_t>(rng() % 60) - 1;
      join.recordedRight = static_cast<std::int32_t>(rng() % 30) - 1;
      join.allocatedRight = static_cast<std::int32_t>(rng() % 60) - 1;
      const std::int32_t nl = static_cast<std::int32_t>(rng() % 40), nr = static_cast<std::int32_t>(rng() % 40);
      const std::int32_t start = rig.timeline.GetEndFrame();
      // Frames from 5 before the end frame to 89 after are filled with the sentinel 777. Since
      // nl+nr is at most 78, both boundary frames checked below lie inside the filled span.
      for (std::int32_t f = start - 5; f < start + 90; ++f) rig.timeline.GetFrame(f).unitPosition = 777.0f;
      if (rig.seq.PlaceUnit(unit, unit.leftName.c_str(), unit.rightName.c_str(), nl, nr, 0, 0, join, 0, 0,
                            static_cast<std::uint8_t>(rng() % 2))) {
        // After a successful placement each written frame holds kSynNoValue or a finite
        // non-negative position. The frames just before and just after the note still hold 777.
        for (std::int32_t i = 0; i < nl + nr; ++i) {
          const float p = rig.timeline.GetFrame(start + i).unitPosition;
          EXPECT_TRUE(p == kSynNoValue || (std::isfinite(p) && p >= 0.0f)) << p;
        }
        EXPECT_EQ(rig.timeline.GetFrame(start - 1).unitPosition, 777.0f);
        EXPECT_EQ(rig.timeline.GetFrame(start + nl + nr).unitPosition, 777.0f);
      }
    }
    // Targets, allocation, junctions and costs over plans of these units.
    SynNotePlan plan = seqtest::MakePlan(rig.singer.dictionary(), {});
    plan.voiceBank = plan.voiceProgram = 0;
    for (std::size_t k = 0; k < units.size(); ++k) {
      plan.InsertUnit(static_cast<std::int32_t>(k), SynArticulationRange{}, units[k].leftName.c_str(),
                      units[k].rightName.c_str(), 0, 0, 0);
      // Insertion fills only names and marks, so the random unit record is copied in afterwards.
      plan.units[k] = units[k];
      plan.reversed[k] = static_cast<std::uint8_t>(rng() % 2);
    }
    plan.sustainIndex = static_cast<std::int32_t>(rng() % 3) - 1;
    plan.hasSustain = static_cast<std::uint8_t>(rng() % 2);
    const float velocities[] = {0.0f, 0.25f, 0.5f, 1.0f, NAN, -3.0f};
    synseq::SetSegmentTargets(plan, 0.3f, static_cast<std::int32_t>(rng() % 14) - 1, velocities[rng() % 6]);
    const std::int32_t budget = static_cast<std::int32_t>(rng() % 500) - 20;
    synseq::AllocateSegments(budget, plan, static_cast<std::int32_t>(rng() % 4), 12, 20, rng() % 2, rng() % 2);
    rig.seq.CheckUnitJoins(plan);
    rig.seq.MergeSustainedTransitions(plan, 0, plan.unitCount);
    (void)rig.seq.EvaluateJoinCandidate(0, 300, plan, nullptr, nullptr, 0, 2 * plan.unitCount, true, false, 20);
  }
}

}  // namespace
