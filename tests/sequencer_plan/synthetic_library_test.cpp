// The planning routines on the project's synthetic voice library, written to disk and read
// back: its articulations (with a three-phoneme recording), stationary units and region
// tables as a real installation has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "library_writer.h"
#include "memory_singer.h"
#include "plan_fixture.h"
#include "sequencer/articulation_index.h"
#include "sequencer/syn_plan_accessors.h"
#include "sequencer/segment_allocation.h"
#include "sequencer/segment_targets.h"
#include "sequencer/stationary_units.h"
#include "sequencer/unit_choice.h"
#include "sequencer/unit_placement.h"
#include "support/temp_dir.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/voice_model_registry.h"

namespace {

struct SyntheticLibrary : ::testing::Test {
  testsupport::TempDir dir;
  std::unique_ptr<CDBSinger> singer;
  seqtest::MemoryVoiceSource voices;
  seqtest::TablePowerProbe power;
  CSynTimeline timeline;
  CSynSequencer seq;

  void SetUp() override {
    RegisterAllVoiceLibraryChunkClasses();
    ASSERT_EQ(voicelib::WriteSyntheticSinger(dir.path(), "voice"), 0u);
    singer = std::make_unique<CDBSinger>(nullptr, dir.path().c_str(), "voice", 44100.0f, 0);
    CChunkStream unused;
    ASSERT_EQ(singer->Read(unused), kChunkOk);
    voices.Add(0, 0, singer.get());
    voices.Add(0, 1, singer.get());  // one singer serving two voices
    timeline.Init(44100, 44100, 256);
    timeline.SetMode(false);
    SynSequencerEngine e;
    e.voices = &voices;
    e.power = &power;
    seq.ApplyStaticSetting(e, &timeline);
  }
};

TEST_F(SyntheticLibrary, IndexAndTablesFromTheLibrary) {
  const SynArticulationIndex* index = GetArticulationIndex(singer.get());
  ASSERT_NE(index, nullptr);
  // [Sil k]: two two-phoneme recordings and the first pair of the two "Sil k a" recordings.
  SynArticulationRange silK = FindArticulation(*index, "Sil", "k");
  SynArticulationRange kA = FindArticulation(*index, "k", "a");
  std::set<std::uint32_t> counts;
  int continued = 0;
  for (auto a = silK.first; a != silK.last; ++a) {
    counts.insert(a->second.regionCount);
    for (auto b = kA.first; b != kA.last; ++b) continued += a->second.IsContinuedBy(b->second) ? 1 : 0;
  }
  EXPECT_EQ(std::distance(silK.first, silK.last), 4);
  EXPECT_EQ(std::distance(kA.first, kA.last), 4);
  EXPECT_EQ(counts, (std::set<std::uint32_t>{1, 2}));
  EXPECT_EQ(continued, 2);
  EXPECT_EQ(GetMaxArticulationVariants(*index), 4);
  // Stationary tables: both voices, "a" in one loudness group ordered by pitch.
  ASSERT_EQ(seq.stationaryUnitTables.size(), 2u);
  const SynLoudnessGroups& a = seq.stationaryUnitTables.at(synseq::MakeVoiceKey(0, 0)).phonemes.at("a");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(a.begin()->second.size(), 3u);
  EXPECT_LT(a.begin()->second[0]->pitchKey, a.begin()->second[2]->pitchKey);
  EXPECT_EQ(seq.stationaryUnitTables.at(synseq::MakeVoiceKey(0, 0)).phonemes.count("k"), 0u);
}

TEST_F(SyntheticLibrary, ChooseAndPlaceASyllable) {
  const CPhoneticDictionary* d = singer->GetDictionary();
  SynNotePlan onset = seqtest::MakePlan(d, {{"Sil", "k"}, {"k", "a"}});
  SynNotePlan main = seqtest::MakePlan(d, {{"k", "a"}, {"a", "Sil"}});
  for (SynNotePlan* p : {&onset, &main}) p->voiceBank = p->voiceProgram = 0;
  onset.planFlagB = 1;
  main.sustainIndex = 1;
  main.hasSustain = 1;
  EXPECT_EQ(seq.ResolveArticulations(onset, 0, 2, true, 0).firstKept, 1);
  EXPECT_EQ(seq.ResolveArticulations(main, 0, 2, true, 0).lastKept, 1);
  for (std::int32_t f = 0; f < 200; ++f) {
    timeline.GetControl(f)[SynControlRecord::kPitch] = -900.0f;
    timeline.GetControl(f)[SynControlRecord::kLevel] = 0.6f;
  }
  ASSERT_TRUE(seq.ChooseUnits(0, 40, 200, onset, main, 0, true, false, true, true, false, 20));
  // The library's "Sil k a" recordings have one region per phoneme, so their second pair
  // has no halves to play: it is never chosen. Every chosen unit can be placed.
  EXPECT_EQ(onset.units[1].part, main.units[0].part);
  for (const SynUnitRecord* u : {&onset.units[0], &onset.units[1], &main.units[1]}) {
    ASSERT_NE(u->part, nullptr);
    EXPECT_LT(2 * u->regionIndex + 1, u->part->regions.size());
  }

  // Allocate the main plan and place its first unit, the held vowel and the release.
  synseq::SetSegmentTargets(main, 1.0f, -1, 0.5f);
  const synseq::AllocationResult r = synseq::AllocateSegments(160, main, 1, 3, 20, true, false);
  EXPECT_GT(r.spare, 20);
  EXPECT_EQ(synseq::SumAllocated(main, 1, 3) + r.spare, 160);
  synseq::SegmentFrames(main, 0) = synseq::SegmentUsed(main, 0);
  seq.AdvanceFrames(40 - synseq::SegmentFrames(main, 0));
  ASSERT_TRUE(seq.PlaceUnit(main.units[0], "k", "a", synseq::SegmentFrames(main, 0), synseq::SegmentFrames(main, 1), 0,
                            0, SynJoinRecord{}, 0, 0, 0));
  EXPECT_GE(seq.PlaceStationaryUnits(r.spare, "a", 20, false, 0, 0, 0, 0), 1);
  // The release's last half: at most the release length, at most its recorded half.
  synseq::SegmentFrames(main, 3) = std::min(20, UnitOuterLength(main.units[1], 1));
  EXPECT_GT(synseq::SegmentFrames(main, 3), 0);
  ASSERT_TRUE(seq.PlaceUnit(main.units[1], "a", "Sil", synseq::SegmentFrames(main, 2), synseq::SegmentFrames(main, 3), 0,
                            0, SynJoinRecord{}, 0, 0, 0));
  seq.LinkUnitNotes(0);
  EXPECT_EQ(timeline.GetEndFrame(), 40 + 160 + synseq::SegmentFrames(main, 3));
  // Every placed frame plays a frame of its recording.
  for (std::int32_t i = 0; i < timeline.notes().count(); ++i) {
    const SynTimelineNote& n = timeline.notes().At(i);
    if (n.HasNoUnit() || n.secondPhoneme == SynTimelineNote::kNoPhoneme) continue;
    for (std::int32_t f = n.startFrame; f < n.endFrame; ++f) {
      const float p = timeline.GetFrame(f).unitPosition;
      EXPECT_GE(p, 0.0f);
      EXPECT_LT(p, static_cast<float>(n.unitRecord.part->frameCount));
    }
  }
}

}  // namespace
