// The note renderer on the synthetic singer: score events written by ScoreWriter are decoded
// by the sequencer, each complete note planned by RenderNote, and the timeline's notes
// (units and silence in frame order) are read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "library_writer.h"
#include "memory_singer.h"
#include "sequencer/sequencer_renderer.h"
#include "sequencer/syn_sequencer.h"
#include "score_writer/score_writer.h"
#include "support/temp_dir.h"
#include "timeline/syn_timeline.h"
#include "voicedb/chunk_array.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/voice_model_registry.h"

namespace {

using scorewriter::ScoreNote;
using scorewriter::ScoreWriter;

// One timeline note as the tests compare it.
struct Placed {
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::string what;  // "" silence, "a" stationary, "k a" transition
  const void* part = nullptr;
  std::int32_t boundary = 0;  // end of the unit's left half
  bool operator==(const Placed& o) const {
    return start == o.start && end == o.end && what == o.what && part == o.part;
  }
};

std::ostream& operator<<(std::ostream& os, const Placed& p) {
  return os << "[" << p.start << "," << p.end << ") '" << p.what << "'";
}

ScoreNote Note(std::int32_t start, std::int32_t length, std::int32_t number, std::vector<std::string> phonemes) {
  ScoreNote n;
  n.startFrame = start;
  n.lengthFrames = length;
  n.noteNumber = number;
  n.velocity = 64;
  n.phonemes = std::move(phonemes);
  return n;
}

struct RendererRig : ::testing::Test {
  static void SetUpTestSuite() {
    RegisterAllVoiceLibraryChunkClasses();
    dir = new testsupport::TempDir();
    ASSERT_EQ(voicelib::WriteSyntheticSinger(dir->path(), "voice"), 0u);
    singer = new CDBSinger(nullptr, dir->path().c_str(), "voice", 44100.0f, 0);
    CChunkStream unused;
    ASSERT_EQ(singer->Read(unused), kChunkOk);
  }
  static void TearDownTestSuite() {
    delete singer;
    delete dir;
  }
  static testsupport::TempDir* dir;
  static CDBSinger* singer;

  struct Run {
    seqtest::MemoryVoiceSource voices;
    seqtest::TablePowerProbe power;
    CSynSequencerRenderer renderer;
    CSynTimeline timeline;
    CSynSequencer seq;
    explicit Run(CDBSinger* s) {
      voices.Add(0, 0, s);
      voices.Add(0, 1, s);  // the same singer as a second voice
      timeline.Init(44100 * 5, static_cast<std::int32_t>(44100 * 30.2), 256);
      timeline.SetMode(false);
      SynSequencerEngine e;
      e.voices = &voices;
      e.power = &power;
      seq.SetRenderer(&renderer);
      seq.ApplyStaticSetting(e, &timeline);
      seq.Start();
    }
  };

  // Decodes the score (streamed one block per step, or every event in step 0) over
  // `steps` steps and returns the run.
  std::unique_ptr<Run> Render(ScoreWriter& w, bool allInStepZero, std::int32_t steps = -1, CDBSinger* voice = nullptr) {
    auto run = std::make_unique<Run>(voice != nullptr ? voice : singer);
    if (steps < 0) steps = w.EndFrame() + 100;
    std::vector<DOZEvent> all;
    if (allInStepZero) all = w.EventsAllInStep(0);
    for (std::int32_t step = 0; step < steps; ++step) {
      DOZEventBlock block{0, nullptr};
      if (allInStepZero) {
        if (step == 0) block = DOZEventBlock{static_cast<std::int32_t>(all.size()), all.data()};
      } else {
        block = w.BlockForStep(step);
      }
      run->seq.DecodeEvents(step, block);
    }
    return run;
  }

  static std::vector<Placed> Notes(const CSynTimeline& t) {
    std::vector<Placed> out;
    const CPhoneticDictionary* d = singer->GetDictionary();
    auto name = [&](std::int32_t i) { return std::string(d->GetPhonemeAt(i) ? d->GetPhonemeAt(i)->name : "?"); };
    for (std::int32_t i = 0; i < t.notes().count(); ++i) {
      const SynTimelineNote& n = t.notes().At(i);
      Placed p{n.startFrame, n.endFrame, "", n.unitRecord.part, n.startFrame + n.leftSegmentFrames};
      if (!n.HasNoUnit()) {
        p.what = n.secondPhoneme == SynTimelineNote::kNoPhoneme ? name(n.firstPhoneme)
                                                                : name(n.firstPhoneme) + " " + name(n.secondPhoneme);
      }
      // Neighbouring silence notes read as one stretch.
      if (!out.empty() && p.what.empty() && out.back().what.empty() && out.back().end == p.start) {
        out.back().end = p.end;
        continue;
      }
      out.push_back(p);
    }
    return out;
  }

