// Unit placement: which recorded analysis frame every frame of a placed unit plays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plan_fixture.h"
#include "sequencer/unit_placement.h"
#include "timeline/syn_timeline.h"

namespace {

using seqtest::SequencerRig;

// N marks an expected frame that must read exactly kSynNoValue rather than a position; it is
// matched before any float comparison, and real positions here are never negative.
constexpr float N = -1.0f;  // no frame

// jr = 20 and ja = 40 give c = 9.5 and bigC = 19.5, half of jr − 1 and ja − 1; the test pins the
// endpoints and centre, then checks across [0, ja) that the warp never decreases and is
// point-symmetric about (bigC, c).
TEST(MirroredWarp, ShapeOfTheWarp) {
  const double jr = 20, ja = 40, c = 9.5, bigC = 19.5;
  EXPECT_DOUBLE_EQ(synseq::MirroredWarp(0, jr, ja), 0.0);
  EXPECT_DOUBLE_EQ(synseq::MirroredWarp(c / 4, jr, ja), c / 4);     // identity over the first quarter
  EXPECT_NEAR(synseq::MirroredWarp(bigC, jr, ja), c, 1e-12);         // centre onto centre
  // Moving 0.01 off the centre changes the result by under 1e-4, which only holds where the warp's
  // slope is close to zero.
  EXPECT_NEAR(synseq::MirroredWarp(bigC - 0.01, jr, ja), c, 1e-4);   // with zero slope
  EXPECT_NEAR(synseq::MirroredWarp(2 * bigC, jr, ja), 2 * c, 1e-12);  // the far end onto the far end
  double previous = -1;
  // previous starts at −1, so the first sample always passes the monotonicity check.
  for (double x = 0; x < ja; x += 0.25) {
    const double w = synseq::MirroredWarp(x, jr, ja);
    EXPECT_GE(w, previous - 1e-12) << x;
    // w(x) + w(2·bigC − x) = 2c means the second half of the warp is the first half reflected.
    EXPECT_NEAR(w + synseq::MirroredWarp(2 * bigC - x, jr, ja), 2 * c, 1e-9) << x;  // mirror image
    previous = w;
  }
}

// One table row: nl and nr are the left and right segment lengths in frames; expected holds one
// unitPosition per frame (nl + nr values); leftCut and rightCut are the flags the note must
// report.
struct PlacementCase {
  const char* name;
  std::string left, right;
  std::int32_t nl, nr;
  SynJoinRecord join;
  std::vector<std::pair<std::int32_t, float>> power;  // source frame -> power
  std::uint8_t reversed;
  std::vector<float> expected;
  std::uint8_t leftCut, rightCut;
};

// Builds a join with recorded and allocated lengths per boundary; the cases pass −1 for the side
// that is not stretched, and every other field keeps its default.
SynJoinRecord Join(std::int32_t rl, std::int32_t al, std::int32_t rr, std::int32_t ar) {
  SynJoinRecord j;
  j.recordedLeft = rl;
  j.allocatedLeft = al;
  j.recordedRight = rr;
  j.allocatedRight = ar;
  return j;
}

// Sets only the two scales; the recorded and allocated lengths keep their defaults.
SynJoinRecord Scaled(float left, float right) {
  SynJoinRecord j;
  j.leftScale = left;
  j.rightScale = right;
  return j;
}

// Inclusive at both ends, with a 1e-6 tolerance so accumulated float error does not drop the last
// value; e.g. Range(0, 9, 0.5f) yields 19 values and Range(17, 12, -1) yields 17 down to 12.
std::vector<float> Range(float from, float to, float step = 1.0f) {
  std::vector<float> out;
  for (float v = from; step > 0 ? v <= to + 1e-6f : v >= to - 1e-6f; v += step) out.push_back(v);
  return out;
}
// Joins the parts in order, so expected tables can be built piecewise.
std::vector<float> Cat(std::vector<std::vector<float>> parts) {
  std::vector<float> out;
  for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Halves: left [0, 10) with inner [2, 8), right [10, 20) with inner [12, 18).
TEST(PlaceUnit, EveryPhonemeClassBranch) {
  // A default join: neither boundary is stretched.
  const SynJoinRecord plain;
  // Lengths add up per row; e.g. "left semivowel holds quietest" plays 0..3, holds frame 4 (the
  // one given low power) six times, then 5..9, 15 frames in all, and "right plosive closure" plays
  // 12..14, five silent frames, then 13..19.
  const PlacementCase cases[] = {
      // Default left half (vowel).
      {"left natural", "a", "k", 6, 0, plain, {}, 0, Range(2, 7), 0, 1},
      {"left up to outer", "a", "k", 8, 0, plain, {}, 0, Range(0, 7), 0, 1},
      {"left resampled", "a", "k", 19, 0, plain, {}, 0, Range(0, 9, 0.5f), 0, 1},
      {"left cut far end", "a", "k", 4, 0, plain, {}, 0, Range(4, 7), 1, 1},
      {"left cut at boundary", "k", "a", 4, 0, plain, {}, 0, Range(2, 5), 1, 1},
      // Stretched left boundary.
      {"left semivowel holds quietest", "w", "a", 15, 0, Join(10, 25, -1, -1), {{4, 0.1f}}, 0,
       Cat({Range(0, 3), std::vector<float>(6, 4), Range(5, 9)}), 0, 1},
      {"left semivowel short", "w", "a", 8, 0, Join(10, 25, -1, -1), {{4, 0.1f}}, 0, Range(0, 7), 0, 1},
      {"left nasal holds first", "m", "a", 13, 0, Join(10, 25, -1, -1), {}, 0,
       Cat({std::vector<float>(3, 0), Range(0, 9)}), 0, 1},
      {"left nasal short", "m", "a", 4, 0, Join(10, 25, -1, -1), {}, 0, Range(6, 9), 0, 1},
      // Default right half (vowel).
      {"right natural", "k", "a", 0, 6, plain, {}, 0, Range(12, 17), 1, 0},
      {"right up to outer", "k", "a", 0, 8, plain, {}, 0, Range(12, 19), 1, 0},
      {"right resampled", "k", "a", 0, 19, plain, {}, 0, Range(10, 19, 0.5f), 1, 0},
      {"right cut", "k", "a", 0, 4, plain, {}, 0, Range(12, 15), 1, 1},
      // Stretched right boundary.
      {"right plosive closure", "a", "k", 0, 15, Join(-1, -1, 10, 25), {{13, 0.2f}}, 0,
       Cat({Range(12, 14), std::vector<float>(5, N), Range(13, 19)}), 1, 0},
      {"right plosive without power", "a", "k", 0, 19, Join(-1, -1, 10, 25), {}, 0, Range(10, 19, 0.5f), 1, 0},
      {"right semivowel holds quietest", "a", "w", 0, 12, Join(-1, -1, 10, 25), {{15, 0.3f}}, 0,
       Cat({Range(12, 14), std::vector<float>(5, 15), Range(16, 19)}), 1, 0},
      {"right semivowel short", "a", "w", 0, 5, Join(-1, -1, 10, 25), {{15, 0.3f}}, 0, Range(12, 16), 1, 0},
      {"right nasal holds last", "a", "m", 0, 13, Join(-1, -1, 10, 25), {}, 0,
       Cat({Range(12, 19), std::vector<float>(5, 19)}), 1, 0},
      // Scales below 1 keep the usable frames next to the boundary.
      {"scaled halves", "a", "k", 3, 3, Scaled(0.5f, 0.5f), {}, 0, Cat({Range(5, 7), Range(12, 14)}), 0, 0},
      {"scaled left resampled", "a", "k", 5, 0, Scaled(0.5f, 1.0f), {}, 0, Range(5, 7, 0.5f), 0, 1},
      // Both halves, reversed: the left segment reads entry 1 backwards, the right entry 0.
      {"reversed", "a", "k", 6, 6, plain, {}, 1, Cat({Range(17, 12, -1), Range(7, 2, -1)}), 0, 0},
  };
  // Each case builds a fresh rig so power entries and timeline notes from earlier cases cannot
  // leak in.
  for (const PlacementCase& c : cases) {
    SequencerRig rig;
    seqtest::PartSpec spec;
    // Two halves, each with an outer range followed by its inner range: [0, 10) with [2, 8), and
    // [10, 20) with [12, 18).
    spec.regions = {{0, 10, 2, 8}, {10, 20, 12, 18}};
    const CDBDataPhUPart* part = rig.singer.AddArticulation({c.left, c.right}, spec);
    for (const auto& [frame, power] : c.power) rig.power.Set(part, frame, power);
    rig.Bind();
    // Moves the planning point to frame 20, which is why every note must start there.
    rig.seq.AdvanceFrames(20);
    // Sentinel values across 100 frames let the test detect any write outside the new note and
    // confirm that the note's own frames reset pitchDrop to 0.
    for (std::int32_t f = 0; f < 100; ++f) {
      rig.timeline.GetFrame(f).unitPosition = 777.0f;
      rig.timeline.GetFrame(f).pitchDrop = 7;
    }
    SynUnitRecord unit;
    unit.part = part;
    unit.regionIndex = 0;
    unit.regionCount = 1;
    ASSERT_TRUE(rig.seq.PlaceUnit(unit, c.left.c_str(), c.right.c_str(), c.nl, c.nr, 0, 0, c.join, 1, 0, c.reversed))
        << c.name;
    const SynTimelineNote& note = *rig.timeline.LastNote();
    EXPECT_EQ(note.startFrame, 20) << c.name;
    EXPECT_EQ(note.endFrame, 20 + c.nl + c.nr) << c.name;
    EXPECT_EQ(note.leftSegmentFrames, c.nl) << c.name;
    EXPECT_EQ(note.leftCut, c.leftCut) << c.name;
    EXPECT_EQ(note.rightCut, c.rightCut) << c.name;
    EXPECT_EQ(note.firstPhoneme, rig.singer.Index(c.left)) << c.name;
    EXPECT_EQ(note.secondPhoneme, rig.singer.Index(c.right)) << c.name;
    EXPECT_EQ(note.unitRecord.part, part);
    EXPECT_EQ(note.unitSource, part);
    EXPECT_EQ(note.leftFadeKind, 1);
    EXPECT_EQ(note.reversed, c.reversed);
    // Guards the table itself before indexing expected by frame.
    ASSERT_EQ(c.expected.size(), static_cast<std::size_t>(c.nl + c.nr)) << c.name;
    for (std::int32_t i = 0; i < c.nl + c.nr; ++i) {
      const float got = rig.timeline.GetFrame(20 + i).unitPosition;
      if (c.expected[i] == N) {
        EXPECT_EQ(got, kSynNoValue) << c.name << " frame " << i;
      } else {
        EXPECT_FLOAT_EQ(got, c.expected[i]) << c.name << " frame " << i;
      }
      EXPECT_EQ(rig.timeline.GetFrame(20 + i).pitchDrop, 0) << c.name;
    }
    // Nothing outside the new note changed.
    for (std::int32_t f = 0; f < 100; ++f) {
      // The note's own frames were checked above; only the frames around it must keep their
      // sentinels.
      if (f >= 20 && f < 20 + c.nl + c.nr) continue;
      EXPECT_EQ(rig.timeline.GetFrame(f).unitPosition, 777.0f) << c.name << " frame " << f;
      EXPECT_EQ(rig.timeline.GetFrame(f).pitchDrop, 7) << c.name << " frame " << f;
    }
  }
}

// Same two halves as the table, with an "a k" unit placed at frame 20 and unitPosition sentinels
// on 100 frames.
struct ClosureFixture : ::testing::Test {
  SequencerRig rig;
  const CDBDataPhUPart* part = nullptr;
  void SetUp() override {
    seqtest::PartSpec spec;
    spec.regions = {{0, 10, 2, 8}, {10, 20, 12, 18}};
    part = rig.singer.AddArticulation({"a", "k"}, spec);
    rig.Bind();
    rig.seq.AdvanceFrames(20);
    for (std::int32_t f = 0; f < 100; ++f) rig.timeline.GetFrame(f).unitPosition = 777.0f;
  }
  // Uses the first region pair only, entries 0 and 1.
  SynUnitRecord Unit() {
    SynUnitRecord u;
    u.part = part;
    u.regionIndex = 0;
    u.regionCount = 1;
    return u;
  }
};

TEST_F(ClosureFixture, QuietestFrameInTheLeftHalfSilencesItsEndOnly) {
  rig.power.Set(part, 8, 0.05f);  // two frames before the right half
  ASSERT_TRUE(rig.seq.PlaceUnit(Unit(), "a", "k", 6, 15, 0, 0, Join(-1, -1, 10, 25), 0, 0, 0));
  // Left: 2..7, its last two frames silenced; right: silent up to NR - L = 5, then 10..19.
  const std::vector<float> expected = Cat({Range(2, 5), std::vector<float>(7, N), Range(10, 19)});
  // 6 + 15 = 21 frames: a quiet frame 8 in the left half silences the left segment's last two
  // frames (6 and 7) plus the right half up to 5 frames, so seven N frames in a row.
  for (std::int32_t i = 0; i < 21; ++i) {
    const float got = rig.timeline.GetFrame(20 + i).unitPosition;
    EXPECT_EQ(got, expected[i] == N ? kSynNoValue : expected[i]) << i;
  }
  // Frames 19 and 41 bracket the note and must be untouched.
  EXPECT_EQ(rig.timeline.GetFrame(19).unitPosition, 777.0f);
  EXPECT_EQ(rig.timeline.GetFrame(41).unitPosition, 777.0f);
}

TEST_F(ClosureFixture, ClosureNeverLeavesItsOwnNote) {
  rig.power.Set(part, 6, 0.05f);  // four frames before the right half, the left segment has one
  ASSERT_TRUE(rig.seq.PlaceUnit(Unit(), "a", "k", 1, 15, 0, 0, Join(-1, -1, 10, 25), 0, 0, 0));
  // The closure would reach four frames back, but the left segment has only frame 20, so only that
  // frame goes silent and frame 19 keeps its sentinel.
  EXPECT_EQ(rig.timeline.GetFrame(19).unitPosition, 777.0f);
  EXPECT_EQ(rig.timeline.GetFrame(20).unitPosition, kSynNoValue);
  EXPECT_EQ(rig.timeline.GetFrame(36).unitPosition, 777.0f);
  // 20 + 1 + 15 = 36 is the note's end, so frame 35 is its last and plays the right half's last
  // frame, 19.
  EXPECT_FLOAT_EQ(rig.timeline.GetFrame(35).unitPosition, 19.0f);
}

// Each of the seven calls must return false without adding a note or moving the end frame: no
// part, a region pair past the two regions, negative or zero length, the case marked as no voice,
// and an oversized length.
TEST_F(ClosureFixture, RefusedUnitsChangeNothing) {
  SynUnitRecord none;
  SynUnitRecord outside = Unit();
  outside.regionIndex = 1;
  SynUnitRecord noRegions = Unit();
  noRegions.regionCount = 2;
  noRegions.regionIndex = 1;  // entries 2 and 3 do not exist
  const std::int32_t notes = rig.timeline.notes().count();
  EXPECT_FALSE(rig.seq.PlaceUnit(none, "a", "k", 5, 5, 0, 0, SynJoinRecord{}, 0, 0, 0));
  EXPECT_FALSE(rig.seq.PlaceUnit(outside, "a", "k", 5, 5, 0, 0, SynJoinRecord{}, 0, 0, 0));
  EXPECT_FALSE(rig.seq.PlaceUnit(noRegions, "a", "k", 5, 5, 0, 0, SynJoinRecord{}, 0, 0, 0));
  EXPECT_FALSE(rig.seq.PlaceUnit(Unit(), "a", "k", -1, 5, 0, 0, SynJoinRecord{}, 0, 0, 0));
  EXPECT_FALSE(rig.seq.PlaceUnit(Unit(), "a", "k", 0, 0, 0, 0, SynJoinRecord{}, 0, 0, 0));
  EXPECT_FALSE(rig.seq.PlaceUnit(Unit(), "a", "k", 5, 5, 4, 4, SynJoinRecord{}, 0, 0, 0));  // no voice
  EXPECT_FALSE(rig.seq.PlaceUnit(Unit(), "a", "k", 100000, 5, 0, 0, SynJoinRecord{}, 0, 0, 0));
  EXPECT_EQ(rig.timeline.notes().count(), notes);
  EXPECT_EQ(rig.timeline.GetEndFrame(), 20);
}

TEST(PlaceUnit, StretchedFricativePairPlaysForwardAndHoldsNearTheCentre) {
  SequencerRig rig;
  seqtest::PartSpec spec;
  spec.regions = {{0, 10, 0, 10}, {10, 20, 10, 20}};
  const CDBDataPhUPart* sa = rig.singer.AddArticulation({"s", "a"}, spec);
  const CDBDataPhUPart* as = rig.singer.AddArticulation({"a", "s"}, spec);
  rig.Bind();
  SynUnitRecord first{}, second{};
  first.part = as;
  second.part = sa;
  first.regionIndex = second.regionIndex = 0;
  first.regionCount = second.regionCount = 1;
  // The pair of s halves (10 + 10 recorded) stretched to 40 frames: 20 + 20.
  ASSERT_TRUE(rig.seq.PlaceUnit(first, "a", "s", 10, 20, 0, 0, Join(-1, -1, 20, 40), 0, 0, 0));
  ASSERT_TRUE(rig.seq.PlaceUnit(second, "s", "a", 20, 10, 0, 0, Join(20, 40, -1, -1), 0, 0, 0));
  std::vector<float> tail, head;
  for (int i = 0; i < 20; ++i) tail.push_back(rig.timeline.GetFrame(10 + i).unitPosition);
  for (int i = 0; i < 20; ++i) head.push_back(rig.timeline.GetFrame(30 + i).unitPosition);
  EXPECT_FLOAT_EQ(tail.front(), 10.0f);
  EXPECT_FLOAT_EQ(tail.back(), 19.0f);  // clamped at the half's end near the centre
  EXPECT_FLOAT_EQ(head.front(), 0.0f);
  EXPECT_FLOAT_EQ(head.back(), 9.0f);
  for (int i = 1; i < 20; ++i) {
    EXPECT_GE(tail[i], tail[i - 1]);
    EXPECT_GE(head[i], head[i - 1]);
    // Mirror image: the head plays the tail's path backwards, shifted to its own half.
    EXPECT_NEAR(head[i] - 0.0f, 9.0f - (tail[19 - i] - 10.0f), 1e-4) << i;
  }
  // The slow middle of the warp holds frames long enough to drop their pitch marks.
  int dropped = 0;
  for (int i = 0; i < 20; ++i) dropped += rig.timeline.GetFrame(10 + i).pitchDrop;
  EXPECT_GT(dropped, 0);
  // The first frame of the stretched half never gets a pitch drop, while some later frames must.
  EXPECT_EQ(rig.timeline.GetFrame(10 + 0).pitchDrop, 0);
}

TEST(PlaceUnit, HalfWhoseInnerRangeMissesItPlaysTheOuterRange) {
  SequencerRig rig;
  seqtest::PartSpec spec;
  // The left half's inner range [30, 30) is empty and outside [0, 10), so placement falls back to
  // the outer range.
  spec.regions = {{0, 10, 30, 30}, {10, 20, 12, 18}};
  spec.frames = 40;
  const CDBDataPhUPart* part = rig.singer.AddArticulation({"a", "k"}, spec);
  rig.Bind();
  SynUnitRecord u;
  u.part = part;
  u.regionIndex = 0;
  u.regionCount = 1;
  ASSERT_TRUE(rig.seq.PlaceUnit(u, "a", "k", 6, 0, 0, 0, SynJoinRecord{}, 0, 0, 0));
  // Six frames read 4..9, the last six frames of the outer range.
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(rig.timeline.GetFrame(i).unitPosition, 4.0f + i);
}

// Halves of 0, 1 or 2 frames, each placed with 1 to 3 frames per side, both unstretched and with
// allocated lengths of 6; every placement starts at the timeline's end frame, so they append one
// after another.
TEST(PlaceUnit, TinyHalvesGiveFinitePositionsInsideTheHalf) {
  for (std::uint32_t length : {0u, 1u, 2u}) {
    SequencerRig rig;
    seqtest::PartSpec spec;
    spec.regions = {{0, length, 0, length}, {length, 2 * length, length, 2 * length}};
    spec.frames = static_cast<std::int32_t>(2 * length);
    const CDBDataPhUPart* part = rig.singer.AddArticulation({"s", "a"}, spec);
    rig.Bind();
    SynUnitRecord u;
    u.part = part;
    u.regionIndex = 0;
    u.regionCount = 1;
    for (std::int32_t n : {1, 2, 3}) {
      for (const SynJoinRecord& join : {SynJoinRecord{}, Join(static_cast<std::int32_t>(length), 6, static_cast<std::int32_t>(length), 6)}) {
        const std::int32_t start = rig.timeline.GetEndFrame();
        ASSERT_TRUE(rig.seq.PlaceUnit(u, "s", "a", n, n, 0, 0, join, 0, 0, 0));
        for (std::int32_t i = 0; i < 2 * n; ++i) {
          const float p = rig.timeline.GetFrame(start + i).unitPosition;
          EXPECT_TRUE(std::isfinite(p)) << length << " " << n << " " << i;
          EXPECT_GE(p, 0.0f);
          // The max keeps the bound from wrapping for length 0, where 2 * length − 1 would
          // underflow the unsigned value; positions must then all be 0.
          EXPECT_LE(p, static_cast<float>(std::max<std::uint32_t>(2 * length, 1) - 1));
        }
      }
    }
  }
}

}  // namespace
