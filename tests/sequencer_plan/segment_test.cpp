// Segment operations, segment length allocation and segment targets.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "memory_singer.h"
#include "plan_fixture.h"
#include "sequencer/segment_allocation.h"
#include "sequencer/segment_ops.h"
#include "sequencer/segment_targets.h"
#include "sequencer/syn_sequencer.h"
#include "voicedb/db_part.h"

namespace {

using namespace synseq;
using seqtest::Frames;
using seqtest::MakePlan;
using seqtest::MemorySinger;
using seqtest::SetTargets;

// --- Stretching and adjustable segments -----------------------------------------------------

TEST(SegmentOps, StretchSpreadsInPasses) {
  MemorySinger singer;
  SynNotePlan plan = MakePlan(singer.dictionary(), {{"a", "k"}, {"k", "a"}});
  // Rooms 2, 8 and 0: the first pass gives 2 and 5 (share 5), the second 3 to the middle one.
  SegmentFrames(plan, 0) = 3;
  SegmentAvailable(plan, 0) = 5;
  SegmentFrames(plan, 1) = 1;
  SegmentAvailable(plan, 1) = 9;
  SegmentFrames(plan, 2) = 4;
  SegmentAvailable(plan, 2) = 4;
  StretchSegments(10, plan, 0, 3);
  EXPECT_EQ(Frames(plan, 0, 3), (std::vector<int>{5, 9, 4}));

  // A segment 2 frames over its maximum is cut back and the 2 frames spread too.
  SegmentFrames(plan, 0) = 7;
  SegmentAvailable(plan, 0) = 5;
  SegmentFrames(plan, 1) = 0;
  SegmentAvailable(plan, 1) = 10;
  SegmentFrames(plan, 2) = 0;
  SegmentAvailable(plan, 2) = 10;
  StretchSegments(4, plan, 0, 3);
  EXPECT_EQ(Frames(plan, 0, 3), (std::vector<int>{5, 3, 3}));

  // Nothing has room: nothing changes.
  SegmentFrames(plan, 0) = 5;
  StretchSegments(3, plan, 0, 1);
  EXPECT_EQ(SegmentFrames(plan, 0), 5);
}

TEST(SegmentOps, AdjustableSegmentPrefersUnvoiced) {
  MemorySinger singer;
  SynNotePlan plan = MakePlan(singer.dictionary(), {{"a", "k"}, {"k", "s"}});
  // Segments: 0 a, 1 k, 2 k, 3 s.
  SegmentFrames(plan, 0) = 3;
  SegmentFrames(plan, 1) = 0;
  SegmentFrames(plan, 2) = 2;
  SegmentFrames(plan, 3) = 1;
  AdjustableSegment a = FindAdjustableSegment(plan, 0, 4, -1, singer.dictionary(), false);
  EXPECT_EQ(a.found, 1);
  EXPECT_EQ(a.index, 2);  // 1 is unvoiced but empty
  a = FindAdjustableSegment(plan, 0, 2, -1, singer.dictionary(), false);
  EXPECT_EQ(a.found, 0);
  EXPECT_EQ(a.index, 2);
  a = FindAdjustableSegment(plan, 0, 2, -1, singer.dictionary(), true);
  EXPECT_EQ(a.index, 0);
  EXPECT_EQ(NextAdjustableSegment(2, plan, 0, 4, -1, singer.dictionary()), 3);
  EXPECT_EQ(NextAdjustableSegment(3, plan, 0, 4, -1, singer.dictionary()), 2);
  EXPECT_EQ(NextAdjustableSegment(0, plan, 0, 1, -1, singer.dictionary()), 0);
}

TEST(SegmentOps, NumericHelpers) {
  EXPECT_EQ(RoundHalfAway(2.5), 3);
  EXPECT_EQ(RoundHalfAway(-2.5), -3);
  EXPECT_EQ(RoundHalfAway(2.4999), 2);
  EXPECT_EQ(RoundHalfAway(std::nan("")), 0);
  EXPECT_EQ(RoundHalfAway(1e30), INT32_MAX);
  EXPECT_EQ(FloorToInt(-0.5), -1);
  EXPECT_EQ(RoundFramesAtLeastOne(0.2), 1);
  EXPECT_EQ(SecondsToFrames(0.1161, 256.0 / 44100.0), 20);
  EXPECT_EQ(SecondsToFrames(0.1161, 0.0), 0);
  EXPECT_FLOAT_EQ(LengthScaleFactor(0.5f, 30.0f, 10.0f), 1.0f);
  EXPECT_FLOAT_EQ(LengthScaleFactor(1.0f, 30.0f, 10.0f), 0.5f);
  EXPECT_FLOAT_EQ(LengthScaleFactor(0.0f, 30.0f, 10.0f), 3.0f);
  EXPECT_FLOAT_EQ(LengthScaleFactor(0.0f, 30.0f, 0.0f), 30.0f);
}

TEST(SegmentOps, GapSharing) {
  GapShare g = ShareGap(9, true, 20, 20);
  EXPECT_EQ(g.release, 5);
  EXPECT_EQ(g.onset, 4);
  g = ShareGap(9, true, 3, 2);
  EXPECT_EQ(g.release, 3);
  EXPECT_EQ(g.onset, 2);
  g = ShareGap(9, false, 20, 6);
  EXPECT_EQ(g.release, 0);
  EXPECT_EQ(g.onset, 6);
  // A note starting inside the previous release: nothing negative.
  g = ShareGap(-7, true, 20, 20);
  EXPECT_EQ(g.release, 0);
  EXPECT_EQ(g.onset, 0);
  EXPECT_EQ(ShareGap(-7, false, 20, 20).onset, 0);
}

TEST(SegmentOps, ContinuedNucleusHalfIsCutBackToTheRecordedSplit) {
  // A three-phoneme recording: region 0 halves [0, 10) and [10, 22), region 1 halves
  // [22, 30) and [30, 44). The cut reads the unit's own region: entry 2r + 1.
  CDBDataPhUPart part(0);
  part.regions = {{0, 10, 0, 10}, {10, 22, 10, 22}, {22, 30, 22, 30}, {30, 44, 30, 44}};
  struct Case {
    std::uint32_t region;
    std::int32_t frames, cut, left;
  };
  for (const Case& c : {Case{0, 14, 4, 10}, Case{0, 10, 0, 10}, Case{0, 6, 0, 6}, Case{1, 20, 0, 20},
                        Case{1, 35, 5, 30}}) {
    SCOPED_TRACE(testing::Message() << "region " << c.region << ", " << c.frames << " frames");
    SynNotePlan plan;
    plan.unitCount = 2;
    plan.units[1].part = &part;
    plan.units[1].regionIndex = c.region;
    SegmentFrames(plan, 2) = c.frames;
    EXPECT_EQ(CutSegmentToSecondHalf(plan, 2), c.cut);
    EXPECT_EQ(SegmentFrames(plan, 2), c.left);
  }
  // A unit without a part or without that region entry is left alone.
  SynNotePlan plan;
  SegmentFrames(plan, 2) = 14;
  EXPECT_EQ(CutSegmentToSecondHalf(plan, 2), 0);
  plan.units[1].part = &part;
  plan.units[1].regionIndex = 2;
  EXPECT_EQ(CutSegmentToSecondHalf(plan, 2), 0);
  EXPECT_EQ(SegmentFrames(plan, 2), 14);
}

// --- Junction split -------------------------------------------------------------------------

TEST(SplitJunction, WorkedExample) {
  const std::uint32_t tails[] = {1, 3, 4, 5, 6, 7, 8, 10};
  const std::uint32_t expected[] = {1, 3, 5, 7, 14, 16, 18, 20};
  for (int i = 0; i < 8; ++i) {
    JunctionSplit s = SplitJunction(tails[i], 21, 11);
    EXPECT_EQ(s.tail, expected[i]) << "t = " << tails[i];
    EXPECT_EQ(s.head, 21 - expected[i]) << "t = " << tails[i];
  }
  // t and R - t give mirrored splits.
  for (std::uint32_t t = 1; t < 11; ++t) {
    EXPECT_EQ(SplitJunction(t, 21, 11).tail + SplitJunction(11 - t, 21, 11).tail, 21u) << t;
  }
  EXPECT_EQ(SplitJunction(4, 11, 11).tail, 0u);
  EXPECT_EQ(SplitJunction(4, 5, 11).head, 0u);
}

TEST(SplitJunction, TinyJunctionsGiveAWholeSplitOrNone) {
  for (std::uint32_t r = 0; r <= 2; ++r) {
    for (std::uint32_t a = r + 1; a <= 6; ++a) {
      for (std::uint32_t t = 0; t <= r; ++t) {
        const JunctionSplit s = SplitJunction(t, a, r);
        EXPECT_TRUE((s.tail == 0 && s.head == 0) || s.tail + s.head == a) << r << " " << a << " " << t;
      }
    }
  }
}

// --- Segment targets ------------------------------------------------------------------------

struct TargetsFixture : ::testing::Test {
  MemorySinger singer;
  // Halves of 10 frames with inner ranges of 6 frames.
  const CDBDataPhUPart* Unit(const std::vector<std::string>& ph, std::uint32_t outer = 10, std::uint32_t inner = 6) {
    seqtest::PartSpec spec;
    for (std::size_t h = 0; h < 2 * (ph.size() - 1); ++h) {
      const std::uint32_t first = static_cast<std::uint32_t>(h) * outer;
      spec.regions.push_back({first, first + outer, first + 2, first + 2 + inner});
    }
    return singer.AddArticulation(ph, spec);
  }
  void Assign(SynNotePlan& plan, std::int32_t k, const CDBDataPhUPart* part, std::uint32_t region = 0) {
    plan.units[k].part = part;
    plan.units[k].regionIndex = region;
    plan.units[k].regionCount = 1;
  }
};

TEST_F(TargetsFixture, NaturalAndMaximumFromTheRegions) {
  SynNotePlan plan = MakePlan(singer.dictionary(), {{"Sil", "k"}, {"k", "a"}, {"a", "Sil"}});
  const CDBDataPhUPart* p = Unit({"k", "a"});
  for (int k = 0; k < 3; ++k) Assign(plan, k, p);
  SetSegmentTargets(plan, 1.0f, -1, 0.5f);
  for (int s = 0; s < 6; ++s) {
    EXPECT_EQ(SegmentUsed(plan, s), 6) << s;
    EXPECT_EQ(SegmentAvailable(plan, s), 10) << s;
    EXPECT_EQ(SegmentSpare(plan, s), 4) << s;
  }
  // An inner range longer than the outer one: natural = maximum.
  const CDBDataPhUPart* wide = singer.AddArticulation({"k", "i"}, [] {
    seqtest::PartSpec s;
    s.regions = {{0, 5, 0, 9}, {5, 10, 5, 10}};
    return s;
  }());
  Assign(plan, 0, wide);
  SetSegmentTargets(plan, 1.0f, -1, 0.5f);
  EXPECT_EQ(SegmentUsed(plan, 0), 5);
  EXPECT_EQ(SegmentSpare(plan, 0), 0);
  // The reversed flag swaps the halves.
  plan.reversed[0] = 1;
  SetSegmentTargets(plan, 1.0f, -1, 0.5f);
  EXPECT_EQ(SegmentUsed(plan, 0), 5);
  EXPECT_EQ(SegmentUsed(plan, 1), 5);
  EXPECT_EQ(SegmentAvailable(plan, 1), 5);
}

TEST_F(TargetsFixture, VelocityFactors) {
  const CDBDataPhUPart* p = Unit({"k", "a"}, 20, 10);
  struct Case {
    float velocity;
    int index;
    int natural;  // of segments index .. 2n - 2, from 10
    int lastNatural;
  } cases[] = {
      {0.5f, 0, 10, 10},   // factor 1
      {1.0f, 0, 5, 10},    // halves, last segment untouched
      {0.0f, 0, 550, 10},  // 55 times
      {2.0f, 2, 5, 10},    // velocity above 1 reads as 1
  };
  for (const Case& c : cases) {
    SynNotePlan plan = MakePlan(singer.dictionary(), {{"k", "a"}, {"a", "k"}, {"k", "a"}});
    for (int k = 0; k < 3; ++k) Assign(plan, k, p);
    SetSegmentTargets(plan, 1.0f, c.index, c.velocity);
    for (int s = 0; s < c.index; ++s) EXPECT_EQ(SegmentUsed(plan, s), 10);
    for (int s = c.index; s < 5; ++s) {
      EXPECT_EQ(SegmentUsed(plan, s), c.natural) << c.velocity << " " << s;
      EXPECT_EQ(SegmentSpare(plan, s), SegmentAvailable(plan, s) - SegmentUsed(plan, s));
    }
    EXPECT_EQ(SegmentUsed(plan, 5), c.lastNatural);
  }
  // A negative index applies no velocity scaling.
  SynNotePlan plan = MakePlan(singer.dictionary(), {{"k", "a"}, {"a", "k"}});
  Assign(plan, 0, p);
  Assign(plan, 1, p);
  SetSegmentTargets(plan, 1.0f, -1, 0.0f);
  EXPECT_EQ(SegmentUsed(plan, 1), 10);
}

TEST_F(TargetsFixture, OddIndexScalesOnlyTheJunctionTowardsTheClassTarget) {
  // Nasal junction with R = 10 (two halves of 5): T = 30, f = sqrt(3); with R = 20: T = 40, f = sqrt(2).
  for (std::uint32_t half : {5u, 10u}) {
    const CDBDataPhUPart* p = Unit({"a", "m"}, half, half);
    const CDBDataPhUPart* q = Unit({"m", "a"}, half, half);
    SynNotePlan plan = MakePlan(singer.dictionary(), {{"a", "m"}, {"m", "a"}, {"a", "Sil"}});
    Assign(plan, 0, p);
    Assign(plan, 1, q);
    Assign(plan, 2, q);
    SetSegmentTargets(plan, 1.0f, 1, 0.25f);
    const double f = half == 5 ? std::sqrt(3.0) : std::sqrt(2.0);
    const int expected = RoundHalfAway(half * f);
    EXPECT_EQ(SegmentUsed(plan, 1), expected) << half;
    EXPECT_EQ(SegmentUsed(plan, 2), expected) << half;
    EXPECT_EQ(SegmentUsed(plan, 0), static_cast<int>(half));
    EXPECT_EQ(SegmentUsed(plan, 3), static_cast<int>(half));
  }
  // Different names at the junction: nothing is scaled.
  const CDBDataPhUPart* p = Unit({"a", "m"}, 5, 5);
  SynNotePlan plan = MakePlan(singer.dictionary(), {{"a", "m"}, {"n", "a"}});
  Assign(plan, 0, p);
  Assign(plan, 1, p);
  SetSegmentTargets(plan, 1.0f, 1, 0.25f);
  EXPECT_EQ(SegmentUsed(plan, 1), 5);
}

TEST_F(TargetsFixture, NucleusWindowTakesTheClassWeight) {
  const CDBDataPhUPart* p = Unit({"m", "a"}, 20, 10);
  SynNotePlan plan = MakePlan(singer.dictionary(), {{"m", "a"}, {"a", "Sil"}});
  Assign(plan, 0, p);
  Assign(plan, 1, p);
  plan.sustainIndex = 1;
  plan.hasSustain = 1;
  // Base 1 leaves everything unscaled.
  SetSegmentTargets(plan, 1.0f, -1, 0.5f);
  EXPECT_EQ(SegmentUsed(plan, 1), 10);
  EXPECT_FLOAT_EQ(NucleusClassWeight(1.0f, plan), 1.0f);
  // Base 0.5 with a nasal first: w = 1 - 0.75 x 102/127.
  const float w = 1.0f - 0.75f * 102.0f / 127.0f;
  EXPECT_FLOAT_EQ(NucleusClassWeight(0.5f, plan), w);
  SetSegmentTargets(plan, 0.5f, -1, 0.5f);
  for (int s : {1, 2}) {
    EXPECT_EQ(SegmentUsed(plan, s), RoundHalfAway(10 * w));
    EXPECT_EQ(SegmentAvailable(plan, s), RoundHalfAway(10 * w));
    EXPECT_EQ(SegmentSpare(plan, s), 0);
    EXPECT_FLOAT_EQ(SegmentScale(plan, s), w);
  }
  EXPECT_EQ(SegmentUsed(plan, 0), 10);
  EXPECT_EQ(SegmentUsed(plan, 3), 10);
  plan.leftPhoneme[0][0] = 's';
  plan.leftPhoneme[0][1] = '\0';
  EXPECT_FLOAT_EQ(NucleusClassWeight(0.0f, plan), 1.0f - 77.0f / 127.0f);
  std::strcpy(plan.leftPhoneme[0], "Sil");
  EXPECT_FLOAT_EQ(NucleusClassWeight(0.0f, plan), 1.0f - 64.0f / 127.0f);
}

// --- Allocation -----------------------------------------------------------------------------

TEST(StretchScore, Curve) {
  EXPECT_FLOAT_EQ(StretchScore(0.7f), 1.0f);
  EXPECT_FLOAT_EQ(StretchScore(1.0f), 0.0f);
  EXPECT_NEAR(StretchScore(0.125f) / StretchScore(0.0f), 0.75, 1e-6);
  EXPECT_FLOAT_EQ(BlendStretchScore(0.7f, 0.0f, 0.0f, 0.0f), StretchScore(0.0f));
  EXPECT_FLOAT_EQ(BlendStretchScore(0.0f, 0.0f, 1.0f, -3.0f), 2.0f * StretchScore(0.0f));
  EXPECT_FLOAT_EQ(BlendStretchScore(0.0f, 0.7f, 1.0f, 1.0f), 0.5f * StretchScore(0.0f) + 0.5f);
}

TEST(SegmentScaleFactors, UnvoicedShrinkHarder) {
  ScaleFactors f = SegmentScaleFactors(60.0f, 100.0f, 100.0f);  // all unvoiced: 100 reads as 80
  EXPECT_FLOAT_EQ(f.voiced, 0.75f);
  EXPECT_FLOAT_EQ(f.unvoiced, 0.6f);
  f = SegmentScaleFactors(80.0f, 100.0f, 50.0f);
  EXPECT_FLOAT_EQ(f.voiced, 80.0f / 90.0f);
  EXPECT_FLOAT_EQ(f.unvoiced, 80.0f / 90.0f / 1.25f);
  // Once the voiced factor would reach 1, voiced keeps its length and only unvoiced shrinks.
  f = SegmentScaleFactors(95.0f, 100.0f, 50.0f);
  EXPECT_FLOAT_EQ(f.voiced, 1.0f);
  EXPECT_FLOAT_EQ(f.unvoiced, 0.9f);
  f = SegmentScaleFactors(50.0f, 100.0f, 0.0f);  // all voiced: fu is never used
  EXPECT_FLOAT_EQ(f.voiced, 0.5f);
  f = SegmentScaleFactors(50.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(f.voiced, 1.0f);
  EXPECT_FLOAT_EQ(f.unvoiced, 1.0f);
}

struct AllocationFixture : ::testing::Test {
  MemorySinger singer;
  // Segments: 0 i, 1 s, 2 s, 3 a, 4 a, 5 k, 6 k, 7 a.
  SynNotePlan plan = MakePlan(singer.dictionary(), {{"i", "s"}, {"s", "a"}, {"a", "k"}, {"k", "a"}});
};

TEST_F(AllocationFixture, CaseACompression) {
  SetTargets(plan, {4, 6, 4, 10, 10, 4, 6, 10}, {8, 10, 8, 20, 20, 8, 10, 20});
  // S = 54, U (s and k) = 20, T = 40: fv = 40 / (16 + 34), fu = fv / 1.25.
  const AllocationResult r = AllocateSegments(40, plan, 0, 8, 20, true, false);
  EXPECT_EQ(SumAllocated(plan, 0, 8), 40);
  const float fv = 40.0f / 50.0f;
  const float fu = fv / 1.25f;
  EXPECT_EQ(r.spare, 0);
  const float u0 = static_cast<float>(SumAllocatedUnvoiced(plan, 0, 8));
  const float expected = 0.2f + 0.8f * ((u0 / 40) * (1 - std::pow(fu, 2.0f / 3)) + ((40 - u0) / 40) * (1 - std::pow(fv, 2.0f / 3)));
  EXPECT_NEAR(r.score, expected, 1e-5);
  // Every voiced segment near natural x fv, unvoiced near natural x fu.
  EXPECT_NEAR(SegmentFrames(plan, 3), 8, 1);
  EXPECT_NEAR(SegmentFrames(plan, 1), 4, 1);
  // T = 0: every segment rounds to 0 and the score is 1.
  const AllocationResult z = AllocateSegments(0, plan, 0, 8, 20, true, false);
  EXPECT_EQ(Frames(plan, 0, 8), std::vector<int>(8, 0));
  EXPECT_FLOAT_EQ(z.score, 1.0f);
}

TEST_F(AllocationFixture, CaseBNaturalFirst) {
  SetTargets(plan, {4, 6, 4, 10, 10, 4, 6, 10}, {5, 7, 5, 11, 11, 5, 7, 11});
  const AllocationResult r = AllocateSegments(70, plan, 0, 8, 20, false, true);
  // 54 natural + 8 of room; 8 of the 16 extra frames stay out.
  EXPECT_EQ(Frames(plan, 0, 8), (std::vector<int>{5, 7, 5, 11, 11, 5, 7, 11}));
  EXPECT_EQ(r.spare, 0);
  EXPECT_FLOAT_EQ(r.score, 0.2f * 8 / 70);
  const AllocationResult fit = AllocateSegments(54, plan, 0, 8, 20, false, true);
  EXPECT_FLOAT_EQ(fit.score, 0.0f);
}

TEST_F(AllocationFixture, CaseCExactFit) {
  SetTargets(plan, {4, 6, 4, 10, 10, 4, 6, 10}, {8, 10, 8, 20, 20, 8, 10, 20});
  // a. T = S4 = 104: natural lengths and everything spread up to the maxima.
  AllocationResult r = AllocateSegments(104, plan, 0, 8, 20, true, false);
  EXPECT_EQ(Frames(plan, 0, 8), (std::vector<int>{8, 10, 8, 20, 20, 8, 10, 20}));
  EXPECT_EQ(r.spare, 0);
  EXPECT_FLOAT_EQ(r.score, 0.0f);
  // b. With a nucleus (edges 1 and 2) and T = 130: R = 26 + spare(1) + spare(2) = 34.
  plan.sustainIndex = 1;
  plan.hasSustain = 1;
  r = AllocateSegments(130, plan, 0, 8, 20, true, false);
  EXPECT_EQ(r.spare, 34);
  EXPECT_FLOAT_EQ(r.score, 0.2f * 34 / 130);
  EXPECT_EQ(Frames(plan, 0, 8), (std::vector<int>{8, 6, 4, 20, 20, 8, 10, 20}));
  // c. Too few spare frames for a nucleus: the unvoiced segments (sum of maxima 36) take them.
  r = AllocateSegments(110, plan, 0, 8, 40, true, false);
  EXPECT_EQ(r.spare, 0);
  EXPECT_EQ(SumAllocated(plan, 0, 8), 110);
  const double f = (36.0 + 6) / 36;
  EXPECT_NEAR(r.score, 0.2 + 0.8 * (1 - std::pow(1 / f, 2.0 / 3)), 1e-5);
  EXPECT_EQ(SegmentFrames(plan, 3), 20);
  EXPECT_GT(SegmentFrames(plan, 1), 10);
}

TEST(Allocation, CaseCWithoutUnvoicedSegments) {
  // A dictionary whose silence phoneme is voiced, so that no segment is unvoiced.
  std::vector<seqtest::PhonemeSpec> phonemes = seqtest::StandardPhonemes();
  phonemes[0].voiced = true;
  MemorySinger singer(phonemes);
  SynNotePlan voiced = MakePlan(singer.dictionary(), {{"Sil", "a"}, {"a", "m"}, {"m", "a"}});
  SetTargets(voiced, {4, 10, 10, 4, 4, 10}, {6, 20, 20, 6, 6, 20});
  // No unvoiced segment and room for a nucleus: the candidate is rejected, nothing written.
  for (int s = 0; s < 6; ++s) SegmentFrames(voiced, s) = -7;
  AllocationResult r = AllocateSegments(90, voiced, 0, 6, 20, true, false);
  EXPECT_FLOAT_EQ(r.score, kRejectedScore);
  EXPECT_EQ(Frames(voiced, 0, 6), std::vector<int>(6, -7));
  // Without the nucleus flag the non-silence segments stretch (the silence half keeps its maximum).
  r = AllocateSegments(90, voiced, 0, 6, 20, false, false);
  EXPECT_EQ(SumAllocated(voiced, 0, 6), 90);
  EXPECT_EQ(SegmentFrames(voiced, 1), 23);  // round(20 x 84 / 72)
  const double f = (72.0 + 12) / 72;
  EXPECT_NEAR(r.score, 0.2 + 0.8 * (1 - std::pow(1 / f, 2.0 / 3)), 1e-5);
}

TEST_F(AllocationFixture, RemainderGoesRoundRobinOverUnvoiced) {
  for (int s = 0; s < 8; ++s) SegmentFrames(plan, s) = 2;
  // Range 2..5 holds unvoiced 2 (s) and 5 (k): +3 gives them 2 and 1.
  DistributeRemainder(11, 8, plan, 2, 6, singer.dictionary());
  EXPECT_EQ(Frames(plan, 2, 6), (std::vector<int>{4, 2, 2, 3}));
  // -5 over voiced-only segments 3, 4: unvoiced none, then any segment, never below 0.
  DistributeRemainder(0, 4, plan, 3, 5, singer.dictionary());
  EXPECT_EQ(Frames(plan, 3, 5), (std::vector<int>{0, 0}));
  DistributeRemainder(-3, 0, plan, 3, 5, singer.dictionary());
  EXPECT_EQ(Frames(plan, 3, 5), (std::vector<int>{0, 0}));
}

TEST_F(AllocationFixture, HugeRemaindersAreSpreadInWholeRounds) {
  for (int s = 0; s < 8; ++s) SegmentFrames(plan, s) = 5;
  // Unvoiced 1, 2, 5, 6 take 10^9 + 1 frames: a quarter each, the first one more.
  DistributeRemainder(40 + 1000000001, 40, plan, 0, 8, singer.dictionary());
  EXPECT_EQ(Frames(plan, 0, 8), (std::vector<int>{5, 250000006, 250000005, 5, 5, 250000005, 250000005, 5}));
  for (int s = 0; s < 8; ++s) SegmentFrames(plan, s) = 5;
  SegmentFrames(plan, 1) = 2;
  SegmentFrames(plan, 2) = 1000000;
  // Taking back: unvoiced first (round robin until each is empty), then the voiced ones.
  DistributeRemainder(0, 2 + 1000000 + 5 * 6, plan, 0, 8, singer.dictionary());
  EXPECT_EQ(Frames(plan, 0, 8), std::vector<int>(8, 0));
  DistributeRemainder(-1000000000, 0, plan, 0, 8, singer.dictionary());
  EXPECT_EQ(Frames(plan, 0, 8), std::vector<int>(8, 0));
}

TEST_F(AllocationFixture, SumsSkipSilenceAndCountUnvoiced) {
  SetTargets(plan, {1, 2, 3, 4, 5, 6, 7, 8}, {10, 20, 30, 40, 50, 60, 70, 80});
  EXPECT_EQ(SumUsed(plan, 0, 8), 36);
  EXPECT_EQ(SumAvailableNonSilence(plan, 0, 8), 360);
  EXPECT_EQ(SumUsedUnvoiced(plan, 0, 8), 2 + 3 + 6 + 7);
  EXPECT_EQ(SumAvailableUnvoiced(plan, 1, 3), 50);
  EXPECT_EQ(SumUsed(plan, 0, 100), 36);
  SynNotePlan empty;
  EXPECT_EQ(SumUsed(empty, 0, 8), 0);
}

}  // namespace
