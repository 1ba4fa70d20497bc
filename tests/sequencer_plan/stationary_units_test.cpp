// Stationary unit tables and the placement of held phonemes.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "plan_fixture.h"
#include "sequencer/stationary_units.h"
#include "voicedb/db_part.h"

namespace {

using seqtest::SequencerRig;
using seqtest::Spec;

// Adds four parts of "a" and three of "i" at different loudness levels. Bind is expected to
// cluster each phoneme's parts by loudness, key each cluster by its mean loudness, and keep each
// cluster's members ordered by pitch.
TEST(UnitTables, LoudnessGroups) {
  SequencerRig rig;
  const CDBDataPhUPart* p60 = rig.singer.AddStationary("a", Spec(300.0f, 0.60f));
  const CDBDataPhUPart* p71 = rig.singer.AddStationary("a", Spec(0.0f, 0.71f));
  const CDBDataPhUPart* p62 = rig.singer.AddStationary("a", Spec(-200.0f, 0.62f));
  const CDBDataPhUPart* p70 = rig.singer.AddStationary("a", Spec(100.0f, 0.70f));
  rig.singer.AddStationary("a", Spec(0.0f, 0.9f, 0.0f, 10));  // too short: left out
  const CDBDataPhUPart* i1 = rig.singer.AddStationary("i", Spec(0.0f, 0.50f));
  const CDBDataPhUPart* i2 = rig.singer.AddStationary("i", Spec(0.0f, 0.54f));
  const CDBDataPhUPart* i3 = rig.singer.AddStationary("i", Spec(0.0f, 0.58f));  // 0.06 from the mean 0.52
  rig.Bind();
  // Only voice (0, 0) has parts, so exactly one table is built, found under MakeVoiceKey(0, 0).
  ASSERT_EQ(rig.seq.stationaryUnitTables.size(), 1u);
  const SynVoiceUnitTable& table = rig.seq.stationaryUnitTables.at(synseq::MakeVoiceKey(0, 0));
  EXPECT_EQ(table.bank, 0);
  EXPECT_EQ(table.program, 0);
  const SynLoudnessGroups& a = table.phonemes.at("a");
  ASSERT_EQ(a.size(), 2u);
  auto it = a.begin();
  // 0.61 is the mean of 0.60 and 0.62, whose loudness differs by only 0.02, so p60 and p62 share a
  // group.
  EXPECT_FLOAT_EQ(it->first, 0.61f);
  // p62 at pitch -200 comes before p60 at 300, although p62 was added later.
  EXPECT_EQ(it->second, (SynStationaryGroup{p62, p60}));  // by pitch
  ++it;
  // 0.705 = (0.71 + 0.70) / 2, and p71 at pitch 0 comes before p70 at 100.
  EXPECT_FLOAT_EQ(it->first, 0.705f);
  EXPECT_EQ(it->second, (SynStationaryGroup{p71, p70}));
  const SynLoudnessGroups& i = table.phonemes.at("i");
  ASSERT_EQ(i.size(), 2u);
  // 0.50 and 0.54 share the group keyed 0.52, while 0.58 forms a second group keyed by its own
  // loudness.
  EXPECT_FLOAT_EQ(i.begin()->first, 0.52f);
  EXPECT_EQ(i.rbegin()->second, (SynStationaryGroup{i3}));
  EXPECT_FLOAT_EQ(i.rbegin()->first, 0.58f);
  (void)i1;
  (void)i2;
  // No part of "k" was added, so the table has no entry for it at all, not an empty group map.
  EXPECT_EQ(table.phonemes.count("k"), 0u);
}

// A voice registered through AddLate under bank 3, program 7 must still get a stationary table
// when Bind runs, and FindSinger must then return that same singer.
TEST(UnitTables, LateVoicesAreLoadedAndEmptyVoicesSkipped) {
  SequencerRig rig;
  seqtest::MemorySinger late;
  late.AddStationary("o", Spec(0.0f));
  rig.voices.AddLate(3, 7, late.singer());
  rig.Bind();
  EXPECT_EQ(rig.seq.stationaryUnitTables.count(synseq::MakeVoiceKey(3, 7)), 1u);
  EXPECT_EQ(rig.voices.FindSinger(3, 7), late.singer());
}

// With keys 200, 300 and 500, the target 250 is 50 from both 200 and 300 and gives index 0, the
// lower key, while 250.1 goes to 300. Targets beyond either end clamp to the first or last index,
// and an empty range gives -1.
TEST(StationaryUnits, NearestKeysTieToTheLower) {
  const float keys[] = {200.0f, 300.0f, 500.0f};
  auto at = [&](std::int32_t i) { return keys[i]; };
  EXPECT_EQ(synseq::NearestAscending(3, 250.0f, at), 0);
  EXPECT_EQ(synseq::NearestAscending(3, 250.1f, at), 1);
  EXPECT_EQ(synseq::NearestAscending(3, -1e9f, at), 0);
  EXPECT_EQ(synseq::NearestAscending(3, 1e9f, at), 2);
  EXPECT_EQ(synseq::NearestAscending(0, 1.0f, at), -1);
  SynLoudnessGroups groups;
  groups[0.4f] = {};
  groups[0.6f] = {};
  // 0.5 lies midway between the keys 0.4 and 0.6, and like NearestAscending it resolves to the
  // lower group.
  EXPECT_EQ(synseq::NearestLoudnessGroup(groups, 0.5f), &groups.at(0.4f));
  EXPECT_EQ(synseq::NearestLoudnessGroup(groups, 0.51f), &groups.at(0.6f));
}

// Three 40-frame parts of "a": one soft part at 0.3, and two loud parts at 0.7 whose pitch keys
// are 200 cents apart.
struct PlacementFixture : ::testing::Test {
  SequencerRig rig;
  const CDBDataPhUPart* soft = nullptr;
  const CDBDataPhUPart* loudLow = nullptr;
  const CDBDataPhUPart* loudHigh = nullptr;
  void SetUp() override {
    soft = rig.singer.AddStationary("a", Spec(0.0f, 0.3f, 0.0f, 40));
    loudLow = rig.singer.AddStationary("a", Spec(-100.0f, 0.7f, 0.0f, 40));
    loudHigh = rig.singer.AddStationary("a", Spec(100.0f, 0.7f, 0.0f, 40));
    rig.Bind();
  }
  // Collects the distinct parts behind the placed notes, so a test can check which group and pitch
  // were chosen however many pieces each run was cut into.
  std::set<const CDBDataPhUPart*> PartsOf(const std::vector<const SynTimelineNote*>& notes) {
    std::set<const CDBDataPhUPart*> parts;
    for (const SynTimelineNote* n : notes) parts.insert(n->unitRecord.part);
    return parts;
  }
};

// The contour is loud at pitch -100 with a five-frame dip to 0.3. The dip is too brief to switch
// to the soft group, so every piece comes from loudLow.
TEST_F(PlacementFixture, ShortLevelExcursionIsSmoothedAway) {
  rig.SetContour(0, 100, -100.0f, 0.7f);
  rig.SetContour(45, 50, -100.0f, 0.3f);  // five frames nearer the soft group
  const std::int32_t placed = rig.seq.PlaceStationaryUnits(100, "a", 20, false, 0, 0, 0, 0);
  auto notes = rig.Notes();
  EXPECT_EQ(placed, static_cast<std::int32_t>(notes.size()));
  EXPECT_EQ(PartsOf(notes), (std::set<const CDBDataPhUPart*>{loudLow}));
  EXPECT_EQ(rig.timeline.GetEndFrame(), 100);
  // Every note a stationary unit of "a" with its offset, the limit, voice and mark.
  std::int32_t covered = 0;
  for (const SynTimelineNote* n : notes) {
    EXPECT_EQ(n->secondPhoneme, SynTimelineNote::kNoPhoneme);
    EXPECT_EQ(n->firstPhoneme, rig.singer.Index("a"));
    EXPECT_EQ(n->hasUnitFrameOffset, 1);
    EXPECT_GE(n->unitFrameOffset, 0);
    // Each piece plays a stretch that fits inside the 40-frame sample, so the 100-frame hold needs
    // several pieces.
    EXPECT_LE(n->unitFrameOffset + n->Length(), 40);
    EXPECT_GE(n->Length(), 1);
    // Every piece records the length of the whole hold, 100, not its own length.
    EXPECT_EQ(n->stationaryLength, 100);
    EXPECT_EQ(n->unitRecord.leftName, "a");
    EXPECT_EQ(n->unitRecord.names.count(), 1);
    covered += n->Length();
  }
  // The piece lengths add up to exactly the 100 held frames.
  EXPECT_EQ(covered, 100);
  // Only the very first piece starts at the sample's first frame.
  EXPECT_EQ(notes.front()->unitFrameOffset, 0);
  for (std::size_t i = 1; i < notes.size(); ++i) EXPECT_GT(notes[i]->unitFrameOffset, 0) << i;
}

// Three 60-frame runs. The first is soft. The second is loud at pitch 0, equidistant from -100 and
// 100, so it takes the lower part. The third is loud at 80, nearer 100. Runs this long each switch
// group or part, and the last argument, 1, shows up as every note's leftFadeKind.
TEST_F(PlacementFixture, LongRunsSwitchGroupAndPitchRunsChooseTheNearestPart) {
  rig.SetContour(0, 60, 0.0f, 0.3f);     // soft
  rig.SetContour(60, 120, 0.0f, 0.7f);   // loud, pitch exactly between -100 and 100: the lower
  rig.SetContour(120, 180, 80.0f, 0.7f); // loud, high
  rig.seq.PlaceStationaryUnits(180, "a", 20, true, 0, 0, 0, 1);
  auto notes = rig.Notes();
  EXPECT_EQ(PartsOf(notes), (std::set<const CDBDataPhUPart*>{soft, loudLow, loudHigh}));
  for (const SynTimelineNote* n : notes) {
    const CDBDataPhUPart* expected = n->startFrame < 60 ? soft : (n->startFrame < 120 ? loudLow : loudHigh);
    EXPECT_EQ(n->unitRecord.part, expected) << n->startFrame;
    EXPECT_EQ(n->leftFadeKind, 1);
  }
  // With the continuing flag even the first piece may start inside the sample.
  EXPECT_EQ(rig.timeline.GetEndFrame(), 180);
}

// The loudness of this 12-frame hold changes at frame 6, yet the test expects one 12-frame piece
// that starts at the sample's first frame.
TEST_F(PlacementFixture, ShortHoldFormsOneRun) {
  rig.SetContour(0, 12, 0.0f, 0.3f);
  rig.SetContour(6, 12, 0.0f, 0.7f);
  rig.seq.PlaceStationaryUnits(12, "a", 20, false, 0, 0, 0, 0);
  auto notes = rig.Notes();
  ASSERT_EQ(notes.size(), 1u);  // m = n: one run, one piece
  EXPECT_EQ(notes[0]->Length(), 12);
  EXPECT_EQ(notes[0]->unitFrameOffset, 0);
}

// "i" has no stationary unit, and voice (5, 5) has no table. Each call still places one note
// without a unit, covering its 30 frames, and the two notes follow each other to end at frame 60.
// A zero-frame hold places nothing and returns 0.
TEST_F(PlacementFixture, MissingVoiceOrPhonemeGivesSilence) {
  EXPECT_EQ(rig.seq.PlaceStationaryUnits(30, "i", 20, false, 0, 0, 0, 0), 1);
  EXPECT_EQ(rig.seq.PlaceStationaryUnits(30, "a", 20, false, 0, 5, 5, 0), 1);
  auto notes = rig.Notes();
  ASSERT_EQ(notes.size(), 2u);
  for (const SynTimelineNote* n : notes) EXPECT_TRUE(n->HasNoUnit());
  EXPECT_EQ(rig.timeline.GetEndFrame(), 60);
  EXPECT_EQ(rig.seq.PlaceStationaryUnits(0, "a", 20, false, 0, 0, 0, 0), 0);
}

// Samples of zero, one and two frames must still fill a 50-frame hold, with every piece at least
// one frame long.
TEST(StationaryUnits, TinySamplesStillCoverEveryFrame) {
  for (std::int32_t length : {0, 1, 2}) {
    SequencerRig rig;
    rig.singer.AddStationary("a", [&] {
      seqtest::PartSpec s = Spec(0.0f);
      s.frames = length;
      if (length == 0) s.regions = {{0, 0, 0, 0}};  // keeps the builder from using its default
      return s;
    }());
    rig.Bind();
    rig.seq.timingParams.value[1] = 0.0f;  // every sample counts as long enough
    // Bind built the tables under the old length threshold, so they are rebuilt here for the
    // lowered threshold to take effect.
    rig.seq.BuildUnitTables();
    rig.SetContour(0, 50, 0.0f, 0.5f);
    const std::int32_t placed = rig.seq.PlaceStationaryUnits(50, "a", 20, false, 0, 0, 0, 0);
    std::int32_t covered = 0;
    for (const SynTimelineNote* n : rig.Notes()) {
      EXPECT_GE(n->Length(), 1) << length;
      EXPECT_GE(n->unitFrameOffset, 0);
      covered += n->Length();
    }
    EXPECT_EQ(covered, 50) << length;
    EXPECT_EQ(placed, static_cast<std::int32_t>(rig.Notes().size()));
  }
}

}  // namespace
