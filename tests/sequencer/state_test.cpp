// Note message, note plan, candidate table and the sequencer's reset and lifecycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "sequencer/syn_note_message.h"
#include "sequencer/syn_note_plan.h"
#include "sequencer/syn_plan_accessors.h"
#include "sequencer/syn_unit_candidate_table.h"
#include "sequencer/syn_unit_orderings.h"
#include "sequencer_fixture.h"
#include "voicedb/db_part.h"
#include "voicedb/phonetic_dictionary.h"

namespace {

// Writes each symbol into the next phoneme slot after zeroing its first 16 bytes, so the copy ends
// in a terminator only while the symbol is shorter than 16 characters. phonemeCount restarts at 0
// and ends equal to the number of symbols given.
void SetSymbols(SynNoteMessage& m, std::initializer_list<const char*> symbols) {
  m.phonemeCount = 0;
  for (const char* s : symbols) {
    std::memset(m.phonemes[m.phonemeCount], 0, 16);
    std::memcpy(m.phonemes[m.phonemeCount], s, std::strlen(s));
    ++m.phonemeCount;
  }
}

// A fresh message reads as unset: frames are -1 and the three floats are NaN, so it is not
// complete. IsComplete is then tested against one missing requirement at a time.
TEST(NoteMessage, ResetAndCompleteness) {
  SynNoteMessage m;
  EXPECT_EQ(m.startFrame, -1);
  EXPECT_EQ(m.durationFrames, -1);
  EXPECT_TRUE(std::isnan(m.pitchCents) && std::isnan(m.dynamics) && std::isnan(m.velocity));
  EXPECT_FALSE(m.IsComplete());

  // Fills every field the completeness check reads; the negative pitch is an ordinary value and
  // does not block completeness.
  m.pitchCents = -900.0f;
  m.dynamics = 0.5f;
  m.velocity = 0.5f;
  m.durationFrames = 1;
  SetSymbols(m, {"a"});
  EXPECT_TRUE(m.IsComplete());
  // Each block below breaks one field and restores it before the next one. That way each false
  // result has a single cause: zero duration, no phonemes, or a NaN velocity.
  m.durationFrames = 0;
  EXPECT_FALSE(m.IsComplete());
  m.durationFrames = 1;
  m.phonemeCount = 0;
  EXPECT_FALSE(m.IsComplete());
  m.phonemeCount = 1;
  m.velocity = std::nanf("");
  EXPECT_FALSE(m.IsComplete());
}

// Each case gives the expected text of the first phoneme after stripping. It also gives the value
// its suffix mark must hold: 1 when "_0" was cut from the very end, 0 when the text is left alone.
TEST(NoteMessage, StripPhonemeSuffixes) {
  struct Case {
    const char* in;
    const char* out;
    std::uint32_t mark;
  };
  const Case cases[] = {
      {"a_0", "a", 1},          // suffix at the end is cut
      {"_0", "", 1},            // only the suffix: empty
      {"a_1b_0", "a_1b", 1},    // an underscore with another character is skipped
      {"a_0b_0", "a_0b_0", 0},  // the first "_0" is not at the end: unchanged
      {"a_0b", "a_0b", 0},     {"_", "_", 0}, {"a", "a", 0}, {"ab_", "ab_", 0},
  };
  // The second symbol "x_0" is stripped in every case, so the call returns true throughout and
  // only the first symbol's outcome varies.
  for (const Case& c : cases) {
    SynNoteMessage m;
    SetSymbols(m, {c.in, "x_0"});
    // The mark is seeded with 7, so the test shows it is overwritten with 0 when nothing is cut
    // rather than left as it was.
    m.suffixMarks[0] = 7;
    EXPECT_TRUE(m.StripPhonemeSuffixes()) << c.in;  // "x_0" is always cut
    EXPECT_STREQ(m.phonemes[0], c.out) << c.in;
    EXPECT_EQ(m.suffixMarks[0], c.mark) << c.in;
    EXPECT_STREQ(m.phonemes[1], "x");
  }
  // No symbol here ends in "_0" ("b_1" carries another digit), so the call reports that nothing
  // changed.
  SynNoteMessage none;
  SetSymbols(none, {"a", "b_1"});
  EXPECT_FALSE(none.StripPhonemeSuffixes());
}

// The dictionary resolves "a#2" to "a" and leaves the unknown "q" in place. Validation then fails
// while any counted symbol is missing from the dictionary.
TEST(NoteMessage, CanonicalizeAndValidate) {
  CPhoneticDictionary dict;
  dict.AddPhoneme("Sil", 0);
  dict.AddPhoneme("a", 1);
  dict.AddPhoneme("k", 0);

  SynNoteMessage m;
  SetSymbols(m, {"a#2", "k", "q"});
  EXPECT_TRUE(m.CanonicalizePhonemes(&dict));
  EXPECT_STREQ(m.phonemes[0], "a");
  EXPECT_STREQ(m.phonemes[1], "k");
  EXPECT_STREQ(m.phonemes[2], "q");  // unresolved symbols stay
  EXPECT_FALSE(CSynSequencer::ValidatePhonemes(m, &dict));
  // Lowering the count to 2 drops "q" from what is checked, so the same message now passes.
  m.phonemeCount = 2;
  EXPECT_TRUE(CSynSequencer::ValidatePhonemes(m, &dict));
  // Without a dictionary a message that has phonemes is rejected. A message with no phonemes
  // passes even against a real dictionary.
  EXPECT_FALSE(CSynSequencer::ValidatePhonemes(m, nullptr));

  SynNoteMessage empty;
  EXPECT_TRUE(CSynSequencer::ValidatePhonemes(empty, &dict));
  // An empty dictionary rejects even "a", which the populated one accepts.
  CPhoneticDictionary none;
  SetSymbols(m, {"a"});
  EXPECT_FALSE(CSynSequencer::ValidatePhonemes(m, &none));

  // "*#" resolves to the silence phoneme.
  SetSymbols(m, {"a*#"});
  EXPECT_TRUE(m.CanonicalizePhonemes(&dict));
  EXPECT_STREQ(m.phonemes[0], "Sil");
}

// Dirties one unit record, one segment row and the unit count. Then checks that Reset returns
// them, and the other plan-level counters, to their unset values in every one of the kMaxUnits
// rows.
TEST(NotePlan, ResetValues) {
  SynNotePlan p;
  // The pointer is only checked for being cleared and never read, so the plan's own address serves
  // as a non-null marker.
  p.units[3].part = reinterpret_cast<const CDBDataPhUPart*>(&p);
  p.units[3].leftName = "a";
  p.units[3].names.Append("x");
  p.segmentFrames[5] = {3, 4};
  p.unitCount = 7;
  p.Reset();
  EXPECT_EQ(p.unitCount, -1);
  EXPECT_EQ(p.sustainIndex, -1);
  EXPECT_EQ(p.placedUnits, -1);
  EXPECT_EQ(p.voiceBank, -1);
  EXPECT_TRUE(p.units[3].IsUnassigned());
  EXPECT_TRUE(p.units[3].leftName.empty());
  EXPECT_EQ(p.units[3].names.count(), 0);
  for (int k = 0; k < SynNotePlan::kMaxUnits; ++k) {
    EXPECT_EQ(p.segmentFrames[k][0], -1);
    EXPECT_EQ(p.segmentScale[k][1], 1.0f);
    EXPECT_TRUE(p.articulationRange[k].IsEmpty());
  }
}

// Inserting at a position shifts the phoneme names, marks and reversed flags at and after it up
// one slot. The units array itself is not shifted.
TEST(NotePlan, InsertUnit) {
  SynNotePlan p;
  SynArticulationRange r;
  // A plan fresh from reset takes its first insertion at 0 and then counts 1.
  ASSERT_TRUE(p.InsertUnit(0, r, "b", "c", 0, 0, 0));
  EXPECT_EQ(p.unitCount, 1);
  ASSERT_TRUE(p.InsertUnit(1, r, "c", "d", 0, 1, 0));
  ASSERT_TRUE(p.InsertUnit(2, r, "d", "e", 1, 0, 1));
  p.units[0].leftName = "kept";  // unit records do not move
  // Inserting at 0 pushes the three earlier entries to slots 1..3, which gives the expected arrays
  // below. For example, slot 3 is the "d","e" insertion with marks 1,0 and reversed 1.
  ASSERT_TRUE(p.InsertUnit(0, r, "a", "b", 1, 1, 0));
  EXPECT_EQ(p.unitCount, 4);
  const char* left[] = {"a", "b", "c", "d"};
  const char* right[] = {"b", "c", "d", "e"};
  const std::uint32_t lm[] = {1, 0, 0, 1};
  const std::uint32_t rm[] = {1, 0, 1, 0};
  const std::uint8_t rev[] = {0, 0, 0, 1};
  for (int k = 0; k < 4; ++k) {
    EXPECT_STREQ(p.leftPhoneme[k], left[k]);
    EXPECT_STREQ(p.rightPhoneme[k], right[k]);
    EXPECT_EQ(p.leftMark[k], lm[k]);
    EXPECT_EQ(p.rightMark[k], rm[k]);
    EXPECT_EQ(p.reversed[k], rev[k]);
  }
  // Because unit records do not move, the name set on unit 0 before the last insertion is still on
  // unit 0.
  EXPECT_EQ(p.units[0].leftName, "kept");

  // Position 32 lies past the last slot of a 32-unit table and -1 lies below zero; both are
  // refused.
  EXPECT_FALSE(p.InsertUnit(32, r, "a", "b", 0, 0, 0));
  EXPECT_FALSE(p.InsertUnit(-1, r, "a", "b", 0, 0, 0));
  // A name of 16 characters does not fit: refused, plan unchanged.
  EXPECT_FALSE(p.InsertUnit(0, r, "0123456789abcdef", "b", 0, 0, 0));
  EXPECT_EQ(p.unitCount, 4);
  // Fifteen characters leave room for the terminator in the 16-byte name, so this insertion
  // succeeds and the count becomes 5.
  EXPECT_TRUE(p.InsertUnit(0, r, "0123456789abcde", "b", 0, 0, 0));

  // The count is set to 0 directly instead of coming from the reset value -1. 32 insertions at the
  // end then fill the table, and a 33rd is refused without changing the count.
  SynNotePlan full;
  full.unitCount = 0;
  for (int k = 0; k < 32; ++k) ASSERT_TRUE(full.InsertUnit(k, r, "a", "b", 0, 0, 0));
  EXPECT_FALSE(full.InsertUnit(0, r, "a", "b", 0, 0, 0));
  EXPECT_EQ(full.unitCount, 32);
}

// After assignment the copy owns its own name list, so appending to the source afterwards leaves
// the copy with one name. The name and segment values carry over.
TEST(NotePlan, CopyIsDeep) {
  SynNotePlan a;
  a.unitCount = 1;
  a.units[0].leftName = "k";
  a.units[0].names.Append("k");
  a.segmentFrames[0] = {5, 6};
  SynNotePlan b;
  b = a;
  a.units[0].names.Append("a");
  EXPECT_EQ(b.units[0].names.count(), 1);
  EXPECT_EQ(b.units[0].leftName, "k");
  EXPECT_EQ(b.segmentFrames[0][1], 6);
}

// Resize(4, 32) gives 4 rows of 32 cells, 128 cells in all. Rows start 32 apart, so row 3 begins
// 96 cells after row 0, and new cells hold index -1.
TEST(CandidateTable, ResizeKeepsOrRebuilds) {
  SynUnitCandidateTable t;
  t.Resize(4, 32);
  EXPECT_EQ(t.rowCapacity(), 4);
  EXPECT_EQ(t.cellCount(), 128u);
  EXPECT_EQ(t.Row(3) - t.Row(0), 96);
  EXPECT_EQ(t.Row(2)[0].index, -1);
  t.usedCountRef(1) = 5;
  t.Row(0)[0].index = 9;
  // Fewer rows: the cells are kept, the layout recomputed.
  t.Resize(2, 32);
  // Shrinking to 2 rows keeps capacity 4 and the cell written earlier but clears the per-row used
  // counts. blockCount(1) reads 1 for this 32-column row.
  EXPECT_EQ(t.rows(), 2);
  EXPECT_EQ(t.rowCapacity(), 4);
  EXPECT_EQ(t.usedCount(1), 0u);
  EXPECT_EQ(t.Row(0)[0].index, 9);
  EXPECT_EQ(t.blockCount(1), 1u);
  // More columns than the kept cells hold: rebuilt instead of pointing past the cells.
  t.Resize(2, 100);
  // 2 rows of 100 need 200 cells, more than the 128 kept, so storage is rebuilt and the earlier
  // cell reads -1 again.
  EXPECT_GE(t.cellCount(), 200u);
  EXPECT_EQ(t.Row(0)[0].index, -1);
  // ClearRowCounts zeroes the used counts. Free then leaves no rows and no cells.
  t.usedCountRef(0) = 3;
  t.ClearRowCounts();
  EXPECT_EQ(t.usedCount(0), 0u);
  t.Free();
  EXPECT_EQ(t.rows(), 0);
  EXPECT_EQ(t.cellCount(), 0u);
  // A negative row count throws std::length_error instead of resizing.
  EXPECT_THROW(t.Resize(-1, 3), std::length_error);
}

// The expected values read each region entry as {outer start, outer end, inner start, inner end}:
// region 0 has inner 8-2=6, and region 1 has outer 30-10=20 and inner 25-12=13, so outer minus
// inner is 7. The part's "both" inner length adds regions 0 and 1: 6+13=19.
TEST(PlanAccessors, RegionLengths) {
  CDBDataPhUPart part(0);
  part.frameCount = 40;
  part.regions = {{0, 10, 2, 8}, {10, 30, 12, 25}, {30, 34, 31, 33}, {34, 40, 35, 39}};
  EXPECT_EQ(PartInnerLength(&part, 0), 6);
  EXPECT_EQ(PartOuterLength(&part, 1), 20);
  EXPECT_EQ(PartOuterMinusInner(&part, 1), 7);
  EXPECT_EQ(PartInnerLengthBoth(&part), 19);
  EXPECT_EQ(PartFrameCount(&part), 40);
  SynUnitRecord u;
  u.part = &part;
  // A unit with regionIndex k reads regions 2k and 2k+1. Here that is regions 2 {30,34,31,33} and
  // 3 {34,40,35,39}: inner 2 and 4, outer 4 and 6, giving the sums 10 and 6 and the difference
  // 6-4=2.
  u.regionIndex = 1;
  EXPECT_EQ(UnitInnerLength(u, 0), 2);
  EXPECT_EQ(UnitOuterLength(u, 1), 6);
  EXPECT_EQ(UnitOuterLengthBoth(u), 10);
  EXPECT_EQ(UnitInnerLengthBoth(u), 6);
  EXPECT_EQ(UnitOuterMinusInner(u, 1), 2);
  // Region indexes without entries, a missing part and an unset index read as 0.
  u.regionIndex = 2;
  EXPECT_EQ(UnitOuterLengthBoth(u), 0);
  u.regionIndex = 0xFFFFFFFFu;
  EXPECT_EQ(UnitInnerLength(u, 1), 0);
  EXPECT_EQ(PartInnerLength(nullptr, 0), 0);
  SynArticulationRange r;
  EXPECT_TRUE(IsRangeEmpty(r));
}

TEST(UnitOrderings, KeysAndLengthThenValue) {
  // Only the inner ends vary and the inner starts are 0, so a part's length L is inner0+inner1.
  auto makePart = [](std::uint32_t inner0, std::uint32_t inner1, float preference, float pitch, float level) {
    auto p = std::make_unique<CDBDataPhUPart>(0);
    p->regions = {{0, 100, 0, inner0}, {0, 100, 0, inner1}};
    p->preferenceValue = preference;
    p->pitchKey = pitch;
    p->dynamicsKey = level;
    return p;
  };
  auto a = makePart(40, 40, 90.0f, -900.0f, 0.5f);  // L 80
  auto b = makePart(35, 35, 10.0f, -700.0f, 0.4f);  // L 70: similar to a (0.875)
  auto c = makePart(10, 10, 50.0f, -500.0f, 0.6f);  // L 20: not similar to a or b
  // a precedes b by sort key and b precedes a by level. The unit-record comparators give the same
  // answers through the parts they hold.
  EXPECT_TRUE(PartLessBySortKey(a.get(), b.get()));
  EXPECT_TRUE(PartLessByLevel(b.get(), a.get()));
  SynUnitRecord ua, ub;
  ua.part = a.get();
  ub.part = b.get();
  EXPECT_TRUE(UnitLessBySortKey(ua, ub));
  EXPECT_FALSE(UnitLessByLevel(ua, ub));
  // Similar lengths: the shorter first, whatever the preference.
  EXPECT_TRUE(PartLessByLengthThenValue(b.get(), a.get()));
  EXPECT_FALSE(PartLessByLengthThenValue(a.get(), b.get()));
  // Dissimilar lengths: ascending preference.
  EXPECT_TRUE(PartLessByLengthThenValue(c.get(), a.get()));
  EXPECT_TRUE(PartLessByLengthThenValue(b.get(), c.get()));
  // d and e share preference 50 and their lengths, 20 against 80, are not similar, so the tie
  // falls back to putting the shorter first.
  auto d = makePart(10, 10, 50.0f, 0.0f, 0.0f);
  auto e = makePart(40, 40, 50.0f, 0.0f, 0.0f);
  EXPECT_TRUE(PartLessByLengthThenValue(d.get(), e.get()));  // equal values: the shorter first
  // The relation is not transitive (a < c by value is false, b < a, b < c): the sort
  // helper stays defined and keeps every element.
  std::vector<const CDBDataPhUPart*> parts{a.get(), c.get(), b.get(), e.get(), d.get(), nullptr};
  SortPartsByLengthThenValue(parts);
  EXPECT_EQ(parts.size(), 6u);
  for (const auto* p : {a.get(), b.get(), c.get(), d.get(), e.get()}) {
    EXPECT_NE(std::find(parts.begin(), parts.end(), p), parts.end());
  }
}

// Building the rig binds the sequencer to the rig's timeline, loads the timing defaults and
// reserves both placement scratch buffers.
TEST(Sequencer, ResetAndLifecycle) {
  seqtest::Rig rig;
  CSynSequencer& s = *rig.seq;
  EXPECT_EQ(s.timeline, rig.timeline.get());
  EXPECT_FLOAT_EQ(s.timingParams[0], 0.1161f);
  EXPECT_FLOAT_EQ(s.timingParams[10], 75.0f);
  EXPECT_FLOAT_EQ(s.timingParams[14], 1.0f / 6);
  EXPECT_GE(s.placementScratchA.capacity(), 128u);
  EXPECT_GE(s.placementScratchB.capacity(), 32u);

  // Every field below is dirtied before Start, so the checks after it show which values Start
  // resets and which it keeps.
  s.pointDelayMs = 1234;
  s.subCurveSelector = 0x33;
  s.bendSensitivity = 700.0f;
  s.nrpnGroup = 0x50;
  s.nrpnEntry = 4;
  s.dataMsb = 3;
  s.runningStatus = 0xB0;
  s.lastEndFrame = 99;
  s.currentMessage = 1;
  s.currentPlan = 1;
  s.realtimeNoteOpen = 1;
  s.notePreset.ValueRef(5) = 1.0;
  // Start resets bend sensitivity to 200, the NRPN group, entry and data MSB to 0x80, and the
  // running status, end frame, message and plan indices and realtime note flag to 0. It sets
  // preset slot 5 to 60. The point delay and sub-curve selector keep the values set above.
  s.Start();
  EXPECT_EQ(s.bendSensitivity, 200.0f);
  EXPECT_EQ(s.pointDelayMs, 1234);
  EXPECT_EQ(s.subCurveSelector, 0x33);
  EXPECT_EQ(s.nrpnGroup, 0x80);
  EXPECT_EQ(s.nrpnEntry, 0x80);
  EXPECT_EQ(s.dataMsb, 0x80);
  EXPECT_EQ(s.runningStatus, 0);
  EXPECT_EQ(s.lastEndFrame, 0);
  EXPECT_EQ(s.currentMessage, 0);
  EXPECT_EQ(s.currentPlan, 0);
  EXPECT_EQ(s.realtimeNoteOpen, 0);
  EXPECT_EQ(s.realtimeState.flag, 1);
  EXPECT_EQ(s.notePreset.Value(5), 60.0);

  // NextPlan moves the plan index from 0 to 1. After one AdvanceMessage from message 0,
  // OtherMessage refers to messages[0].
  s.NextPlan();
  EXPECT_EQ(s.currentPlan, 1);
  s.AdvanceMessage();
  EXPECT_EQ(&s.OtherMessage(), &s.messages[0]);
}

// FindVoice returns null without calling the source when no source is bound, or when either number
// lies outside 0..127. Only the (127, 0) look-up reaches FindSinger, so the call count ends at 1.
TEST(Sequencer, VoiceLookUpChecksTheRange) {
  struct Voices : SynVoiceSource {
    mutable int calls = 0;
    CDBSinger* FindSinger(std::int32_t, std::int32_t) const override {
      ++calls;
      return reinterpret_cast<CDBSinger*>(0x1000);  // only compared, never used
    }
  } voices;
  seqtest::Rig rig;
  EXPECT_EQ(rig.seq->FindVoice(0, 0), nullptr);  // no voice table bound
  rig.seq->engine.voices = &voices;
  EXPECT_NE(rig.seq->FindVoice(127, 0), nullptr);
  for (auto bp : {std::pair{128, 0}, std::pair{0, 128}, std::pair{-1, 5}, std::pair{3, -1}}) {
    EXPECT_EQ(rig.seq->FindVoice(bp.first, bp.second), nullptr);
  }
  EXPECT_EQ(voices.calls, 1);
}

TEST(Sequencer, ConversionsAndDurations) {
  seqtest::Rig rig;
  const CSynSequencer& s = *rig.seq;
  // These fix the conversion: 1000 ms gives 172 frames and 16383 ms gives 2822. DurationFrames
  // scales linearly (2000 ms gives 344), and 5 ms yields no whole frame.
  EXPECT_EQ(s.MsToFrames(1000.0f), 172u);
  EXPECT_EQ(s.MsToFrames(16383.0f), 2822u);
  EXPECT_EQ(s.MsToFrames(0.0f), 0u);
  EXPECT_EQ(s.DurationFrames(1000.0f), 172);
  EXPECT_EQ(s.DurationFrames(2000.0f), 344);
  EXPECT_EQ(s.DurationFrames(5.0f), 0);
}

}  // namespace
