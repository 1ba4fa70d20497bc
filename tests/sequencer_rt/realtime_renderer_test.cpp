// The real-time note renderer: part windows and the one-sample choice, the fit factors, and
// note-on / note-off rendering from the lyric block on a singer built in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plan_fixture.h"
#include "realtime_rig.h"
#include "sequencer/realtime_renderer.h"
#include "sequencer/syn_note_renderer.h"
#include "sequencer/syn_sequencer.h"
#include "support/allocation_counter.h"
#include "score_writer/score_writer.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_unit.h"
#include "voicedb/phonetic_dictionary.h"

namespace {

using seqtest::ConsecutiveHalves;
using seqtest::Decode;
using seqtest::NoteEvents;
using seqtest::PartSpec;
using seqtest::RealtimeRig;
using seqtest::Spec;

std::vector<const CDBDataPhUPart*> PitchParts(const std::vector<float>& keys, std::vector<std::unique_ptr<CDBDataPhUPart>>& own) {
  std::vector<const CDBDataPhUPart*> out;
  for (float k : keys) {
    own.push_back(std::make_unique<CDBDataPhUPart>(0));
    own.back()->pitchKey = k;
    own.back()->dynamicsKey = k / 1000.0f;
    out.push_back(own.back().get());
  }
  return out;
}

TEST(RealtimeRenderer, PartWindows) {
  std::vector<std::unique_ptr<CDBDataPhUPart>> own;
  const auto parts = PitchParts({100.0f, 200.0f, 300.0f}, own);
  EXPECT_EQ(synseq::FindNearestPartByPitch(parts, 0, 3, 210.0f), 1);
  EXPECT_EQ(synseq::PartPitchWindow(parts, 0, 3, 210.0f, 150.0f), std::make_pair(0, 3));
  EXPECT_EQ(synseq::PartPitchWindow(parts, 0, 3, 210.0f, 100.0f), std::make_pair(0, 2));  // 300 is not < 100 away
  EXPECT_EQ(synseq::PartPitchWindow(parts, 0, 3, 290.0f, 50.0f), std::make_pair(2, 3));
  EXPECT_EQ(synseq::FindNearestPartByPitch(parts, 0, 3, 150.0f), 0);  // a tie goes to the lower part
  EXPECT_EQ(synseq::PartDynamicsWindow(parts, 0, 3, 0.21f, 0.15f), std::make_pair(0, 3));
}

TEST(RealtimeRenderer, FitFactors) {
  // Shrinking 100 frames (40 unvoiced, 60 voiced) to 80.
  auto f = synseq::RealtimeFitFactors(100, 80, true, 40);
  EXPECT_FLOAT_EQ(f.first, 0.6f);
  EXPECT_FLOAT_EQ(f.second, 56.0f / 60.0f);
  // Stretching: only unvoiced frames stretch; without any, both alike.
  f = synseq::RealtimeFitFactors(50, 60, false, 10);
  EXPECT_FLOAT_EQ(f.first, 2.0f);
  EXPECT_FLOAT_EQ(f.second, 1.0f);
  f = synseq::RealtimeFitFactors(50, 60, false, 0);
  EXPECT_FLOAT_EQ(f.first, 1.2f);
  EXPECT_FLOAT_EQ(f.second, 1.2f);
  // A heavy shrink keeps both at or above their minimums' neighbourhood and never negative.
  f = synseq::RealtimeFitFactors(100, 10, true, 40);
  EXPECT_GE(f.first, 0.0f);
  EXPECT_GE(f.second, 0.0f);
  f = synseq::RealtimeFitFactors(100, 100, true, 40);
  EXPECT_FLOAT_EQ(f.first, 1.0f);
}

TEST(RealtimeRenderer, ChoiceWithASmallBudgetEndsAtTheBottomOfEveryWindow) {
  RealtimeRig rig;
  // Three more "k a" samples of 14, 20 and 26 frames.
  for (std::uint32_t len : {7u, 10u, 13u}) {
    PartSpec s = Spec(0.0f);
    s.regions = ConsecutiveHalves({len, len});
    rig.singer.AddArticulation({"k", "a"}, s);
  }
  SynNotePlan plan = seqtest::MakePlan(rig.singer.dictionary(), {{"Sil", "k"}, {"k", "a"}});
  plan.voiceBank = plan.voiceProgram = 0;
  synseq::ResolveArticulationsRealtime(rig.seq, plan, 0, 2);
  ASSERT_EQ(plan.unitCount, 2);
  // Unlimited: the longest sample of each unit.
  EXPECT_EQ(synseq::ChooseUnitsRealtime(rig.seq, plan, 1000, 0.0f, 0.6f, false), 12 + 26);
  EXPECT_EQ(plan.units[1].part->frameCount, 26);
  // 30 frames: "k a" steps down to 14 frames.
  EXPECT_EQ(synseq::ChooseUnitsRealtime(rig.seq, plan, 30, 0.0f, 0.6f, false), 12 + 14);
  // Nothing fits: every unit at the bottom of its window (the shortest).
  EXPECT_EQ(synseq::ChooseUnitsRealtime(rig.seq, plan, 1, 0.0f, 0.6f, false), 12 + 12);
  const SynRealtimeWork& w = *rig.seq.realtimeWork;
  EXPECT_EQ(w.choice[0], w.lo[0]);
  EXPECT_EQ(w.choice[1], w.lo[1]);
  // A unit without a recording is deleted by the look-up.
  SynNotePlan missing = seqtest::MakePlan(rig.singer.dictionary(), {{"Sil", "k"}, {"k", "o"}});
  missing.voiceBank = missing.voiceProgram = 0;
  const SynResolveResult r = synseq::ResolveArticulationsRealtime(rig.seq, missing, 0, 2);
  EXPECT_EQ(missing.unitCount, 1);
  EXPECT_EQ(r.lastKept, 0);
}

TEST(RealtimeRenderer, NoteOnSingsTheLyricEntryAfterTheLeadAndHoldsTheVowel) {
  RealtimeRig rig;
  rig.seq.AdvanceFrames(20);  // frames 0..19 already planned (silence)
  rig.Render(20, rig.Message(20, -900.0f, 0.8f));
  ASSERT_EQ(rig.seq.OtherPlan().skipped, 0);
  const auto notes = rig.Notes();
  std::vector<std::string> names;
  for (const SynTimelineNote* n : notes) names.push_back(rig.Names(*n));
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[1], "Sil k");
  EXPECT_EQ(names[2], "k a");
  EXPECT_EQ(names[3], "a -");
  // The onset fills the 60 ms lead (10 frames at 44,100 Hz); the hold starts at the note's
  // start and lasts the note.
  EXPECT_EQ(notes[1]->startFrame, 20);
  EXPECT_EQ(notes[3]->startFrame, 30);
  EXPECT_EQ(notes[3]->Length(), 100);
  EXPECT_EQ(rig.seq.pointDelayMs, 60);
  // The lead frames carry the note's pitch (as the contour then shapes it).
  for (int f = 20; f <= 30; ++f) {
    EXPECT_NEAR(rig.timeline.GetControl(f)[SynControlRecord::kPitch], -900.0f, 100.0f) << f;
  }
  // The hold is longer than its 40-frame recording: its positions loop over the middle.
  float lo = 1e9f, hi = -1e9f;
  for (int f = 30; f < 130; ++f) {
    const float p = rig.timeline.GetFrame(f).unitPosition;
    if (f >= 60) {
      lo = std::min(lo, p);
      hi = std::max(hi, p);
    }
    EXPECT_GE(p, 0.0f);
    EXPECT_LE(p, 39.0f);
  }
  EXPECT_NEAR(lo, 0.2f * 40, 4.0f);
  EXPECT_NEAR(hi, 0.8f * 40, 4.0f);
  EXPECT_EQ(rig.timeline.GetLyricNextIndex(), 1);
}

