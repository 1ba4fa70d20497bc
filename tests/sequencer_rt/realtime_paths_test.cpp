// The real-time renderer's less travelled paths: the coda of a syllable still sounding
// carried in front of the next note-on, the held note that fits its recording, the voice
// loaded late, and the two helpers of the part and unit lists.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plan_fixture.h"
#include "realtime_rig.h"
#include "sequencer/realtime_renderer.h"
#include "sequencer/syn_sequencer.h"
#include "support/allocation_counter.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"
#include "voicedb/db_unit.h"

namespace {

using seqtest::ConsecutiveHalves;
using seqtest::PartSpec;
using seqtest::RealtimeRig;
using seqtest::Spec;

SynLyricEntry EntryWithBytes(const std::vector<std::string>& names, const std::vector<std::uint8_t>& bytes) {
  SynLyricEntry e = seqtest::LyricEntry(names);
  for (std::size_t i = 0; i < bytes.size(); ++i) e.phonemeBytes[i] = bytes[i];
  return e;
}

std::vector<std::string> TransitionNames(const RealtimeRig& rig) {
  std::vector<std::string> out;
  for (const SynTimelineNote* n : rig.Notes()) {
    if (n->HasNoUnit()) continue;
    out.push_back(rig.Names(*n));
  }
  return out;
}

// A note-on while the previous syllable "k a s" still holds its vowel: the sounding "a" is
// found among the saved syllable's phonemes from its nucleus on, the "s" after it is
// carried in front of the new syllable "k a" (with its per-phoneme byte), the nucleus moves
// on by one, and the onset runs from the sounding vowel through the carried consonant.
TEST(RealtimePaths, TheCodaStillToComeIsCarriedIntoTheNextNoteOn) {
  RealtimeRig rig;
  PartSpec s = Spec(0.0f);
  s.regions = ConsecutiveHalves({6, 6});
  rig.singer.AddArticulation({"s", "k"}, s);
  rig.Bind();
  const SynLyricEntry entries[] = {EntryWithBytes({"k", "a", "s"}, {11, 12, 13}),
                                   EntryWithBytes({"k", "a"}, {21, 22})};
  rig.timeline.SetLyricBlock(entries, 2, 0, 0);

  rig.Render(0, rig.Message(0, 0.0f, 0.8f));
  ASSERT_EQ(rig.seq.OtherPlan().skipped, 0);
  ASSERT_EQ(rig.seq.OtherPlan().sustainIndex, 1);  // "a" of "k a s"
  // Frame 40 lies in the held "a" (the hold starts after the 10-frame onset).
  ASSERT_NE(rig.timeline.GetFrame(40).note, nullptr);
  ASSERT_EQ(rig.Names(*rig.timeline.GetFrame(40).note), "a -");
  // The decoder starts a message the current lead (60 ms, 10 frames) after its step.
  rig.Render(40, rig.Message(50, 200.0f, 0.8f));
  ASSERT_EQ(rig.seq.OtherPlan().skipped, 0);

  const SynNoteMessage& sung = rig.seq.OtherMessage();
  ASSERT_EQ(sung.phonemeCount, 3);
  EXPECT_STREQ(sung.phonemes[0], "s");
  EXPECT_STREQ(sung.phonemes[1], "k");
  EXPECT_STREQ(sung.phonemes[2], "a");
  EXPECT_EQ(sung.phonemeValues[0], 13);
  EXPECT_EQ(sung.phonemeValues[1], 21);
  EXPECT_EQ(sung.phonemeValues[2], 22);
  EXPECT_EQ(rig.seq.OtherPlan().sustainIndex, 2);
  // First note: Sil k, k a, the hold; second: cut after frame 41, then a s, s k, k a, hold.
  EXPECT_EQ(TransitionNames(rig),
            (std::vector<std::string>{"Sil k", "k a", "a -", "a s", "s k", "k a", "a -"}));
}

// A held note no longer than its recording plays the recording from its start (the
// unit-offset flag set, offset 0, no positions written); one frame longer loops its
// positions over the middle of the recording instead.
TEST(RealtimePaths, AHeldNoteThatFitsItsRecordingPlaysItFromTheStart) {
  struct Case {
    std::int32_t n;
    std::uint8_t flag;
  };
  // The rig's stationary "a" has 40 frames.
  for (const Case c : {Case{1, 1}, Case{39, 1}, Case{40, 1}, Case{41, 0}, Case{120, 0}}) {
    RealtimeRig rig;
    rig.seq.AdvanceFrames(5);
    for (std::int32_t f = 0; f < 200; ++f) rig.timeline.GetFrame(f).unitPosition = -7.0f;
    rig.SetContour(0, 200, 0.0f, 0.6f);
    ASSERT_EQ(synseq::PlaceStationaryUnitsRealtime(rig.seq, c.n, "a", 0, 0), 1) << c.n;
    const SynTimelineNote& note = *rig.timeline.LastNote();
    EXPECT_EQ(note.Length(), c.n);
    EXPECT_EQ(note.startFrame, 5);
    EXPECT_EQ(note.secondPhoneme, SynTimelineNote::kNoPhoneme);
    EXPECT_EQ(note.unitRecord.part, rig.stationaryA) << c.n;
    EXPECT_EQ(note.hasUnitFrameOffset, c.flag) << c.n;
    EXPECT_EQ(note.unitFrameOffset, 0) << c.n;
    if (c.flag == 1) {
      for (std::int32_t f = 5; f < 5 + c.n; ++f) EXPECT_EQ(rig.timeline.GetFrame(f).unitPosition, -7.0f) << f;
    } else {
      // Positions 0, 1, 2, ... from the note's start, never past the recording.
      EXPECT_EQ(rig.timeline.GetFrame(5).unitPosition, 0.0f);
      EXPECT_EQ(rig.timeline.GetFrame(6).unitPosition, 1.0f);
      for (std::int32_t f = 5; f < 5 + c.n; ++f) {
        EXPECT_GE(rig.timeline.GetFrame(f).unitPosition, 0.0f) << f;
        EXPECT_LE(rig.timeline.GetFrame(f).unitPosition, 39.0f) << f;
      }
    }
  }
}

// The voice of the curve defaults is not loaded: a note-on loads it late (a UVoice the
// voice source can still load), rebuilds the stationary tables so the hold finds the new
// voice's recording, and sings; a voice that cannot be loaded skips the note.
TEST(RealtimePaths, ANoteOnLoadsItsVoiceLate) {
  RealtimeRig rig;
  seqtest::MemorySinger late;
  PartSpec s = Spec(0.0f);
  s.regions = ConsecutiveHalves({6, 6});
  for (const auto& p : std::vector<std::vector<std::string>>{{"Sil", "k"}, {"k", "a"}, {"Sil", "s"}, {"s", "a"}}) {
    late.AddArticulation(p, s);
  }
  const CDBDataPhUPart* lateA = late.AddStationary("a", Spec(0.0f, 0.6f, 0.0f, 50));
  rig.voices.AddLate(3, 5, late.singer());

  // Not loadable: skipped, nothing placed, the lyric block not advanced.
  rig.timeline.SetCurveDefault(CurveVoiceBank, 4.0f);
  rig.timeline.SetCurveDefault(CurveVoiceProgram, 5.0f);
  rig.Render(0, rig.Message(0, 0.0f, 0.8f));
  EXPECT_EQ(rig.seq.CurrentPlan().skipped, 1);
  EXPECT_EQ(rig.timeline.notes().count(), 0);
  EXPECT_EQ(rig.timeline.GetLyricNextIndex(), 0);

  rig.timeline.SetCurveDefault(CurveVoiceBank, 3.0f);
  rig.timeline.SetCurveDefault(CurveVoiceProgram, 5.0f);
  rig.Render(0, rig.Message(0, 0.0f, 0.8f));
  ASSERT_EQ(rig.seq.OtherPlan().skipped, 0);
  EXPECT_EQ(rig.seq.OtherPlan().voiceBank, 3);
  EXPECT_EQ(rig.seq.OtherPlan().voiceProgram, 5);
  EXPECT_EQ(rig.seq.FindVoice(3, 5), late.singer());
  const SynTimelineNote& hold = *rig.timeline.LastNote();
  EXPECT_EQ(rig.Names(hold), "a -");
  EXPECT_EQ(hold.unitRecord.part, lateA);
  EXPECT_EQ(hold.voiceBank, 3);
  EXPECT_EQ(hold.voiceProgram, 5);
  EXPECT_EQ(TransitionNames(rig), (std::vector<std::string>{"Sil k", "k a", "a -"}));
}

// InsertUnitRealtime is InsertUnit carrying the unit found in the chunk tree: the units at
// and after the index move up one place with their units, and a plan of 32 units takes no
// more.
TEST(RealtimePaths, InsertUnitRealtimeCarriesTheUnitWithItsPlace) {
  RealtimeRig rig;
  const CPhoneticDictionary* d = rig.singer.dictionary();
  const CDBDataPhU* silK = synseq::FindUnitDirect(rig.singer.singer(), d, "Sil", "k");
  const CDBDataPhU* kA = synseq::FindUnitDirect(rig.singer.singer(), d, "k", "a");
  const CDBDataPhU* aSil = synseq::FindUnitDirect(rig.singer.singer(), d, "a", "Sil");
  ASSERT_NE(silK, nullptr);
  ASSERT_NE(kA, nullptr);
  ASSERT_NE(aSil, nullptr);
  auto aux = [](const SynNotePlan& p, int i) {
    return reinterpret_cast<const CDBDataPhU*>(static_cast<std::intptr_t>(p.unitAux[i]));
  };
  struct Case {
    std::int32_t index;
    std::vector<std::string> names;
    std::vector<const CDBDataPhU*> units;
  };
  // Start: [Sil k] [a Sil]; insert [k a] at each place.
  const Case cases[] = {{0, {"k a", "Sil k", "a Sil"}, {kA, silK, aSil}},
                        {1, {"Sil k", "k a", "a Sil"}, {silK, kA, aSil}},
                        {2, {"Sil k", "a Sil", "k a"}, {silK, aSil, kA}}};
  for (const Case& c : cases) {
    SynNotePlan plan;
    plan.Reset();
    ASSERT_TRUE(synseq::InsertUnitRealtime(plan, 0, silK, "Sil", "k", 0, 0, 0));
    ASSERT_TRUE(synseq::InsertUnitRealtime(plan, 1, aSil, "a", "Sil", 0, 0, 0));
    ASSERT_TRUE(synseq::InsertUnitRealtime(plan, c.index, kA, "k", "a", 7, 8, 1)) << c.index;
    ASSERT_EQ(plan.unitCount, 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(std::string(plan.leftPhoneme[i]) + " " + plan.rightPhoneme[i], c.names[i]) << c.index << " " << i;
      EXPECT_EQ(aux(plan, i), c.units[i]) << c.index << " " << i;
    }
    EXPECT_EQ(plan.leftMark[c.index], 7u);
    EXPECT_EQ(plan.rightMark[c.index], 8u);
    EXPECT_EQ(plan.reversed[c.index], 1);
  }
  SynNotePlan full;
  full.Reset();
  for (int i = 0; i < SynNotePlan::kMaxUnits; ++i) ASSERT_TRUE(synseq::InsertUnitRealtime(full, i, silK, "Sil", "k", 0, 0, 0));
  EXPECT_FALSE(synseq::InsertUnitRealtime(full, 0, kA, "k", "a", 0, 0, 0));
  EXPECT_EQ(full.unitCount, SynNotePlan::kMaxUnits);
  EXPECT_EQ(aux(full, 0), silK);
  EXPECT_EQ(aux(full, SynNotePlan::kMaxUnits - 1), silK);
}

// Nearest part by dynamics key on a list sorted by it, within [first, end): ties go to the
// lower neighbour.
TEST(RealtimePaths, NearestPartByDynamics) {
  std::vector<std::unique_ptr<CDBDataPhUPart>> own;
  std::vector<const CDBDataPhUPart*> parts;
  for (float k : {0.25f, 0.5f, 1.0f}) {
    own.push_back(std::make_unique<CDBDataPhUPart>(0));
    own.back()->dynamicsKey = k;
    own.back()->pitchKey = 1000.0f - 1000.0f * k;  // not sorted by pitch: the pitch key is not read
    parts.push_back(own.back().get());
  }
  struct Case {
    std::int32_t first, end;
    float value;
    std::int32_t index;
  };
  for (const Case c : {Case{0, 3, 0.0f, 0}, Case{0, 3, 0.25f, 0}, Case{0, 3, 0.375f, 0}, Case{0, 3, 0.4f, 1},
                       Case{0, 3, 0.75f, 1}, Case{0, 3, 0.8f, 2}, Case{0, 3, 2.0f, 2}, Case{1, 3, 0.0f, 1},
                       Case{0, 1, 1.0f, 0}, Case{2, 3, 0.3f, 2}}) {
    EXPECT_EQ(synseq::FindNearestPartByDynamics(parts, c.first, c.end, c.value), c.index)
        << c.first << ".." << c.end << " at " << c.value;
  }
}

// The work storage of the renderers exists once the sequencer is bound to a real-time
// timeline: the first note-on and note-off of an instance, decoded inside its first steps,
// allocate nothing.
TEST(RealtimePaths, TheFirstNotesAfterTheStaticSettingAllocateNothing) {
  RealtimeRig rig;
  const std::vector<DOZEvent> on = seqtest::NoteEvents(0, 60, 100);
  const std::vector<DOZEvent> off = seqtest::NoteEvents(0, 60, 0);
  testsupport::AllocationScope scope;
  for (std::int32_t step = 0; step < 10; ++step) seqtest::Decode(rig.seq, step, {});
  seqtest::Decode(rig.seq, 10, on);
  for (std::int32_t step = 11; step < 40; ++step) seqtest::Decode(rig.seq, step, {});
  seqtest::Decode(rig.seq, 40, off);
  const testsupport::AllocationCounts counts = scope.Stop();
  EXPECT_EQ(counts.count, 0u);
  EXPECT_EQ(TransitionNames(rig), (std::vector<std::string>{"Sil k", "k a", "a -", "a Sil"}));
}

}  // namespace
