// The score compiler: the event stages (overlap trimming, the 30-second stop, silence
// insertion), control values, the least-cost path against a brute-force search, the
// junction lengths, looping placement and end padding, on singers built in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "junction_score.h"
#include "plan_fixture.h"
#include "sequencer/articulation_index.h"
#include "sequencer/score_compiler.h"
#include "sequencer/syn_note_message.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_voice_kinds.h"

namespace {

using seqtest::ConsecutiveHalves;
using seqtest::PartSpec;
using seqtest::Spec;

// A sequencer on a timeline sized as the engine sizes it (35 s), frame period 256/44100.
struct CompileRig : seqtest::SequencerRig {
  CompileRig() {
    timeline.Init(220500, 1331820, 256);
    timeline.SetMode(false);
  }
  // "Sil a", "a Sil", "Sil k", "k a", "a k", "Sil s", "s a", "a s" with 6-frame halves and
  // a stationary "a".
  void AddBasicUnits(float pitch = 0.0f) {
    for (const auto& p : std::vector<std::vector<std::string>>{
             {"Sil", "a"}, {"a", "Sil"}, {"Sil", "k"}, {"k", "a"}, {"a", "k"}, {"Sil", "s"}, {"s", "a"}, {"a", "s"}}) {
      singer.AddArticulation(p, Spec(pitch));
    }
    singer.AddStationary("a", Spec(pitch, 0.6f, 0.0f, 40));
  }
};

SynScoreNote Note(float start, float duration, const char* phoneme) {
  SynScoreNote n;
  n.start = start;
  n.duration = duration;
  std::strncpy(n.phoneme, phoneme, sizeof n.phoneme);
  return n;
}

constexpr double kFrame = 256.0 / 44100.0;
float At(int frame) { return static_cast<float>(frame * kFrame); }

struct EventView {
  std::string left, right;
  int start, frames;
};
std::vector<EventView> View(SynScoreCompiler& c) {
  std::vector<EventView> out;
  for (const ScoreNoteEvent& e : c.events()) out.push_back({e.left, e.right, e.start, e.frames});
  return out;
}

TEST(ScoreCompiler, BuildEventsTrimsOverlapsDropsShortNotesAndStopsAt30Seconds) {
  CompileRig rig;
  rig.AddBasicUnits();
  rig.Bind();
  struct Case {
    const char* what;
    std::vector<SynScoreNote> notes;
    std::vector<std::vector<int>> expected;  // start, frames of each note event (before the final one)
  };
  const std::vector<Case> cases = {
      {"second note starts 10 frames early, 30 long",
       {Note(At(100), At(40), "a"), Note(At(130), At(30), "s")},
       {{100, 40}, {140, 20}}},
      {"overlap as long as the note drops it",
       {Note(At(100), At(40), "a"), Note(At(130), At(10), "s")},
       {{100, 40}}},
      {"a one-frame note is dropped", {Note(At(100), At(1), "a"), Note(At(120), At(20), "s")}, {{120, 20}}},
      {"order follows the start times", {Note(At(200), At(20), "s"), Note(At(100), At(20), "a")}, {{100, 20}, {200, 20}}},
      {"a note ending after 30 s ends the list",
       {Note(At(100), At(20), "a"), Note(29.9f, 0.5f, "s"), Note(At(200), At(20), "a")},
       {{100, 20}, {200, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SynScoreRecord score;
    score.noteCount = static_cast<std::int32_t>(c.notes.size());
    score.notes = c.notes.data();
    SynScoreCompiler compiler(rig.seq);
    rig.timeline.Reset();
    compiler.BuildScoreEvents(score);
    const auto ev = View(compiler);
    ASSERT_EQ(ev.size(), c.expected.size() + 1);
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(ev[i].start, c.expected[i][0]) << i;
      EXPECT_EQ(ev[i].frames, c.expected[i][1]) << i;
    }
    EXPECT_EQ(ev.front().left, "Sil");
    EXPECT_EQ(ev.back().right, "Sil");
    EXPECT_EQ(ev.back().frames, 1);
    EXPECT_EQ(ev.back().start, c.expected.back()[0] + c.expected.back()[1]);
  }
}

TEST(ScoreCompiler, GapsOfMoreThanTwoFramesGetASilence) {
  CompileRig rig;
  rig.AddBasicUnits();
  rig.Bind();
  for (int gap : {2, 3}) {
    SCOPED_TRACE(gap);
    const std::vector<SynScoreNote> notes = {Note(At(100), At(20), "a"), Note(At(120 + gap), At(20), "s")};
    SynScoreRecord score;
    score.noteCount = 2;
    score.notes = notes.data();
    SynScoreCompiler compiler(rig.seq);
    compiler.BuildScoreEvents(score);
    compiler.InsertScoreSilences();
    const auto ev = View(compiler);
    if (gap == 2) {
      ASSERT_EQ(ev.size(), 3u);
      EXPECT_EQ(ev[1].left, "a");
    } else {
      ASSERT_EQ(ev.size(), 4u);
      EXPECT_EQ(ev[1].left, "a");
      EXPECT_EQ(ev[1].right, "Sil");
      EXPECT_EQ(ev[1].start, 120);
      EXPECT_EQ(ev[1].frames, 1);
      EXPECT_EQ(ev[2].left, "Sil");
      EXPECT_EQ(ev[2].right, "s");
    }
  }
}

TEST(ScoreCompiler, SuffixMarksMatchTheNoteMessagePath) {
  // Only a "_0" that ends the symbol at its first "_0" is cut; both paths cut alike.
  struct Case {
    const char* symbol;
    const char* kept;
    int mark;
  };
  CompileRig rig;
  SynScoreCompiler c(rig.seq);
  for (const Case& k : {Case{"a_0", "a", 1}, Case{"a_b_0", "a_b", 1}, Case{"a_0_0", "a_0_0", 0},
                        Case{"a_0b", "a_0b", 0}, Case{"a_", "a_", 0}, Case{"ts", "ts", 0}}) {
    SCOPED_TRACE(k.symbol);
    c.events().clear();
    ScoreNoteEvent e;
    e.left = k.symbol;
    e.right = std::string("x") + k.symbol;  // a "_" later in the name than on the left
    c.events().push_back(e);
    c.StripScoreSuffixes();
    const ScoreNoteEvent& out = c.events()[0];
    EXPECT_EQ(out.left, k.kept);
    EXPECT_EQ(out.leftMark, k.mark);
    EXPECT_EQ(out.right, std::string("x") + k.kept);
    EXPECT_EQ(out.rightMark, k.mark);
    SynNoteMessage m;
    m.phonemeCount = 1;
    std::strcpy(m.phonemes[0], k.symbol);
    m.StripPhonemeSuffixes();
    EXPECT_STREQ(m.phonemes[0], out.left.c_str());
    EXPECT_EQ(static_cast<int>(m.suffixMarks[0]), out.leftMark);
  }
}

TEST(ScoreCompiler, ControlValuesRunToTheLastPointPlusATenthOfASecond) {
  CompileRig rig;
  rig.AddBasicUnits();
  rig.Bind();
  const std::vector<SynScoreNote> notes = {Note(1.0f, 3.0f, "a")};
  const std::vector<SynScorePoint> points = {{0.0f, 10, 6900.0f}, {0.0f, 11, 32767.0f}, {2.0f, 10, 7100.0f},
                                             {5.0f, 11, 0.0f}};
  SynScoreRecord score;
  score.noteCount = 1;
  score.notes = notes.data();
  score.pointCount = static_cast<std::int32_t>(points.size());
  score.points = points.data();
  SynScoreCompiler compiler(rig.seq);
  EXPECT_FLOAT_EQ(SynScoreCompiler::ScoreDuration(score), 5.0f);
  rig.timeline.Reset();
  compiler.CompileScorePitch(score);
  compiler.CompileScoreLevel(score);
  const int f2 = compiler.FrameOf(2.0), f5 = compiler.FrameOf(5.0), end = compiler.FramesOf(5.1);
  EXPECT_FLOAT_EQ(rig.timeline.GetControl(0)[SynControlRecord::kPitch], 0.0f);
  EXPECT_FLOAT_EQ(rig.timeline.GetControl(f2 - 1)[SynControlRecord::kPitch], 0.0f);
  EXPECT_FLOAT_EQ(rig.timeline.GetControl(f2)[SynControlRecord::kPitch], 200.0f);
  EXPECT_FLOAT_EQ(rig.timeline.GetControl(end - 1)[SynControlRecord::kPitch], 200.0f);
  EXPECT_EQ(rig.timeline.GetControl(end)[SynControlRecord::kPitch], kSynNoValue);
  EXPECT_FLOAT_EQ(rig.timeline.GetControl(f5 - 1)[SynControlRecord::kLevel], 1.0f);
  EXPECT_FLOAT_EQ(rig.timeline.GetControl(f5)[SynControlRecord::kLevel], 0.0f);
  // No points at all: no control values, not even the initial ones.
  SynScoreRecord bare;
  bare.noteCount = 1;
  bare.notes = notes.data();
  rig.timeline.Reset();
  compiler.CompileScorePitch(bare);
  EXPECT_EQ(rig.timeline.GetControl(10)[SynControlRecord::kPitch], kSynNoValue);
}

TEST(ScoreCompiler, NonFiniteTimesAreRefused) {
  CompileRig rig;
  rig.AddBasicUnits();
  rig.Bind();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<SynScoreNote> notes = {Note(nan, 1.0f, "a"), Note(1.0f, INFINITY, "a"), Note(1.0f, 0.5f, "a")};
  SynScoreRecord score;
  score.noteCount = 3;
  score.notes = notes.data();
  SynScoreCompiler compiler(rig.seq);
  compiler.BuildScoreEvents(score);
  EXPECT_EQ(compiler.events().size(), 2u);
  score.offset = nan;
  synseq::CompileScore(rig.seq, &score);  // nothing, no crash
  synseq::CompileScore(rig.seq, nullptr);
}

// The least-cost path equals the cheapest of all combinations, summed by the same cost
// functions.
TEST(ScoreCompiler, LeastCostPathEqualsBruteForce) {
  CompileRig rig;
  // Several samples of every transition at different pitches and levels, and a three-phoneme
  // recording so that continued units compete with single ones.
  const float pitches[] = {-900.0f, -500.0f, -100.0f};
  for (float p : pitches) {
    for (const auto& ph : std::vector<std::vector<std::string>>{
             {"Sil", "k"}, {"k", "a"}, {"a", "s"}, {"s", "a"}, {"a", "Sil"}}) {
      PartSpec s = Spec(p, 0.4f + 0.001f * p / 10.0f);
      s.regions = ConsecutiveHalves({5, 8});
      rig.singer.AddArticulation(ph, s);
    }
  }
  rig.singer.AddArticulation({"Sil", "k", "a"}, Spec(-700.0f));
  rig.singer.AddArticulation({"k", "a", "s"}, Spec(-300.0f));
  rig.singer.AddStationary("a", Spec(-500.0f, 0.6f, 0.0f, 40));
  rig.Bind();
  std::uint32_t seed = 12345;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
  };
  for (int trial = 0; trial < 12; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<SynScoreNote> notes;
    std::vector<SynScorePoint> points;
    const char* syllables[] = {"k", "a", "s", "a"};
    float t = 0.2f;
    for (const char* s : syllables) {
      const float d = 0.05f + 0.3f * rnd();
      notes.push_back(Note(t, d, s));
      points.push_back({t, 10, 5800.0f + 900.0f * rnd()});
      points.push_back({t, 11, 32767.0f * rnd()});
      t += d;
    }
    SynScoreRecord score;
    score.noteCount = static_cast<std::int32_t>(notes.size());
    score.notes = notes.data();
    score.pointCount = static_cast<std::int32_t>(points.size());
    score.points = points.data();
    SynScoreCompiler c(rig.seq);
    rig.timeline.Reset();
    c.CompileScorePitch(score);
    c.CompileScoreLevel(score);
    c.BuildScoreEvents(score);
    c.InsertScoreSilences();
    c.StripScoreSuffixes();
    c.ValidateScorePhonemes();
    c.ResolveScoreArticulations();
    c.GatherCandidates();
    c.CostScoreCandidates();
    const auto& cand = c.candidates();
    ASSERT_EQ(cand.size(), 5u);
    std::vector<const SynUnitRecord*> chosen;
    for (const ScoreNoteEvent& e : c.events()) chosen.push_back(&e.unit);
    // Brute force over every combination.
    double best = std::numeric_limits<double>::infinity();
    std::vector<const SynUnitRecord*> combo(cand.size());
    std::function<void(std::size_t)> walk = [&](std::size_t i) {
      if (i == cand.size()) {
        best = std::min(best, c.PathCost(combo));
        return;
      }
      for (const SynUnitRecord& u : cand[i]) {
        combo[i] = &u;
        walk(i + 1);
      }
    };
    walk(0);
    const double got = c.PathCost(chosen);
    EXPECT_NEAR(got, best, 1e-6 * std::max(1.0, std::fabs(best)));
  }
}

TEST(ScoreCompiler, JunctionFrameDistributions) {
  std::int32_t a = 3, b = 2;
  SynScoreCompiler::BalanceJunction(8, a, b);  // 3 missing
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, 3);
  a = 2, b = 1;
  SynScoreCompiler::BalanceJunction(1, a, b);  // 2 too many, never below 1
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  a = 4, b = 4;
  SynScoreCompiler::DistributeJunctionMargin(3, 6, 6, a, b);  // margins 2 and 2
  EXPECT_EQ(a, 6);
  EXPECT_EQ(b, 5);
  std::int32_t x = 3, y = 3, z = 1;
  SynScoreCompiler::SpreadFrames(4, {&x, &y, &z});
  EXPECT_EQ(x + y + z, 4);
  EXPECT_EQ(z, 1);
  EXPECT_GE(x, 1);
  SynScoreCompiler::SpreadFrames(10, {&x, &y, &z});
  EXPECT_EQ(x + y + z, 10);
}

// Events of a hand-made score on the units given, ready for the junction stage.
using JunctionCase = seqtest::JunctionScore<CompileRig>;

TEST(ScoreCompiler, SamePhonemeJunctionsShareOrFillTheFrames) {
  {
    SCOPED_TRACE("N = 5 over inner lengths 6 and 4");
    JunctionCase j;
    PartSpec a = Spec(0.0f);
    a.regions = ConsecutiveHalves({6, 6});
    j.rig.singer.AddArticulation({"Sil", "a"}, a);
    PartSpec b = Spec(0.0f);
    b.regions = ConsecutiveHalves({4, 6});
    j.rig.singer.AddArticulation({"a", "Sil"}, b);
    j.Events({{"Sil", "a"}, {"a", "Sil"}}, {100, 105});
    j.compiler.AllocateScoreJunctions();
    EXPECT_EQ(j.compiler.events()[0].tail, 3);
    EXPECT_EQ(j.compiler.events()[1].head, 2);
  }
  {
    SCOPED_TRACE("N = 30, inner 5 + 5, outer 15: 20 stationary frames");
    JunctionCase j;
    PartSpec a = Spec(0.0f);
    a.regions = {{0, 6, 0, 6}, {6, 14, 6, 11}};
    j.rig.singer.AddArticulation({"Sil", "a"}, a);
    PartSpec b = Spec(0.0f);
    b.regions = {{0, 7, 2, 7}, {7, 13, 7, 13}};
    j.rig.singer.AddArticulation({"a", "Sil"}, b);
    j.rig.singer.AddStationary("a", Spec(0.0f, 0.6f, 0.0f, 40));
    j.Events({{"Sil", "a"}, {"a", "Sil"}}, {100, 130});
    ASSERT_EQ(j.compiler.events()[0].hasNormalUnit, 0);  // set by the phoneme check
    j.compiler.events()[0].hasNormalUnit = 1;
    j.compiler.AllocateScoreJunctions();
    const ScoreNoteEvent& e0 = j.compiler.events()[0];
    EXPECT_EQ(e0.tail, 5);
    EXPECT_EQ(j.compiler.events()[1].head, 5);
    EXPECT_EQ(e0.stationaryFrames, 20);
    EXPECT_EQ(e0.needsStationaryFill, 1);
  }
  {
    SCOPED_TRACE("plosive with outer lengths 1 and 1, N = 3: no event inserted");
    JunctionCase j;
    PartSpec a = Spec(0.0f);
    a.regions = ConsecutiveHalves({6, 1});
    j.rig.singer.AddArticulation({"a", "k"}, a);
    PartSpec b = Spec(0.0f);
    b.regions = ConsecutiveHalves({1, 6});
    j.rig.singer.AddArticulation({"k", "a"}, b);
    j.Events({{"a", "k"}, {"k", "a"}}, {100, 103});
    j.compiler.AllocateScoreJunctions();
    ASSERT_EQ(j.compiler.events().size(), 2u);
    EXPECT_EQ(j.compiler.events()[0].tail, 1);
    EXPECT_EQ(j.compiler.events()[1].head, 2);
  }
}

TEST(ScoreCompiler, PlosiveAfterALongGapStartsFromSilence) {
  JunctionCase j;
  for (const auto& p : std::vector<std::vector<std::string>>{{"a", "k"}, {"k", "a"}, {"a", "Sil"}, {"Sil", "k"}}) {
    PartSpec s = Spec(0.0f);
    s.regions = ConsecutiveHalves({6, 4});
    j.rig.singer.AddArticulation(p, s);
  }
  j.Events({{"a", "k"}, {"k", "a"}}, {100, 160});
  j.compiler.AllocateScoreJunctions();
  const auto& ev = j.compiler.events();
  ASSERT_EQ(ev.size(), 3u);
  EXPECT_EQ(ev[0].left, "a");
  EXPECT_EQ(ev[0].right, "Sil");
  EXPECT_EQ(ev[1].left, "Sil");
  EXPECT_EQ(ev[1].right, "k");
  EXPECT_EQ(ev[1].start + ev[1].frames, ev[2].start - ev[2].head + ev[2].head);
  EXPECT_EQ(ev[1].allocated, 1);
}

// "a Sil" with a 10-frame head whose loop is [2, 8], placed from event start 100 with a
// head of 60 frames (more than 4 x 10), so that the note starts at frame 40.
void PlaceLoopingHead(CompileRig& rig) {
  PartSpec s = Spec(0.0f);
  s.regions = ConsecutiveHalves({10, 6});
  s.loopFirst = 2;
  s.loopLast = 8;
  rig.singer.AddArticulation({"a", "Sil"}, s);
  rig.singer.AddArticulation({"Sil", "a"}, Spec(0.0f));
  rig.Bind();
  SynScoreCompiler c(rig.seq);
  ScoreNoteEvent e;
  e.singer = rig.singer.singer();
  e.dictionary = rig.singer.dictionary();
  e.left = "a";
  e.right = "Sil";
  e.start = 100;
  e.frames = 1;
  c.events().push_back(e);
  c.ResolveScoreArticulations();
  c.GatherCandidates();
  c.CostScoreCandidates();
  ScoreNoteEvent& ev = c.events()[0];
  ASSERT_TRUE(ev.HasUnit());
  ev.head = 60;
  ev.tail = 6;
  ev.allocated = 1;
  c.PlaceEvents();
}

TEST(ScoreCompiler, LoopingHeadStaysInItsRegionAndFlagsOnlyLoopFrames) {
  CompileRig rig;
  ASSERT_NO_FATAL_FAILURE(PlaceLoopingHead(rig));
  int flagged = 0;
  const int start = 40;  // the note starts at event start - head
  for (int f = start; f < start + 60; ++f) {
    const SynFrameRecord& r = rig.timeline.GetFrame(f);
    EXPECT_GE(r.unitPosition, 0.0f) << f;
    EXPECT_LE(r.unitPosition, 9.0f) << f;
    flagged += r.residualGain;
  }
  // The loop frames run from 4 x Ls for K = n - trunc(4 x (outer - loop length)) frames.
  const int k = 60 - static_cast<int>(4 * (10 - (8 - 2 + 1)));
  EXPECT_EQ(flagged, k);
  for (int f = start; f < start + 8; ++f) EXPECT_EQ(rig.timeline.GetFrame(f).residualGain, 0) << f;
  for (int f = start + 60; f < start + 66; ++f) EXPECT_EQ(rig.timeline.GetFrame(f).residualGain, 0) << f;
}

TEST(ScoreCompiler, LoopTurnsAfterWritingItsTurningPoint) {
  // Loop [2, 8] of a 10-frame head played over 60 frames: the loop starts at frame 4 x 2 of
  // the note at position 2 and climbs 0.25 per frame. The turn is decided on the position
  // just written: the frame that writes 8 (= Le) turns, the step already taken carries the
  // next frame to 8.25, and from there the position falls.
  CompileRig rig;
  ASSERT_NO_FATAL_FAILURE(PlaceLoopingHead(rig));
  const int start = 40;
  auto at = [&](int f) { return rig.timeline.GetFrame(start + f).unitPosition; };
  for (int j = 0; j <= 25; ++j) EXPECT_FLOAT_EQ(at(8 + j), 2.0f + 0.25f * j) << j;  // up to 8.25
  EXPECT_FLOAT_EQ(at(34), 8.0f);
  EXPECT_FLOAT_EQ(at(35), 7.75f);
}

TEST(ScoreCompiler, LoadingASharedVoiceKeepsItsArticulationIndex) {
  // The singer of voice (0, 0) also serves voice (0, 1), which loads only when a note asks
  // for it. Plans hold ranges into the singer's index: loading the voice must not rebuild it.
  CompileRig rig;
  rig.AddBasicUnits();
  rig.Bind();
  rig.voices.AddLate(0, 1, rig.singer.singer());  // after the static setting, which loads every voice
  auto* holder = dynamic_cast<CSynArticulationIndexAttachment*>(
      rig.singer.singer()->GetAttachment(CSynArticulationIndexAttachment::kSlot));
  ASSERT_NE(holder, nullptr);
  // A mark a rebuild would wipe out.
  holder->index.emplace(MakeArticulationKey("mark", "mark"), SynUnitRecord{});
  const std::vector<SynScoreNote> notes = {Note(At(100), At(40), "a"), Note(At(140), At(40), "s")};
  const std::vector<SynScoreVoice> voices = {{0.0f, 0, 1}};
  SynScoreRecord score;
  score.noteCount = static_cast<std::int32_t>(notes.size());
  score.notes = notes.data();
  score.voiceCount = 1;
  score.voices = voices.data();
  synseq::CompileScore(rig.seq, &score);
  EXPECT_GT(rig.timeline.notes().count(), 0);
  const SynArticulationRange mark = FindArticulation(holder->index, "mark", "mark");
  EXPECT_NE(mark.first, mark.last);
  EXPECT_EQ(GetArticulationIndex(rig.singer.singer()), &holder->index);
}

TEST(ScoreCompiler, WholeScoreIsPlacedAndPaddedByATenthOfASecond) {
  CompileRig rig;
  rig.AddBasicUnits();
  rig.Bind();
  const std::vector<SynScoreNote> notes = {Note(At(50), At(40), "k"), Note(At(90), At(40), "a"),
                                           Note(At(130), At(40), "s"), Note(At(170), At(40), "a")};
  const std::vector<SynScorePoint> points = {{0.0f, 10, 6000.0f}, {0.0f, 11, 20000.0f}};
  SynScoreRecord score;
  score.noteCount = 4;
  score.notes = notes.data();
  score.pointCount = 2;
  score.points = points.data();
  synseq::CompileScore(rig.seq, &score);
  const auto placed = rig.Notes();
  ASSERT_GE(placed.size(), 5u);
  // Frames are covered without holes up to the end.
  std::int32_t lastUnitEnd = 0;
  for (std::size_t i = 1; i < placed.size(); ++i) EXPECT_EQ(placed[i]->startFrame, placed[i - 1]->endFrame);
  for (const SynTimelineNote* n : placed) {
    if (!n->HasNoUnit()) lastUnitEnd = n->endFrame;
  }
  EXPECT_EQ(rig.timeline.GetEndFrame(), lastUnitEnd + 17);  // round(0.1 x 44100 / 256)
  // Every transition note has positions written on its frames; the consonant before the
  // first vowel starts from silence right before it.
  EXPECT_EQ(placed[1]->secondPhoneme, rig.singer.Index("k"));
  for (const SynTimelineNote* n : placed) {
    // Stationary fills and silences play from their unit frame offset instead.
    if (n->HasNoUnit() || n->hasUnitFrameOffset != 0) continue;
    for (std::int32_t f = n->startFrame; f < n->endFrame; ++f) {
      EXPECT_NE(rig.timeline.GetFrame(f).unitPosition, kSynNoValue) << f;
    }
  }
}

TEST(ScoreCompiler, EndPaddingStopsAtTheLimit) {
  CompileRig rig;
  rig.AddBasicUnits();
  rig.Bind();
  SynScoreCompiler c(rig.seq);
  rig.seq.AdvanceFrames(c.Limit() - 5);
  c.PadEnd();
  EXPECT_EQ(rig.timeline.GetEndFrame(), c.Limit());
}

}  // namespace

