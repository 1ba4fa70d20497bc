// Sequencer-side segment operations: junction re-split, same-phoneme merge, quietest frame,
// linking the notes of one recording and the re-plan point.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plan_fixture.h"
#include "sequencer/join_cost.h"
#include "sequencer/segment_ops.h"
#include "sequencer/segment_targets.h"
#include "sequencer/unit_placement.h"

namespace {

using namespace synseq;
using seqtest::MakePlan;
using seqtest::SequencerRig;
using seqtest::Spec;

struct JunctionFixture : ::testing::Test {
  SequencerRig rig;
  // A unit record whose part has halves of `left` and `right` outer frames.
  SynUnitRecord Unit(const std::vector<std::string>& ph, std::uint32_t left, std::uint32_t right) {
    seqtest::PartSpec spec;
    spec.regions = seqtest::ConsecutiveHalves({left, right});
    SynUnitRecord u;
    u.part = rig.singer.AddArticulation(ph, spec);
    u.regionIndex = 0;
    u.regionCount = 1;
    return u;
  }
  SynNotePlan Junction(const char* before, const char* p, const char* after, std::uint32_t t, std::uint32_t h,
                       std::int32_t allocated) {
    SynNotePlan plan = MakePlan(rig.singer.dictionary(), {{before, p}, {p, after}});
    plan.voiceBank = plan.voiceProgram = 0;
    plan.units[0] = Unit({before, p}, 8, t);
    plan.units[1] = Unit({p, after}, h, 8);
    SegmentFrames(plan, 1) = allocated / 2;
    SegmentFrames(plan, 2) = allocated - allocated / 2;
    return plan;
  }
};

TEST_F(JunctionFixture, JunctionSplitByClass) {
  rig.Bind();
  struct Case {
    const char* p;
    const char* before;
    std::uint32_t t, h;
    std::int32_t allocated;
    std::int32_t tail, head;
  } cases[] = {
      {"m", "a", 6, 4, 20, 6, 14},   // nasal: the tail keeps its recorded length
      {"r", "a", 6, 4, 20, 6, 14},   // liquid
      {"k", "a", 6, 4, 20, 16, 4},   // plosive: the head keeps its recorded onset
      {"ch", "a", 6, 4, 20, 16, 4},  // affricate
      {"m", "a", 6, 4, 10, 5, 5},    // not stretched: unchanged
      {"s", "a", 6, 4, 20, 6, 14},   // unvoiced fricative with h < t
      {"s", "a", 5, 6, 21, 7, 14},   // unvoiced fricative warp: R = 11, A = 21, t = 5
      {"a", "k", 6, 4, 20, 10, 10},  // a vowel junction: unchanged
      {"w", "a", 6, 4, 20, 6, 14},   // semivowel after a voiced phoneme: split at t
      {"z", "s", 6, 4, 20, 6, 14},   // voiced fricative after an unvoiced one, equal power: s = t + o2
  };
  for (const Case& c : cases) {
    SynNotePlan plan = Junction(c.before, c.p, "a", c.t, c.h, c.allocated);
    rig.seq.CheckUnitJoins(plan);
    EXPECT_EQ(SegmentFrames(plan, 1), c.tail) << c.p << " " << c.allocated;
    EXPECT_EQ(SegmentFrames(plan, 2), c.head) << c.p << " " << c.allocated;
  }
}

TEST_F(JunctionFixture, SemivowelAfterUnvoicedSplitsAtTheQuietestFrame) {
  rig.Bind();
  SynNotePlan plan = Junction("s", "w", "a", 6, 4, 20);
  // The quietest frame lies in the tail half (offset 2, power 0.1; the head has 0.5): s = 2 < t.
  rig.power.Set(plan.units[0].part, 8 + 2, 0.1f);
  rig.power.Set(plan.units[1].part, 1, 0.5f);
  rig.seq.CheckUnitJoins(plan);
  EXPECT_EQ(SegmentFrames(plan, 2), 4);
  EXPECT_EQ(SegmentFrames(plan, 1), 16);
  // Quieter in the head: s = t + o2 >= t, the tail keeps its recorded length.
  SynNotePlan other = Junction("s", "w", "a", 6, 4, 20);
  rig.power.Set(other.units[0].part, 8 + 2, 0.5f);
  rig.power.Set(other.units[1].part, 1, 0.1f);
  rig.seq.CheckUnitJoins(other);
  EXPECT_EQ(SegmentFrames(other, 1), 6);
  EXPECT_EQ(SegmentFrames(other, 2), 14);
}

TEST_F(JunctionFixture, QuietestFrame) {
  SynUnitRecord u = Unit({"a", "k"}, 10, 10);
  rig.Bind();
  rig.power.Set(u.part, 13, 0.4f);
  rig.power.Set(u.part, 15, 0.2f);
  rig.power.Set(u.part, 17, 0.2f);  // equal power later: the first wins
  SynQuietestFrame q = rig.seq.FindQuietestFrame(u, rig.singer.singer(), 1);
  EXPECT_EQ(q.offset, 5);
  EXPECT_FLOAT_EQ(q.power, 0.2f);
  q = rig.seq.FindQuietestFrame(u, rig.singer.singer(), 0);
  EXPECT_EQ(q.offset, 0);
  EXPECT_FLOAT_EQ(q.power, 1.0f);
  SynUnitRecord empty = Unit({"a", "m"}, 0, 0);
  q = rig.seq.FindQuietestFrame(empty, rig.singer.singer(), 0);
  EXPECT_EQ(q.offset, 0);
  EXPECT_FLOAT_EQ(q.power, 1.0f);
  EXPECT_FLOAT_EQ(rig.seq.FindQuietestFrame(SynUnitRecord{}, rig.singer.singer(), 0).power, 1.0f);
}

TEST_F(JunctionFixture, MergeNeedsAUsableStationaryUnit) {
  rig.singer.AddStationary("a", Spec(0.0f, 0.6f, 0.0f, 30));
  rig.singer.AddStationary("m", Spec(0.0f, 0.6f, 0.0f, 10));  // too short
  rig.Bind();
  SynNotePlan plan = MakePlan(rig.singer.dictionary(), {{"k", "a"}, {"a", "a"}, {"m", "m"}, {"a", "a"}, {"a", "Sil"}});
  plan.voiceBank = plan.voiceProgram = 0;
  plan.rightMark[4] = 3;
  EXPECT_EQ(rig.seq.MergeSustainedTransitions(plan, 0, 5), 2);
  EXPECT_EQ(plan.unitCount, 3);
  std::vector<std::string> pairs;
  for (int k = 0; k < plan.unitCount; ++k) pairs.push_back(std::string(plan.leftPhoneme[k]) + plan.rightPhoneme[k]);
  EXPECT_EQ(pairs, (std::vector<std::string>{"ka", "mm", "aSil"}));
  EXPECT_EQ(plan.rightMark[2], 3u);
  EXPECT_EQ(plan.leftPhoneme[3][0], '\0');
  EXPECT_EQ(rig.seq.MergeSustainedTransitions(plan, 0, 4), 0);  // end beyond the plan
  EXPECT_EQ(rig.seq.MergeSustainedTransitions(plan, 2, 2), 0);
  plan.voiceBank = 9;  // no singer
  EXPECT_EQ(rig.seq.MergeSustainedTransitions(plan, 0, 3), 0);
}

TEST_F(JunctionFixture, LinkingTheNotesOfOneRecording) {
  seqtest::PartSpec spec;
  spec.regions = seqtest::ConsecutiveHalves({5, 5, 5, 5, 5, 5});
  const CDBDataPhUPart* part = rig.singer.AddArticulation({"Sil", "k", "a", "Sil"}, spec);
  rig.Bind();
  rig.seq.AdvanceFrames(10);
  auto place = [&](std::uint32_t pair, const char* l, const char* r, std::uint8_t reversed) {
    SynUnitRecord u;
    u.part = part;
    u.regionIndex = pair;
    u.regionCount = 3;
    ASSERT_TRUE(rig.seq.PlaceUnit(u, l, r, 5, 5, 0, 0, SynJoinRecord{}, 0, 0, reversed));
  };
  place(0, "Sil", "k", 0);
  place(1, "k", "a", 0);
  place(2, "a", "Sil", 0);
  rig.seq.LinkUnitNotes(10);
  auto notes = rig.Notes();
  ASSERT_EQ(notes.size(), 4u);
  EXPECT_EQ(notes[0]->firstSegment, -1);  // the filler before the new notes
  EXPECT_EQ(notes[1]->firstSegment, 0);
  EXPECT_EQ(notes[1]->secondSegment, 1);
  EXPECT_EQ(notes[1]->joinedAtEnd, 1);
  EXPECT_EQ(notes[2]->joinedAtStart, 1);
  EXPECT_EQ(notes[2]->firstSegment, 0);  // passed over: keeps what placement set
  EXPECT_EQ(notes[2]->joinedAtEnd, 0);
  EXPECT_EQ(notes[3]->firstSegment, 4);
  EXPECT_EQ(notes[3]->secondSegment, 5);
  EXPECT_EQ(notes[3]->joinedAtStart, 0);

  // A reversed note between two notes of the recording splits the run.
  SequencerRig other;
  const CDBDataPhUPart* p2 = other.singer.AddArticulation({"Sil", "k", "a", "Sil"}, spec);
  other.Bind();
  auto put = [&](std::uint32_t pair, std::uint8_t reversed) {
    SynUnitRecord u;
    u.part = p2;
    u.regionIndex = pair;
    u.regionCount = 3;
    ASSERT_TRUE(other.seq.PlaceUnit(u, "a", "k", 5, 5, 0, 0, SynJoinRecord{}, 0, 0, reversed));
  };
  put(0, 0);
  put(1, 1);
  put(2, 0);
  other.seq.LinkUnitNotes(0);
  auto n2 = other.Notes();
  EXPECT_EQ(n2[0]->firstSegment, 0);
  EXPECT_EQ(n2[0]->joinedAtEnd, 0);
  EXPECT_EQ(n2[1]->firstSegment, 1);  // reversed: 2k + 1 and 2k
  EXPECT_EQ(n2[1]->secondSegment, 0);
  EXPECT_EQ(n2[2]->firstSegment, 0);
  EXPECT_EQ(n2[2]->joinedAtStart, 0);
}

// --- Re-plan point --------------------------------------------------------------------------

struct ReplanFixture : ::testing::Test {
  SequencerRig rig;
  SynNoteMessage previous;
  SynNotePlan plan;
  // The previous note: start 100, 200 frames; a transition [k a] of 10 + 10 from 90, a held
  // nucleus of three stationary notes 110..140..180..210, and a release [a Sil] 210..225.
  void SetUp() override {
    rig.singer.AddStationary("a", Spec(0.0f));
    const CDBDataPhUPart* ka = rig.singer.AddArticulation({"k", "a"}, seqtest::PartSpec{});
    rig.Bind();
    rig.seq.AdvanceFrames(90);
    previous.startFrame = 100;
    previous.durationFrames = 200;
    plan = MakePlan(rig.singer.dictionary(), {{"k", "a"}, {"a", "Sil"}});
    plan.segmentFrames[0] = {10, 10};
    plan.segmentFrames[1] = {10, 5};
    SynUnitRecord u;
    u.part = ka;
    u.regionIndex = 0;
    u.regionCount = 1;
    ASSERT_TRUE(rig.seq.PlaceUnit(u, "k", "a", 10, 10, 0, 0, SynJoinRecord{}, 0, 0, 0));
    for (std::int32_t len : {30, 40, 30}) {
      auto n = rig.timeline.AppendNote(len);
      n->secondPhoneme = SynTimelineNote::kNoPhoneme;
      n->firstPhoneme = 1;
    }
    ASSERT_TRUE(rig.seq.PlaceUnit(u, "a", "Sil", 10, 5, 0, 0, SynJoinRecord{}, 0, 0, 0));
    plan.placedUnits = 5;
  }
};

TEST_F(ReplanFixture, BeforeTheStartEverythingIsTakenBack) {
  SynReplanPoint p = FindReplanPoint(100, previous, plan, rig.timeline, 20);
  EXPECT_EQ(p.removeCount, 5u);
  EXPECT_EQ(p.firstSegment, 1);
  EXPECT_EQ(p.firstTransition, 1);
  EXPECT_EQ(p.ok, 1);
  EXPECT_EQ(p.cutLength, -1);
  plan.planFlagB = 1;
  p = FindReplanPoint(50, previous, plan, rig.timeline, 20);
  EXPECT_EQ(p.firstSegment, 0);
}

TEST_F(ReplanFixture, InsideTheHeldVowelKeepsItUpToEightFramesPastTheFrame) {
  // Frame 140 starts the second stationary note (140..180).
  SynReplanPoint p = FindReplanPoint(140, previous, plan, rig.timeline, 20);
  EXPECT_EQ(p.removeCount, 2u);  // the third stationary note and the release
  EXPECT_EQ(p.inside, 1);
  EXPECT_EQ(p.ok, 1);
  EXPECT_EQ(p.firstSegment, 2);
  EXPECT_EQ(p.cutLength, 20);  // max(min(20, 40), min(140 - 140 + 8, 40))
  EXPECT_EQ(p.restartOffset, 10 + 30 + 20);
  // Early in a note: at least the minimum stationary length; never beyond the note.
  p = FindReplanPoint(141, previous, plan, rig.timeline, 20);
  EXPECT_EQ(p.cutLength, 20);
  p = FindReplanPoint(160, previous, plan, rig.timeline, 20);
  EXPECT_EQ(p.cutLength, 28);
  p = FindReplanPoint(178, previous, plan, rig.timeline, 20);
  EXPECT_EQ(p.cutLength, 40);
  p = FindReplanPoint(115, previous, plan, rig.timeline, 20);  // the first stationary note
  EXPECT_EQ(p.removeCount, 3u);
  EXPECT_EQ(p.restartOffset, 10 + 0 + 20);
}

TEST_F(ReplanFixture, BeforeTheNucleusAndAfterTheEnd) {
  SynReplanPoint p = FindReplanPoint(100, previous, plan, rig.timeline, 20);
  EXPECT_EQ(p.removeCount, 5u);
  p = FindReplanPoint(105, previous, plan, rig.timeline, 20);  // before R0 = 110
  EXPECT_EQ(p.removeCount, 4u);
  EXPECT_EQ(p.firstSegment, 2);
  EXPECT_EQ(p.restartOffset, 10);
  EXPECT_EQ(p.inside, 0);
  p = FindReplanPoint(300, previous, plan, rig.timeline, 20);
  EXPECT_EQ(p.removeCount, 0u);
  EXPECT_EQ(p.ok, 0);
  EXPECT_EQ(p.cutLength, 0);
  // In the release after the nucleus (its boundary 220 lies after frame 215).
  p = FindReplanPoint(215, previous, plan, rig.timeline, 20);
  EXPECT_EQ(p.removeCount, 1u);
  EXPECT_EQ(p.ok, 0);
  EXPECT_EQ(p.firstSegment, 2);
  EXPECT_EQ(p.firstTransition, -1);
}

}  // namespace
