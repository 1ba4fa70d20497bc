// Control timeline: curves, defaults, frame and control records, the note ring, the lyric
// block and the real sizing.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "alloc_probe.h"
#include "timeline/syn_timeline.h"

namespace {

// Init(4, 0, 1): 2 x ceil(4 / 1) + 1 = 9 frames, curve rings of 9 points.
constexpr std::int32_t kSmall = 9;

// Each caller gets a fresh 9-frame timeline, with SetMode choosing normal or real-time rings.
std::unique_ptr<CSynTimeline> SmallTimeline(bool realtime) {
  auto t = std::make_unique<CSynTimeline>();
  t->Init(4, 0, 1);
  t->SetMode(realtime);
  return t;
}

struct CurveCase {
  const char* name;
  bool realtime;
  std::vector<SynCurvePoint> writes;
  std::vector<SynCurvePoint> expected;  // (frame, value) reads of curve 2 (default 0.5)
};

class CurveTable : public ::testing::TestWithParam<CurveCase> {};

// A fresh timeline per case, so no points carry over between cases.
TEST_P(CurveTable, ReadsAfterWrites) {
  const CurveCase& c = GetParam();
  auto t = SmallTimeline(c.realtime);
  for (const SynCurvePoint& w : c.writes) t->SetCurvePoint(CurveDynamics, w.frame, w.value);
  for (const SynCurvePoint& r : c.expected) {
    EXPECT_FLOAT_EQ(t->GetCurveValue(CurveDynamics, r.frame), r.value) << c.name << " at frame " << r.frame;
  }
}

// Places n points at frames 0, step, 2 x step and so on with values 1 to n, so a read's value
// tells which point it hit: Ascending(12, 10) puts value 4 at frame 30.
std::vector<SynCurvePoint> Ascending(int n, int step) {
  std::vector<SynCurvePoint> v;
  for (int i = 0; i < n; ++i) v.push_back({i * step, static_cast<float>(i + 1)});
  return v;
}

// The cases show a curve as a step function: each point holds from its frame until the next,
// frames before the first point read the default, and a same-frame write replaces the value. In
// normal mode a write earlier than the last point is dropped; in real-time mode it removes the
// later points, so after 10, 20, 30 and then 15, frames 20 and 35 read 9. Forty real-time points
// in a 32-place ring keep frames 8 to 39, so frame 7 reads the default.
INSTANTIATE_TEST_SUITE_P(
    Timeline, CurveTable,
    ::testing::Values(
        CurveCase{"empty", false, {}, {{-5, 0.5f}, {0, 0.5f}, {100, 0.5f}}},
        CurveCase{"step", false, {{10, 1.0f}, {20, 2.0f}},
                  {{9, 0.5f}, {10, 1.0f}, {19, 1.0f}, {20, 2.0f}, {1000, 2.0f}}},
        CurveCase{"same frame normal", false, {{10, 1.0f}, {10, 3.0f}}, {{9, 0.5f}, {10, 3.0f}, {11, 3.0f}}},
        CurveCase{"same frame realtime", true, {{10, 1.0f}, {10, 3.0f}}, {{9, 0.5f}, {10, 3.0f}}},
        CurveCase{"earlier write dropped in normal mode", false, {{10, 1.0f}, {20, 2.0f}, {15, 9.0f}},
                  {{15, 1.0f}, {20, 2.0f}}},
        CurveCase{"earlier write truncates in realtime mode", true, {{10, 1.0f}, {20, 2.0f}, {30, 4.0f}, {15, 9.0f}},
                  {{12, 1.0f}, {15, 9.0f}, {20, 9.0f}, {35, 9.0f}}},
        CurveCase{"write before every point in realtime mode", true, {{10, 1.0f}, {20, 2.0f}, {5, 7.0f}},
                  {{4, 0.5f}, {5, 7.0f}, {25, 7.0f}}},
        CurveCase{"negative frames", false, {{-20, 1.0f}, {-3, 2.0f}}, {{-21, 0.5f}, {-4, 1.0f}, {0, 2.0f}}},
        // Twelve points into nine slots: the three oldest are gone, so frames before the
        // fourth point read the default.
        CurveCase{"overflow normal", false, Ascending(12, 10),
                  {{5, 0.5f}, {29, 0.5f}, {30, 4.0f}, {110, 12.0f}}},
        CurveCase{"overflow realtime keeps 32", true, Ascending(40, 1),
                  {{7, 0.5f}, {8, 9.0f}, {39, 40.0f}}}),
    [](const auto& info) {
      // gtest accepts only letters, digits and underscores in test names, so every other character
      // of the case name becomes an underscore.
      std::string n = info.param.name;
      for (char& ch : n) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return n;
    });

// In normal mode the curve ring holds as many points as there are frames, 9; switching to
// real-time resizes it to 32 and empties it.
TEST(Timeline, RingCountsAfterOverflow) {
  auto t = SmallTimeline(false);
  for (int i = 0; i < 20; ++i) t->SetCurvePoint(CurveGrowl, i, 1.0f);
  EXPECT_EQ(t->curve(CurveGrowl)->count(), kSmall);
  EXPECT_EQ(t->curve(CurveGrowl)->capacity(), kSmall);
  t->SetMode(true);
  EXPECT_EQ(t->curve(CurveGrowl)->capacity(), 32);
  EXPECT_EQ(t->curve(CurveGrowl)->count(), 0);
  for (int i = 0; i < 50; ++i) t->SetCurvePoint(CurveGrowl, i, 1.0f);
  EXPECT_EQ(t->curve(CurveGrowl)->count(), 32);
}

TEST(Timeline, CurveIdsOutsideRangeAreIgnored) {
  auto t = SmallTimeline(false);
  // The default table has 23 entries, ids 0 to 22, so -1, 23 and 1000 are outside: setters ignore
  // them, reads return 0 and curve() returns null.
  for (int id : {-1, 23, 1000}) {
    t->SetCurvePoint(id, 0, 5.0f);
    t->ResetCurveAt(id, 0);
    t->SetCurveDefault(id, 5.0f);
    EXPECT_EQ(t->GetCurveValue(id, 0), 0.0f);
    EXPECT_EQ(t->GetCurveDefault(id), 0.0f);
    EXPECT_EQ(t->curve(id), nullptr);
  }
}

TEST(Timeline, DefaultsPerMode) {
  auto t = SmallTimeline(false);
  // Defaults indexed by curve id: CurveDynamics, id 2, is 0.5, which the curve cases read before
  // their first point.
  const float table[kSynCurveCount] = {1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,  0.0f,  0.6f,
                                       0.0f, 0.0f, 0.5f, 0.0f, 0.5f, 1.0f, 0.0f, 0.0f, 0.5f, -1.0f, -1.0f};
  for (int id = 0; id < kSynCurveCount; ++id) EXPECT_FLOAT_EQ(t->GetCurveDefault(id), table[id]) << id;

  // Id 12 has no default.
  t->SetCurveDefault(CurveSampleEffect, 3.0f);
  // The set is ignored, so the default and a read with no points both stay 0.
  EXPECT_EQ(t->GetCurveDefault(CurveSampleEffect), 0.0f);
  EXPECT_EQ(t->GetCurveValue(CurveSampleEffect, 4), 0.0f);

  // Id 16: the normal slot takes any value, the real-time slot is clamped to [0.5, 1].
  t->SetCurveDefault(CurveContourShape, 2.0f);
  EXPECT_EQ(t->GetCurveDefault(CurveContourShape), 2.0f);
  t->SetMode(true);  // switching to real-time keeps the defaults
  // The real-time slot is kept apart from the normal one: it still holds its starting 0.5 after
  // the normal slot was set to 2.0.
  EXPECT_EQ(t->GetCurveDefault(CurveContourShape), 0.5f);
  t->SetCurveDefault(CurveContourShape, 2.0f);
  EXPECT_EQ(t->GetCurveDefault(CurveContourShape), 1.0f);
  t->SetCurveDefault(CurveContourShape, 0.1f);
  EXPECT_EQ(t->GetCurveDefault(CurveContourShape), 0.5f);
  t->SetCurveDefault(CurveContourShape, 0.75f);

  // A reset in real-time mode keeps the defaults set there...
  t->SetCurveDefault(CurveDynamics, 0.9f);
  t->Reset();
  EXPECT_EQ(t->GetCurveDefault(CurveContourShape), 0.75f);
  EXPECT_EQ(t->GetCurveDefault(CurveDynamics), 0.9f);
  // ...switching to normal mode restores them all.
  t->SetMode(false);
  // Entering normal mode rewrites both slots from the table, so the contour shape reads 0.5 again
  // here and after switching back to real-time.
  EXPECT_EQ(t->GetCurveDefault(CurveContourShape), 0.5f);
  EXPECT_EQ(t->GetCurveDefault(CurveDynamics), 0.5f);
  t->SetMode(true);
  EXPECT_EQ(t->GetCurveDefault(CurveContourShape), 0.5f);

  // ResetCurveAt writes the current default.
  t->SetMode(false);
  t->SetCurveDefault(CurveVibratoDepth, 0.25f);
  t->SetCurvePoint(CurveVibratoDepth, 3, 1.5f);
  t->ResetCurveAt(CurveVibratoDepth, 5);
  // ResetCurveAt adds a point holding the current default: frame 4 still reads the 1.5 written at
  // frame 3, and frame 5 reads 0.25.
  EXPECT_EQ(t->GetCurveValue(CurveVibratoDepth, 4), 1.5f);
  EXPECT_EQ(t->GetCurveValue(CurveVibratoDepth, 5), 0.25f);
}

TEST(Timeline, FrameAndControlIndicesWrap) {
  auto t = SmallTimeline(false);
  // Frame and control indices wrap modulo the capacity in both directions: -1 maps to 8, 9 to 0
  // and 3 x 9 + 2 = 29 to 2.
  EXPECT_EQ(t->frameCapacity(), kSmall);
  EXPECT_EQ(&t->GetFrame(-1), &t->GetFrame(kSmall - 1));
  EXPECT_EQ(&t->GetFrame(kSmall), &t->GetFrame(0));
  EXPECT_EQ(&t->GetFrame(-kSmall), &t->GetFrame(0));
  EXPECT_EQ(&t->GetControl(-1), &t->GetControl(kSmall - 1));
  EXPECT_EQ(&t->GetControl(3 * kSmall + 2), &t->GetControl(2));
  // In C++ INT32_MIN % 9 is -2, so the expected slot is 7; the wrap has to handle the most
  // negative index too.
  EXPECT_EQ(&t->GetFrame(INT32_MIN), &t->GetFrame(INT32_MIN % kSmall + kSmall));
}

TEST(Timeline, ResetClearsContentKeepsStorage) {
  auto t = SmallTimeline(false);
  t->AppendNote(4);
  t->GetFrame(1).residualGain = 1;
  t->GetFrame(1).pitchDrop = 1;
  t->GetFrame(1).unitPosition = 3.5f;
  SynControlRecord& c = t->GetControl(2);
  for (int i = 0; i < SynControlRecord::kCount; ++i) c[i] = 7.0f;
  t->SetCurvePoint(CurveGrowl, 1, 1.0f);
  t->SetCurveDefault(CurveGrowl, 0.3f);

  // Reset clears notes, the end frame, frame note pointers, residual gain, curve points and
  // defaults, but keeps pitchDrop and unitPosition and the curve capacity.
  t->Reset();
  EXPECT_EQ(t->notes().count(), 0);
  EXPECT_EQ(t->GetEndFrame(), 0);
  EXPECT_EQ(t->GetFrame(1).note, nullptr);
  EXPECT_EQ(t->GetFrame(1).residualGain, 0);
  EXPECT_EQ(t->GetFrame(1).pitchDrop, 1);  // kept
  EXPECT_EQ(t->GetFrame(1).unitPosition, 3.5f);
  // Slots 0 and 4 to 8 return to -FLT_MAX and slots 1, 2 and 9 to 0, while slot 3, the dump-pitch
  // control, keeps its 7.
  const float expected[] = {-FLT_MAX, 0, 0, 7.0f, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX, 0};
  for (int i = 0; i < SynControlRecord::kCount; ++i) EXPECT_EQ(c[i], expected[i]) << i;
  EXPECT_EQ(t->curve(CurveGrowl)->count(), 0);
  EXPECT_EQ(t->curve(CurveGrowl)->capacity(), kSmall);
  EXPECT_EQ(t->GetCurveDefault(CurveGrowl), 0.0f);
}

// --- Notes ------------------------------------------------------------------------------

TEST(TimelineNotes, AppendCoversFramesAndAdvancesEnd) {
  auto t = SmallTimeline(false);
  // AppendNote places the note at the current end frame, points each covered frame at it and moves
  // the end past it.
  auto a = t->AppendNote(3);
  EXPECT_EQ(a->startFrame, 0);
  EXPECT_EQ(a->endFrame, 3);
  // A new note carries kUnsetPhoneme in both phoneme fields, which HasNoUnit counts as no unit.
  EXPECT_EQ(a->firstPhoneme, SynTimelineNote::kUnsetPhoneme);
  EXPECT_EQ(a->secondPhoneme, SynTimelineNote::kUnsetPhoneme);
  EXPECT_TRUE(a->HasNoUnit());
  EXPECT_TRUE(a->unitRecord.IsUnassigned());
  auto b = t->AppendNote(2);
  EXPECT_EQ(b->startFrame, 3);
  EXPECT_EQ(t->GetEndFrame(), 5);
  for (int f = 0; f < 3; ++f) EXPECT_EQ(t->GetFrame(f).note, a.get());
  for (int f = 3; f < 5; ++f) EXPECT_EQ(t->GetFrame(f).note, b.get());
  // Frame 5 lies past the end and keeps a null note.
  EXPECT_EQ(t->GetFrame(5).note, nullptr);
  EXPECT_TRUE(t->LastNote() == b);
  EXPECT_TRUE(t->NotesBegin() == a);
  EXPECT_TRUE(t->NoteIteratorOf(a.get()) == a);
  // A null pointer and a record from outside the ring both map to NotesEnd.
  EXPECT_TRUE(t->NoteIteratorOf(nullptr) == t->NotesEnd());
  SynTimelineNote foreign;
  EXPECT_TRUE(t->NoteIteratorOf(&foreign) == t->NotesEnd());

  // A walk backwards from the newest note stops at NotesReverseEnd.
  int walked = 0;
  // The walk visits b and then a before reaching NotesReverseEnd.
  for (auto it = t->LastNote(); !(it == t->NotesReverseEnd()); --it) ++walked;
  EXPECT_EQ(walked, 2);
}

TEST(TimelineNotes, ZeroAndNegativeLengths) {
  auto t = SmallTimeline(false);
  t->AppendNote(2);
  // A zero-length note still takes a ring slot, but covers no frames and leaves the end at 2.
  auto z = t->AppendNote(0);
  EXPECT_EQ(z->startFrame, 2);
  EXPECT_EQ(z->endFrame, 2);
  EXPECT_EQ(t->GetEndFrame(), 2);
  auto n = t->AppendNote(-5);  // clamped to 0: never reaches back over earlier frames
  EXPECT_EQ(n->endFrame, 2);
  EXPECT_NE(t->GetFrame(1).note, nullptr);
  EXPECT_EQ(t->notes().count(), 3);
}

TEST(TimelineNotes, TheOverflowingAppendDropsTheOldest) {
  auto t = SmallTimeline(false);
  // The note ring holds 640 notes; the 641st append drops the oldest, so the first kept note
  // starts at frame 1 while the end frame keeps counting to 641.
  for (int i = 0; i < 640; ++i) t->AppendNote(1);
  EXPECT_EQ(t->notes().count(), 640);
  EXPECT_EQ(t->NotesBegin()->startFrame, 0);
  t->AppendNote(1);  // the 641st
  EXPECT_EQ(t->notes().count(), 640);
  EXPECT_EQ(t->NotesBegin()->startFrame, 1);
  EXPECT_EQ(t->GetEndFrame(), 641);
  EXPECT_EQ(t->NotesBegin().Distance(t->NotesEnd()), 640);
}

TEST(TimelineNotes, FramesKeepADroppedNoteUntilReused) {
  auto t = SmallTimeline(false);
  auto first = t->AppendNote(1);  // frame 0
  SynTimelineNote* dropped = first.get();
  for (int i = 0; i < 640; ++i) t->AppendNote(0);  // the last of these drops the first note
  EXPECT_EQ(t->notes().count(), 640);
  EXPECT_NE(t->NotesBegin().get(), dropped);
  // Dropping a note does not clear the frames pointing at it: frame 0 still refers to the record,
  // which keeps its endFrame of 1.
  EXPECT_EQ(t->GetFrame(0).note, dropped);
  EXPECT_EQ(dropped->endFrame, 1);
}

TEST(TimelineNotes, PopBack) {
  auto t = SmallTimeline(false);
  // Popping an empty ring returns NotesEnd and leaves the count at 0.
  EXPECT_TRUE(t->PopBackNote() == t->NotesEnd());
  EXPECT_EQ(t->notes().count(), 0);
  auto a = t->AppendNote(2);
  t->AppendNote(3);
  // PopBackNote returns the new last note, here a, moves the end back to a's end of 2 and clears
  // the popped note's frames 2 to 4.
  auto last = t->PopBackNote();
  EXPECT_TRUE(last == a);
  EXPECT_EQ(t->GetEndFrame(), 2);
  for (int f = 2; f < 5; ++f) EXPECT_EQ(t->GetFrame(f).note, nullptr);
  EXPECT_EQ(t->GetFrame(1).note, a.get());
  t->PopBackNote();
  EXPECT_EQ(t->notes().count(), 0);
  EXPECT_EQ(t->GetFrame(0).note, nullptr);
}

TEST(TimelineNotes, LastNoteLength) {
  auto t = SmallTimeline(false);
  t->SetLastNoteLength(4);  // empty ring: nothing
  EXPECT_EQ(t->GetEndFrame(), 0);
  t->AppendNote(2);
  auto b = t->AppendNote(5);  // frames 2..6
  t->GetFrame(6).residualGain = 1;
  // The new length counts from the note's start frame 2, so 2 ends it at 4 and frames 4 to 6 lose
  // their note and their residual gain.
  t->SetLastNoteLength(2);
  EXPECT_EQ(b->endFrame, 4);
  EXPECT_EQ(t->GetFrame(3).note, b.get());
  EXPECT_EQ(t->GetFrame(4).note, nullptr);
  EXPECT_EQ(t->GetFrame(6).note, nullptr);
  EXPECT_EQ(t->GetFrame(6).residualGain, 0);
  // Lengthening to 6 moves endFrame to 8 without pointing frames 4 to 7 at the note, so frame 5
  // stays null.
  t->SetLastNoteLength(6);  // longer: only the end moves
  EXPECT_EQ(b->endFrame, 8);
  EXPECT_EQ(t->GetFrame(5).note, nullptr);
  // -3 clamps to 0, so endFrame falls to the start frame 2.
  t->SetLastNoteLength(-3);  // clamped to 0: the previous note keeps its frames
  EXPECT_EQ(b->endFrame, 2);
  EXPECT_NE(t->GetFrame(1).note, nullptr);
}

TEST(TimelineNotes, ReusedRecordsStartAfresh) {
  auto t = SmallTimeline(false);
  auto a = t->AppendNote(2);
  a->voiceBank = 5;
  a->leftFadeKind = 1;
  a->firstSegment = 3;
  a->joinedAtEnd = 1;
  a->hasUnitFrameOffset = 1;
  a->unitFrameOffset = 9;
  a->unitData.ready = 1;
  a->unitRecord.leftName = "a";
  a->unitRecord.names.Append("a");
  t->PopBackNote();
  // Popping and appending again reuses the same slot, and the append resets every field set above.
  auto again = t->AppendNote(1);
  ASSERT_EQ(again.get(), a.get());  // the same slot is reused in place
  EXPECT_EQ(again->voiceBank, 0);
  EXPECT_EQ(again->leftFadeKind, 0);
  EXPECT_EQ(again->firstSegment, -1);
  EXPECT_EQ(again->joinedAtEnd, 0);
  EXPECT_EQ(again->GetUnitFrameOffset(), -1);
  EXPECT_EQ(again->unitData.ready, 0u);
  EXPECT_EQ(again->prepare, 1);
  EXPECT_TRUE(again->unitRecord.leftName.empty());
  EXPECT_EQ(again->unitRecord.names.count(), 0);
}

TEST(TimelineNotes, NoteStartMark) {
  auto t = SmallTimeline(false);
  t->AppendNote(2);
  // The mark is armed before the next note exists, so it is pending with no frame; after the
  // append and resolve it points at that note's first frame, 2.
  t->ArmNoteStartMark();
  EXPECT_TRUE(t->NoteStartMarkPending());
  EXPECT_EQ(t->NoteStartFrame(), nullptr);
  t->AppendNote(3);
  t->ResolveNoteStartMark();
  EXPECT_FALSE(t->NoteStartMarkPending());
  EXPECT_EQ(t->NoteStartFrame(), &t->GetFrame(2));
}

// --- Before sizing ------------------------------------------------------------------------

TEST(Timeline, UnsizedTimelineAnswersSafely) {
  CSynTimeline t;
  // Before Init there are no frames, and curves report kInitialCurveCapacity.
  EXPECT_EQ(t.frameCapacity(), 0);
  EXPECT_EQ(t.curveCapacity(), CSynTimeline::kInitialCurveCapacity);
  SynFrameRecord& f = t.GetFrame(17);
  EXPECT_EQ(f.note, nullptr);
  f.residualGain = 1;  // writes land in a scratch record...
  EXPECT_EQ(t.GetFrame(17).residualGain, 0);  // ...that is handed out empty again
  // Controls at any index read -FLT_MAX in their pitch slot.
  EXPECT_EQ(t.GetControl(-3)[SynControlRecord::kPitch], -FLT_MAX);
  // A curve write before sizing is dropped, so the read returns the default 0.5.
  t.SetCurvePoint(CurveDynamics, 0, 0.9f);
  EXPECT_EQ(t.GetCurveValue(CurveDynamics, 0), 0.5f);
  // AppendNote still returns a usable record, but the ring stays empty and the end at 0; popping,
  // setting the last length and looking up that record all find nothing.
  auto n = t.AppendNote(4);
  ASSERT_NE(n.get(), nullptr);
  EXPECT_EQ(t.notes().count(), 0);
  EXPECT_EQ(t.GetEndFrame(), 0);
  EXPECT_TRUE(t.PopBackNote() == t.NotesEnd());
  t.SetLastNoteLength(3);
  EXPECT_TRUE(t.NoteIteratorOf(n.get()) == t.NotesEnd());
}

// --- Real-time data and lyric block -----------------------------------------------------

TEST(Timeline, RealtimeSettingsAndControls) {
  auto t = SmallTimeline(true);
  // Settings start at {0, 0, 1} and the five controls at {60, 500, 20, 64, 0}.
  EXPECT_EQ(t->GetRealtimeSettings(), (std::array<std::uint32_t, 3>{0, 0, 1}));
  EXPECT_EQ(t->GetRealtimeControls(), (std::array<std::uint32_t, 5>{60, 500, 20, 64, 0}));
  const std::uint32_t values[3] = {7, 8, 9};
  // The mask picks which values apply: 0b101 sets slots 0 and 2 from 7 and 9 and leaves slot 1 at
  // 0, returning 0.
  EXPECT_EQ(t->SetRealtimeSettings(values, 0b101), 0);
  EXPECT_EQ(t->GetRealtimeSettings(), (std::array<std::uint32_t, 3>{7, 0, 9}));
  EXPECT_EQ(t->SetRealtimeControl(4, 1), 0);
  // Index 5 lies past the five controls and returns -1, leaving them unchanged.
  EXPECT_EQ(t->SetRealtimeControl(5, 1), -1);
  EXPECT_EQ(t->GetRealtimeControls()[4], 1u);
  // Running Init again restores the settings to their starting values but keeps real-time mode on.
  t->Init(4, 0, 1);
  EXPECT_EQ(t->GetRealtimeSettings(), (std::array<std::uint32_t, 3>{0, 0, 1}));
  EXPECT_TRUE(t->realtime());  // Init keeps the mode flag
}

// Each name goes into the next slot with byte value index + 10, so an entry's second phoneme gets
// 11.
SynLyricEntry Entry(std::initializer_list<const char*> names) {
  SynLyricEntry e;
  for (const char* n : names) {
    std::strncpy(e.names[e.phonemeCount], n, SynLyricEntry::kNameBytes);
    e.phonemeBytes[e.phonemeCount] = static_cast<std::uint8_t>(e.phonemeCount + 10);
    ++e.phonemeCount;
  }
  return e;
}

TEST(TimelineLyrics, InitialBlock) {
  auto t = SmallTimeline(false);
  // A fresh timeline carries one lyric entry with the single phoneme "a".
  EXPECT_EQ(t->GetLyricEntryCount(), 1);
  EXPECT_EQ(t->CurrentLyricEntry().phonemeCount, 1);
  EXPECT_STREQ(t->CurrentLyricEntry().names[0], "a");
}

TEST(TimelineLyrics, CountsAreClampedAndDefaultsSet) {
  auto t = SmallTimeline(false);
  std::vector<SynLyricEntry> many(700, Entry({"k", "a"}));
  many[639] = Entry({"n"});
  // The 700 entries are cut to 640, so entry 639 is the last kept; the last two arguments become
  // the defaults of CurveVoiceBank and CurveVoiceProgram.
  EXPECT_EQ(t->SetLyricBlock(many.data(), 700, 3, 4), 0);
  EXPECT_EQ(t->GetLyricEntryCount(), 640);
  EXPECT_STREQ(t->LyricEntry(639).names[0], "n");
  EXPECT_EQ(t->LyricEntry(0).phonemeBytes[1], 11);
  EXPECT_EQ(t->GetCurveDefault(CurveVoiceBank), 3.0f);
  EXPECT_EQ(t->GetCurveDefault(CurveVoiceProgram), 4.0f);

  // Zero or negative counts leave no entries but still set both defaults; a null block leaves none
  // as well.
  for (std::int32_t count : {0, -4}) {
    t->SetLyricBlock(many.data(), count, 9, 10);
    EXPECT_EQ(t->GetLyricEntryCount(), 0);
    EXPECT_EQ(t->GetCurveDefault(CurveVoiceBank), 9.0f);
    EXPECT_EQ(t->GetCurveDefault(CurveVoiceProgram), 10.0f);
  }
  t->SetLyricBlock(nullptr, 5, 1, 2);
  EXPECT_EQ(t->GetLyricEntryCount(), 0);
}

TEST(TimelineLyrics, HostileEntriesAreTerminatedAndBounded) {
  auto t = SmallTimeline(false);
  SynLyricEntry bad;
  std::memset(static_cast<void*>(&bad), 'x', sizeof bad);  // phoneme count 120, no terminators anywhere
  t->SetLyricBlock(&bad, 1, 0, 0);
  const SynLyricEntry& e = t->LyricEntry(0);
  // The phoneme count is clamped to kMaxPhonemes and each name ends after 16 characters with a
  // terminator.
  EXPECT_EQ(e.phonemeCount, SynLyricEntry::kMaxPhonemes);
  for (int k = 0; k < SynLyricEntry::kMaxPhonemes; ++k) {
    EXPECT_EQ(std::strlen(e.names[k]), 16u) << k;
  }
}

TEST(TimelineLyrics, CursorWraps) {
  auto t = SmallTimeline(true);
  const SynLyricEntry block[3] = {Entry({"a"}), Entry({"i"}), Entry({"u"})};
  t->SetLyricBlock(block, 3, 0, 0);
  const char* order[] = {"a", "i", "u", "a", "i"};
  // TakeLyricEntry returns the entry at the cursor and advances it, wrapping after the third; with
  // false it does not advance, so "u" comes back twice.
  for (const char* expected : order) EXPECT_STREQ(t->TakeLyricEntry().names[0], expected);
  EXPECT_STREQ(t->TakeLyricEntry(false).names[0], "u");
  EXPECT_STREQ(t->TakeLyricEntry(false).names[0], "u");
  // Rewinding puts the cursor back on the first entry.
  t->RewindLyricEntries();
  EXPECT_STREQ(t->TakeLyricEntry().names[0], "a");

  // An empty block keeps the cursor on the first entry.
  t->SetLyricBlock(block, 0, 0, 0);
  // With an empty block, even 1000 takes leave the next index at 0.
  for (int i = 0; i < 1000; ++i) t->TakeLyricEntry();
  EXPECT_EQ(t->GetLyricNextIndex(), 0);
}

// --- Real sizing --------------------------------------------------------------------------

TEST(TimelineSizing, CapacityFormula) {
  // The results fit 2 x ceil((a + b) / c) + 1: (220500 + 1331820) / 256 = 6063.75, rounded up to
  // 6064, gives 12129, and (4 + 0) / 1 gives 9.
  EXPECT_EQ(CSynTimeline::ComputeFrameCapacity(220500, 1331820, 256), 12129);
  EXPECT_EQ(CSynTimeline::ComputeFrameCapacity(4, 0, 1), 9);
  // A zero or negative sum gives 1, a divisor of 0 acts as 1 so 1000 gives 2001, and the largest
  // inputs clamp to kMaxFrameCapacity.
  EXPECT_EQ(CSynTimeline::ComputeFrameCapacity(0, 0, 256), 1);
  EXPECT_EQ(CSynTimeline::ComputeFrameCapacity(-100, -5, 256), 1);
  EXPECT_EQ(CSynTimeline::ComputeFrameCapacity(1000, 0, 0), 2001);
  EXPECT_EQ(CSynTimeline::ComputeFrameCapacity(INT32_MAX, INT32_MAX, 1), CSynTimeline::kMaxFrameCapacity);
}

TEST(TimelineSizing, NumericHelpers) {
  // CeilToInt rounds up, takes -0.5 to 0 and saturates values past the int range at INT32_MAX.
  EXPECT_EQ(CSynTimeline::CeilToInt(6063.75f), 6064);
  EXPECT_EQ(CSynTimeline::CeilToInt(-0.5f), 0);
  EXPECT_EQ(CSynTimeline::CeilToInt(1e20f), INT32_MAX);
  // RoundToInt rounds halves away from zero, saturates at INT32_MIN and maps NaN to 0.
  EXPECT_EQ(CSynTimeline::RoundToInt(2.5), 3);
  EXPECT_EQ(CSynTimeline::RoundToInt(-2.5), -3);
  EXPECT_EQ(CSynTimeline::RoundToInt(2.4999), 2);
  EXPECT_EQ(CSynTimeline::RoundToInt(-1e300), INT32_MIN);
  EXPECT_EQ(CSynTimeline::RoundToInt(NAN), 0);
  // WrapIndex always returns a value in [0, n), negative inputs included.
  EXPECT_EQ(CSynTimeline::WrapIndex(-1, 9), 8);
  EXPECT_EQ(CSynTimeline::WrapIndex(-9, 9), 0);
  EXPECT_EQ(CSynTimeline::WrapIndex(9, 9), 0);
}

TEST(TimelineSizing, RealSizing) {
  const double rate = 44100.0;
  const auto a = static_cast<std::int32_t>(rate * 5.0);
  // 30.2f widens to about 30.2000008, so b truncates to 1331820, the same inputs as the capacity
  // check above.
  const auto b = static_cast<std::int32_t>(rate * static_cast<double>(30.2f));
  CSynTimeline t;
  t.Init(a, b, 256);
  EXPECT_EQ(t.frameCapacity(), 12129);
  // Normal mode gives a 640-note ring and curves sized to the frame capacity; real-time mode uses
  // 32 for both while the frames keep 12129.
  EXPECT_EQ(t.notes().capacity(), 640);
  EXPECT_EQ(t.curve(CurveDynamics)->capacity(), 12129);
  t.SetMode(true);
  EXPECT_EQ(t.notes().capacity(), 32);
  EXPECT_EQ(t.curve(CurveDynamics)->capacity(), 32);
  EXPECT_EQ(t.frameCapacity(), 12129);
  t.SetMode(false);
  EXPECT_EQ(t.notes().capacity(), 640);
  EXPECT_EQ(t.curve(CurveVoiceProgram)->capacity(), 12129);
  // Every record of the ring has a zeroed work block of its own, ready before any step.
  constexpr std::int32_t kValues = SynNoteUnitData::kWorkRecords * SynNoteUnitData::kWorkValuesPerRecord;
  const SynTimelineNote* records = t.notes().slots();
  // i runs to 640 because the ring has 641 slots, the spare included; each block must lie at least
  // kValues past the previous one, so no two blocks overlap.
  for (std::int32_t i = 0; i <= 640; ++i) {
    const float* block = records[i].unitData.work;
    ASSERT_NE(block, nullptr) << i;
    EXPECT_EQ(block[0], 0.0f);
    EXPECT_EQ(block[kValues - 1], 0.0f);
    if (i > 0) { EXPECT_GE(block - records[i - 1].unitData.work, kValues) << i; }
  }

  // Selecting the mode again renews every record of a ring that keeps its size.
  auto n = t.AppendNote(3);
  n->voiceBank = 4;
  n->unitData.ready = 1;
  float* work = n->unitData.EnsureWorkBlock();
  SynTimelineNote* record = n.get();
  t.SetCurvePoint(CurveGrowl, 2, 1.0f);
  // Selecting normal mode while already in it still empties the ring and the curves and renews
  // every record with its work block kept.
  t.SetMode(false);
  EXPECT_EQ(t.notes().count(), 0);
  EXPECT_EQ(record->voiceBank, 0);
  EXPECT_EQ(record->unitData.ready, 0u);
  EXPECT_EQ(record->unitData.work, work);  // the renewed record keeps its block
  // A renewed record carries the constructor's 0, not the kUnsetPhoneme an append writes.
  EXPECT_EQ(record->firstPhoneme, 0);
  EXPECT_EQ(t.curve(CurveGrowl)->count(), 0);
  // The cleared curve slot is zeroed, not just dropped from the count.
  EXPECT_EQ(t.curve(CurveGrowl)->slots()[0].frame, 0);
  EXPECT_EQ(t.curve(CurveGrowl)->slots()[0].value, 0.0f);
}

// The engine's ring of 12,129 frames: records anywhere in it (its first and last slots, one
// in the middle) start with their defaults, and a reset clears what was written there.
TEST(TimelineSizing, RecordsAcrossTheRingStartAndResetAsDefaults) {
  CSynTimeline t;
  // The same sizing as the capacity check: 12129 frames.
  t.Init(220500, 1331820, 256);
  t.SetMode(false);
  const SynControlRecord fresh{};
  // -1 wraps to the last slot, 12128, and 9000 is never written, so the reset must reach untouched
  // slots and wrapped ones alike.
  const std::int32_t frames[] = {0, 6000, -1, 9000};
  for (const std::int32_t f : frames) {
    EXPECT_EQ(t.GetFrame(f).note, nullptr) << f;
    // Fresh frames hold kSynNoValue as unit position, and controls match a value-initialized
    // record.
    EXPECT_EQ(t.GetFrame(f).unitPosition, kSynNoValue) << f;
    for (int i = 0; i < SynControlRecord::kCount; ++i) EXPECT_EQ(t.GetControl(f)[i], fresh[i]) << f;
  }
  auto note = t.AppendNote(3);
  for (const std::int32_t f : {0, 6000, -1}) {
    t.GetFrame(f).note = note.get();
    t.GetFrame(f).residualGain = 1;
    for (int i = 0; i < SynControlRecord::kCount; ++i) t.GetControl(f)[i] = 7.0f;
  }
  t.Reset();
  for (const std::int32_t f : frames) {
    EXPECT_EQ(t.GetFrame(f).note, nullptr) << f;
    EXPECT_EQ(t.GetFrame(f).residualGain, 0) << f;
    EXPECT_EQ(t.GetControl(f)[SynControlRecord::kPitch], kSynNoValue) << f;
    EXPECT_EQ(t.GetControl(f)[SynControlRecord::kDynamics], 0.0f) << f;
  }
}

// What a static setting does (a new timeline, sized, then normal mode selected) followed by
// a switch to real-time mode, 100 times: nothing may be left behind.
TEST(TimelineSizing, StaticSettingAndModeCyclesDoNotGrow) {
  // Each cycle builds, sizes, uses in both modes and destroys a whole timeline.
  auto cycle = [](int i) {
    auto t = std::make_unique<CSynTimeline>();
    t->Init(220500, 1331820, 256);
    t->SetMode(false);
    t->AppendNote(50 + i);
    t->SetCurvePoint(CurveDynamics, 3, 0.7f);
    t->SetMode(true);
    t->AppendNote(5);
    t->SetCurvePoint(CurveDynamics, 3, 0.2f);
  };
  // Two cycles run before the baseline is taken; the 100 that follow must leave the allocated byte
  // count exactly where it was.
  cycle(0);
  cycle(1);
  const std::size_t before = testprobe::AllocatedBytes();
  for (int i = 0; i < 100; ++i) cycle(i);
  EXPECT_EQ(testprobe::AllocatedBytes(), before);
}

}  // namespace