  // The sequence of unit names, stationary runs merged.
  static std::vector<std::string> Sequence(const std::vector<Placed>& notes) {
    std::vector<std::string> out;
    for (const Placed& p : notes) {
      const std::string w = p.what.empty() ? "-" : p.what;
      if (!out.empty() && out.back() == w && w.find(' ') == std::string::npos) continue;
      out.push_back(w);
    }
    return out;
  }

  static const Placed* FindFirst(const std::vector<Placed>& notes, const std::string& what, std::int32_t from = 0) {
    for (const Placed& p : notes) {
      if (p.what == what && p.start >= from) return &p;
    }
    return nullptr;
  }
};

testsupport::TempDir* RendererRig::dir = nullptr;
CDBSinger* RendererRig::singer = nullptr;

TEST_F(RendererRig, OneSyllableInFrameOrder) {
  ScoreWriter w;
  w.AddNote(Note(200, 86, 60, {"k", "a"}));
  auto run = Render(w, false);
  const std::vector<Placed> notes = Notes(run->timeline);
  EXPECT_EQ(Sequence(notes), (std::vector<std::string>{"-", "Sil k", "k a", "a", "a Sil", "-"}));
  // Contiguous, every unit inside the note's region (onset before the start, release after).
  for (std::size_t i = 1; i < notes.size(); ++i) EXPECT_EQ(notes[i].start, notes[i - 1].end) << notes[i];
  const Placed* onset = FindFirst(notes, "Sil k");
  const Placed* into = FindFirst(notes, "k a");
  const Placed* release = FindFirst(notes, "a Sil");
  ASSERT_TRUE(onset && into && release);
  EXPECT_GE(onset->start, 200 - 68);
  EXPECT_LT(onset->start, 200);
  EXPECT_LE(into->start, 200);
  EXPECT_GT(into->end, 200);
  EXPECT_LE(release->start, 286);
  EXPECT_GE(release->end, 286);
  EXPECT_LE(release->end, 286 + 20);
  EXPECT_EQ(run->seq.lastEndFrame, 286);
  // The contour gives the note's pitch in its middle.
  EXPECT_NEAR(run->timeline.GetControl(243)[SynControlRecord::kScorePitch], -900.0f, 0.5f);
}

TEST_F(RendererRig, NotesThatCannotBeSungLeaveSilenceAndTheNextNoteSings) {
  struct Case {
    const char* name;
    std::vector<std::string> phonemes;
    bool otherVoice;
  };
  for (const Case& c : {Case{"rest", {"Sil"}, false}, Case{"unknown symbol", {"k", "zz"}, false},
                        Case{"unknown voice", {"k", "a"}, true}}) {
    SCOPED_TRACE(c.name);
    ScoreWriter w;
    if (c.otherVoice) {
      w.AddVoice(0, 5, 9);
      w.AddVoice(190, 0, 0);
    }
    w.AddNote(Note(100, 60, 60, c.phonemes));
    w.AddNote(Note(300, 60, 62, {"s", "a"}));
    auto run = Render(w, false);
    const std::vector<Placed> notes = Notes(run->timeline);
    // Silence covers the skipped note; the later note is sung.
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0].what, "");
    EXPECT_GE(notes[0].end, 160);
    EXPECT_EQ(Sequence(notes), (std::vector<std::string>{"-", "Sil s", "s a", "a", "a Sil", "-"}));
  }
}

