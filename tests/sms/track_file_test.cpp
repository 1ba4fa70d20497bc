// A synthetic track file read three ways, and saving over a file that frames are read from.
#include <gtest/gtest.h>

#include <fstream>

#include "frame_fixtures.h"
#include "sms/sms_collection.h"
#include "support/temp_dir.h"
#include "track_generator.h"
#include "voicedb/data_file.h"

namespace {

using smstest::ChunkBytes;

// Frame content and frame time are kept apart. The bytes can then be compared exactly, while times
// are compared with a tolerance.
struct ReadFrames {
  std::vector<std::string> bytes;  // each frame's chunk bytes, in track order
  std::vector<double> times;       // absolute times
};

// Walks the regions in track order and fetches each frame with GetFrame. A frame's absolute time
// is the region start plus the frame's own time. That time is then zeroed before serialising, so
// the same frame gives the same bytes whichever region offset it was read under. A failing
// GetFrame is recorded as a test failure, but its frame is still appended.
ReadFrames Collect(const CSMSGenericTrack& track) {
  ReadFrames r;
  for (std::int32_t k = 0; k < track.GetRegionCount(); ++k) {
    const CSMSRegion* region = track.GetRegion(k);
    for (std::int32_t i = 0; i < region->GetFrameCount(); ++i) {
      CSMSFrame frame;
      EXPECT_EQ(region->GetFrame(i, &frame), 0);
      r.times.push_back(track.GetStart(k) + frame.time);
      frame.time = 0.0;
      r.bytes.push_back(ChunkBytes(frame));
    }
  }
  return r;
}

// Each test gets a freshly written synthetic file in its own temporary folder. The chunk classes
// are registered before the file is written.
class TrackFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSMSChunkClasses();
    path_ = dir_.path() + "/voice.sms";
    ASSERT_EQ(WriteSyntheticTrackFile(path_, options_), 0u);
  }
  testsupport::TempDir dir_;
  std::string path_;
  TrackGenOptions options_;
};

