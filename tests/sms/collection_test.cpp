// Frame collections, regions, generic tracks and the SMS container.
#include <gtest/gtest.h>

#include <cmath>

#include "byte_writer.h"
#include "frame_fixtures.h"
#include "sms/sms_collection.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"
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