TEST_F(RendererRig, JoinsAtTwentyFramesAndStandsAloneAtTwentyOne) {
  // A voice change between the notes keeps them apart too.
  struct Case {
    std::int32_t gap;
    bool voiceChange;
  };
  for (const Case& c : {Case{20, false}, Case{21, false}, Case{20, true}}) {
    const std::int32_t gap = c.gap;
    SCOPED_TRACE(testing::Message() << gap << (c.voiceChange ? " with a voice change" : ""));
    ScoreWriter w;
    w.AddNote(Note(100, 80, 60, {"k", "a"}));
    if (c.voiceChange) w.AddVoice(150, 0, 1);  // lands at frame 64, before the second note is decoded
    w.AddNote(Note(180 + gap, 80, 62, {"i"}));
    auto run = Render(w, false);
    const std::vector<std::string> seq = Sequence(Notes(run->timeline));
    if (gap == 20 && !c.voiceChange) {
      EXPECT_EQ(seq, (std::vector<std::string>{"-", "Sil k", "k a", "a", "a i", "i", "i Sil", "-"}));
    } else {
      EXPECT_EQ(seq, (std::vector<std::string>{"-", "Sil k", "k a", "a", "a Sil", "-", "Sil i", "i", "i Sil", "-"}));
    }
  }
}

TEST_F(RendererRig, OnsetLimits) {
  // After a long rest the onset starts at most 68 frames early; delivered late (a short
  // lead), never before the frame being decoded; never before the previous note's end.
  struct Case {
    std::int32_t lead;
    std::int32_t firstEnd;  // end of an earlier note (0: none)
  };
  for (const Case& c : {Case{86, 0}, Case{5, 0}, Case{86, 140}, Case{86, 190}}) {
    SCOPED_TRACE(testing::Message() << "lead " << c.lead << " previous end " << c.firstEnd);
    ScoreWriter w(c.lead);
    if (c.firstEnd > 0) w.AddNote(Note(c.firstEnd - 60, 60, 60, {"a"}));
    w.AddNote(Note(200, 60, 60, {"s", "a"}));
    auto run = Render(w, false);
    const std::vector<Placed> notes = Notes(run->timeline);
    // The consonant begins where the onset unit's silence half ends.
    const Placed* onset = FindFirst(notes, "Sil s");
    ASSERT_NE(onset, nullptr);
    EXPECT_GE(onset->boundary, 200 - 68);
    EXPECT_GE(onset->boundary, 200 - c.lead);
    if (c.firstEnd > 0) {
      const Placed* release = FindFirst(notes, "a Sil");
      ASSERT_NE(release, nullptr);
      EXPECT_GE(onset->boundary, release->end);
    }
    EXPECT_LE(onset->end, 200);
  }
}

TEST_F(RendererRig, DashHoldsTheVowel) {
  ScoreWriter w;
  w.AddNote(Note(100, 60, 60, {"k", "a"}));
  w.AddNote(Note(160, 60, 62, {"-"}));
  auto run = Render(w, false);
  const std::vector<Placed> notes = Notes(run->timeline);
  EXPECT_EQ(Sequence(notes), (std::vector<std::string>{"-", "Sil k", "k a", "a", "a Sil", "-"}));
  const Placed* release = FindFirst(notes, "a Sil");
  ASSERT_NE(release, nullptr);
  EXPECT_GE(release->start, 200);  // the vowel is held into the second note
  EXPECT_LE(release->start, 220);
}

TEST_F(RendererRig, AllNotesInStepZeroGiveTheStreamedTimeline) {
  ScoreWriter w;
  w.AddNote(Note(100, 86, 60, {"k", "a"}));
  w.AddNote(Note(272, 86, 62, {"s", "a"}));
  w.AddNote(Note(358, 86, 64, {"m", "i"}));
  auto streamed = Render(w, false);
  auto once = Render(w, true);
  const std::vector<Placed> a = Notes(streamed->timeline);
  EXPECT_EQ(a, Notes(once->timeline));
  EXPECT_GE(a.size(), 10u);
  for (std::int32_t f = 0; f < w.EndFrame() + 40; ++f) {
    EXPECT_EQ(streamed->timeline.GetControl(f)[SynControlRecord::kScorePitch],
              once->timeline.GetControl(f)[SynControlRecord::kScorePitch])
        << f;
  }
}

}  // namespace

