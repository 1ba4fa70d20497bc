// A timbre frame's tracks read back from its own file (directory form): whole tracks and
// single regions, with frames loaded or left in the file, and the missing cases.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sms/sms_frame.h"
#include "sms/sms_generic.h"
#include "sms/sms_region.h"
#include "support/temp_dir.h"
#include "voicedb/data_file.h"
#include "voicedb/db_timbre.h"
#include "voicedb/voice_model_registry.h"

namespace {

// The frame spacing in seconds: frame i sits at i × 0.01, and a region of n frames ends at n ×
// 0.01.
constexpr double kFrameHop = 0.01;

// The values come from the region and the frame index, so every frame is distinct. Region 1, frame
// 2 has frequencies 101, 201 and 301 and magnitudes -12, -22 and -32.
std::unique_ptr<CSMSFrame> MakeFrame(int region, int index) {
  auto f = std::make_unique<CSMSFrame>();
  EXPECT_EQ(f->AllocateSinusoids(3, kFrameSinusoidGroups, 1), 0u);
  for (int i = 0; i < 3; ++i) {
    f->frequencies[i] = 100.0f * (i + 1) + region;
    f->magnitudes[i] = -10.0f * (i + 1) - index;
    f->phases[i] = 0.25f * i;
  }
  f->time = index * kFrameHop;
  return f;
}

// Frames are compared through their serialized bytes, written to an in-memory file.
std::string Bytes(CSMSFrame& frame) {
  auto file = CDataFile::CreateInMemory();
  CChunkStream s(file.get(), 0);
  frame.Write(s);
  return std::string(file->Bytes().begin(), file->Bytes().end());
}

// A track of regions holding frameCounts[r] frames each.
CSMSGenericTrack* MakeTrack(const char* name, std::initializer_list<int> frameCounts) {
  auto* track = new CSMSGenericTrack();
  track->SetName(name);
  int r = 0;
  for (int n : frameCounts) {
    auto* region = new CSMSRegion();
    region->SetPeriod(kFrameHop);
    // release() hands each frame over to the region.
    for (int f = 0; f < n; ++f) region->AddFrame(MakeFrame(r, f).release());
    region->SetEndTime(n * kFrameHop);
    EXPECT_EQ(track->AddRegion(region, -1), 0u);
    ++r;
  }
  return track;
}

// This must match the counts that SetUp passes to MakeTrack for "EpR".
const int kEpRFrames[] = {2, 3, 1};

void ExpectRegionFrames(CSMSRegion* region, int r) {
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(region->presence & 0x80, 0) << "frame-list bit cleared";
  ASSERT_EQ(region->GetFrameCount(), kEpRFrames[r]);
  for (int f = 0; f < kEpRFrames[r]; ++f) {
    CSMSFrame read;
    ASSERT_EQ(region->GetFrame(f, &read), 0);
    auto made = MakeFrame(r, f);
    // The tag is copied from the frame that was read, so the byte comparison covers only the other
    // fields.
    made->tag = read.tag;
    EXPECT_EQ(Bytes(read), Bytes(*made)) << "region " << r << " frame " << f;
  }
}

class TimbreFrameFile : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterAllVoiceLibraryChunkClasses();
    path_ = dir_ / "frame.dat";
    // Written as the root of its own file: the tracks lie inline after the body.
    CDBTimbreFrame made(MakeFrame(9, 0).release());
    ASSERT_GE(made.AddChild(MakeTrack("EpR", {2, 3, 1})), 0);
    // "RES" has no regions. It covers the empty-track case.
    ASSERT_GE(made.AddChild(MakeTrack("RES", {})), 0);
    {
      // The inner scope closes the written file before it is opened for reading.
      std::unique_ptr<CDataFile> out = CDataFile::Open(path_, CDataFile::Mode::kWrite);
      ASSERT_NE(out, nullptr);
      CChunkStream stream(out.get(), 0);
      ASSERT_EQ(made.Write(stream), kChunkOk);
    }
    std::unique_ptr<CDataFile> in = CDataFile::Open(path_, CDataFile::Mode::kRead);
    ASSERT_NE(in, nullptr);
    CChunkStream stream(in.get(), 0);
    ASSERT_EQ(frame_.Read(stream), kChunkOk);
    // The frame-file reads open the file named by the frame. MissingFileOrChildGivesNull shows
    // that a wrong name gives null.
    frame_.SetName(path_.c_str());
    ASSERT_NE(frame_.FindChild("EpR"), nullptr);
  }

  testsupport::TempDir dir_;
  std::string path_;
  CDBTimbreFrame frame_;
};

TEST_F(TimbreFrameFile, WholeTrackWithItsFrames) {
  std::unique_ptr<CSMSGenericTrack> track(frame_.ReadTrackFromFrameFile(kTrackEpR));
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->GetRegionCount(), 3);
  for (int r = 0; r < 3; ++r) ExpectRegionFrames(track->GetRegion(r), r);

  std::unique_ptr<CSMSGenericTrack> res(frame_.ReadTrackFromFrameFile(kTrackRES));
  ASSERT_NE(res, nullptr);
  EXPECT_EQ(res->GetRegionCount(), 0);
  // 7 is not a known track kind, so nothing is read.
  EXPECT_EQ(frame_.ReadTrackFromFrameFile(7), nullptr);
}

TEST_F(TimbreFrameFile, SingleRegions) {
  for (int r : {0, 1, 2}) {
    SCOPED_TRACE(r);
    std::unique_ptr<CSMSRegion> region(frame_.ReadRegionFromFrameFile(kTrackEpR, r, 1));
    ExpectRegionFrames(region.get(), r);
  }
  // Past the end: the last region. -1: none.
  std::unique_ptr<CSMSRegion> last(frame_.ReadRegionFromFrameFile(kTrackEpR, 99, 1));
  ExpectRegionFrames(last.get(), 2);
  EXPECT_EQ(frame_.ReadRegionFromFrameFile(kTrackEpR, -1, 1), nullptr);
  // Without loading, the frames stay in the file and the region knows where.
  std::unique_ptr<CSMSRegion> unloaded(frame_.ReadRegionFromFrameFile(kTrackEpR, 1, 0));
  ASSERT_NE(unloaded, nullptr);
  EXPECT_EQ(unloaded->GetFrameCount(), 0);
  // A region left unloaded has no frames, but it records a non-zero position of its frame list in
  // the file.
  EXPECT_GT(unloaded->frameListPosition, 0u);
  // A track without regions, an unknown kind.
  EXPECT_EQ(frame_.ReadRegionFromFrameFile(kTrackRES, 0, 1), nullptr);
  EXPECT_EQ(frame_.ReadRegionFromFrameFile(5, 0, 1), nullptr);
}

TEST_F(TimbreFrameFile, MissingFileOrChildGivesNull) {
  frame_.SetName((dir_ / "gone.dat").c_str());
  EXPECT_EQ(frame_.ReadTrackFromFrameFile(kTrackEpR), nullptr);
  EXPECT_EQ(frame_.ReadRegionFromFrameFile(kTrackEpR, 0, 1), nullptr);
  // A frame that was never read has no "EpR" child, so it gets null even though its name points at
  // a good file.
  CDBTimbreFrame bare;
  bare.SetName(path_.c_str());
  EXPECT_EQ(bare.ReadTrackFromFrameFile(kTrackEpR), nullptr);
  EXPECT_EQ(bare.ReadRegionFromFrameFile(kTrackEpR, 0, 1), nullptr);
}

}  // namespace
