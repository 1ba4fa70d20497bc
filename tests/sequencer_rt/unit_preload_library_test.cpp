// Unit preload on the project's synthetic voice library written to disk: frames really land
// in the parts' caches, the parts are remembered, and clearing drops the caches again.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "library_writer.h"
#include "memory_singer.h"
#include "sequencer/syn_sequencer.h"
#include "sequencer/unit_preload.h"
#include "support/temp_dir.h"
#include "timeline/syn_timeline.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/voice_model_registry.h"

namespace {

// Counts every LockRead and UnlockRead; with timeOut set LockRead fails, so the tests can see that
// no unlock follows a failed lock.
class CountingHost : public SynPreloadHost {
 public:
  bool LockRead() override {
    ++locks;
    return !timeOut;
  }
  void UnlockRead() override { ++unlocks; }
  int locks = 0, unlocks = 0;
  bool timeOut = false;
};

// Writes the synthetic singer to a temporary folder, reads it back as bank 0 program 0, and binds
// the sequencer to a real-time timeline whose lyric block is the single entry k-a.
struct LibraryRig : ::testing::Test {
  testsupport::TempDir dir;
  std::unique_ptr<CDBSinger> singer;
  seqtest::MemoryVoiceSource voices;
  CSynTimeline timeline;
  CSynSequencer seq;

  void SetUp() override {
    RegisterAllVoiceLibraryChunkClasses();
    ASSERT_EQ(voicelib::WriteSyntheticSinger(dir.path(), "voice"), 0u);
    singer = std::make_unique<CDBSinger>(nullptr, dir.path().c_str(), "voice", 44100.0f, 0);
    CChunkStream unused;
    ASSERT_EQ(singer->Read(unused), kChunkOk);
    voices.Add(0, 0, singer.get());
    timeline.Init(44100, 44100, 256);
    timeline.SetMode(true);
    SynSequencerEngine e;
    e.voices = &voices;
    seq.ApplyStaticSetting(e, &timeline);
    SynLyricEntry ka;
    ka.phonemeCount = 2;
    std::strcpy(ka.names[0], "k");
    std::strcpy(ka.names[1], "a");
    timeline.SetLyricBlock(&ka, 1, 0, 0);
  }
};

TEST_F(LibraryRig, PreloadFillsFrameCachesAndClearingDropsThem) {
  CountingHost host;
  synseq::PreloadUnits(seq, 0, 0, &host);
  ASSERT_FALSE(seq.preloadedParts.empty());
  EXPECT_EQ(host.locks, host.unlocks);
  // A cached frame 0 in each remembered part shows its frames were really read, not just listed.
  for (const CDBDataPhUPart* part : seq.preloadedParts) EXPECT_NE(part->GetCachedFrame(0, false), nullptr);
  // Kept before clearing empties the list, so the check below can show the part's own cache is
  // dropped too.
  const CDBDataPhUPart* first = seq.preloadedParts.front();
  synseq::ClearPreloadedFrames(seq);
  EXPECT_TRUE(seq.preloadedParts.empty());
  EXPECT_EQ(first->GetCachedFrame(0, false), nullptr);
}

TEST_F(LibraryRig, ATimedOutLockSkipsTheReads) {
  CountingHost host;
  host.timeOut = true;
  synseq::PreloadUnits(seq, 0, 0, &host);
  // Locks were tried but none succeeded, so no unlock follows and no part is read or remembered.
  EXPECT_GT(host.locks, 0);
  EXPECT_EQ(host.unlocks, 0);
  EXPECT_TRUE(seq.preloadedParts.empty());
}

}  // namespace