TEST(RealtimeRenderer, NoteOnsWalkTheLyricBlockAndWrap) {
  RealtimeRig rig;
  std::vector<std::string> firsts;
  for (int i = 0; i < 3; ++i) {
    const std::int32_t t = rig.timeline.GetEndFrame();
    rig.Render(t, rig.Message(t, -900.0f + 100.0f * i, 0.8f));
    firsts.push_back(rig.seq.OtherMessage().phonemes[0]);
    rig.Render(rig.timeline.GetEndFrame(), rig.Message(rig.timeline.GetEndFrame(), -900.0f + 100.0f * i, 0.0f));
  }
  EXPECT_EQ(firsts, (std::vector<std::string>{"k", "s", "k"}));
}

TEST(RealtimeRenderer, NoteOffSingsTheCodaOrIsSkipped) {
  RealtimeRig rig;
  rig.Render(0, rig.Message(0, -900.0f, 0.8f));
  const std::int32_t t = 60;
  // Another pitch: skipped, nothing changes.
  const std::int32_t before = rig.timeline.notes().count();
  rig.Render(t, rig.Message(t, -800.0f, 0.0f));
  EXPECT_EQ(rig.seq.CurrentPlan().skipped, 1);
  EXPECT_EQ(rig.timeline.notes().count(), before);
  // The same pitch: the hold is cut at t + 9 and "a Sil" sung over 20 ms (3 frames).
  rig.Render(t, rig.Message(t, -900.0f, 0.0f));
  EXPECT_EQ(rig.seq.OtherPlan().skipped, 0);
  const auto notes = rig.Notes();
  EXPECT_EQ(rig.Names(*notes.back()), "a Sil");
  EXPECT_EQ(notes.back()->startFrame, t + 9);
  EXPECT_EQ(notes.back()->Length(), 3);
  EXPECT_EQ(rig.seq.realtimeNoteOpen, 0);
}

