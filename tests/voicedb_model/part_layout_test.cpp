// Stored bodies of the recorded parts and their index blocks, against an independent byte
// writer, for every kind and format version.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "byte_writer.h"
#include "voicedb/chunk_registry.h"
#include "voicedb/data_file.h"
#include "voicedb/db_voice.h"
#include "voicedb/db_voice_kinds.h"
#include "voicedb/db_vibrato.h"
#include "voicedb/voice_model_registry.h"

using voicedbtest::ByteWriter;

namespace {

// Copies the whole in-memory file into a string, so it can be compared with ByteWriter output.
std::string Bytes(const CDataFile& f) { return std::string(f.Bytes().begin(), f.Bytes().end()); }

// The body bytes a class writes (data mode, no header).
template <typename T>
std::string BodyOf(T& chunk) {
  // A stream at offset 0 with default flags, so WriteBody emits only the body bytes and no header.
  auto file = CDataFile::CreateInMemory();
  CChunkStream s(file.get(), 0);
  chunk.WriteBody(s);
  return Bytes(*file);
}

// The standard field order is tag, region, pitch, order, value, dynamics, preference: 8 + 2 + 4 ×
// 5 = 30 bytes.
ByteWriter StandardBody(std::uint64_t tag, std::uint16_t region, float pitch, float order, std::uint32_t value,
                        float dynamics, float preference) {
  ByteWriter w;
  w.U64(tag).U16(region).F32(pitch).F32(order).U32(value).F32(dynamics).F32(preference);
  return w;
}

}  // namespace

TEST(PartLayout, StandardBodyIs30BytesAndVariantBodyIs22) {
  CDBVNoteAttackPhUPart part;
  part.partTag = 0x0102030405060708ULL;
  part.defaultRegionIndex = 3;
  part.pitchKey = 6000.0f;
  part.orderKey = 2.0f;
  part.value = 77;
  part.dynamicsKey = 0.7f;
  part.preferenceValue = 80.0f;
  const std::string expected = StandardBody(part.partTag, 3, 6000.0f, 2.0f, 77, 0.7f, 80.0f).Bytes();
  EXPECT_EQ(BodyOf(part), expected);
  EXPECT_EQ(expected.size(), 30u);

  // Variant layout: tag, region, pitch, dynamics key, order key; value and preference 0.
  ByteWriter variant;
  // The variant layout stores dynamics before order and drops value and preference: 8 + 2 + 4 × 3
  // = 22 bytes.
  variant.U64(9).U16(1).F32(-1200.0f).F32(0.55f).F32(4.0f);
  ASSERT_EQ(variant.Bytes().size(), 22u);
  auto file = CDataFile::FromBytes(variant.Bytes());
  CChunkStream s(file.get(), 0);
  // A nonzero variant makes ReadBody use the 22-byte layout. Position 22 afterwards shows that no
  // more bytes were read.
  s.variant = 1;
  CDBVNoteAttackPhUPart read;
  ASSERT_EQ(read.ReadBody(s), kChunkOk);
  EXPECT_EQ(s.GetPosition(), 22);
  EXPECT_EQ(read.partTag, 9u);
  EXPECT_EQ(read.pitchKey, -1200.0f);
  EXPECT_EQ(read.dynamicsKey, 0.55f);
  EXPECT_EQ(read.orderKey, 4.0f);
  // The absent fields read as 0, not as the constructor's defaults (preference 90).
  EXPECT_EQ(read.value, 0u);
  EXPECT_EQ(read.preferenceValue, 0.0f);
}

