// The note renderer on singers built in memory, notes handed to it as the event decoder
// hands them over: "-" symbols after the first, the notes it must skip (a transition into
// the nucleus without a recording, a continuation it cannot continue, units the choice
// cannot fill, planned on their own or joined), and a joined note whose previous note
// ended without a release unit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plan_fixture.h"
#include "sequencer/syn_note_message.h"
#include "sequencer/syn_sequencer.h"
#include "timeline/syn_timeline.h"

namespace {

using seqtest::PartSpec;
using seqtest::Spec;

// One timeline note as the tests compare it.
struct Placed {
  std::int32_t start, end, boundary;
  std::string what;  // "" silence, "a" stationary, "k a" transition
  const void* part;
  bool operator==(const Placed& o) const {
    return start == o.start && end == o.end && boundary == o.boundary && what == o.what;
  }
};
std::ostream& operator<<(std::ostream& os, const Placed& p) {
  return os << "[" << p.start << "," << p.end << ") '" << p.what << "'";
}

// A sequencer on an in-memory singer, driven note by note as the decoder drives it: the
// note is rendered with the previous message, then the messages and plans move on.
struct Singing {
  seqtest::SequencerRig rig;

  // Units every test gets unless it says otherwise: onsets and releases of "a", "k" and "s",
  // the transitions between them, and a stationary "a" long enough to hold.
  void AddUsualUnits(bool withRelease = true) {
    for (const auto& p : std::vector<std::vector<std::string>>{
             {"Sil", "k"}, {"k", "a"}, {"Sil", "s"}, {"s", "a"}, {"a", "k"}, {"k", "Sil"}}) {
      rig.singer.AddArticulation(p, Spec(0.0f));
    }
    if (withRelease) {
      rig.singer.AddArticulation({"a", "Sil"}, Spec(0.0f));
      rig.singer.AddArticulation({"Sil", "a"}, Spec(0.0f));
    }
    rig.singer.AddStationary("a", Spec(0.0f, 0.6f, 0.0f, 40));
  }
  void Start() {
    rig.Bind();
    rig.seq.ResetSequencer();
    rig.SetContour(0, 600, 0.0f, 0.6f);
  }
  // Renders a note decoded at `frame`.
  void Sing(std::int32_t frame, std::int32_t start, std::int32_t length, const std::vector<std::string>& phonemes) {
    CSynSequencer& s = rig.seq;
    SynNoteMessage& cur = s.CurrentMessage();
    cur.Reset();
    cur.startFrame = start;
    cur.durationFrames = length;
    cur.pitchCents = 0.0f;
    cur.dynamics = 0.6f;
    cur.velocity = 0.5f;
    cur.phonemeCount = static_cast<std::uint8_t>(phonemes.size());
    for (std::size_t i = 0; i < phonemes.size(); ++i) std::strcpy(cur.phonemes[i], phonemes[i].c_str());
    s.RenderNote(frame, cur, s.OtherMessage());
    s.AdvanceMessage();
    s.CurrentMessage().Reset();
    s.NextPlan();
  }
  // The plan of the note sung last.
  const SynNotePlan& LastPlan() { return rig.seq.OtherPlan(); }

