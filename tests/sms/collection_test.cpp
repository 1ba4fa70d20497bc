// Frame collections, regions, generic tracks and the SMS container.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "byte_writer.h"
#include "frame_fixtures.h"
#include "sms/sms_collection.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"
#include "voicedb/codebook.h"
#include "voicedb/data_file.h"

namespace {

using smstest::ChunkBytes;
using smstest::ReadChunk;
using voicedbtest::ByteWriter;

CSMSFrame* FrameAt(double t, float pitch = 0.0f) {
  auto* f = new CSMSFrame();
  f->time = t;
  if (pitch != 0.0f) {
    f->flags |= FrameGroup(frame_group::kPitch);
    f->pitch = pitch;
  }
  return f;
}

TEST(SMSFrameCollection, TimeLookup) {
  CSMSFrameCollection c;
  std::int32_t index = 5;
  float weight = 5.0f;
  EXPECT_EQ(c.LocateTime(0.1, &index, &weight), 1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(weight, 0.0f);
  for (double t : {0.02, 0.0, 0.01}) c.AddFrame(FrameAt(t));
  EXPECT_EQ(c.FrameAt(1)->time, 0.01);
  EXPECT_EQ(c.LocateTime(-0.5, &index, &weight), 2);
  EXPECT_EQ(c.LocateTime(0.0, &index, &weight), 0);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(c.LocateTime(0.5, &index, &weight), 0);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(weight, 0.0f);
  // Search form: a time on a frame gives the previous frame with weight 1.
  EXPECT_EQ(c.LocateTime(0.01, &index, &weight), 0);
  EXPECT_EQ(index, 0);
  EXPECT_FLOAT_EQ(weight, 1.0f);
  c.SetUniform(1);
  EXPECT_EQ(c.LocateTime(0.015, &index, &weight), 0);
  EXPECT_EQ(index, 1);
  EXPECT_FLOAT_EQ(weight, 0.5f);
  // Equal times go after the frame already there.
  CSMSFrame* same = FrameAt(0.02);
  c.AddFrame(same);
  EXPECT_EQ(c.FrameAt(3), same);
  CSMSFrame out;
  out.tag = 9;
  EXPECT_EQ(c.GetFrame(-1, &out), 1);
  EXPECT_EQ(c.GetFrame(4, &out), 1);
  EXPECT_EQ(out.tag, 9u);
  EXPECT_EQ(c.RemoveTimeRange(0.5, 0.2), 2);
  EXPECT_EQ(c.RemoveTimeRange(0.005, 0.015), 0);
  EXPECT_EQ(c.GetFrameCount(), 3);
}

TEST(SMSFrameCollection, AppendAndRemoveLeaveOrderCountAndEndTime) {
  CSMSFrameCollection c;
  // Appending keeps the given order (no sorting) and raises the end time to the latest.
  CSMSFrame* frames[4] = {FrameAt(0.03), FrameAt(0.01), FrameAt(0.05), FrameAt(0.02)};
  for (CSMSFrame* f : frames) EXPECT_EQ(c.AppendFrame(f), 0);
  ASSERT_EQ(c.GetFrameCount(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c.FrameAt(i), frames[i]) << i;
  EXPECT_EQ(c.GetEndTime(), 0.05);

  struct Removal {
    std::int32_t index;
    std::int32_t result;
    std::vector<int> left;  // indices into `frames` that remain, in order
  };
  const Removal removals[] = {
      {1, 0, {0, 2, 3}},   // a middle entry: the later ones move down
      {-1, 1, {0, 2, 3}},  // out of range on either side changes nothing
      {3, 1, {0, 2, 3}},
      {2, 0, {0, 2}},      // the last entry
      {0, 0, {2}},         // the first entry
      {0, 0, {}},
      {0, 1, {}},          // empty
  };
  std::vector<std::unique_ptr<CSMSFrame>> removed;
  for (const Removal& r : removals) {
    CSMSFrame* taken = c.FrameAt(r.index);
    EXPECT_EQ(c.RemoveFrame(r.index), r.result) << r.index;
    if (r.result == 0) removed.emplace_back(taken);  // the caller now owns it
    ASSERT_EQ(c.GetFrameCount(), static_cast<std::int32_t>(r.left.size()));
    for (std::size_t i = 0; i < r.left.size(); ++i) {
      EXPECT_EQ(c.FrameAt(static_cast<std::int32_t>(i)), frames[r.left[i]]);
    }
  }
  EXPECT_EQ(removed.size(), 4u);
  // The end time is what was seen, not what is left.
  EXPECT_EQ(c.GetEndTime(), 0.05);

  // Past the first block of 1,000 slots every appended frame is still there, in order.
  for (int i = 0; i < 1001; ++i) c.AppendFrame(FrameAt(1001 - i));
  ASSERT_EQ(c.GetFrameCount(), 1001);
  EXPECT_EQ(c.FrameAt(0)->time, 1001.0);
  EXPECT_EQ(c.FrameAt(1000)->time, 1.0);
  EXPECT_EQ(c.GetEndTime(), 1001.0);
}

TEST(SMSFrameCollection, FrameAtTimeInterpolatesBetweenNeighbours) {
  CSMSFrameCollection c;
  auto a = smstest::MakeSinusoidFrame(2, 100.0f, 0.0f);
  auto b = smstest::MakeSinusoidFrame(2, 100.0f, 10.0f);
  a->time = 0.0;
  b->time = 0.1;
  c.AddFrame(a.release());
  c.AddFrame(b.release());
  CSMSFrame out;
  ASSERT_EQ(c.GetFrameAtTime(0.05, &out, kFrameFullMask, nullptr, 44100.0f, 1.0f, 1), 0);
  EXPECT_FLOAT_EQ(out.frequencies[0], 105.0f);
  EXPECT_EQ(out.time, 0.05);
}

TEST(SMSRegion, RunningMeansCountUnpitchedFrames) {
  CSMSRegion r;
  r.AddFrame(FrameAt(0.0, 440.0f));
  r.AddFrame(FrameAt(0.01));
  r.AddFrame(FrameAt(0.02, 880.0f));
  EXPECT_NEAR(r.meanPitch, 400.0f, 1e-3);
}

TEST(SMSRegion, BodyRoundTripAndLazyFrameList) {
  CSMSRegion r;
  r.presence = 0x1 | 0x2 | 0x4 | 0x8 | 0x10 | 0x20 | 0x40 | 0x80;
  r.classByte = 3;
  r.scoringNoteIndex = -1;
  r.recordCount = 1;
  r.records.reset(new std::uint8_t[16]{1, 2, 3});
  r.valueCount = 2;
  r.values[1] = 0x1122334455667788ULL;
  r.envelopeBits = 0x41;
  r.twoValues[1] = 7;
  for (int i = 0; i < 3; ++i) {
    auto f = smstest::MakeSinusoidFrame(3, 200.0f, static_cast<float>(i));
    f->flags |= kFrameFlagPitchInCents;  // as frames read from a file hold it
    f->time = 0.01 * i;
    r.AddFrame(f.release());
  }
  const std::string bytes = ChunkBytes(r);
  CSMSRegion eager;
  ASSERT_EQ(ReadChunk(eager, bytes), 0u);
  EXPECT_EQ(eager.GetFrameCount(), 3);
  EXPECT_NE(eager.block24, nullptr);
  EXPECT_EQ(eager.values[1], r.values[1]);
  EXPECT_EQ(ChunkBytes(eager), bytes);
  // Without loading frames the region still knows where they are.
  auto file = CDataFile::FromBytes(bytes);
  CChunkStream stream(file.get(), 0);
  stream.loadFrames = 0;
  CSMSRegion lazy;
  ASSERT_EQ(lazy.CChunk::Read(stream), 0u);
  EXPECT_EQ(lazy.GetFrameCount(), 0);
  EXPECT_EQ(lazy.ReadStoredCount(stream), 3);
  CSMSFrame last;
  lazy.ReadFrameAt(stream, -2, &last);
  EXPECT_EQ(last.frequencies[2], r.FrameAt(2)->frequencies[2]);
  // A region written without its frame list reads without one.
  r.presence &= ~0x80;
  CSMSRegion none;
  ASSERT_EQ(ReadChunk(none, ChunkBytes(r)), 0u);
  EXPECT_EQ(none.GetFrameCount(), 0);
  EXPECT_EQ(none.ReadStoredCount(stream), 0);
}

TEST(SMSRegion, PresenceWithoutStatisticsHoldsNoStatistics) {
  CSMSRegion r;
  // P = 0x21: M = 0 (no statistics), then block 24 and its two values, then E.
  ByteWriter body;
  body.F64(0.5).U8(7).U8(0x21).U32(0);
  for (int i = 0; i < 24; ++i) body.U8(static_cast<std::uint8_t>(i));
  body.U32(1).U32(2).U8(0);
  ByteWriter chunk;
  chunk.Id("RGN ").U32(static_cast<std::uint32_t>(8 + body.Bytes().size())).Raw(body.Bytes());
  ASSERT_EQ(ReadChunk(r, chunk.Bytes()), 0u);
  EXPECT_EQ(r.statisticsMask, 0u);
  ASSERT_NE(r.block24, nullptr);
  EXPECT_EQ(r.block24[23], 23);
  EXPECT_EQ(r.block24Values[1], 2u);
  EXPECT_EQ(r.GetEndTime(), 0.5);
}

CSMSRegion* RegionOf(double duration) {
  auto* r = new CSMSRegion();
  r->SetEndTime(duration);
  return r;
}

TEST(SMSGenericTrack, RegionsStartsAndGrid) {
  CSMSGenericTrack t;
  EXPECT_EQ(t.AddRegion(nullptr, -1), 3u);
  t.AddRegion(RegionOf(0.6), -1);
  t.AddRegion(RegionOf(0.5), -1);
  EXPECT_DOUBLE_EQ(t.GetStart(1), 0.6);
  EXPECT_DOUBLE_EQ(t.GetTotalDuration(), 1.1);
  ASSERT_EQ(t.GetGridSize(), 5);
  const std::uint32_t expected[5] = {0, 0, 0, 1, 1};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(t.GetGridEntry(k), expected[k]) << k;
  t.AddRegion(RegionOf(0.3), 0);
  EXPECT_DOUBLE_EQ(t.GetStart(1), 0.3);
  EXPECT_DOUBLE_EQ(t.GetStart(2), 0.9);
  EXPECT_EQ(t.RemoveRegion(0, 1), 0u);
  EXPECT_DOUBLE_EQ(t.GetStart(1), 0.6);
  EXPECT_EQ(t.RemoveRegion(5, 1), 3u);
  t.RemoveRegion(1, 1);
  t.RemoveRegion(0, 1);
  EXPECT_EQ(t.GetTotalDuration(), 0.0);
  EXPECT_EQ(t.RemoveRegion(0, 1), 3u);
  // Absurd durations are refused without a large grid.
  std::unique_ptr<CSMSRegion> huge(RegionOf(1e12));
  EXPECT_EQ(t.AddRegion(huge.get(), -1), 3u);
  EXPECT_EQ(t.GetGridSize(), 0);
}

TEST(SMSGenericTrack, LastRegionRemovalShrinksTotalAndGrid) {
  CSMSGenericTrack t;
  CSMSRegion* regions[3] = {RegionOf(0.6), RegionOf(0.5), RegionOf(0.3)};
  for (CSMSRegion* r : regions) ASSERT_EQ(t.AddRegion(r, -1), 0u);
  ASSERT_EQ(t.GetGridSize(), 6);  // trunc(1.4 / 0.25 + 1)

  CSMSRegion* popped = nullptr;
  EXPECT_EQ(t.PopLastRegion(nullptr), 4u);
  ASSERT_EQ(t.PopLastRegion(&popped), 0u);
  std::unique_ptr<CSMSRegion> owned(popped);  // handed over, not deleted
  EXPECT_EQ(popped, regions[2]);
  EXPECT_EQ(popped->GetEndTime(), 0.3);

  // Each step: regions left, total, grid size trunc(total / 0.25 + 1).
  struct Step {
    std::int32_t regions;
    double total;
    std::int32_t grid;
  };
  const Step afterPop{2, 1.1, 5};
  EXPECT_EQ(t.GetRegionCount(), afterPop.regions);
  EXPECT_NEAR(t.GetTotalDuration(), afterPop.total, 1e-12);
  EXPECT_EQ(t.GetGridSize(), afterPop.grid);
  const std::uint32_t grid[5] = {0, 0, 0, 1, 1};  // the kept entries still name their regions
  for (int k = 0; k < 5; ++k) EXPECT_EQ(t.GetGridEntry(k), grid[k]) << k;

  const Step removals[] = {{1, 0.6, 3}, {0, 0.0, 1}};
  for (const Step& s : removals) {
    ASSERT_EQ(t.RemoveLastRegion(), 0u);
    EXPECT_EQ(t.GetRegionCount(), s.regions);
    EXPECT_NEAR(t.GetTotalDuration(), s.total, 1e-12);
    EXPECT_EQ(t.GetGridSize(), s.grid);
  }
  EXPECT_EQ(t.GetRegion(0), nullptr);
  EXPECT_EQ(t.RemoveLastRegion(), 3u);
  EXPECT_EQ(t.PopLastRegion(&popped), 3u);
  EXPECT_EQ(popped, regions[2]);  // untouched on failure
}

TEST(SMSGeneric, LastAndReplacedTrack) {
  CSMSGeneric set;
  EXPECT_EQ(set.LastTrack(), nullptr);
  CSMSGenericTrack* first = set.NewTrack(-1);
  CSMSGenericTrack* second = set.NewTrack(-1);
  EXPECT_EQ(set.LastTrack(), second);

  // Replacing: the new track in place, the old one deleted (a leak would fail the
  // sanitizer run), the order of the others kept.
  auto* fresh = new CSMSGenericTrack();
  ASSERT_EQ(set.ReplaceTrack(1, fresh), 0u);
  EXPECT_EQ(set.GetTrack(0), first);
  EXPECT_EQ(set.GetTrack(1), fresh);
  EXPECT_EQ(set.LastTrack(), fresh);
  EXPECT_EQ(set.GetTrackCount(), 2);

  // Refused: a bad index or a null track leaves the set as it was and the track with the
  // caller. Replacing a track by itself keeps it alive.
  std::unique_ptr<CSMSGenericTrack> refused(new CSMSGenericTrack());
  for (std::int32_t i : {-1, 2}) EXPECT_EQ(set.ReplaceTrack(i, refused.get()), 6u) << i;
  EXPECT_EQ(set.ReplaceTrack(0, nullptr), 6u);
  EXPECT_EQ(set.GetTrack(0), first);
  ASSERT_EQ(set.ReplaceTrack(0, first), 0u);
  first->hop = 0.5;  // still a live object
  EXPECT_EQ(set.GetTrack(0)->hop, 0.5);

  set.RemoveTrack(1, 1);
  EXPECT_EQ(set.LastTrack(), first);
}

TEST(SMSGenericTrack, OlderLayoutAndKinds) {
  ByteWriter body;
  body.U32(4).F32(22050.0f).F64(0.01).U32(0x40000000).U32(0);
  CSMSGenericTrack t;
  ByteWriter chunk;
  chunk.Id("GTRK").U32(static_cast<std::uint32_t>(8 + body.Bytes().size())).Raw(body.Bytes());
  ASSERT_EQ(ReadChunk(t, chunk.Bytes()), 0u);
  EXPECT_EQ(t.highestFrequency, 22050.0f);
  EXPECT_EQ(t.hop, 0.01);
  EXPECT_EQ(t.value8, 11);
  EXPECT_EQ(t.fieldWord, 15u);
  EXPECT_EQ(CSMSGeneric::TrackCountOfKind(3), 4);
  EXPECT_EQ(CSMSGeneric::TrackCountOfKind(0), 0);
  CSMSGeneric set;
  set.kind = 3;
  for (int i = 0; i < 4; ++i) set.NewTrack(-1);
  CSMSGeneric back;
  ASSERT_EQ(ReadChunk(back, ChunkBytes(set)), 0u);
  EXPECT_EQ(back.GetTrackCount(), 4);
  EXPECT_EQ(set.InsertTrack(9, new CSMSGenericTrack()), 6u);
}

// A track set of one track with one region whose frames carry an analysis block (every
// word `value`) and a pitch.
CSMSGeneric* AnalysedSet(std::initializer_list<float> values) {
  auto* set = new CSMSGeneric();
  CSMSGenericTrack* track = set->NewTrack(-1);
  auto* region = new CSMSRegion();
  double t = 0.0;
  for (float v : values) {
    auto* f = new CSMSFrame();
    SMSFrameRequest r;
    r.mask = FrameGroup(frame_group::kAnalysisBlock) | FrameGroup(frame_group::kPitch);
    f->Allocate(r, 1);
    for (int w = 1; w < kAnalysisBlockWords; ++w) f->SetAnalysisValue(w, v);
    f->pitch = 100.0f;
    f->time = t;
    t += 0.01;
    region->AddFrame(f);
  }
  region->SetEndTime(t);
  track->AddRegion(region, -1);
  return set;
}

TEST(SMSCollection, LastReplacedAndQuantisedTracks) {
  CSMSCollection c;
  EXPECT_EQ(c.LastTrack(), nullptr);
  CSMSGeneric* first = AnalysedSet({3.2f, 7.9f});
  CSMSGeneric* second = AnalysedSet({0.4f});
  c.InsertTrack(-1, first);
  c.InsertTrack(-1, second);
  EXPECT_EQ(c.LastTrack(), second);

  // Five codebooks whose entry e is e in every dimension, with unit divisors: each frame's
  // codes are the nearest whole number of its analysis value.
  CCodebook books;
  const int lengths[5] = {1, 1, 2, 3, 2};
  for (int k = 0; k < 5; ++k) {
    ASSERT_EQ(books.Allocate(k, lengths[k], 10), 0u);
    for (int j = 0; j < lengths[k]; ++j) books.GetValues(k)[j] = 1.0;
    for (int e = 0; e < 10; ++e) {
      for (int j = 0; j < lengths[k]; ++j) books.GetEntry(k, e)[j] = e;
    }
  }
  EXPECT_EQ(c.QuantiseTracks(nullptr), 0u);
  EXPECT_FALSE(first->GetTrack(0)->GetRegion(0)->FrameAt(0)->HasGroup(frame_group::kCodes));
  ASSERT_EQ(c.QuantiseTracks(&books), 0u);
  struct Expected {
    CSMSGeneric* set;
    std::int32_t frame;
    std::int32_t code;
  };
  for (const Expected& e : {Expected{first, 0, 3}, Expected{first, 1, 8}, Expected{second, 0, 0}}) {
    const CSMSFrame* f = e.set->GetTrack(0)->GetRegion(0)->FrameAt(e.frame);
    ASSERT_TRUE(f->HasGroup(frame_group::kCodes));
    ASSERT_EQ(f->codeCount, 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(f->codes[k], e.code) << "frame " << e.frame << " book " << k;
    // Everything but the codes is released.
    EXPECT_EQ(f->flags & kFrameFullMask, FrameGroup(frame_group::kCodes));
  }

  // Replacing: the new set in place, the old one deleted; refused for a bad index or a
  // null set (the caller keeps the set); replacing a set by itself keeps it alive.
  auto* fresh = new CSMSGeneric();
  ASSERT_EQ(c.ReplaceTrack(0, fresh), 0u);
  EXPECT_EQ(c.GetTrack(0), fresh);
  EXPECT_EQ(c.LastTrack(), second);
  std::unique_ptr<CSMSGeneric> refused(new CSMSGeneric());
  for (std::int32_t i : {-1, 2}) EXPECT_EQ(c.ReplaceTrack(i, refused.get()), 1u) << i;
  EXPECT_EQ(c.ReplaceTrack(1, nullptr), 1u);
  EXPECT_EQ(c.GetTrack(1), second);
  ASSERT_EQ(c.ReplaceTrack(1, second), 0u);
  EXPECT_EQ(c.LastTrack()->GetTrackCount(), 1);
  EXPECT_EQ(c.GetTrackCount(), 2);
}

TEST(SMSCollection, TrackSetOperations) {
  CSMSCollection c;
  EXPECT_EQ(c.GetTrack(-1), nullptr);
  CSMSGeneric* first = c.NewTrack(-1);
  CSMSGeneric* second = c.NewTrack(-1);
  CSMSGeneric* inserted = c.NewTrack(0);
  ASSERT_NE(inserted, nullptr);
  EXPECT_EQ(c.GetTrack(0), inserted);
  EXPECT_EQ(c.GetTrack(1), first);
  EXPECT_EQ(c.GetTrack(-1), second);
  EXPECT_EQ(c.NewTrack(7), nullptr);
  EXPECT_EQ(c.RemoveTrack(3, 1), 1u);
  EXPECT_EQ(c.IndexLength(), 4);
}

}  // namespace