namespace {

TEST_F(RendererRig, AMissingTransitionIntoTheNucleusSingsThroughSilence) {
  // The synthetic singer has no [m i]: "mi" becomes [Sil m] [m Sil] [Sil i], then the held
  // vowel and its release, each once and in order.
  ScoreWriter w;
  w.AddNote(Note(200, 86, 64, {"m", "i"}));
  auto run = Render(w, false);
  EXPECT_EQ(Sequence(Notes(run->timeline)),
            (std::vector<std::string>{"-", "Sil m", "m Sil", "Sil i", "i", "i Sil", "-"}));
}

}  // namespace

namespace {

// Every frame in [from, to) lies in a unit (no silence filler, no gap).
::testing::AssertionResult CoveredByUnits(CSynTimeline& t, std::int32_t from, std::int32_t to) {
  for (std::int32_t f = from; f < to; ++f) {
    const SynTimelineNote* n = t.GetFrame(f).note;
    if (n == nullptr || n->HasNoUnit() || f < n->startFrame || f >= n->endFrame) {
      return ::testing::AssertionFailure() << "frame " << f << " has no unit";
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(RendererRig, ALegatoNoteDecodedLateIsSungAndThePastStays) {
  // "k a" on 100-180 and "i" touching it, decoded `lead` frames before its start: inside the
  // previous release (5), inside the held vowel (8, 12, 20, 58) where the stationary note
  // holding the frame keeps max(min(20, len), min(t - start + 8, len)) frames.
  for (std::int32_t lead : {5, 8, 12, 20, 58}) {
    SCOPED_TRACE(testing::Message() << "lead " << lead);
    const std::int32_t t = 180 - lead;  // the frame at which the second note is decoded
    ScoreWriter w(lead);
    w.AddNote(Note(100, 80, 60, {"k", "a"}));
    w.AddNote(Note(180, 80, 62, {"i"}));
    auto before = Render(w, false, t);
    ASSERT_EQ(before->seq.lastEndFrame, 180);
    auto run = Render(w, false);
    EXPECT_EQ(run->seq.lastEndFrame, 260);
    const std::vector<std::string> seq = Sequence(Notes(run->timeline));
    ASSERT_GE(seq.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(seq.end() - 3, seq.end()), (std::vector<std::string>{"i", "i Sil", "-"}));
    EXPECT_TRUE(CoveredByUnits(run->timeline, 100, 260));
    // Frames already played are not planned again.
    for (std::int32_t f = 90; f < t; ++f) {
      const SynFrameRecord& a = before->timeline.GetFrame(f);
      const SynFrameRecord& b = run->timeline.GetFrame(f);
      ASSERT_TRUE(a.note && b.note) << f;
      EXPECT_EQ(a.note->unitRecord.part, b.note->unitRecord.part) << f;
      EXPECT_EQ(a.note->startFrame, b.note->startFrame) << f;
      EXPECT_EQ(a.unitPosition, b.unitPosition) << f;
    }
    // Decoded inside a held stationary note: that note is cut, not removed.
    const SynTimelineNote* held = before->timeline.GetFrame(t).note;
    ASSERT_NE(held, nullptr);
    if (held->secondPhoneme == SynTimelineNote::kNoPhoneme) {
      const std::int32_t len = held->endFrame - held->startFrame;
      const std::int32_t cut = std::max(std::min(20, len), std::min(t - held->startFrame + 8, len));
      const SynTimelineNote* now = run->timeline.GetFrame(t).note;
      EXPECT_EQ(now->startFrame, held->startFrame);
      EXPECT_EQ(now->endFrame, held->startFrame + cut);
    } else {
      EXPECT_LT(lead, 8);  // only the shortest lead falls inside the release
    }
  }
}

TEST_F(RendererRig, OnsetThatDoesNotFitMovesIntoThePreviousNote) {
  // "s a" after "k a" (100-180): 21 frames later its consonant does not fit into the gap, and
  // right after the note with a voice change it has no room at all: the note joins the
  // previous one and the "s" is sung inside it. 25 frames later it fits and stands alone,
  // after the previous release.
  struct Case {
    std::int32_t gap;
    bool voiceChange;
    bool joins;
  };
  for (const Case& c : {Case{21, false, true}, Case{0, true, true}, Case{25, false, false}}) {
    SCOPED_TRACE(testing::Message() << "gap " << c.gap << (c.voiceChange ? " with a voice change" : ""));
    ScoreWriter w;
    w.AddNote(Note(100, 80, 60, {"k", "a"}));
    if (c.voiceChange) w.AddVoice(150, 0, 1);
    w.AddNote(Note(180 + c.gap, 80, 62, {"s", "a"}));
    auto run = Render(w, false);
    EXPECT_EQ(run->seq.lastEndFrame, 260 + c.gap);
    const std::vector<Placed> notes = Notes(run->timeline);
    const Placed* onset = FindFirst(notes, "Sil s");
    ASSERT_NE(onset, nullptr);
    if (c.joins) {
      EXPECT_LT(onset->boundary, 180);  // the consonant begins inside the previous note
      EXPECT_TRUE(CoveredByUnits(run->timeline, 100, 260 + c.gap));
    } else {
      const Placed* release = FindFirst(notes, "a Sil");
      ASSERT_NE(release, nullptr);
      EXPECT_GE(release->boundary, 180);
      EXPECT_GE(onset->boundary, release->end);
    }
  }
  // With the voice change the joined plan is the one the same voice gets.
  ScoreWriter same, changed;
  for (ScoreWriter* w : {&same, &changed}) w->AddNote(Note(100, 80, 60, {"k", "a"}));
  changed.AddVoice(150, 0, 1);
  for (ScoreWriter* w : {&same, &changed}) w->AddNote(Note(180, 80, 62, {"s", "a"}));
  EXPECT_EQ(Notes(Render(same, false)->timeline), Notes(Render(changed, false)->timeline));
}

TEST_F(RendererRig, ContinuedNoteHoldsTheVowelIntoTheNextPhoneme) {
  // "k a" then "- i": the "a" is held across the note boundary, then sung into "i" and the
  // release; the release's "i" half is no longer than its recorded first half.
  ScoreWriter w;
  w.AddNote(Note(100, 80, 60, {"k", "a"}));
  w.AddNote(Note(180, 80, 62, {"-", "i"}));
  auto run = Render(w, false);
  const std::vector<Placed> notes = Notes(run->timeline);
  EXPECT_EQ(Sequence(notes), (std::vector<std::string>{"-", "Sil k", "k a", "a", "a i", "i Sil", "-"}));
  EXPECT_EQ(run->seq.lastEndFrame, 260);
  EXPECT_TRUE(CoveredByUnits(run->timeline, 100, 260));
  const Placed* into = FindFirst(notes, "a i");
  const Placed* release = FindFirst(notes, "i Sil");
  ASSERT_TRUE(into && release);
  EXPECT_GT(into->start, 200);  // the vowel goes on well into the second note
  const SynTimelineNote* r = run->timeline.GetFrame(release->start).note;
  ASSERT_NE(r->unitRecord.part, nullptr);
  const auto& regions = r->unitRecord.part->regions;
  const std::size_t entry = 2 * std::size_t{r->unitRecord.regionIndex} + 1;
  ASSERT_LT(entry, regions.size());
  EXPECT_LE(release->boundary - release->start, static_cast<std::int32_t>(regions[entry].first));
}

TEST_F(RendererRig, ContinuedNoteCutsItsReleaseBackToTheRecordedSplit) {
  // "k a" then "- i" on a copy of the singer whose [i Sil] recordings overlap their halves:
  // the silence half (entry 1) begins 4 frames into the recording, well before the "i" half
  // (entry 0) ends. The continued note's "i" half of the release (segment 2) is allocated
  // the "i" half's length, then cut back to where the silence half begins; the frames cut
  // off go to the held vowel, and the note is still covered to its end: the release's "i"
  // half still ends at the note's end (frame 260).
  CDBSinger copy(nullptr, dir->path().c_str(), "voice", 44100.0f, 0);
  CChunkStream unused;
  ASSERT_EQ(copy.Read(unused), kChunkOk);
  CChunk* node = copy.GetVoice()->FindChild("articulation");
  for (const char* name : {"i", "Sil"}) {
    auto* array = dynamic_cast<CChunkArray*>(node);
    node = array != nullptr ? array->FindChild(name) : nullptr;
  }
  auto* unit = dynamic_cast<CDBDataPhU*>(node);
  ASSERT_NE(unit, nullptr);
  ASSERT_GT(unit->GetPartCount(), 0);
  constexpr std::uint32_t kSplit = 4;
  for (std::int32_t i = 0; i < unit->GetPartCount(); ++i) {
    auto& regions = unit->GetPart(i)->regions;
    ASSERT_GE(regions.size(), 2u);
    ASSERT_EQ(regions[0].first, 0u);
    ASSERT_GE(regions[0].end, 3 * kSplit);  // the "i" half runs well past the split
    regions[1].first = kSplit;
    regions[1].steadyFirst = std::max(regions[1].steadyFirst, kSplit);
  }
  ScoreWriter w;
  w.AddNote(Note(100, 80, 60, {"k", "a"}));
  w.AddNote(Note(180, 80, 62, {"-", "i"}));
  auto run = Render(w, false, -1, &copy);
  const std::vector<Placed> notes = Notes(run->timeline);
  EXPECT_EQ(Sequence(notes), (std::vector<std::string>{"-", "Sil k", "k a", "a", "a i", "i Sil", "-"}));
  EXPECT_EQ(run->seq.lastEndFrame, 260);
  EXPECT_TRUE(CoveredByUnits(run->timeline, 100, 260));
  const Placed* release = FindFirst(notes, "i Sil");
  ASSERT_NE(release, nullptr);
  ASSERT_EQ(run->timeline.GetFrame(release->start).note->unitRecord.regionIndex, 0u);
  EXPECT_EQ(release->boundary - release->start, static_cast<std::int32_t>(kSplit));
  // The release's "i" half ends where the note ends.
  EXPECT_EQ(release->boundary, 260);

  // The same score on the unchanged singer: the allocation up to the release's "i" half is
  // the same (only the silence half moved), and that half keeps its allocated length there.
  // The frames cut off on the copy go to the held vowel: its stationary notes end later by
  // exactly the cut, and [a i] moves by as much.
  auto plain = Render(w, false);
  const std::vector<Placed> plainNotes = Notes(plain->timeline);
  EXPECT_EQ(Sequence(plainNotes), Sequence(notes));
  const Placed* plainRelease = FindFirst(plainNotes, "i Sil");
  const Placed* plainInto = FindFirst(plainNotes, "a i");
  const Placed* into = FindFirst(notes, "a i");
  const Placed* plainAttack = FindFirst(plainNotes, "k a");
  const Placed* attack = FindFirst(notes, "k a");
  ASSERT_TRUE(plainRelease && plainInto && into && plainAttack && attack);
  EXPECT_EQ(plainRelease->boundary, 260);
  const std::int32_t cut = (plainRelease->boundary - plainRelease->start) - static_cast<std::int32_t>(kSplit);
  ASSERT_GT(cut, 0);  // the unchanged singer's "i" half is longer than the split
  // The held vowel: every frame from the end of [k a] to the start of [a i] is stationary "a".
  auto held = [](const std::vector<Placed>& ns, const Placed& from, const Placed& to) {
    std::int32_t frames = 0;
    for (const Placed& p : ns) {
      if (p.what == "a" && p.start >= from.end && p.end <= to.start) frames += p.end - p.start;
    }
    return frames;
  };
  EXPECT_EQ(attack->end, plainAttack->end);
  EXPECT_EQ(held(plainNotes, *plainAttack, *plainInto), plainInto->start - plainAttack->end);
  EXPECT_EQ(held(notes, *attack, *into), held(plainNotes, *plainAttack, *plainInto) + cut);
  EXPECT_EQ(into->start, plainInto->start + cut);
  EXPECT_EQ(into->end - into->start, plainInto->end - plainInto->start);
  EXPECT_EQ(release->start, into->end);
}

TEST_F(RendererRig, NoteWithoutNucleusIsSungThroughout) {
  // "k" alone has no held phoneme: its units take the whole note, after a rest and joined.
  for (std::int32_t gap : {60, 0}) {
    SCOPED_TRACE(testing::Message() << "gap " << gap);
    ScoreWriter w;
    w.AddNote(Note(100, 80, 60, {"k", "a"}));
    w.AddNote(Note(180 + gap, 80, 62, {"k"}));
    auto run = Render(w, false);
    EXPECT_EQ(run->seq.lastEndFrame, 260 + gap);
    EXPECT_TRUE(CoveredByUnits(run->timeline, 180 + gap, 260 + gap));
    const std::vector<std::string> seq = Sequence(Notes(run->timeline));
    ASSERT_GE(seq.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(seq.end() - 2, seq.end()), (std::vector<std::string>{"k Sil", "-"}));
  }
}

}  // namespace

namespace {

// The newest unit's end past the end frame of the last note (how far the timeline runs on).
std::int32_t Overshoot(const std::vector<Placed>& notes, std::int32_t lastNoteEnd) {
  for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
    if (!it->what.empty()) return it->end - lastNoteEnd;
  }
  return 0;
}

TEST_F(RendererRig, NotesPlannedOnTheirOwnRightAfterATouchingNoteKeepTheirPlace) {
  // 120 singable notes, each planned on its own while the release of the note sung before it
  // still sounds: after a touching note that cannot be sung (a symbol the singer lacks, so
  // it is skipped) and is shorter than that release, or, without such notes, when every
  // note is sent in the step it starts (the previous note has ended, nothing of it can be
  // re-planned). Each note must start at its own time: its transition into the vowel
  // crosses into the vowel where the same note's does after a rest, and the timeline runs
  // past the last note by as much as past the first.
  struct Case {
    const char* name;
    std::vector<std::string> sung;
    const char* into;  // the transition into the vowel
    std::int32_t length;
    std::int32_t skippedLength;  // 0: no skipped note between the sung ones
    std::int32_t lead;           // frames each note is sent ahead of its start
  };
  constexpr std::int32_t kNotes = 120;
  constexpr std::int32_t kFirst = 100;
  for (const Case& c : {Case{"s a after a skipped note", {"s", "a"}, "s a", 11, 11, 86},
                        Case{"k a after a skipped note", {"k", "a"}, "k a", 11, 11, 86},
                        Case{"a after a skipped note", {"a"}, "Sil a", 11, 11, 86},
                        Case{"s a after a short skipped note", {"s", "a"}, "s a", 20, 5, 86},
                        Case{"s a sent in the step it starts", {"s", "a"}, "s a", 11, 0, 0}}) {
    SCOPED_TRACE(c.name);
    const std::int32_t period = c.length + c.skippedLength;
    auto startOf = [&](std::int32_t i) { return kFirst + i * period + c.skippedLength; };
    auto score = [&](std::int32_t notes) {
      ScoreWriter w(c.lead);
      for (std::int32_t i = 0; i < notes; ++i) {
        if (c.skippedLength > 0) w.AddNote(Note(startOf(i) - c.skippedLength, c.skippedLength, 60, {"zz"}));
        w.AddNote(Note(startOf(i), c.length, 60, c.sung));
      }
      return w;
    };
    // The same note after a rest: where its vowel begins, relative to its start.
    ScoreWriter alone(c.lead);
    alone.AddNote(Note(startOf(0), c.length, 60, c.sung));
    const std::vector<Placed> aloneNotes = Notes(Render(alone, false)->timeline);
    const Placed* aloneInto = FindFirst(aloneNotes, c.into);
    ASSERT_NE(aloneInto, nullptr);
    const std::int32_t intoOffset = aloneInto->boundary - startOf(0);

    ScoreWriter first = score(1);
    const std::int32_t firstOvershoot = Overshoot(Notes(Render(first, false)->timeline), startOf(0) + c.length);
    ScoreWriter w = score(kNotes);
    auto run = Render(w, false);
    const std::vector<Placed> notes = Notes(run->timeline);
    const std::int32_t lastEnd = startOf(kNotes - 1) + c.length;
    EXPECT_EQ(run->seq.lastEndFrame, lastEnd);
    EXPECT_EQ(Overshoot(notes, lastEnd), firstOvershoot);

    std::vector<const Placed*> into;
    for (const Placed& p : notes) {
      if (p.what == c.into) into.push_back(&p);
    }
    ASSERT_EQ(into.size(), static_cast<std::size_t>(kNotes));
    std::int32_t misplaced = 0;
    for (std::int32_t i = 0; i < kNotes; ++i) {
      if (into[i]->boundary - startOf(i) == intoOffset) continue;
      if (++misplaced <= 3) {
        ADD_FAILURE() << "note " << i << ": the vowel begins at " << into[i]->boundary << ", not "
                      << startOf(i) + intoOffset;
      }
    }
    EXPECT_EQ(misplaced, 0);
  }
}

}  // namespace