  std::vector<Placed> Notes() const {
    std::vector<Placed> out;
    const CPhoneticDictionary* d = rig.singer.dictionary();
    auto name = [&](std::int32_t i) { return std::string(d->GetPhonemeAt(i) ? d->GetPhonemeAt(i)->name : "?"); };
    for (const SynTimelineNote* n : rig.Notes()) {
      Placed p{n->startFrame, n->endFrame, n->startFrame + n->leftSegmentFrames, "", n->unitRecord.part};
      if (!n->HasNoUnit()) {
        p.what = n->secondPhoneme == SynTimelineNote::kNoPhoneme ? name(n->firstPhoneme)
                                                                 : name(n->firstPhoneme) + " " + name(n->secondPhoneme);
      }
      if (!out.empty() && p.what.empty() && out.back().what.empty() && out.back().end == p.start) {
        out.back().end = p.end;
        continue;
      }
      out.push_back(p);
    }
    return out;
  }
  // Unit names in order, stationary runs merged, silence as "-".
  std::vector<std::string> Sequence() const {
    std::vector<std::string> out;
    for (const Placed& p : Notes()) {
      const std::string w = p.what.empty() ? "-" : p.what;
      if (!out.empty() && out.back() == w && w.find(' ') == std::string::npos) continue;
      out.push_back(w);
    }
    return out;
  }
};

// "-" after the first symbol is dropped: the note sings as if it were not there.
TEST(NoteRendererExits, DashesAfterTheFirstSymbolAreDropped) {
  Singing plain;
  plain.AddUsualUnits();
  plain.Start();
  plain.Sing(0, 100, 80, {"k", "a"});
  ASSERT_EQ(plain.Sequence(), (std::vector<std::string>{"-", "Sil k", "k a", "a", "a Sil"}));
  for (const std::vector<std::string>& symbols : std::vector<std::vector<std::string>>{
           {"k", "-", "a"}, {"k", "a", "-"}, {"k", "-", "-", "a"}, {"k", "-", "a", "-"}}) {
    std::string text;
    for (const std::string& s : symbols) text += s + " ";
    SCOPED_TRACE(text);
    Singing s;
    s.AddUsualUnits();
    s.Start();
    s.Sing(0, 100, 80, symbols);
    EXPECT_EQ(s.Notes(), plain.Notes());
    EXPECT_EQ(s.LastPlan().skipped, 0);
    EXPECT_EQ(s.rig.seq.lastEndFrame, 180);
    // The symbols left move up; the emptied slots are cleared.
    const SynNoteMessage& sung = s.rig.seq.OtherMessage();
    EXPECT_EQ(sung.phonemeCount, 2);
    EXPECT_STREQ(sung.phonemes[0], "k");
    EXPECT_STREQ(sung.phonemes[1], "a");
    for (std::size_t i = 2; i < symbols.size(); ++i) EXPECT_STREQ(sung.phonemes[i], "") << i;
  }
}

// What a skipped note leaves: the notes before it as they were, silence up to its end, its
// plan marked skipped, and the end of the last rendered note unchanged.
void ExpectSkipped(Singing& s, const std::vector<Placed>& before, std::int32_t previousEnd, std::int32_t noteEnd) {
  EXPECT_EQ(s.LastPlan().skipped, 1);
  EXPECT_EQ(s.rig.seq.lastEndFrame, previousEnd);
  EXPECT_EQ(s.rig.timeline.GetEndFrame(), noteEnd);
  const std::vector<Placed> after = s.Notes();
  ASSERT_FALSE(after.empty());
  // Everything up to the end of what was there is unchanged; after it only silence.
  std::size_t kept = before.size();
  if (kept > 0 && before.back().what.empty()) --kept;  // a trailing silence may grow
  ASSERT_GE(after.size(), kept);
  for (std::size_t i = 0; i < kept; ++i) EXPECT_EQ(after[i], before[i]) << i;
  for (std::size_t i = kept; i < after.size(); ++i) EXPECT_EQ(after[i].what, "") << after[i];
}

// Step 8e: a note whose transition into the nucleus has no recording, and continuations
// ("-" first) that cannot continue, are skipped.
TEST(NoteRendererExits, NotesTheUnitChoiceCannotStartAreSkipped) {
  struct Case {
    const char* what;
    std::vector<std::string> previous;  // empty: no previous note
    std::int32_t gap;                   // frames between the previous note's end and this start
    std::vector<std::string> note;
    bool fromSilence = true;  // the singer has [Sil a]
  };
  const std::vector<Case> cases = {
      {"no recording of \"x\" at all", {}, 0, {"x"}},
      // Neither [x a] nor [Sil a] in its place: only the release [a Sil] is left.
      {"no transition into the nucleus", {}, 0, {"x", "a"}, false},
      {"continuation of a phoneme that cannot be held", {"a", "k"}, 0, {"-"}},
      {"continuation after a rest", {"k", "a"}, 40, {"-"}},
      {"continuation of a note that held nothing", {"k"}, 0, {"-", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Singing s;
    s.AddUsualUnits(c.fromSilence);
    if (!c.fromSilence) s.rig.singer.AddArticulation({"a", "Sil"}, Spec(0.0f));
    s.Start();
    std::int32_t previousEnd = 0;
    if (!c.previous.empty()) {
      s.Sing(0, 100, 80, c.previous);
      ASSERT_EQ(s.LastPlan().skipped, 0);
      previousEnd = 180;
    }
    const std::vector<Placed> before = s.Notes();
    const std::int32_t start = previousEnd > 0 ? previousEnd + c.gap : 200;
    s.Sing(start - 60, start, 60, c.note);
    ExpectSkipped(s, before, previousEnd, start + 60);
  }
}

// The unit choice finds no candidate for a transition, both for a note planned on its own
// and for a note joined to the previous one: the note is skipped.
TEST(NoteRendererExits, NotesWhoseUnitsCannotBeChosenAreSkipped) {
  {
    SCOPED_TRACE("on its own: [Sil k] only inside a recording of [Sil k o]");
    // The three-phoneme recording may only sing [Sil k] when [k o] follows it.
    Singing s;
    s.rig.singer.AddArticulation({"Sil", "k", "o"}, Spec(0.0f));
    s.rig.singer.AddArticulation({"k", "a"}, Spec(0.0f));
    s.rig.singer.AddArticulation({"a", "Sil"}, Spec(0.0f));
    s.rig.singer.AddStationary("a", Spec(0.0f, 0.6f, 0.0f, 40));
    s.Start();
    s.Sing(100, 200, 60, {"k", "a"});
    ExpectSkipped(s, {}, 0, 260);
  }
  {
    SCOPED_TRACE("joined: [a s] only inside a recording of [a s o]");
    // "s a" right after "k a" joins it: the previous note's release becomes [a s], which the
    // recording may only sing when [s o] follows it. On its own the note needs no [a s].
    Singing s;
    s.AddUsualUnits();
    s.rig.singer.AddArticulation({"a", "s", "o"}, Spec(0.0f));
    s.Start();
    s.Sing(0, 100, 80, {"k", "a"});
    const std::vector<Placed> before = s.Notes();
    ASSERT_EQ(s.Sequence(), (std::vector<std::string>{"-", "Sil k", "k a", "a", "a Sil"}));
    s.Sing(90, 180, 60, {"s", "a"});
    ExpectSkipped(s, before, 180, 240);
  }
}

// The previous note "kas" has no release unit (its singer recorded neither [s Sil] nor
// [Sil s]): the joined note "a" appends the transition from the previous note's last
// phoneme into its own first one, [s a], and its vowel starts with the note.
TEST(NoteRendererExits, JoinedNoteAppendsATransitionWhenThePreviousHasNoRelease) {
  Singing s;
  for (const auto& p : std::vector<std::vector<std::string>>{
           {"Sil", "k"}, {"k", "a"}, {"a", "s"}, {"s", "a"}, {"a", "Sil"}}) {
    s.rig.singer.AddArticulation(p, Spec(0.0f));
  }
  s.rig.singer.AddStationary("a", Spec(0.0f, 0.6f, 0.0f, 40));
  s.Start();
  s.Sing(0, 100, 80, {"k", "a", "s"});
  ASSERT_EQ(s.LastPlan().planFlagA, 0);  // no release unit
  ASSERT_EQ(s.LastPlan().unitCount, 2);
  ASSERT_EQ(s.Sequence(), (std::vector<std::string>{"-", "Sil k", "k a", "a", "a s"}));
  s.Sing(90, 180, 60, {"a"});
  EXPECT_EQ(s.LastPlan().skipped, 0);
  EXPECT_EQ(s.rig.seq.lastEndFrame, 240);
  EXPECT_EQ(s.Sequence(), (std::vector<std::string>{"-", "Sil k", "k a", "a", "a s", "s a", "a", "a Sil"}));
  const std::vector<Placed> notes = s.Notes();
  const Placed* into = nullptr;
  for (const Placed& p : notes) {
    if (p.what == "s a") into = &p;
  }
  ASSERT_NE(into, nullptr);
  EXPECT_EQ(into->boundary, 180);  // the vowel starts with the note
  for (std::size_t i = 1; i < notes.size(); ++i) EXPECT_EQ(notes[i].start, notes[i - 1].end) << notes[i];
}

}  // namespace
