// The synthesis dump: the file layout read back by an independent reader in the test, the
// window test of DumpFrame, record replacement and dropping, and the file modes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dump_reader.h"
#include "plan_fixture.h"
#include "sequencer/dump_frame_source.h"
#include "sequencer/synthesis_dump.h"
#include "sms/sms_frame.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/data_file.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "support/temp_dir.h"
#include "timeline/syn_timeline.h"

namespace {

using seqtest::SequencerRig;
using dumptest::DumpImage;
using dumptest::ReadDump;

// Every source frame i has pitch 10 x i cents.
class RampSource : public SynDumpFrameSource {
 public:
  bool Open(const CDBDataPhUPart&, const CDBSinger*) override { return true; }
  bool SourcePitch(std::int32_t frame, float* cents) override {
    *cents = 10.0f * static_cast<float>(frame);
    return true;
  }
  void Close() override {}
};

struct DumpRig : SequencerRig {
  testsupport::TempDir dir;
  RampSource source;
  CDBDataPhUPart* ka = nullptr;
  DumpRig() {
    seqtest::PartSpec spec = seqtest::Spec(0.0f);
    spec.regions = seqtest::ConsecutiveHalves({20, 30});
    ka = singer.AddArticulation({"k", "a"}, spec);
    Bind();
  }
  std::string Base() const { return dir.path() + "/run"; }
  // A transition note k-a over [start, end) with `left` frames on k; positions run 1 per frame.
  SynTimelineNote& AddTransition(std::int32_t start, std::int32_t end, std::int32_t left) {
    seq.AdvanceFramesTo(start);
    SynTimelineNote& n = *timeline.AppendNote(end - start);
    n.firstPhoneme = singer.Index("k");
    n.secondPhoneme = singer.Index("a");
    n.unitRecord.part = ka;
    n.unitRecord.regionIndex = 0;
    n.leftSegmentFrames = left;
    n.firstSegment = 0;
    n.secondSegment = 1;
    n.voiceBank = 0;
    n.voiceProgram = 0;
    for (std::int32_t f = start; f < end; ++f) timeline.GetFrame(f).unitPosition = static_cast<float>(f - start);
    return n;
  }
};

TEST(SynthesisDump, EmptyDumpIsAHeaderWithZeroCounts) {
  DumpRig rig;
  synseq::OpenDump(rig.seq, rig.Base().c_str(), 0.0f, 0.0f, 100.0f);
  ASSERT_TRUE(synseq::DumpOpen(rig.seq));
  synseq::CloseDump(rig.seq);
  const DumpImage d = ReadDump(rig.Base() + ".msd");
  EXPECT_EQ(d.bytes, 56u);
  EXPECT_EQ(d.magic, "MSDX");
  EXPECT_EQ(d.version, 1000u);
  EXPECT_EQ(d.units, 0);
  EXPECT_EQ(d.frames, 0);
  // Read mode accepts it; a wrong magic is closed at once.
  SynDumpFile f;
  EXPECT_TRUE(f.Open(rig.Base() + ".msd", "r"));
  f.Close();
  {
    std::ofstream bad(rig.Base() + "-bad.msd", std::ios::binary);
    bad << std::string(56, 'X');
  }
  EXPECT_FALSE(f.Open(rig.Base() + "-bad.msd", "rb"));
  EXPECT_FALSE(f.IsOpen());
  // Truncated header, wrong version, negative count.
  {
    std::ifstream in(rig.Base() + ".msd", std::ios::binary);
    const std::string good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto write = [&](const std::string& bytes) {
      std::ofstream out(rig.Base() + "-h.msd", std::ios::binary | std::ios::trunc);
      out << bytes;
    };
    for (std::size_t cut : {0u, 4u, 55u}) {
      write(good.substr(0, cut));
      EXPECT_FALSE(f.Open(rig.Base() + "-h.msd", "rb")) << cut;
    }
    std::string v = good;
    v[4] = 1;
    write(v);
    EXPECT_FALSE(f.Open(rig.Base() + "-h.msd", "rb"));
    std::string negative = good;
    negative[11] = static_cast<char>(0x80);
    write(negative);
    EXPECT_FALSE(f.Open(rig.Base() + "-h.msd", "rb"));
    write(good);
    EXPECT_TRUE(f.Open(rig.Base() + "-h.msd", "rb"));
    f.Close();
  }
  // Only w, wb, r, rb open anything.
  EXPECT_FALSE(f.Open(rig.Base() + "-x.msd", "x"));
  EXPECT_FALSE(f.Open(rig.Base() + "-x.msd", "a"));
  EXPECT_TRUE(f.Open(rig.Base() + "-w.msd", "w"));
  EXPECT_TRUE(f.Writing());
}

TEST(SynthesisDump, TransitionNoteGivesTwoRecordsSplitAtTheLeftSegment) {
  DumpRig rig;
  rig.seq.dump = SynMakeOwned(new SynDumpState());
  rig.seq.dump->source = &rig.source;
  synseq::OpenDump(rig.seq, rig.Base().c_str(), 0.0f, 0.0f, 100.0f);
  rig.AddTransition(100, 140, 15);
  synseq::DumpAllNotes(rig.seq);
  synseq::CloseDump(rig.seq);
  const DumpImage d = ReadDump(rig.Base() + ".msd");
  ASSERT_EQ(d.units, 2);
  EXPECT_EQ(d.frames, 40);
  EXPECT_EQ(d.bytes, 56u + 2 * 2321u + 40 * 24u);
  ASSERT_EQ(d.records.size(), 2u);
  EXPECT_EQ(d.records[0].first, 100);
  EXPECT_EQ(d.records[0].count, 15);
  EXPECT_EQ(d.records[0].name, "k");
  EXPECT_EQ(d.records[1].first, 115);
  EXPECT_EQ(d.records[1].count, 25);
  EXPECT_EQ(d.records[1].name, "a");
  EXPECT_EQ(d.records[1].regionIndex, 1);
  EXPECT_FLOAT_EQ(d.records[0].stretch, 1.0f);  // one source frame per output frame
  // Frame records: time, position, source pitch interpolated between the two frames.
  const double period = 256.0 / 44100.0;
  const auto& f0 = d.records[0].frames[0];
  EXPECT_NEAR(f0[0], 100 * period + period, 1e-5);
  EXPECT_FLOAT_EQ(f0[1], 0.0f);
  EXPECT_FLOAT_EQ(f0[2], 0.0f);
  EXPECT_FLOAT_EQ(d.records[1].frames[3][1], 18.0f);
  EXPECT_FLOAT_EQ(d.records[1].frames[3][2], 180.0f);
}

TEST(SynthesisDump, DumpFrameWritesNotesInsideTheWindowAtTheirLastFrame) {
  DumpRig rig;
  const double period = 256.0 / 44100.0;
  // Window [0.5 s, 1.0 s): frames 87 .. 172.
  synseq::OpenDump(rig.seq, rig.Base().c_str(), 0.0f, 0.5f, 1.0f);
  rig.AddTransition(80, 100, 5);    // starts before the window
  rig.AddTransition(100, 140, 10);  // inside
  rig.AddTransition(140, 180, 10);  // ends after the window
  ASSERT_LT(80 * period, 0.5);
  ASSERT_GT(180 * period, 1.0);
  // As the engine's step does: each frame's control 3 is set when the frame is synthesised,
  // just before the frame is handed to the dump. Pitch, control 3 and level differ, so each
  // lands in its own field; a note written before its last frame misses the later values.
  auto pitch = [](std::int32_t t) { return -500.0f - static_cast<float>(t); };
  auto played = [](std::int32_t t) { return 1000.0f + static_cast<float>(t); };
  auto level = [](std::int32_t t) { return 0.001f * static_cast<float>(t); };
  for (std::int32_t t = 0; t < 200; ++t) {
    rig.timeline.GetControl(t)[SynControlRecord::kPitch] = pitch(t);
    rig.timeline.GetControl(t)[SynControlRecord::kLevel] = level(t);
  }
  for (std::int32_t t = 0; t < 200; ++t) {
    rig.timeline.GetControl(t)[SynControlRecord::kDumpPitch] = played(t);
    synseq::DumpFrame(rig.seq, t);
  }
  synseq::CloseDump(rig.seq);
  const DumpImage d = ReadDump(rig.Base() + ".msd");
  ASSERT_EQ(d.units, 2);
  EXPECT_EQ(d.records[0].first, 100);
  EXPECT_EQ(d.records[1].first, 110);
  EXPECT_EQ(d.frames, 40);
  for (const DumpImage::Unit& r : d.records) {
    ASSERT_EQ(static_cast<std::int32_t>(r.frames.size()), r.count);
    for (std::int32_t i = 0; i < r.count; ++i) {
      const std::int32_t t = r.first + i;
      SCOPED_TRACE(t);
      EXPECT_EQ(r.frames[static_cast<std::size_t>(i)][3], pitch(t));
      EXPECT_EQ(r.frames[static_cast<std::size_t>(i)][4], played(t));
      EXPECT_EQ(r.frames[static_cast<std::size_t>(i)][5], level(t));
    }
  }
}

TEST(SynthesisDump, RecordAtTheSameFirstFrameReplacesThePreviousOne) {
  testsupport::TempDir dir;
  SynDumpFile f;
  ASSERT_TRUE(f.Open(dir.path() + "/r.msd", "wb"));
  auto unit = [](std::int32_t first, std::int32_t count, const char* name) {
    SynDumpUnitRecord r;
    r.firstFrame = first;
    r.frameCount = count;
    std::strcpy(r.name, name);
    return r;
  };
  ASSERT_TRUE(f.WriteUnitRecord(unit(10, 5, "a")));
  for (int i = 0; i < 5; ++i) f.WriteFrameRecord(SynDumpFrameRecord{});
  // Same first frame: replaces "a" and its 5 frames.
  ASSERT_TRUE(f.WriteUnitRecord(unit(10, 3, "b")));
  for (int i = 0; i < 3; ++i) f.WriteFrameRecord(SynDumpFrameRecord{});
  // Starts inside "b" at another frame: dropped with its frames.
  EXPECT_FALSE(f.WriteUnitRecord(unit(11, 4, "c")));
  for (int i = 0; i < 4; ++i) f.WriteFrameRecord(SynDumpFrameRecord{});
  ASSERT_TRUE(f.WriteUnitRecord(unit(13, 2, "d")));
  for (int i = 0; i < 2; ++i) f.WriteFrameRecord(SynDumpFrameRecord{});
  EXPECT_EQ(f.header().unitCount, 2);
  EXPECT_EQ(f.header().frameCount, 5);
  f.Close();
  const DumpImage d = ReadDump(dir.path() + "/r.msd");
  ASSERT_EQ(d.units, 2);
  EXPECT_EQ(d.frames, 5);
  ASSERT_EQ(d.records.size(), 2u);
  EXPECT_EQ(d.records[0].name, "b");
  EXPECT_EQ(d.records[0].count, 3);
  EXPECT_EQ(d.records[1].name, "d");
  // The file holds the records written last; any replaced tail is zeros, not stale data.
  EXPECT_GE(d.bytes, 56u + 2 * 2321u + 5 * 24u);
}

TEST(SynthesisDump, LibrarySourceGivesFramePitchInCents) {
  // A singer's data file with five frames: 880 Hz, -500 cents (marked as cents), no pitch,
  // 0 Hz, 220 Hz.
  testsupport::TempDir dir;
  CDBSinger singer(nullptr, dir.path().c_str(), "voice", 44100.0f, 0);
  std::string path;
  ASSERT_TRUE(singer.GetDataFilePath(path));
  CDBDataPhUPart part(0);
  {
    std::unique_ptr<CDataFile> file = CDataFile::Open(path, CDataFile::Mode::kWrite);
    ASSERT_TRUE(file);
    CChunkStream stream(file.get(), 0);
    auto put = [&](bool voiced, bool inCents, float pitch) {
      CSMSFrame f;
      SMSFrameRequest request;
      request.mask = voiced ? FrameGroup(frame_group::kPitch) : 0;
      f.Allocate(request, 1);
      f.pitch = pitch;
      if (inCents) f.flags |= kFrameFlagPitchInCents;
      part.framePositions.push_back(static_cast<std::uint64_t>(stream.GetPosition()));
      ASSERT_EQ(f.Write(stream), 0u);
    };
    put(true, false, 880.0f);
    put(true, true, -500.0f);
    put(false, false, 300.0f);
    put(true, false, 0.0f);
    put(true, false, 220.0f);
  }
  part.frameCount = 5;
  std::unique_ptr<SynDumpFrameSource> source = synseq::MakeLibraryFrameSource();
  EXPECT_FALSE(source->Open(part, nullptr));
  ASSERT_TRUE(source->Open(part, &singer));
  const float expected[] = {1200.0f, -500.0f, -FLT_MAX, -FLT_MAX, -1200.0f};
  for (int i = 0; i < 5; ++i) {
    float cents = 0.0f;
    ASSERT_TRUE(source->SourcePitch(i, &cents)) << i;
    if (expected[i] == -FLT_MAX) {
      EXPECT_EQ(cents, -FLT_MAX) << i;
    } else {
      EXPECT_NEAR(cents, expected[i], 1e-2) << i;
    }
  }
  float cents = 0.0f;
  EXPECT_FALSE(source->SourcePitch(5, &cents));
  source->Close();
  EXPECT_FALSE(source->SourcePitch(0, &cents));
}

// The pitch rule on frames in memory, in either unit (frames read from a file arrive in cents
// already, so the file test above cannot tell a pitch in Hz from one in cents).
TEST(SynthesisDump, SourcePitchConvertsHzAndKeepsCents) {
  struct Case {
    bool voiced, inCents;
    float pitch, cents;
  };
  for (const Case& c : {Case{true, false, 880.0f, 1200.0f}, Case{true, false, 220.0f, -1200.0f},
                        Case{true, true, -500.0f, -500.0f}, Case{true, true, 1200.0f, 1200.0f},
                        Case{true, false, 0.0f, -FLT_MAX}, Case{false, false, 300.0f, -FLT_MAX},
                        Case{false, true, 300.0f, -FLT_MAX}}) {
    SCOPED_TRACE(testing::Message() << c.pitch << (c.inCents ? " cents" : " Hz") << (c.voiced ? "" : ", no pitch"));
    CSMSFrame f;
    if (c.voiced) f.flags |= FrameGroup(frame_group::kPitch);
    if (c.inCents) f.flags |= kFrameFlagPitchInCents;
    f.pitch = c.pitch;
    if (c.cents == -FLT_MAX) {
      EXPECT_EQ(synseq::DumpFramePitchCents(f), -FLT_MAX);
    } else {
      EXPECT_NEAR(synseq::DumpFramePitchCents(f), c.cents, 1e-2);
    }
  }
}

TEST(SynthesisDump, UnitRecordFieldsRoundTrip) {
  SynDumpUnitRecord r;
  r.firstFrame = 7;
  r.frameCount = 9;
  std::strcpy(r.name, "ts");
  std::strcpy(r.nameList[0], "Sil");
  std::strcpy(r.nameList[31], "a");
  r.regionLengths[3] = 44;
  r.reversed = 1;
  r.stretch = -2.5f;
  r.reserved = -FLT_MAX;
  std::vector<std::uint8_t> bytes(SynDumpUnitRecord::kBytes);
  r.Serialize(bytes.data());
  EXPECT_EQ(bytes[108], 1);                       // reversed flag at 108
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[109])), "Sil");
  const SynDumpUnitRecord back = SynDumpUnitRecord::Parse(bytes.data());
  EXPECT_EQ(back.firstFrame, 7);
  EXPECT_STREQ(back.nameList[31], "a");
  EXPECT_EQ(back.regionLengths[3], 44);
  EXPECT_FLOAT_EQ(back.stretch, -2.5f);
  EXPECT_EQ(back.reserved, -FLT_MAX);
}

}  // namespace
