// The synthesis dump: the file layout read back by an independent reader in the test, the
// window test of DumpFrame, record replacement and dropping, and the file modes.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plan_fixture.h"
#include "sequencer/synthesis_dump.h"
#include "support/temp_dir.h"
#include "timeline/syn_timeline.h"

namespace {

using seqtest::SequencerRig;

// A reader written from the file layout alone (not from the writer's structs).
struct DumpImage {
  std::string magic;
  std::uint32_t version = 0;
  std::int32_t units = 0, frames = 0;
  struct Unit {
    std::int32_t first, count;
    std::string name;
    std::int32_t regionIndex;
    float stretch;
    std::vector<std::vector<float>> frames;  // 6 floats each
  };
  std::vector<Unit> records;
  std::size_t bytes = 0;
};

std::uint32_t U32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<std::uint8_t>(b[at + i])} << (8 * i);
  return v;
}
float F32(const std::string& b, std::size_t at) {
  const std::uint32_t u = U32(b, at);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

DumpImage ReadDump(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  DumpImage d;
  d.bytes = b.size();
  if (b.size() < 56) return d;
  d.magic = b.substr(0, 4);
  d.version = U32(b, 4);
  d.units = static_cast<std::int32_t>(U32(b, 8));
  d.frames = static_cast<std::int32_t>(U32(b, 12));
  std::size_t at = 56;
  for (std::int32_t u = 0; u < d.units && at + 2321 <= b.size(); ++u) {
    DumpImage::Unit r;
    r.first = static_cast<std::int32_t>(U32(b, at));
    r.count = static_cast<std::int32_t>(U32(b, at + 4));
    r.name = std::string(b.c_str() + at + 16);
    r.regionIndex = static_cast<std::int32_t>(U32(b, at + 100));
    r.stretch = F32(b, at + 2293);
    at += 2321;
    for (std::int32_t f = 0; f < r.count && at + 24 <= b.size(); ++f, at += 24) {
      std::vector<float> v;
      for (int k = 0; k < 6; ++k) v.push_back(F32(b, at + 4 * k));
      r.frames.push_back(v);
    }
    d.records.push_back(r);
  }
  return d;
}

// Every source frame i has pitch 10 x i cents.
class RampSource : public SynDumpFrameSource {
 public:
  bool SourcePitch(const CDBDataPhUPart&, const CDBSinger*, std::int32_t frame, float* cents) const override {
    *cents = 10.0f * static_cast<float>(frame);
    return true;
  }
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
  for (std::int32_t t = 0; t < 200; ++t) synseq::DumpFrame(rig.seq, t);
  synseq::CloseDump(rig.seq);
  const DumpImage d = ReadDump(rig.Base() + ".msd");
  ASSERT_EQ(d.units, 2);
  EXPECT_EQ(d.records[0].first, 100);
  EXPECT_EQ(d.records[1].first, 110);
  EXPECT_EQ(d.frames, 40);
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