namespace {

// Hostile scores under the sanitizers: random and absurd times, durations, phonemes,
// points and voices. The compile finishes, and nothing is written beyond the 30.1 s limit.
TEST(ScoreCompiler, HostileScores) {
  CompileRig rig;
  rig.AddBasicUnits();
  rig.Bind();
  std::uint32_t seed = 99;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  const float specials[] = {0.0f, -1.0f, 1e9f, -1e9f, 3e38f, -3e38f, 29.99f, 30.0f, 30.1f,
                            std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, 1e-30f};
  auto value = [&]() -> float {
    const std::uint32_t r = next();
    if (r % 4 == 0) return specials[(r >> 3) % (sizeof specials / sizeof specials[0])];
    return static_cast<float>(r % 31000) / 1000.0f;
  };
  const char* symbols[] = {"a", "k", "s", "Sil", "a_0", "", "zz", "abcdefghijklmnop"};
  SynScoreCompiler probe(rig.seq);
  int sung = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    std::vector<SynScoreNote> notes(next() % 300);
    for (SynScoreNote& n : notes) {
      n.start = value();
      n.duration = next() % 3 == 0 ? value() : static_cast<float>(next() % 500) / 1000.0f;
      const char* s = symbols[next() % (sizeof symbols / sizeof symbols[0])];
      std::memcpy(n.phoneme, s, std::min<std::size_t>(std::strlen(s), sizeof n.phoneme));  // maybe unterminated
    }
    std::vector<SynScorePoint> points(next() % 50);
    for (SynScorePoint& p : points) p = {value(), 10 + next() % 3, value() * 1000.0f};
    std::vector<SynScoreVoice> voices(next() % 4);
    for (SynScoreVoice& v : voices) v = {value(), next() % 200, next() % 2};
    SynScoreRecord score;
    score.offset = round % 5 == 0 ? value() : 0.0f;
    score.noteCount = static_cast<std::int32_t>(notes.size());
    score.notes = notes.data();
    score.pointCount = static_cast<std::int32_t>(points.size());
    score.points = points.data();
    score.voiceCount = static_cast<std::int32_t>(voices.size());
    score.voices = voices.data();
    synseq::CompileScore(rig.seq, &score);
    EXPECT_LE(rig.timeline.GetEndFrame(), probe.Limit());
    if (rig.timeline.notes().count() > 5) ++sung;
  }
  EXPECT_GE(sung, 10);  // the sweep does reach the placement
}

}  // namespace

