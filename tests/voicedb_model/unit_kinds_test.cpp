// The unit and part queries of a voice that the engine's note path does not use: the
// note-to-note part body read from independently written bytes, the note-attack and
// note-release kinds found through their look-ups, part sorting and pitch queries, child
// pairs of a kind array, track editing of a part and the sonorant phoneme test.
#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <string>
#include <vector>

#include "byte_writer.h"
#include "voicedb/chunk_id.h"
#include "voicedb/chunk_registry.h"
#include "voicedb/data_file.h"
#include "voicedb/db_voice.h"
#include "voicedb/db_voice_kinds.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"
#include "voicedb/voice_model_registry.h"

using voicedbtest::ByteWriter;

// One namespace per file: the test program is compiled as one translation unit.
namespace unit_kinds_test {

ByteWriter StandardBody(std::uint64_t tag, std::uint16_t region, float pitch, float order, std::uint32_t value,
                        float dynamics, float preference) {
  ByteWriter w;
  w.U64(tag).U16(region).F32(pitch).F32(order).U32(value).F32(dynamics).F32(preference);
  return w;
}

std::string Bytes(const CDataFile& f) { return std::string(f.Bytes().begin(), f.Bytes().end()); }

// "NTNp": the part body, then u32, f32 second pitch, u32, in both part layouts.
TEST(UnitKinds, NoteToNotePartBodyReadsItsThreeExtraFields) {
  struct Case {
    const char* name;
    bool variant;
    std::string bytes;
  } cases[] = {
      {"standard", false,
       StandardBody(0x1122334455667788ULL, 1, 300.0f, 2.0f, 5, 0.4f, 70.0f).U32(17).F32(-450.5f).U32(0xA5A5A5A5u).Bytes()},
      {"variant", true,
       ByteWriter().U64(0x1122334455667788ULL).U16(1).F32(300.0f).F32(0.4f).F32(2.0f).U32(17).F32(-450.5f).U32(0xA5A5A5A5u)
           .Bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto file = CDataFile::FromBytes(c.bytes);
    CChunkStream s(file.get(), 0);
    s.variant = c.variant ? 1 : 0;
    CDBVNoteToNotePhUPart part;
    ASSERT_EQ(part.ReadBody(s), kChunkOk);
    EXPECT_EQ(s.GetPosition(), static_cast<std::int64_t>(c.bytes.size()));
    EXPECT_EQ(part.partTag, 0x1122334455667788ULL);
    EXPECT_EQ(part.pitchKey, 300.0f);
    EXPECT_EQ(part.dynamicsKey, 0.4f);
    EXPECT_EQ(part.valueA, 17u);
    EXPECT_EQ(part.secondPitch, -450.5f);
    EXPECT_EQ(part.valueB, 0xA5A5A5A5u);
  }

  // Short of its last field, the read fails instead of inventing a value.
  const std::string cut = StandardBody(0, 1, 0, 0, 0, 0.6f, 90.0f).U32(1).F32(2.0f).Bytes();
  auto file = CDataFile::FromBytes(cut);
  CChunkStream s(file.get(), 0);
  CDBVNoteToNotePhUPart part;
  EXPECT_NE(part.ReadBody(s), kChunkOk);
}

// A whole "NTNp" record of an index file, made by the registry: the right class, the body
// with its extra fields, the index block after it.
TEST(UnitKinds, NoteToNotePartRecordOfAnIndexFile) {
  RegisterAllVoiceLibraryChunkClasses();
  ByteWriter w;
  w.U64(0x1234).Id("NTNp").U32(99).U32(0).U32(1);  // header, storage kind 0, lazy 1
  w.Raw(StandardBody(7, 1, -100.0f, 0.0f, 0, 0.6f, 90.0f).U32(3).F32(250.0f).U32(4).Bytes());
  w.U32(0);                                                                    // no children
  w.U32(0).U32(1).U64(640).U32(44100).U16(0).U32(256).U64(900).U32(1).U32(2).U32(3).U32(4);  // index block
  w.Str("0");
  auto file = CDataFile::FromBytes(w.Bytes());
  CChunkStream in(file.get(), 0);
  in.indexMode = 1;
  in.formatVersion = 3;
  std::unique_ptr<CChunk> chunk(CreateChunkFromStream(in));
  ASSERT_NE(chunk, nullptr);
  ASSERT_EQ(chunk->Read(in), kChunkOk);
  EXPECT_EQ(in.GetPosition(), static_cast<std::int64_t>(w.Bytes().size()));
  auto* part = dynamic_cast<CDBVNoteToNotePhUPart*>(chunk.get());
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->pitchKey, -100.0f);
  EXPECT_EQ(part->valueA, 3u);
  EXPECT_EQ(part->secondPitch, 250.0f);
  EXPECT_EQ(part->valueB, 4u);
  EXPECT_EQ(part->frameCount, 1);
  EXPECT_EQ(part->framePositions.front(), 640u);
  EXPECT_EQ(part->sampleOrigin, 900u);
}

struct NoteKind {
  std::uint32_t index;
  const char* kindId;
  const char* unitId;
  const char* partId;
};

// A kind chunk "a" holding unit 2 with parts at the given pitches (ascending).
CDBData* MakeKind(std::uint32_t kindIndex, std::initializer_list<float> pitches) {
  CDBData* kind = CDBVoice::CreateKind(kindIndex);
  kind->SetName("a");
  CDBDataPhU* unit = CDBVoice::CreateUnit(kindIndex);
  unit->unitId = 2;
  unit->SetName("2");
  kind->AddChild(unit);
  int n = 0;
  for (float p : pitches) {
    CDBDataPhUPart* part = CDBVoice::CreatePart(kindIndex);
    part->pitchKey = p;
    unit->AddChild(part);
    part->SetName(std::to_string(n++).c_str());
  }
  return kind;
}

// Data-file offsets of a tree made in memory (an index record carries one per chunk).
void SetOffsets(CChunk& chunk, std::int64_t offset) {
  chunk.SetOffset(offset);
  if (auto* array = dynamic_cast<CChunkArray*>(&chunk)) {
    for (std::int32_t i = 0; i < array->GetChildCount(); ++i) SetOffsets(*array->GetChild(i), offset + 16 * (i + 1));
  }
}

// The kind written as an index file would hold it and read back through the registry.
std::unique_ptr<CChunk> RoundTrip(CChunk& kind) {
  SetOffsets(kind, 64);
  auto out = CDataFile::CreateInMemory();
  CChunkStream w(out.get(), 0);
  w.indexMode = 1;
  w.formatVersion = 3;
  EXPECT_EQ(kind.Write(w), kChunkOk);
  auto in = CDataFile::FromBytes(Bytes(*out));
  CChunkStream r(in.get(), 0);
  r.indexMode = 1;
  r.formatVersion = 3;
  std::unique_ptr<CChunk> read(CreateChunkFromStream(r));
  if (read == nullptr) return nullptr;
  EXPECT_EQ(read->Read(r), kChunkOk);
  return read;
}

// Note attacks and releases: their classes, read back from an index file, and found by
// their own look-ups (each in its own array).
TEST(UnitKinds, NoteAttackAndReleaseUnitsAreFoundUnderTheirOwnArrays) {
  RegisterAllVoiceLibraryChunkClasses();
  const NoteKind kinds[] = {{kKindNoteAttack, "NAT ", "NATu", "NATp"}, {kKindNoteRelease, "NRL ", "NRLu", "NRLp"}};
  for (const NoteKind& k : kinds) {
    SCOPED_TRACE(k.kindId);
    std::unique_ptr<CDBData> kind(MakeKind(k.index, {0.0f, 100.0f, 200.0f}));
    EXPECT_EQ(ChunkIdText(kind->GetId()), k.kindId);
    auto* unit = dynamic_cast<CDBDataPhU*>(kind->GetChild(0));
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(ChunkIdText(unit->GetId()), k.unitId);
    EXPECT_EQ(ChunkIdText(unit->GetPart(0)->GetId()), k.partId);
    EXPECT_EQ(kind->FindPhoneticUnit(2), unit);
    EXPECT_EQ(kind->FindPhoneticUnit(3), nullptr);

    std::unique_ptr<CChunk> read = RoundTrip(*kind);
    ASSERT_NE(read, nullptr);
    auto* readKind = dynamic_cast<CDBData*>(read.get());
    ASSERT_NE(readKind, nullptr);
    EXPECT_EQ(ChunkIdText(readKind->GetId()), k.kindId);
    CDBDataPhU* readUnit = readKind->FindPhoneticUnit(2);
    ASSERT_NE(readUnit, nullptr);
    EXPECT_EQ(ChunkIdText(readUnit->GetId()), k.unitId);
    ASSERT_EQ(readUnit->GetPartCount(), 3);
    EXPECT_EQ(readUnit->GetPart(2)->pitchKey, 200.0f);
  }

  // One voice holding both kinds under the same phoneme name, with different parts.
  CDBVoice voice;
  voice.EnsureKinds(nullptr);
  ASSERT_EQ(voice.AddNoteAttack(MakeKind(kKindNoteAttack, {0.0f, 100.0f, 200.0f})), 0);
  ASSERT_EQ(voice.AddNoteRelease(MakeKind(kKindNoteRelease, {1000.0f, 1400.0f})), 0);
  auto unitOf = [](CChunkArray* array) {
    return dynamic_cast<CDBDataPhU*>(dynamic_cast<CDBData*>(array->FindChild("a"))->GetChild(0));
  };
  CDBDataPhU* attack = unitOf(voice.GetNoteAttackArray());
  CDBDataPhU* release = unitOf(voice.GetNoteReleaseArray());

  PartBracket r;
  voice.FindNoteAttackParts("a", 2, 50.0f, &r);
  EXPECT_EQ(r.a, attack->GetPart(0));
  EXPECT_EQ(r.b, attack->GetPart(1));
  EXPECT_FLOAT_EQ(r.w, 0.5f);
  voice.FindNoteReleaseParts("a", 2, 1300.0f, &r);
  EXPECT_EQ(r.a, release->GetPart(0));
  EXPECT_EQ(r.b, release->GetPart(1));
  EXPECT_FLOAT_EQ(r.w, 0.75f);
  voice.FindNoteReleaseParts("a", 2, 2000.0f, &r);  // above every part: the last alone
  EXPECT_EQ(r.a, release->GetPart(1));
  EXPECT_EQ(r.b, nullptr);
  EXPECT_EQ(r.w, 0.0f);
  voice.FindNoteAttackParts("a", 9, 50.0f, &r);  // no such unit: outputs cleared
  EXPECT_EQ(r.a, nullptr);
  EXPECT_EQ(r.b, nullptr);
}

// A unit of the given kind whose parts have the pitches in this order (names "0", "1", ...).
std::unique_ptr<CDBDataPhU> UnitWith(CDBDataPhU* unit, CDBDataPhUPart* (*makePart)(),
                                     std::initializer_list<float> pitches) {
  std::unique_ptr<CDBDataPhU> owned(unit);
  int n = 0;
  for (float p : pitches) {
    CDBDataPhUPart* part = makePart();
    part->pitchKey = p;
    owned->CChunkArray::AddChild(part);
    part->SetName(std::to_string(n++).c_str());
  }
  return owned;
}

std::vector<float> Pitches(const CDBDataPhU& unit) {
  std::vector<float> out;
  for (std::int32_t i = 0; i < unit.GetPartCount(); ++i) out.push_back(unit.GetPart(i)->pitchKey);
  return out;
}

// SortParts orders the parts of "ARTu", "STAu" and "VQMu" by ascending pitch; the other
// units keep their stored order.
TEST(UnitKinds, SortPartsOrdersOnlyArticulationStationaryAndVoiceQualityUnits) {
  struct Case {
    const char* id;
    CDBDataPhU* (*makeUnit)();
    CDBDataPhUPart* (*makePart)();
    bool sorts;
  } cases[] = {
      {"ARTu", [] { return CDBVoice::CreateUnit(kKindArticulation); },
       [] { return CDBVoice::CreatePart(kKindArticulation); }, true},
      {"STAu", [] { return CDBVoice::CreateUnit(kKindStationary); },
       [] { return CDBVoice::CreatePart(kKindStationary); }, true},
      {"VQMu", []() -> CDBDataPhU* { return new CDBVVQMPhU(); },
       []() -> CDBDataPhUPart* { return new CDBVVQMPhUPart(); }, true},
      {"NATu", [] { return CDBVoice::CreateUnit(kKindNoteAttack); },
       [] { return CDBVoice::CreatePart(kKindNoteAttack); }, false},
      {"NRLu", [] { return CDBVoice::CreateUnit(kKindNoteRelease); },
       [] { return CDBVoice::CreatePart(kKindNoteRelease); }, false},
      {"NTNu", [] { return CDBVoice::CreateUnit(kKindNoteToNote); },
       [] { return CDBVoice::CreatePart(kKindNoteToNote); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto unit = UnitWith(c.makeUnit(), c.makePart, {200.0f, -50.0f, 700.0f, 100.0f});
    ASSERT_EQ(ChunkIdText(unit->GetId()), c.id);
    CDBDataPhUPart* lowest = unit->GetPart(1);
    unit->SortParts();
    const std::vector<float> expected =
        c.sorts ? std::vector<float>{-50.0f, 100.0f, 200.0f, 700.0f} : std::vector<float>{200.0f, -50.0f, 700.0f, 100.0f};
    EXPECT_EQ(Pitches(*unit), expected);
    EXPECT_EQ(unit->GetPart(c.sorts ? 0 : 1), lowest);  // the parts move, not their pitches
    EXPECT_STREQ(lowest->GetName(), "1");
  }
}

// Pitch queries of a unit: by index, first and last in stored order, the range over all
// parts (both pitches of every note-to-note part).
TEST(UnitKinds, PartPitchQueries) {
  auto unit = UnitWith(CDBVoice::CreateUnit(kKindStationary), [] { return CDBVoice::CreatePart(kKindStationary); },
                       {200.0f, -50.0f, 700.0f, 100.0f});
  float v = 0.0f;
  struct PitchCase {
    std::int32_t i;
    std::uint32_t status;
    float pitch;
  } pitchCases[] = {{0, 0, 200.0f}, {2, 0, 700.0f}, {3, 0, 100.0f}, {-1, 1, 0.0f}, {4, 1, 0.0f}};
  for (const PitchCase& c : pitchCases) {
    SCOPED_TRACE(c.i);
    v = 12345.0f;
    EXPECT_EQ(unit->GetPartPitch(c.i, &v), c.status);
    EXPECT_EQ(v, c.status == 0 ? c.pitch : 12345.0f);
  }
  EXPECT_EQ(unit->GetPartPitch(0, nullptr), 1u);

  float first = 0.0f, last = 0.0f;
  ASSERT_EQ(unit->GetFirstLastPitch(&first, &last), 0u);
  EXPECT_EQ(first, 200.0f);  // stored order, not the lowest and highest
  EXPECT_EQ(last, 100.0f);
  float low = 0.0f, high = 0.0f;
  EXPECT_EQ(unit->GetPitchRange(&low, &high), 0u);
  EXPECT_EQ(low, -50.0f);
  EXPECT_EQ(high, 700.0f);

  CDBVStationaryPhU empty;
  EXPECT_EQ(empty.GetFirstLastPitch(&first, &last), 1u);
  EXPECT_EQ(empty.GetPitchRange(&low, &high), 0u);
  EXPECT_EQ(low, FLT_MAX);
  EXPECT_EQ(high, -FLT_MAX);

  // A child that is no part: reported, the parts still give the range.
  unit->CChunkArray::AddChild(new CChunkArray(MakeChunkId("ARR "), 1, 0, 4));
  EXPECT_EQ(unit->GetPitchRange(&low, &high), 1u);
  EXPECT_EQ(low, -50.0f);
  EXPECT_EQ(high, 700.0f);
}

TEST(UnitKinds, NoteToNoteRangeCoversBothPitchesOfEveryPart) {
  CDBVNoteToNotePhU unit;
  const std::pair<float, float> pairs[] = {{100.0f, -300.0f}, {500.0f, 50.0f}, {0.0f, 200.0f}};
  for (auto [p1, p2] : pairs) {
    auto* part = new CDBVNoteToNotePhUPart();
    part->pitchKey = p1;
    part->secondPitch = p2;
    unit.AddChild(part);
  }
  float low = 0.0f, high = 0.0f;
  EXPECT_EQ(unit.GetPitchRange(&low, &high), 0u);
  EXPECT_EQ(low, -300.0f);  // a second pitch
  EXPECT_EQ(high, 500.0f);  // a first pitch
  // Through the unit base, as a caller holding any unit sees it.
  const CDBDataPhU& base = unit;
  EXPECT_EQ(base.GetPitchRange(&low, &high), 0u);
  EXPECT_EQ(low, -300.0f);

  float second = 0.0f;
  for (std::int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(unit.GetPartSecondPitch(i, &second), 0u);
    EXPECT_EQ(second, pairs[i].second);
  }
  second = 7.0f;
  EXPECT_EQ(unit.GetPartSecondPitch(3, &second), 1u);
  EXPECT_EQ(unit.GetPartSecondPitch(-1, &second), 1u);
  EXPECT_EQ(second, 7.0f);

  CDBVNoteToNotePhU none;
  EXPECT_EQ(none.GetPitchRange(&low, &high), 0u);
  EXPECT_EQ(low, FLT_MAX);
  EXPECT_EQ(high, -FLT_MAX);
}

// Child i of a kind array, and the pair (i, i + 1) with the second only before the last.
TEST(UnitKinds, ChildrenAndPairsOfAKindArray) {
  CDBVoice voice;
  EXPECT_EQ(voice.GetStationaryCount(), 0);  // no "stationary" array yet
  voice.EnsureKinds(nullptr);
  EXPECT_EQ(voice.GetStationaryCount(), 0);
  const char* names[] = {"a", "i", "u"};
  for (const char* n : names) {
    CDBData* kind = CDBVoice::CreateKind(kKindStationary);
    kind->SetName(n);
    voice.AddStationary(kind);
  }
  EXPECT_EQ(voice.GetStationaryCount(), 3);
  CChunkArray* array = voice.GetStationaryArray();

  struct Case {
    std::int32_t i;
    const char* first;   // null: none
    const char* second;  // null: none
  } cases[] = {{0, "a", "i"}, {1, "i", "u"}, {2, "u", nullptr}, {3, nullptr, nullptr}, {-1, nullptr, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.i);
    CChunk* one = CDBVoice::GetChildOf(array, c.i);
    CChunk* second = &voice;  // must be overwritten
    CChunk* first = CDBVoice::GetChildPairOf(array, c.i, &second);
    ASSERT_EQ(one == nullptr, c.first == nullptr);
    ASSERT_EQ(first == nullptr, c.first == nullptr);
    ASSERT_EQ(second == nullptr, c.second == nullptr);
    if (c.first) {
      EXPECT_STREQ(one->GetName(), c.first);
      EXPECT_EQ(first, one);
    }
    if (c.second) {
      EXPECT_STREQ(second->GetName(), c.second);
    }
  }
  EXPECT_EQ(CDBVoice::GetChildOf(nullptr, 0), nullptr);
  CChunk* second = nullptr;
  EXPECT_EQ(CDBVoice::GetChildPairOf(nullptr, 0, &second), nullptr);
  EXPECT_EQ(CDBVoice::GetChildPairOf(array, 0, nullptr), array->GetChild(0));
}

// A part with the children "EpR", "RES" and "SND" (empty chunks), nothing changed.
std::unique_ptr<CDBDataPhUPart> PartWithTracks() {
  auto part = std::make_unique<CDBVStationaryPhUPart>();
  for (const char* name : {"EpR", "RES", "SND"}) {
    auto* child = new CEmptyChunk();
    child->SetName(name);
    part->AddChild(child);
  }
  part->SetChanged(0);
  return part;
}

std::vector<std::string> ChildNames(const CChunkArray& array) {
  std::vector<std::string> names;
  for (std::int32_t i = 0; i < array.GetChildCount(); ++i) names.emplace_back(array.GetChild(i)->GetName());
  return names;
}

TEST(UnitKinds, TrackEditingOfAPart) {
  struct Case {
    const char* name;
    std::uint32_t (*edit)(CDBDataPhUPart&);
    std::vector<std::string> left;
  } cases[] = {
      {"RemoveEpR", [](CDBDataPhUPart& p) { return p.RemoveEpR(); }, {"RES", "SND"}},
      {"RemoveRES", [](CDBDataPhUPart& p) { return p.RemoveRES(); }, {"EpR", "SND"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto part = PartWithTracks();
    ASSERT_EQ(part->IsChanged(), 0u);
    EXPECT_EQ(c.edit(*part), 0u);
    EXPECT_EQ(ChildNames(*part), c.left);
    EXPECT_NE(part->IsChanged(), 0u);
    part->SetChanged(0);
    EXPECT_EQ(c.edit(*part), 1u);  // nothing left to remove
    EXPECT_EQ(ChildNames(*part), c.left);
    EXPECT_EQ(part->IsChanged(), 0u);
  }

  // ReplaceRES names the new chunk "RES" and drops the old one; the caller appends it.
  auto part = PartWithTracks();
  CChunk* oldRes = part->FindChild("RES");
  ASSERT_NE(oldRes, nullptr);
  auto* fresh = new CEmptyChunk();
  fresh->SetName("new");
  EXPECT_EQ(part->ReplaceRES(fresh), 0u);
  EXPECT_STREQ(fresh->GetName(), "RES");
  EXPECT_EQ(ChildNames(*part), (std::vector<std::string>{"EpR", "SND"}));
  EXPECT_NE(part->IsChanged(), 0u);
  part->AddChild(fresh);
  EXPECT_EQ(part->FindChild("RES"), fresh);
  EXPECT_EQ(part->ReplaceRES(nullptr), 1u);
  EXPECT_EQ(part->FindChild("RES"), fresh);
  // A part without "RES": the new chunk is named and nothing is removed.
  auto bare = std::make_unique<CDBVStationaryPhUPart>();
  auto* first = new CEmptyChunk();
  EXPECT_EQ(bare->ReplaceRES(first), 0u);
  bare->AddChild(first);
  EXPECT_EQ(ChildNames(*bare), (std::vector<std::string>{"RES"}));
}

// Sonorants are the members of "Vowels", "Nasals", "Semivowels" and "Liquids".
TEST(UnitKinds, SonorantPhonemesByTheirClasses) {
  CPhoneticDictionary dictionary;
  const char* names[] = {"a", "n", "w", "l", "s", "Sil", "t"};
  for (const char* n : names) dictionary.AddPhoneme(n, 1);
  auto* group = new CPhoneticUnitGroup(&dictionary);
  const std::pair<const char*, std::vector<const char*>> classes[] = {
      {"Silence", {"Sil"}}, {"Liquids", {"l"}},   {"Fricatives", {"s"}}, {"Vowels", {"a"}},
      {"Semivowels", {"w"}}, {"Nasals", {"n"}}, {"Plosives", {"t"}},
  };
  for (const auto& [name, members] : classes) {
    group->AddGroup(name);
    const std::int32_t c = group->FindClass(name);
    for (const char* m : members) group->AddMember(c, m);
  }
  dictionary.SetUnitGroup(group);

  struct Case {
    const char* phoneme;
    bool sonorant;
  } cases[] = {{"a", true}, {"n", true}, {"w", true}, {"l", true}, {"s", false}, {"Sil", false}, {"t", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phoneme);
    const std::int32_t id = dictionary.FindPhonemeExact(c.phoneme);
    ASSERT_GE(id, 0);
    EXPECT_EQ(IsSonorantPhoneme(&dictionary, static_cast<std::uint32_t>(id)), c.sonorant);
  }
  EXPECT_FALSE(IsSonorantPhoneme(&dictionary, 99));
  EXPECT_FALSE(IsSonorantPhoneme(nullptr, 0));
  CPhoneticDictionary noClasses;
  noClasses.AddPhoneme("a", 1);
  EXPECT_FALSE(IsSonorantPhoneme(&noClasses, 0));
}

}  // namespace unit_kinds_test