TEST_F(TrackFileTest, EagerLazyAndDataFileReadsGiveIdenticalFrames) {
  // Eagerly, through the frame index.
  CSMSCollection eager;
  // With the second argument 0, the file is read eagerly. The status is 0 on success and 3 for a
  // file that cannot be opened (see the last tests).
  ASSERT_EQ(eager.OpenFile(path_.c_str(), 0, nullptr), 0u);
  ASSERT_EQ(eager.GetTrackCount(), 1);
  const CSMSGenericTrack& eagerTrack = *eager.GetTrack(0)->GetTrack(0);
  ASSERT_EQ(eagerTrack.GetRegionCount(), options_.regions);
  const ReadFrames a = Collect(eagerTrack);
  // There is one entry per stored frame: regions × framesPerRegion.
  ASSERT_EQ(a.bytes.size(), static_cast<std::size_t>(options_.regions * options_.framesPerRegion));

  // Through the data file: headers in memory, frame data read on demand.
  CSMSCollection onDemand;
  CDataFile* file = nullptr;
  // With the second argument 1, OpenFile hands back the CDataFile and the regions keep a pointer
  // to it. A frame held in memory lacks its magnitude group until GetFrame reads it.
  ASSERT_EQ(onDemand.OpenFile(path_.c_str(), 1, &file), 0u);
  ASSERT_NE(file, nullptr);
  const CSMSGenericTrack& onDemandTrack = *onDemand.GetTrack(0)->GetTrack(0);
  EXPECT_EQ(onDemandTrack.GetRegion(0)->GetDataFile(), file);
  EXPECT_FALSE(onDemandTrack.GetRegion(0)->FrameAt(0)->HasGroup(frame_group::kMagnitudes));
  const ReadFrames b = Collect(onDemandTrack);

  // Lazily through the regions' own frame lists.
  auto data = CDataFile::Open(path_, CDataFile::Mode::kRead);
  // With loadFrames at 0, Read leaves every region's frame list empty. Each region then reports
  // its stored count, and the stream is positioned at the region's frameListPosition before
  // ReadFrames loads its frames.
  CChunkStream stream(data.get(), 0);
  stream.loadFrames = 0;
  CSMSCollection lazy;
  ASSERT_EQ(lazy.Read(stream), 0u);
  CSMSGenericTrack& lazyTrack = *lazy.GetTrack(0)->GetTrack(0);
  EXPECT_EQ(lazyTrack.GetRegion(0)->GetFrameCount(), 0);
  for (std::int32_t k = 0; k < lazyTrack.GetRegionCount(); ++k) {
    CSMSRegion* region = lazyTrack.GetRegion(k);
    EXPECT_EQ(region->ReadStoredCount(stream), options_.framesPerRegion);
    stream.Seek(region->frameListPosition);
    ASSERT_EQ(region->ReadFrames(stream, 0.0), 0u);
  }
  const ReadFrames c = Collect(lazyTrack);

  // All three reading paths must agree byte for byte, and their absolute times must agree within
  // 1e-12.
  EXPECT_EQ(a.bytes, b.bytes);
  EXPECT_EQ(a.bytes, c.bytes);
  for (std::size_t i = 0; i < a.times.size(); ++i) {
    EXPECT_NEAR(a.times[i], b.times[i], 1e-12);
    EXPECT_NEAR(a.times[i], c.times[i], 1e-12);
  }
  // The harmonic series carries the generator's formants.
  CSMSFrame first;
  eagerTrack.GetRegion(0)->GetFrame(0, &first);
  EXPECT_NEAR(first.magnitudes[2], SyntheticFormantLevel(first.frequencies[2]), 1e-4);
  // A frame between regions at any time.
  CSMSFrame between;
  // A point 1 ms before the second region starts lies between regions. A full-mask lookup there
  // still succeeds and yields magnitudes.
  EXPECT_EQ(eagerTrack.GetFrameAtTime(eagerTrack.GetStart(1) - 0.001, &between, kFrameFullMask, nullptr, 44100.0f, 1.0f, 0), 0);
  EXPECT_TRUE(between.HasGroup(frame_group::kMagnitudes));
}

TEST_F(TrackFileTest, SavingOverTheFileFramesAreReadFromKeepsThemReadable) {
  CSMSCollection c;
  ASSERT_EQ(c.OpenFile(path_.c_str(), 1, nullptr), 0u);
  const ReadFrames before = Collect(*c.GetTrack(0)->GetTrack(0));
  // Saved over its own source with the data file kept: frames are re-read from the old
  // file while the new one is written.
  CDataFile* written = nullptr;
  // The collection was opened with its data file kept. After the save, its in-memory frames must
  // still read as before (next check). An independent eager reopen then checks what actually
  // reached the disk.
  ASSERT_EQ(c.SaveFile(path_.c_str(), 1, &written, 1, nullptr, 1, kFrameFullMask), 0u);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(Collect(*c.GetTrack(0)->GetTrack(0)).bytes, before.bytes);
  CSMSCollection reopened;
  ASSERT_EQ(reopened.OpenFile(path_.c_str(), 0, nullptr), 0u);
  EXPECT_EQ(Collect(*reopened.GetTrack(0)->GetTrack(0)).bytes, before.bytes);
}