// A note-on that comes while the previous note's onset still sounds ([k a] of "k a": its
// first phoneme "k" is not among the phonemes from that note's nucleus on) starts from the
// previous nucleus and carries it: the new note is "a" + "s a", its onset [a a] [a s]
// [s a] after the kept [k a]. A voice without the [a a] unit loses that unit in the look-up
// and sings [a s] [s a]; a voice with it sings the vowel into itself.
TEST(RealtimeRenderer, NoteOnDuringTheOnsetCarriesThePreviousNucleus) {
  struct Case {
    bool vowelIntoItself;  // the voice has [a a]
    std::vector<std::string> onset;
  };
  for (const Case& c : {Case{false, {"a s", "s a"}}, Case{true, {"a a", "a s", "s a"}}}) {
    SCOPED_TRACE(c.vowelIntoItself);
    RealtimeRig rig;
    if (c.vowelIntoItself) {
      PartSpec s = Spec(0.0f);
      s.regions = ConsecutiveHalves({6, 6});
      rig.singer.AddArticulation({"a", "a"}, s);
    }
    for (std::int32_t step = 0; step < 10; ++step) Decode(rig.seq, step, {});
    Decode(rig.seq, 10, NoteEvents(10, 60, 100));  // "k a"
    std::int32_t step = 11;
    for (; step < 30 && rig.Names(*rig.timeline.GetFrame(step).note) != "k a"; ++step) Decode(rig.seq, step, {});
    ASSERT_LT(step, 30) << "no frame of the onset's [k a]";
    Decode(rig.seq, step, NoteEvents(step, 62, 100));  // "s a"
    ASSERT_EQ(rig.seq.OtherPlan().skipped, 0);
    const SynNoteMessage& m = rig.seq.OtherMessage();
    EXPECT_EQ(std::vector<std::string>(m.phonemes, m.phonemes + m.phonemeCount),
              (std::vector<std::string>{"a", "s", "a"}));
    EXPECT_EQ(rig.seq.OtherPlan().sustainIndex, 2);
    // The timeline from the kept [k a] on: the new onset, then its hold.
    std::vector<std::string> names;
    for (const SynTimelineNote* n : rig.Notes()) {
      if (!names.empty() || rig.Names(*n) == "k a") names.push_back(rig.Names(*n));
    }
    std::vector<std::string> expected = {"k a"};
    expected.insert(expected.end(), c.onset.begin(), c.onset.end());
    expected.push_back("a -");
    EXPECT_EQ(names, expected);
  }
}