TEST(PartLayout, ConstructionDefaultsAndKindExtras) {
  // These constructor defaults (region 0xFFFF, dynamics 0.6, preference 90) are what the standard
  // bodies below carry when no field is set.
  CDBVStationaryPhUPart sta;
  EXPECT_EQ(sta.defaultRegionIndex, 0xFFFF);
  EXPECT_EQ(sta.dynamicsKey, 0.6f);
  EXPECT_EQ(sta.preferenceValue, 90.0f);
  sta.extraValue = 5;
  ByteWriter w = StandardBody(0, 0xFFFF, 0.0f, 0.0f, 0, 0.6f, 90.0f);
  // A stationary part appends its extraValue after the 30 standard bytes.
  w.U32(5);
  EXPECT_EQ(BodyOf(sta), w.Bytes());

  CDBVNoteToNotePhUPart ntn;
  ntn.valueA = 1;
  ntn.secondPitch = 250.0f;
  ntn.valueB = 2;
  ByteWriter n = StandardBody(0, 0xFFFF, 0.0f, 0.0f, 0, 0.6f, 90.0f);
  // A note-to-note part appends valueA, secondPitch and valueB after the standard bytes.
  n.U32(1).F32(250.0f).U32(2);
  EXPECT_EQ(BodyOf(ntn), n.Bytes());

  CDBVArticulationTargetPhU artu;
  artu.unitId = 4;
  // The articulation target unit body is unitId followed by four u32 values, defaulting to 0, 0,
  // 0xFFFFFFFF and 0xFFFFFFFF.
  EXPECT_EQ(BodyOf(artu), ByteWriter().U32(4).U32(0).U32(0).U32(0xFFFFFFFFu).U32(0xFFFFFFFFu).Bytes());
  CDBVStationaryPhU stau;
  stau.unitId = 2;
  stau.attributeB = 7;
  // The stationary unit body is unitId, then attributeB, then a third u32 that defaults to
  // 0xFFFFFFFF.
  EXPECT_EQ(BodyOf(stau), ByteWriter().U32(2).U32(7).U32(0xFFFFFFFFu).Bytes());
  CDBVArticulation art;
  EXPECT_EQ(BodyOf(art), ByteWriter().U32(0xFFFFFFFFu).Bytes());
}

namespace {

struct IndexCase {
  const char* name;
  const char* id;        // stored id
  std::uint32_t version; // stream format version
};

// An index-mode record of a part without children: header, storage kind, lazy, body,
// count 0, then the block and the name.
std::string PartRecord(const char* id, const std::string& body, const std::string& block) {
  ByteWriter w;
  w.U64(0x1234).Id(id).U32(99).U32(0).U32(1).Raw(body).U32(0).Raw(block).Str("p");
  return w.Bytes();
}

}  // namespace

