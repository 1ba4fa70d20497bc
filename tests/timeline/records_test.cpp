// Timeline records: string arrays, unit records and timeline notes.
#include <gtest/gtest.h>

#include "timeline/syn_curve_id.h"
#include "timeline/syn_ring.h"
#include "timeline/syn_timeline_records.h"

namespace {

// Capacity grows one slot at a time: four appends leave capacity 4 and the fifth makes it 5, with
// no doubling.
TEST(SynStringArray, GrowsByOneCopiesDeeplyAndKeepsStorage) {
  SynStringArray a;
  for (const char* s : {"a", "b", "c", "d"}) a.Append(s);
  EXPECT_EQ(a.capacity(), 4u);
  a.Append("e");
  EXPECT_EQ(a.capacity(), 5u);
  EXPECT_EQ(a.count(), 5);
  // A null string is stored as an empty name, not skipped, so the count becomes 6.
  a.Append(nullptr);
  EXPECT_EQ(a[5], "");

  SynStringArray b;
  b.Append("old");
  // Assigning into a smaller array grows it to exactly the source's count of 6, and the names are
  // copies: clearing a afterwards leaves b[0] as "a".
  b = a;
  EXPECT_EQ(b.count(), 6);
  EXPECT_EQ(b.capacity(), 6u);
  EXPECT_EQ(b[4], "e");
  a.Clear();
  EXPECT_EQ(b[0], "a");

  // Assignment and Clear keep the storage for the next names.
  SynStringArray two;
  two.Append("x");
  two.Append("y");
  // Assigning a shorter array drops the count to 2 but keeps b's capacity of 6.
  b = two;
  EXPECT_EQ(b.count(), 2);
  EXPECT_EQ(b.capacity(), 6u);
  EXPECT_EQ(b[1], "y");
  SynStringArray empty;
  b = empty;
  EXPECT_EQ(b.count(), 0);
  EXPECT_EQ(b.capacity(), 6u);
  b.Clear();
  b.Append("z");
  EXPECT_EQ(b.capacity(), 6u);
  EXPECT_EQ(b[0], "z");
  // Reserve grows the capacity to 9 and keeps the stored name.
  b.Reserve(9);
  EXPECT_EQ(b.capacity(), 9u);
  EXPECT_EQ(b[0], "z");
}

TEST(SynUnitRecord, DefaultAndContinuation) {
  // The shared default record has a null part and both region fields at 0xFFFFFFFF, and
  // IsUnassigned is true for it.
  const SynUnitRecord& d = SynUnitRecord::Default();
  EXPECT_EQ(d.part, nullptr);
  EXPECT_EQ(d.regionIndex, 0xFFFFFFFFu);
  EXPECT_EQ(d.regionCount, 0xFFFFFFFFu);
  EXPECT_TRUE(d.IsUnassigned());

  const auto* part = reinterpret_cast<const CDBDataPhUPart*>(&d);  // identity only
  SynUnitRecord a;
  a.part = part;
  a.regionIndex = 0;
  a.names.Append("k");
  // The copy keeps part and names and takes the next region index: a at index 0 is continued by b
  // at index 1, not the other way round, and the default record does not continue itself.
  SynUnitRecord b = a;
  b.regionIndex = 1;
  EXPECT_FALSE(a.IsUnassigned());
  EXPECT_TRUE(a.IsContinuedBy(b));
  EXPECT_FALSE(b.IsContinuedBy(a));
  EXPECT_FALSE(d.IsContinuedBy(d));
  EXPECT_EQ(b.names[0], "k");
}

TEST(SynTimelineNote, ConstructionValues) {
  SynTimelineNote n;
  EXPECT_EQ(n.startFrame, 0);
  EXPECT_EQ(n.endFrame, 0);
  EXPECT_EQ(n.firstPhoneme, 0);
  EXPECT_EQ(n.secondPhoneme, 0);
  EXPECT_EQ(n.prepare, 1);
  EXPECT_EQ(n.firstSegment, -1);
  EXPECT_EQ(n.secondSegment, -1);
  EXPECT_EQ(n.unitData.rate, 44100.0f);
  EXPECT_EQ(n.unitData.halfRate, 22050.0f);
  EXPECT_EQ(n.unitData.ready, 0u);
  EXPECT_EQ(n.unitData.work, nullptr);  // a record on its own makes it on first use
  // EnsureWorkBlock allocates the block on the first call, zeroed through index 499 at least, and
  // returns the same pointer on later calls.
  float* work = n.unitData.EnsureWorkBlock();
  ASSERT_NE(work, nullptr);
  EXPECT_EQ(work[499], 0.0f);
  EXPECT_EQ(n.unitData.EnsureWorkBlock(), work);
  // GetUnitFrameOffset returns -1 until hasUnitFrameOffset is set, then the stored offset.
  EXPECT_EQ(n.GetUnitFrameOffset(), -1);
  n.hasUnitFrameOffset = 1;
  n.unitFrameOffset = 7;
  EXPECT_EQ(n.GetUnitFrameOffset(), 7);
}

TEST(SynTimelineNote, SilenceAndSinglePhoneme) {
  struct Case {
    std::int32_t first, second;
    bool noUnit;
    std::int32_t single;
  };
  const Case cases[] = {
      {-1, -1, true, -1},   // silence written to fill a gap
      {-2, -2, true, -1},   // appended, not yet assigned
      {-1, -2, true, -1},   // the stages treat -1 and -2 alike
      {4, -1, false, 4},    // stationary unit
      {4, 6, false, -1},    // transition unit
      {-1, 6, false, -1},
  };
  // In these cases HasNoUnit is true exactly when both phonemes are negative, and GetSinglePhoneme
  // returns the first phoneme only when the second is -1 and the first is not negative.
  for (const Case& c : cases) {
    SynTimelineNote n;
    n.firstPhoneme = c.first;
    n.secondPhoneme = c.second;
    EXPECT_EQ(n.HasNoUnit(), c.noUnit) << c.first << "/" << c.second;
    EXPECT_EQ(n.GetSinglePhoneme(), c.single) << c.first << "/" << c.second;
  }
}

// Counts deleter calls so ownership can be checked with fake objects that are never touched.
int g_deleted = 0;
void CountingDelete(CSMSFrame*) { ++g_deleted; }
void CountingDeleteEnvelope(CEnvelope*) { ++g_deleted; }

TEST(SynTimelineNote, UnitDataReleaseFreesOwnedObjectsOnlyWhenAsked) {
  g_deleted = 0;
  // The four ints only give distinct addresses to the fake frames and envelope.
  int storage[4] = {};
  {
    SynTimelineNote n;
    n.unitData.previousFrame = SynOwned<CSMSFrame>(reinterpret_cast<CSMSFrame*>(&storage[0]), &CountingDelete);
    n.unitData.nextFrame = SynOwned<CSMSFrame>(reinterpret_cast<CSMSFrame*>(&storage[1]), &CountingDelete);
    n.unitData.envelopesAtStart[1] =
        SynOwned<CEnvelope>(reinterpret_cast<CEnvelope*>(&storage[2]), &CountingDeleteEnvelope);
    n.unitData.ready = 1;
    n.unitData.EnsureWorkBlock();
    // Without the flag, release clears ready but leaves all three owned objects alive.
    n.ReleaseUnitData(false);
    EXPECT_EQ(n.unitData.ready, 0u);
    EXPECT_EQ(g_deleted, 0);
    n.ResetForReuse();  // reuse keeps the objects too
    EXPECT_NE(n.unitData.previousFrame, nullptr);
    // With the flag, each of the three deleters runs once and the slots become null, while the
    // work block stays.
    n.ReleaseUnitData(true);
    EXPECT_EQ(g_deleted, 3);
    EXPECT_EQ(n.unitData.previousFrame, nullptr);
    EXPECT_NE(n.unitData.work, nullptr);  // lives as long as the record
    // This fourth object is still owned when the note leaves scope, so the destructor must delete
    // it.
    n.unitData.nextFrame = SynOwned<CSMSFrame>(reinterpret_cast<CSMSFrame*>(&storage[3]), &CountingDelete);
  }
  EXPECT_EQ(g_deleted, 4);  // the destructor frees what is still owned
}

TEST(SynControlRecord, CopyAllButDumpPitchKeepsControlThree) {
  SynControlRecord from, to;
  for (int i = 0; i < SynControlRecord::kCount; ++i) {
    from[i] = 10.0f + i;
    to[i] = -1.0f - i;
  }
  to.CopyAllButDumpPitch(from);
  for (int i = 0; i < SynControlRecord::kCount; ++i) {
    // to starts at -1 - i, so the skipped dump-pitch slot keeps -4, index 3, and every other slot
    // takes 10 + i.
    EXPECT_EQ(to[i], i == SynControlRecord::kDumpPitch ? -4.0f : 10.0f + i) << i;
    EXPECT_EQ(from[i], 10.0f + i) << i;
  }
  to.CopyAllButDumpPitch(to);  // onto itself: unchanged
  EXPECT_EQ(to[SynControlRecord::kDumpPitch], -4.0f);
  // kDynamics holds 19, that is index 9, still the value copied from from.
  EXPECT_EQ(to[SynControlRecord::kDynamics], 19.0f);
}

TEST(SynRing, ResizeAndIterators) {
  SynRing<SynCurvePoint> curve;
  EXPECT_FALSE(curve.sized());
  // A ring of capacity n has n + 1 slots, the spare separating begin from end; an unsized ring
  // reports one slot and Resize(32) gives 33.
  EXPECT_EQ(curve.begin().slotCount, 1);
  curve.Resize(32);
  EXPECT_EQ(curve.capacity(), 32);
  EXPECT_EQ(curve.count(), 0);
  EXPECT_EQ(curve.begin().slotCount, 33);
  EXPECT_EQ(curve.begin().index, 0);
  EXPECT_TRUE(curve.begin() == curve.end());
  for (int i = 0; i < 33; ++i) {
    EXPECT_EQ(curve.slots()[i].frame, 0);
    EXPECT_EQ(curve.slots()[i].value, 0.0f);
  }
  // Forty pushes into 32 places drop the eight oldest, so the first kept point has frame 8 and the
  // last 39.
  for (int i = 0; i < 40; ++i) curve.PushBack() = {i, 1.0f};
  EXPECT_EQ(curve.count(), 32);
  EXPECT_EQ(curve.At(0).frame, 8);
  EXPECT_EQ(curve.LastElement()->frame, 39);
  EXPECT_EQ(curve.begin().Distance(curve.end()), 32);
  EXPECT_FALSE(curve.begin() == curve.end());
  auto it = curve.begin();
  // Stepping back 34 in 33 slots wraps to the slot one step back, since 34 mod 33 is 1.
  it.Advance(-34);
  EXPECT_EQ(it.index, curve.begin().Plus(-1).index);
  EXPECT_TRUE(curve.BeforeFirst() == curve.end());  // a full ring: the spare slot
  // Resize(0) frees the slots, leaving capacity 0 and a null slot pointer.
  curve.Resize(0);
  EXPECT_EQ(curve.capacity(), 0);
  EXPECT_EQ(curve.slots(), nullptr);

  SynRing<SynTimelineNote> notes;
  notes.Resize(640);
  EXPECT_EQ(notes.begin().slotCount, 641);
  // Slots are constructed as full records, so even the spare slot 640 carries the note defaults.
  EXPECT_EQ(notes.slots()[640].prepare, 1);  // 641 constructed records
  EXPECT_EQ(notes.slots()[640].firstSegment, -1);
}

}  // namespace