TEST(RealtimeRenderer, MeasuredLeadFollowsTheOnsetButStopsAt500Ms) {
  RealtimeRig rig;
  const std::uint32_t mode1[3] = {1, 0, 0};
  rig.timeline.SetRealtimeSettings(mode1, 1);
  rig.Render(0, rig.Message(0, 0.0f, 0.8f));
  // Onset "Sil k" (6 frames of k) + "k a" (6 frames of a): 12 frames.
  EXPECT_EQ(rig.seq.pointDelayMs, static_cast<std::uint16_t>(12 * 256.0 / 44100.0 * 1000.0));
  rig.timeline.SetRealtimeControl(1, 50);
  rig.Render(rig.timeline.GetEndFrame(), rig.Message(rig.timeline.GetEndFrame(), 0.0f, 0.0f));
  rig.Render(rig.timeline.GetEndFrame(), rig.Message(rig.timeline.GetEndFrame(), 0.0f, 0.8f));
  EXPECT_EQ(rig.seq.pointDelayMs, 50);
}

TEST(RealtimeRenderer, LyricEntriesEqual) {
  const SynLyricEntry a = seqtest::LyricEntry({"k", "a"}), b = seqtest::LyricEntry({"k", "a"}),
                      c = seqtest::LyricEntry({"k"}), d = seqtest::LyricEntry({"s", "a"});
  EXPECT_TRUE(synseq::LyricEntriesEqual(&a, &a));
  EXPECT_TRUE(synseq::LyricEntriesEqual(&a, &b));
  EXPECT_FALSE(synseq::LyricEntriesEqual(&a, &c));
  EXPECT_FALSE(synseq::LyricEntriesEqual(&a, &d));
  EXPECT_FALSE(synseq::LyricEntriesEqual(&a, nullptr));
}

}  // namespace

namespace {

// Through the decoder: a note-on sings the lyric entry, the closing path extends the held
// vowel while the note stays open, and a note-off with velocity 0 sings the coda.
TEST(RealtimeRenderer, DecoderNoteOnClosingAndNoteOff) {
  RealtimeRig rig;
  for (std::int32_t s = 0; s < 10; ++s) Decode(rig.seq, s, {});
  Decode(rig.seq, 10, NoteEvents(10, 60, 100));
  ASSERT_EQ(rig.seq.realtimeNoteOpen, 1);
  auto notes = rig.Notes();
  ASSERT_GE(notes.size(), 3u);
  EXPECT_EQ(rig.Names(*notes[notes.size() - 3]), "Sil k");
  EXPECT_EQ(rig.Names(*notes[notes.size() - 2]), "k a");
  EXPECT_EQ(rig.Names(*notes.back()), "a -");
  const std::int32_t holdEnd = rig.timeline.GetEndFrame();
  // Steps without events: once the plan ends within 80 frames, the decoder extends the
  // held vowel.
  std::int32_t step = 11;
  for (; step < holdEnd - 79; ++step) Decode(rig.seq, step, {});
  EXPECT_EQ(rig.timeline.GetEndFrame(), holdEnd);
  Decode(rig.seq, step, {});
  EXPECT_GT(rig.timeline.GetEndFrame(), holdEnd);
  EXPECT_EQ(rig.Names(*rig.Notes().back()), "a -");
  // The note-off (velocity 0, same note): the coda into silence after the cut.
  ++step;
  Decode(rig.seq, step, NoteEvents(step, 60, 0));
  EXPECT_EQ(rig.seq.realtimeNoteOpen, 0);
  notes = rig.Notes();
  EXPECT_EQ(rig.Names(*notes.back()), "a Sil");
  EXPECT_EQ(notes.back()->startFrame, step + 9);
}

// Hostile lyric entries: 32 phonemes are cut to the 16 symbols of a message; a name of 16
// characters does not fit a symbol and the note is skipped (silence), never truncated.
TEST(RealtimeRenderer, OversizedLyricEntries) {
  RealtimeRig rig;
  SynLyricEntry many;
  many.phonemeCount = 32;
  for (int i = 0; i < 32; ++i) std::strcpy(many.names[i], i % 2 == 0 ? "k" : "a");
  SynLyricEntry longName;
  longName.phonemeCount = 1;
  std::strcpy(longName.names[0], "abcdefghijklmnop");
  const SynLyricEntry entries[] = {many, longName};
  rig.timeline.SetLyricBlock(entries, 2, 0, 0);
  rig.Render(0, rig.Message(0, 0.0f, 0.8f));
  EXPECT_EQ(rig.seq.OtherPlan().skipped, 0);
  EXPECT_EQ(rig.seq.OtherMessage().phonemeCount, 16);
  const std::int32_t t = rig.timeline.GetEndFrame();
  rig.Render(t, rig.Message(t, 0.0f, 0.0f));
  const std::int32_t u = rig.timeline.GetEndFrame();
  rig.Render(u, rig.Message(u, 0.0f, 0.8f));
  EXPECT_EQ(rig.seq.CurrentPlan().skipped, 1);
  EXPECT_EQ(rig.timeline.GetEndFrame(), u + 100);  // silence for the note's duration
  // A note-off whose pitch is not a number is skipped.
  SynNoteMessage off = rig.Message(u, std::nanf(""), 0.0f);
  rig.Render(u, off);
  EXPECT_EQ(rig.seq.CurrentPlan().skipped, 1);
}

}  // namespace