TEST(PartLayout, IndexBlocksReadAndWriteForEveryKindAndVersion) {
  // Registration lets CreateChunkFromStream build the right class from the stored id.
  RegisterAllVoiceLibraryChunkClasses();
  const std::string body = StandardBody(1, 1, 100.0f, 0.0f, 0, 0.6f, 90.0f).Bytes();
  const std::string staBody = body + ByteWriter().U32(0).Bytes();

  // Non-articulation block: u32 0, N, positions, rate, u16, count, origin, four values.
  ByteWriter plain;
  // Reading left to right: 0, frame count 2, the positions 100 and 200, rate, a u16, 512, origin
  // 3000, and four index values, the last of which (4) is checked as indexValues[3].
  plain.U32(0).U32(2).U64(100).U64(200).U32(44100).U16(7).U32(512).U64(3000).U32(1).U32(2).U32(3).U32(4);
  // Articulation block, version 3.
  ByteWriter v3;
  // Version tag 3, three positions, rate, a u16, 768, first sample position 2000, origin 2512,
  // then a region count of 2 followed by two regions of four u32 each, {0, 1, 0, 1} and {1, 3, 2,
  // 3}.
  v3.U32(3).U64(10).U64(20).U64(30).U32(44100).U16(0).U32(768).U64(2000).U64(2512).U32(2);
  v3.U32(0).U32(1).U32(0).U32(1).U32(1).U32(3).U32(2).U32(3);
  // Articulation block, version 2: split, N, positions, rate, u16, count, origin, c d e f.
  ByteWriter v2;
  // Version 2 has no first sample position, so firstSamplePosition reads as -1. The same two
  // regions are still expected.
  v2.U32(1).U32(3).U64(10).U64(20).U64(30).U32(44100).U16(0).U32(768).U64(2512).U32(0).U32(0).U32(2).U32(2);
  ByteWriter v2x = v2;
  // In version 2 only ARTx carries these two extra values, which are read back as loop first 5 and
  // loop last 9. Every other articulation case gives 0 and 1.
  v2x.U32(5).U32(9);

  struct Case {
    const char* id;
    std::uint32_t version;
    std::string body;
    std::string block;
  } cases[] = {
      {"STAp", 3, staBody, plain.Bytes()}, {"NATp", 3, body, plain.Bytes()}, {"NRLp", 2, body, plain.Bytes()},
      {"VQMp", 3, body, plain.Bytes()},    {"ARTp", 3, body, v3.Bytes()},    {"ARTx", 3, body, v3.Bytes()},
      {"ARTp", 2, body, v2.Bytes()},       {"ARTx", 2, body, v2x.Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " v" + std::to_string(c.version));
    const std::string record = PartRecord(c.id, c.body, c.block);
    auto file = CDataFile::FromBytes(record);
    CChunkStream in(file.get(), 0);
    in.indexMode = 1;
    in.formatVersion = c.version;
    std::unique_ptr<CChunk> chunk(CreateChunkFromStream(in));
    ASSERT_NE(chunk, nullptr);
    ASSERT_EQ(chunk->Read(in), kChunkOk);
    // Read must consume the whole record, name included, and stop at its end.
    EXPECT_EQ(in.GetPosition(), static_cast<std::int64_t>(record.size()));
    auto* part = dynamic_cast<CDBDataPhUPart*>(chunk.get());
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(ChunkIdText(part->GetId()), c.id);
    const bool art = std::string(c.id).rfind("ART", 0) == 0;
    EXPECT_EQ(part->frameCount, art ? 3 : 2);
    EXPECT_EQ(part->framePositions.front(), art ? 10u : 100u);
    if (!art) {
      EXPECT_EQ(part->sampleOrigin, 3000u);
      EXPECT_EQ(part->firstSamplePosition, -1);
      EXPECT_TRUE(part->regions.empty());
      EXPECT_EQ(part->indexValues[3], 4u);
    } else {
      EXPECT_EQ(part->sampleOrigin, 2512u);
      const std::vector<PartRegionEntry> expected = {{0, 1, 0, 1}, {1, 3, 2, 3}};
      EXPECT_EQ(part->regions, expected);
      EXPECT_EQ(part->firstSamplePosition, c.version > 2 ? 2000 : -1);
      auto* artPart = dynamic_cast<CDBVArticulationTargetPhUPart*>(part);
      ASSERT_NE(artPart, nullptr);
      const bool extra = c.version <= 2 && std::string(c.id) == "ARTx";
      EXPECT_EQ(artPart->GetLoopFirst(), extra ? 5u : 0u);
      EXPECT_EQ(artPart->GetLoopLast(), extra ? 9u : 1u);
    }
    // Written back in index mode, the record comes out as it went in.
    auto outFile = CDataFile::CreateInMemory();
    CChunkStream out(outFile.get(), 0);
    out.indexMode = 1;
    out.formatVersion = c.version;
    ASSERT_EQ(chunk->Write(out), kChunkOk);
    EXPECT_EQ(Bytes(*outFile), record);
  }
}

TEST(PartLayout, AbsurdFrameCountInAnIndexBlockFailsWithoutAllocating) {
  RegisterAllVoiceLibraryChunkClasses();
  ByteWriter block;
  // Claims 0x7FFFFFFF frames but supplies only one position, so Read must fail and leave
  // framePositions empty.
  block.U32(0).U32(0x7FFFFFFF).U64(1);
  const std::string record = PartRecord("NATp", StandardBody(0, 1, 0, 0, 0, 0.6f, 90.0f).Bytes(), block.Bytes());
  auto file = CDataFile::FromBytes(record);
  CChunkStream in(file.get(), 0);
  in.indexMode = 1;
  CDBVNoteAttackPhUPart part;
  EXPECT_NE(part.Read(in), kChunkOk);
  EXPECT_TRUE(part.framePositions.empty());
}

// The stationary unit's AddChild names the new part with the smallest unused number. {0, 1, 3}
// gives 2, {0, 1, 2} gives 3, no parts gives 0, and {1} gives 0.
TEST(PartLayout, StationaryUnitNamesNewPartsWithTheSmallestFreeNumber) {
  struct Case {
    std::vector<const char*> names;
    const char* expected;
  } cases[] = {{{"0", "1", "3"}, "2"}, {{"0", "1", "2"}, "3"}, {{}, "0"}, {{"1"}, "0"}};
  for (const Case& c : cases) {
    CDBVStationaryPhU unit;
    for (const char* n : c.names) {
      auto* p = new CDBVStationaryPhUPart();
      // Calls the base AddChild so the test can set each name itself, without the unit's own
      // naming.
      unit.CChunkArray::AddChild(p);
      p->SetName(n);
    }
    auto* fresh = new CDBVStationaryPhUPart();
    unit.AddChild(fresh);
    EXPECT_STREQ(fresh->GetName(), c.expected);
  }
}
