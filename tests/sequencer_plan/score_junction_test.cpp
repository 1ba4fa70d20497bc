// The score compiler's junction stage and placement on hand-made events: the fit of a
// junction between different phonemes, the cases of a same-phoneme junction beyond the
// recorded halves, the event inserted where a consonant starts from silence (its scaling
// and the junction before it computed again), the position mapping inside a run of
// continued units, and heads and tails of no frames. Expected lengths are worked out by
// hand from the junction rules.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "junction_score.h"
#include "plan_fixture.h"
#include "sequencer/score_compiler.h"
#include "timeline/syn_timeline.h"

namespace {

using seqtest::ConsecutiveHalves;
using seqtest::PartSpec;
using seqtest::Spec;

// A two-half region table: the head (region 0) with `headInner` inner frames at its end, the
// tail (region 1) with `tailInner` inner frames at its start.
std::vector<PartRegionEntry> Halves(std::uint32_t headOuter, std::uint32_t headInner, std::uint32_t tailOuter,
                                    std::uint32_t tailInner) {
  return {{0, headOuter, headOuter - headInner, headOuter},
          {headOuter, headOuter + tailOuter, headOuter, headOuter + tailInner}};
}

PartSpec Part(std::vector<PartRegionEntry> regions, std::uint32_t loopFirst = 0, std::uint32_t loopLast = 1) {
  PartSpec s = Spec(0.0f);
  s.regions = std::move(regions);
  s.loopFirst = loopFirst;
  s.loopLast = loopLast;
  return s;
}

// Events of a hand-made score on the units added to `rig.singer`.
using Score = seqtest::JunctionScore<seqtest::SequencerRig>;

// Different junction phonemes: within the inner halves unvoiced halves give 1.25 times more
// than voiced ones until the voiced ones would have to grow; between the inner and outer
// sums the margin is shared; beyond the outer sums each side takes its outer length.
TEST(ScoreJunctions, MixedJunctionFitsTheFramesByVoicing) {
  struct Case {
    const char* what;
    std::string aRight, bLeft;  // the phonemes meeting at the junction
    std::uint32_t aOuter, aInner, bOuter, bInner;
    int n;
    int tail, head;
  };
  const std::vector<Case> cases = {
      // U = 10, V = 10: fv = 15 / (10 / 1.25 + 10) = 5/6, fu = 2/3: 6.67 -> 7, 8.33 -> 8.
      {"unvoiced s against voiced a", "s", "a", 10, 10, 10, 10, 15, 7, 8},
      // fv = 19 / 18 >= 1: fv = 1, fu = (19 - 10) / 10 = 0.9.
      {"voiced half would grow: it keeps its length", "s", "a", 10, 10, 10, 10, 19, 9, 10},
      // The voiced side first, the unvoiced on B's side.
      {"voiced m against unvoiced k", "m", "k", 10, 10, 10, 10, 15, 8, 7},
      // All voiced: fv = 12 / 16 = 0.75; 7.5 -> 8 and 4.5 -> 5 (halves away from zero), one
      // frame too many, taken from A's tail.
      {"both voiced", "m", "a", 10, 10, 6, 6, 12, 7, 5},
      // All unvoiced: fv = 12 / (20 / 1.25) = 0.75, fu = 0.6.
      {"both unvoiced", "s", "k", 10, 10, 10, 10, 12, 6, 6},
      // Inner 6 + 6, outer 10 + 8, N = 17: margins 4 and 2 share 5 frames as 3 + 1 (truncated),
      // the missing frame goes to A while its margin lasts.
      {"between inner and outer sums", "s", "a", 10, 6, 8, 6, 17, 10, 7},
      {"beyond the outer sums", "s", "a", 10, 6, 8, 6, 30, 10, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Score s;
    s.rig.singer.AddArticulation({"Sil", c.aRight}, Part(Halves(6, 6, c.aOuter, c.aInner)));
    s.rig.singer.AddArticulation({c.bLeft, "Sil"}, Part(Halves(c.bOuter, c.bInner, 6, 6)));
    s.Events({{"Sil", c.aRight}, {c.bLeft, "Sil"}}, {100, 100 + c.n});
    ASSERT_TRUE(s.ev()[0].HasUnit() && s.ev()[1].HasUnit());
    s.compiler.AllocateScoreJunctions();
    EXPECT_EQ(s.ev()[0].tail, c.tail);
    EXPECT_EQ(s.ev()[1].head, c.head);
    EXPECT_EQ(s.ev()[0].allocated, 1);
  }
}

// A same-phoneme junction longer than both outer halves, without a stationary fill: a
// silence takes the outer lengths; a sustainable phoneme whose right unit can loop (a loop
// range of at least 4 frames, played forwards) gives the left tail its outer length and the
// right head the rest; otherwise both outer lengths are scaled to the frames.
TEST(ScoreJunctions, SamePhonemeBeyondTheOuterHalves) {
  struct Case {
    const char* what;
    std::uint32_t loopLast;  // loop range [0, loopLast] of [a Sil]
    int tail, head;
  };
  // A' = 6, B' = 10, N = 41: scaled 6 x 41 / 16 = 15.4 -> 15, 10 x 41 / 16 = 25.6 -> 26.
  for (const Case& c : {Case{"loop of 4 frames", 3, 6, 35}, Case{"loop of 3 frames", 2, 15, 26}}) {
    SCOPED_TRACE(c.what);
    Score s;
    s.rig.singer.AddArticulation({"Sil", "a"}, Part(Halves(6, 6, 6, 6)));
    s.rig.singer.AddArticulation({"a", "Sil"}, Part(Halves(10, 10, 6, 6), 0, c.loopLast));
    s.Events({{"Sil", "a"}, {"a", "Sil"}}, {100, 141});
    s.compiler.AllocateScoreJunctions();
    EXPECT_EQ(s.ev()[0].tail, c.tail);
    EXPECT_EQ(s.ev()[1].head, c.head);
    EXPECT_EQ(s.ev()[0].stationaryFrames, -1);
  }
  {
    SCOPED_TRACE("loopable, but played backwards");
    // Only [Sil a] is recorded (loop of 4 frames): "a Sil" plays it backwards, its head being
    // the same 6-frame "a" half as the left tail. 6 x 41 / 12 = 20.5 -> 21 twice, one frame
    // too many taken from the left tail.
    Score s;
    s.rig.singer.AddArticulation({"Sil", "a"}, Part(Halves(6, 6, 6, 6), 0, 3));
    s.Events({{"Sil", "a"}, {"a", "Sil"}}, {100, 141});
    ASSERT_EQ(s.ev()[1].reversed, 1);
    s.compiler.AllocateScoreJunctions();
    EXPECT_EQ(s.ev()[0].tail, 20);
    EXPECT_EQ(s.ev()[1].head, 21);
  }
  {
    SCOPED_TRACE("silence");
    Score s;
    s.rig.singer.AddArticulation({"a", "Sil"}, Part(Halves(6, 6, 7, 5)));
    s.rig.singer.AddArticulation({"Sil", "k"}, Part(Halves(9, 4, 6, 6)));
    s.Events({{"a", "Sil"}, {"Sil", "k"}}, {100, 141});
    s.compiler.AllocateScoreJunctions();
    EXPECT_EQ(s.ev()[0].tail, 7);
    EXPECT_EQ(s.ev()[1].head, 9);
  }
}

// [a k] meets [k a] after a long plosive: the "a k" event becomes "a Sil", and an event
// "Sil k" is inserted before "k a". Lengths are the outer lengths times the class limit
// (1 for a plosive, 2 for a voiced fricative), scaled to the frames when they exceed them.
TEST(ScoreJunctions, ConsonantFromSilenceIsScaledIntoTheJunction) {
  struct Case {
    const char* what;
    std::string c;
    int n;
    int aTail, bHead, eHead, eTail;
  };
  // Outer lengths: [a Sil] tail 8, [k a] head 9, [Sil k] head 5 and tail 7 (sum 29).
  const std::vector<Case> cases = {
      // 29 > 21: 8 x 21/29 = 5.79 -> 6, 9 x 21/29 = 6.52 -> 7, 5 x 21/29 = 3.62 -> 4,
      // 7 x 21/29 = 5.07 -> 5; 22 frames, one taken from the first counter above 1 (A's tail).
      {"plosive, scaled down", "k", 21, 5, 7, 4, 5},
      // Voiced fricative, limit 2: 16, 18, 10, 14 (58 <= 60, kept).
      {"voiced fricative, doubled", "z", 60, 16, 18, 10, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Score s;
    s.rig.singer.AddArticulation({"a", c.c}, Part(Halves(6, 6, 2, 2)));
    s.rig.singer.AddArticulation({c.c, "a"}, Part(Halves(9, 9, 6, 6)));
    s.rig.singer.AddArticulation({"a", "Sil"}, Part(Halves(6, 6, 8, 8)));
    s.rig.singer.AddArticulation({"Sil", c.c}, Part(Halves(5, 5, 7, 7)));
    const int bStart = 100 + c.n;
    s.Events({{"a", c.c}, {c.c, "a"}}, {100, bStart});
    s.compiler.AllocateScoreJunctions();
    const auto& ev = s.ev();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].left, "a");
    EXPECT_EQ(ev[0].right, "Sil");
    EXPECT_EQ(ev[0].tail, c.aTail);
    EXPECT_EQ(ev[0].frames, c.aTail);
    EXPECT_EQ(ev[0].allocated, 1);
    EXPECT_EQ(ev[1].left, "Sil");
    EXPECT_EQ(ev[1].right, c.c);
    EXPECT_EQ(ev[1].head, c.eHead);
    EXPECT_EQ(ev[1].tail, c.eTail);
    EXPECT_EQ(ev[1].start, bStart - c.eTail - c.bHead);
    EXPECT_EQ(ev[1].frames, c.eTail + c.bHead);
    EXPECT_EQ(ev[1].allocated, 1);
    EXPECT_EQ(ev[2].head, c.bHead);
    EXPECT_EQ(ev[2].start, bStart);
  }
}

// With an event before the one that became "a Sil", the junction between them is computed
// again with the new unit, its head capped at 4 frames because it now ends in silence.
TEST(ScoreJunctions, JunctionBeforeAnInsertedEventIsComputedAgain) {
  struct Case {
    const char* what;
    std::uint32_t loopLast;  // loop range [0, loopLast] of [a Sil]
    int pTail, aHead;
  };
  // P = [Sil a] with a 10-frame tail, A's new head 12 frames capped to 4, N = 30 > 14, and
  // P has no normal unit. Before the insertion the junction used [a k]'s 12-frame head:
  // 10 x 30/22 = 13.6 -> 14 and 16.
  const std::vector<Case> cases = {
      // Not loopable: 10 x 30/14 = 21.4 -> 21, 4 x 30/14 = 8.6 -> 9.
      {"scaled outer lengths", 1, 21, 9},
      // Loopable "a" head: P's tail takes A's (capped) outer head length, A's head the rest.
      {"loopable head", 3, 4, 26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Score s;
    s.rig.singer.AddArticulation({"Sil", "a"}, Part(Halves(6, 6, 10, 10)));
    s.rig.singer.AddArticulation({"a", "k"}, Part(Halves(12, 12, 2, 2)));
    s.rig.singer.AddArticulation({"k", "a"}, Part(Halves(9, 9, 6, 6)));
    s.rig.singer.AddArticulation({"a", "Sil"}, Part(Halves(12, 12, 8, 8), 0, c.loopLast));
    s.rig.singer.AddArticulation({"Sil", "k"}, Part(Halves(5, 5, 7, 7)));
    s.Events({{"Sil", "a"}, {"a", "k"}, {"k", "a"}}, {100, 130, 200});
    s.compiler.AllocateScoreJunctions();
    const auto& ev = s.ev();
    ASSERT_EQ(ev.size(), 4u);
    ASSERT_EQ(ev[1].right, "Sil");
    EXPECT_EQ(ev[0].tail, c.pTail);
    EXPECT_EQ(ev[1].head, c.aHead);
    EXPECT_EQ(ev[0].allocated, 1);
    // The inserted junction itself: 8 + 9 + 5 + 7 = 29 <= 70, unscaled.
    EXPECT_EQ(ev[1].tail, 8);
    EXPECT_EQ(ev[2].start, 200 - 7 - 9);
  }
}

// Two events of one recording [Sil k a] form a run: the frames around their junction are
// mapped along one line from the first tail's outer start (6) to the second head's outer end
// (18) over the first event's 10 frames.
TEST(ScoreJunctions, JunctionInsideARunFollowsOneLineThroughTheRecording) {
  Score s;
  s.rig.singer.AddArticulation({"Sil", "k", "a"}, Part(ConsecutiveHalves({6, 6, 6, 6})));
  s.Events({{"Sil", "k"}, {"k", "a"}}, {100, 110});
  auto& ev = s.ev();
  ASSERT_EQ(ev.size(), 2u);
  ASSERT_TRUE(ev[0].unit.IsContinuedBy(ev[1].unit));
  ev[0].head = 6;
  ev[0].tail = 4;
  ev[1].head = 6;
  ev[1].tail = 6;
  ev[0].allocated = ev[1].allocated = 1;
  ASSERT_EQ(s.compiler.FindRuns().size(), 1u);
  s.compiler.PlaceEvents();
  const auto notes = s.rig.Notes();
  ASSERT_EQ(notes.size(), 3u);  // the silence before, then the two events
  const SynTimelineNote& a = *notes[1];
  const SynTimelineNote& b = *notes[2];
  EXPECT_EQ(a.startFrame, 94);
  EXPECT_EQ(b.startFrame, 104);
  EXPECT_EQ(b.endFrame, 116);
  EXPECT_EQ(a.prepare, 1);
  EXPECT_EQ(b.prepare, 0);
  EXPECT_EQ(a.firstSegment, 0);
  EXPECT_EQ(a.secondSegment, 1);
  EXPECT_EQ(b.firstSegment, 2);
  EXPECT_EQ(b.secondSegment, 3);
  EXPECT_EQ(a.joinedAtStart, 0);
  EXPECT_EQ(a.joinedAtEnd, 1);
  EXPECT_EQ(b.joinedAtStart, 1);
  EXPECT_EQ(b.joinedAtEnd, 0);
  auto at = [&](int f) { return s.rig.timeline.GetFrame(f).unitPosition; };
  for (int f = 94; f < 100; ++f) EXPECT_FLOAT_EQ(at(f), static_cast<float>(f - 94)) << f;  // head, as recorded
  for (int f = 100; f < 110; ++f) EXPECT_FLOAT_EQ(at(f), 6.0f + 1.2f * static_cast<float>(f - 100)) << f;
  for (int f = 110; f < 116; ++f) EXPECT_FLOAT_EQ(at(f), static_cast<float>(18 + f - 110)) << f;  // tail
}

// A consonant recording without a silence half ([Sil k] with a 0-frame head) and a release
// without one ([a Sil] with a 0-frame tail): the junction insertion gives them heads and
// tails of 0 frames, they are kept, and placement marks the missing half as cut and writes
// only the other one.
TEST(ScoreJunctions, HalvesOfNoFramesArePlacedAsCut) {
  Score s;
  s.rig.singer.AddArticulation({"a", "k"}, Part(Halves(6, 6, 2, 2)));
  s.rig.singer.AddArticulation({"k", "a"}, Part(Halves(9, 9, 6, 6)));
  s.rig.singer.AddArticulation({"a", "Sil"}, Part(Halves(6, 6, 0, 0)));
  s.rig.singer.AddArticulation({"Sil", "k"}, Part(Halves(0, 0, 5, 5)));
  s.Events({{"a", "k"}, {"k", "a"}}, {100, 130});
  s.compiler.AllocateScoreJunctions();
  auto& ev = s.ev();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].tail, 0);
  EXPECT_EQ(ev[1].head, 0);
  EXPECT_EQ(ev[1].tail, 5);
  EXPECT_EQ(ev[1].start, 130 - 5 - 9);
  s.compiler.DropUnusableEvents();
  ASSERT_EQ(ev.size(), 3u);
  s.compiler.PlaceEvents();
  const auto notes = s.rig.Notes();
  // Silence, [a Sil] (head only), silence up to the consonant, [Sil k] (tail only), [k a].
  ASSERT_EQ(notes.size(), 5u);
  const SynTimelineNote& release = *notes[1];
  EXPECT_EQ(release.startFrame, 94);
  EXPECT_EQ(release.endFrame, 100);
  EXPECT_EQ(release.leftCut, 0);
  EXPECT_EQ(release.rightCut, 1);
  for (int f = 94; f < 100; ++f) EXPECT_FLOAT_EQ(s.rig.timeline.GetFrame(f).unitPosition, f - 94.0f) << f;
  EXPECT_TRUE(notes[2]->HasNoUnit());
  const SynTimelineNote& consonant = *notes[3];
  EXPECT_EQ(consonant.startFrame, 116);
  EXPECT_EQ(consonant.endFrame, 121);
  EXPECT_EQ(consonant.leftSegmentFrames, 0);
  EXPECT_EQ(consonant.leftCut, 1);
  EXPECT_EQ(consonant.rightCut, 0);
  for (int f = 116; f < 121; ++f) EXPECT_FLOAT_EQ(s.rig.timeline.GetFrame(f).unitPosition, f - 116.0f) << f;
  EXPECT_EQ(notes[4]->startFrame, 121);
}

}  // namespace