namespace {

// After the first notes made the work storage, rendering note-ons and note-offs through the
// decoder allocates nothing.
TEST(RealtimeRenderer, DecodingNotesAllocatesNothingOnceWarm) {
  RealtimeRig rig;
  const std::vector<DOZEvent> on = NoteEvents(0, 60, 100);
  const std::vector<DOZEvent> off = NoteEvents(0, 60, 0);
  auto cycle = [&](std::int32_t step) {
    Decode(rig.seq, step, on);
    Decode(rig.seq, step + 30, off);
  };
  cycle(0);
  cycle(60);
  testsupport::AllocationScope scope;
  cycle(120);
  cycle(180);
  const testsupport::AllocationCounts counts = scope.Stop();
  EXPECT_EQ(counts.count, 0u);
  EXPECT_GT(rig.timeline.GetEndFrame(), 200);
}

}  // namespace

namespace {

// Real-time decoding under the sanitizers with random note-ons and note-offs (random
// pitches, some repeated), random lyric blocks (empty entries, unknown and long names, 32
// phonemes) and random settings and controls: nothing crashes, and the timeline never runs
// more than its ring ahead of the step.
TEST(RealtimeRenderer, HostileSweep) {
  RealtimeRig rig;
  std::uint32_t seed = 7;
  auto next = [&seed]() {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  const char* names[] = {"k", "a", "s", "Sil", "zz", "", "abcdefghijklmnop", "a_0"};
  std::vector<SynLyricEntry> block(6);
  block[0] = seqtest::LyricEntry({"k", "a"});
  block[2] = seqtest::LyricEntry({"s", "a"});
  block[4] = seqtest::LyricEntry({"a"});
  for (std::size_t b = 1; b < block.size(); b += 2) {
    SynLyricEntry& e = block[b];
    e.phonemeCount = static_cast<std::uint8_t>(next() % 33);
    for (int i = 0; i < e.phonemeCount; ++i) {
      std::strncpy(e.names[i], names[next() % 8], SynLyricEntry::kNameBytes - 1);
    }
  }
  rig.timeline.SetLyricBlock(block.data(), static_cast<std::int32_t>(block.size()), 0, 0);
  int lastNote = 60;
  for (std::int32_t step = 0; step < 1500; ++step) {
    if (next() % 50 == 0) {
      const std::uint32_t settings[3] = {next() % 3, next() % 3, next() % 3};
      rig.timeline.SetRealtimeSettings(settings, 7);
      rig.timeline.SetRealtimeControl(next() % 5, next() % 700);
    }
    std::vector<DOZEvent> events;
    const std::uint32_t r = next() % 10;
    if (r == 0) {
      lastNote = next() % 3 == 0 ? static_cast<int>(next() % 128) : lastNote;
      events = NoteEvents(step, lastNote, 1 + static_cast<int>(next() % 127));
    } else if (r == 1) {
      events = NoteEvents(step, next() % 2 == 0 ? lastNote : static_cast<int>(next() % 128), 0);
    }
    Decode(rig.seq, step, events);
    ASSERT_LE(rig.timeline.GetEndFrame(), step + rig.timeline.frameCapacity()) << step;
  }
  EXPECT_EQ(rig.seq.realtimeState.flag, 0);  // some notes were sung
}

}  // namespace