namespace {

// A dense score needs more timeline notes than the ring holds: the placement stops where
// the ring is full instead of recycling notes whose frames are already written, so every
// frame record still points at a note that covers it.
TEST(ScoreCompiler, DenseScoreNeverRecyclesPlacedNotes) {
  CompileRig rig;
  rig.AddBasicUnits();
  rig.Bind();
  std::vector<SynScoreNote> notes;
  const char* syllables[] = {"k", "a", "s", "a"};
  for (int i = 0; i < 1400; ++i) notes.push_back(Note(0.02f * static_cast<float>(i), 0.02f, syllables[i % 4]));
  SynScoreRecord score;
  score.noteCount = static_cast<std::int32_t>(notes.size());
  score.notes = notes.data();
  synseq::CompileScore(rig.seq, &score);
  const std::int32_t end = rig.timeline.GetEndFrame();
  ASSERT_GT(end, 100);
  EXPECT_LE(rig.timeline.notes().count(), rig.timeline.notes().capacity());
  for (std::int32_t f = 0; f < end; ++f) {
    const SynTimelineNote* n = rig.timeline.GetFrame(f).note;
    ASSERT_NE(n, nullptr) << f;
    ASSERT_LE(n->startFrame, f) << f;
    ASSERT_GT(n->endFrame, f) << f;
  }
}

}  // namespace

namespace {

// On a timeline holding fewer frames than 30 s (691 here), nothing is written past its
// capacity: no frame record is written twice.
TEST(ScoreCompiler, ShortTimelineBoundsTheLimit) {
  seqtest::SequencerRig rig;
  for (const auto& p : std::vector<std::vector<std::string>>{{"Sil", "a"}, {"a", "Sil"}}) {
    rig.singer.AddArticulation(p, Spec(0.0f));
  }
  rig.Bind();
  SynScoreCompiler c(rig.seq);
  EXPECT_EQ(c.Limit(), rig.timeline.frameCapacity());
  const std::vector<SynScoreNote> notes = {Note(1.0f, 10.0f, "a")};
  const std::vector<SynScorePoint> points = {{0.0f, 10, 6900.0f}, {20.0f, 10, 7000.0f}};
  SynScoreRecord score;
  score.noteCount = 1;
  score.notes = notes.data();
  score.pointCount = 2;
  score.points = points.data();
  synseq::CompileScore(rig.seq, &score);
  EXPECT_LE(rig.timeline.GetEndFrame(), rig.timeline.frameCapacity());
}

}  // namespace