// The set gets a track, so there is something to save for it. Passing that set to SaveFile writes
// only that set: the reopened file holds one track and an index of 4 + 16. Passing nullptr writes
// both. In both saves the sixth argument is 0, and frames read back without a frequency group but
// keep their magnitudes.
TEST_F(TrackFileTest, SavingWithoutFrequenciesAndOneSet) {
  CSMSCollection c;
  ASSERT_EQ(c.OpenFile(path_.c_str(), 0, nullptr), 0u);
  CSMSGeneric* second = c.NewTrack(-1);
  second->kind = 1;
  second->NewTrack(-1);
  const std::string out = dir_.path() + "/one.sms";
  ASSERT_EQ(c.SaveFile(out.c_str(), 0, nullptr, 1, second, 0, kFrameFullMask), 0u);
  CSMSCollection back;
  ASSERT_EQ(back.OpenFile(out.c_str(), 0, nullptr), 0u);
  EXPECT_EQ(back.GetTrackCount(), 1);
  EXPECT_EQ(back.IndexLength(), 4 + 16);
  ASSERT_EQ(c.SaveFile(out.c_str(), 0, nullptr, 1, nullptr, 0, kFrameFullMask), 0u);
  CSMSCollection all;
  ASSERT_EQ(all.OpenFile(out.c_str(), 0, nullptr), 0u);
  EXPECT_EQ(all.GetTrackCount(), 2);
  CSMSFrame frame;
  all.GetTrack(0)->GetTrack(0)->GetRegion(0)->GetFrame(0, &frame);
  EXPECT_FALSE(frame.HasGroup(frame_group::kFrequencies));
  EXPECT_TRUE(frame.HasGroup(frame_group::kMagnitudes));
}

TEST_F(TrackFileTest, FilesThatCannotBeOpenedOrCreated) {
  CSMSCollection c;
  // Status 3 covers both a missing input file and an output path whose folder does not exist.
  EXPECT_EQ(c.OpenFile((dir_.path() + "/missing.sms").c_str(), 0, nullptr), 3u);
  EXPECT_EQ(c.SaveFile((dir_.path() + "/no/such/dir/x.sms").c_str(), 0, nullptr, 1, nullptr, 1, kFrameFullMask), 3u);
  CSMSGenericTrack track;
  EXPECT_EQ(CSMSCollection::CreateFile((dir_.path() + "/no/such/dir/x.sms").c_str(), &track, kFrameFullMask, 0, nullptr), 3u);
  // A null track gives status 1. The same path with a real track then succeeds.
  EXPECT_EQ(CSMSCollection::CreateFile((dir_.path() + "/x.sms").c_str(), nullptr, kFrameFullMask, 0, nullptr), 1u);
  EXPECT_EQ(CSMSCollection::CreateFile((dir_.path() + "/x.sms").c_str(), &track, kFrameFullMask, 0, nullptr), 0u);
}

// The container is "FORM", a 4-byte size, 4 skipped bytes, the GEN chunk of the set, and the
// frames each tagged "SMS ". The size counts the whole buffer, including the first 8 bytes.
TEST_F(TrackFileTest, LegacyFormContainerHoldsOneSetAndFramesWithoutSlopeDepth) {
  // FORM: four skipped bytes, one GEN chunk, then the frames in sequence.
  auto built = BuildSyntheticCollection({1, 2, 220.0f, false});
  CSMSGeneric* set = built->GetTrack(0);
  CSMSGenericTrack* track = set->GetTrack(0);
  std::string frames;
  for (std::int32_t i = 0; i < 2; ++i) frames += ChunkBytes(*track->GetRegion(0)->FrameAt(i), "SMS ");
  const std::string gen = ChunkBytes(*set);
  std::string body = std::string(4, '\0') + gen + frames;
  std::string bytes = "FORM" + std::string(4, '\0') + body;
  const std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
  // The size is written little-endian. For example, 300 bytes (0x12C) becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  CSMSCollection c;
  ASSERT_EQ(smstest::ReadChunk(c, bytes), 0u);
  // The collection takes the frames' "SMS " id. It reports no index, and frames missing the
  // slope-depth field read back with 0.
  EXPECT_EQ(c.GetId(), MakeChunkId("SMS "));
  ASSERT_EQ(c.GetTrackCount(), 1);
  EXPECT_FALSE(c.HasIndex());
  const CSMSRegion* region = c.GetTrack(0)->GetTrack(0)->GetRegion(0);
  ASSERT_EQ(region->GetFrameCount(), 2);
  EXPECT_EQ(region->FrameAt(0)->excitationSlopeDepth, 0.0f);
  EXPECT_EQ(region->FrameAt(1)->frequencies[1], track->GetRegion(0)->FrameAt(1)->frequencies[1]);
}

}  // namespace
