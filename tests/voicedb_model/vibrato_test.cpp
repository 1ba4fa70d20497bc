// Vibrato sections: optional fields under flags, ordering by kind, selection.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "byte_writer.h"
#include "sms/envelope.h"
#include "voicedb/data_file.h"
#include "voicedb/db_vibrato.h"
#include "voicedb/voice_model_registry.h"

using voicedbtest::ByteWriter;

namespace {

// Heap-allocates a section with only kind and value set; every test passes the pointer to
// AddSection or leaves it to the part and never deletes it itself.
CDBVVibratoSection* NewSection(std::uint8_t kind, float value) {
  auto* s = new CDBVVibratoSection();
  s->kind = kind;
  s->value = value;
  return s;
}

}  // namespace

TEST(Vibrato, SectionFlagsRoundTrip) {
  RegisterAllVoiceLibraryChunkClasses();
  // Bits 0 to 13 each gate one stored field: 0x3FFF sets all fourteen, 0x14 sets bits 2 and 4,
  // 0x1FE0 sets bits 5 to 12 (the eight s words), 0x2000 sets only bit 13 (the envelope), and
  // 0x2A55 sets bits 0, 2, 4, 6, 9, 11 and 13.
  const std::uint32_t flagSets[] = {0, 0x3FFF, 0x1, 0x2, 0x14, 0x1FE0, 0x2000, 0x2A55};
  for (std::uint32_t flags : flagSets) {
    SCOPED_TRACE(flags);
    CDBVVibratoSection section;
    section.flags = flags;
    section.regionIndex = 3;
    section.kind = 1;
    section.startTime = 0.25;
    section.secondTime = 0.5;
    section.value = 2.5f;
    for (int i = 0; i < 8; ++i) section.s[i] = 100u + static_cast<std::uint32_t>(i);
    section.envelope->InitAsType(3);
    section.envelope->SetValue(0.0, 4.0f);
    auto file = CDataFile::CreateInMemory();
    CChunkStream out(file.get(), 0);
    ASSERT_EQ(section.Write(out), kChunkOk);

    // The bytes are copied into a fresh file so that Read sees exactly what Write produced.
    auto in = CDataFile::FromBytes(std::vector<std::uint8_t>(file->Bytes()));
    CChunkStream s(in.get(), 0);
    CDBVVibratoSection read;
    ASSERT_EQ(read.Read(s), kChunkOk);
    // Read must stop at the end of the written bytes; a field written under one flag but read
    // under another would shift this position.
    EXPECT_EQ(s.GetPosition(), static_cast<std::int64_t>(file->Bytes().size()));
    // For a field whose bit is clear, the expected value is taken from a default-constructed
    // section.
    CDBVVibratoSection defaults;
    auto bit = [&](int b) { return ((flags >> b) & 1u) != 0; };
    EXPECT_EQ(read.flags, flags);
    EXPECT_EQ(read.regionIndex, bit(0) ? 3 : defaults.regionIndex);
    EXPECT_EQ(read.kind, bit(1) ? 1 : defaults.kind);
    EXPECT_EQ(read.startTime, bit(2) ? 0.25 : defaults.startTime);
    EXPECT_EQ(read.secondTime, bit(3) ? 0.5 : defaults.secondTime);
    EXPECT_EQ(read.value, bit(4) ? 2.5f : defaults.value);
    // The s words are expected to be 0 when their bit is clear.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(read.s[i], bit(5 + i) ? 100u + i : 0u);
    EXPECT_EQ(read.envelope->GetKind(), bit(13) ? section.envelope->GetKind() : 0);
  }
  // Flags 0 store only the flags word.
  CDBVVibratoSection bare;
  bare.flags = 0;
  auto file = CDataFile::CreateInMemory();
  CChunkStream out(file.get(), 0);
  // WriteBody writes no header, so with flags 0 the whole output must be one 32-bit zero.
  bare.WriteBody(out);
  EXPECT_EQ(std::string(file->Bytes().begin(), file->Bytes().end()), ByteWriter().U32(0).Bytes());
}

TEST(Vibrato, PartSortsSectionsAndSummarises) {
  CDBVVibratoPhUPart part;
  // An empty part reports a mean of 1.0, a first region of 1, and 1 from DescribeSectionKinds.
  EXPECT_EQ(part.GetMeanSectionValue(), 1.0f);
  EXPECT_EQ(part.GetFirstSectionRegion(), 1);
  std::string text;
  EXPECT_EQ(part.DescribeSectionKinds(text), 1u);
  part.AddSection(NewSection(2, 2.0f));
  part.AddSection(NewSection(0, 4.0f));
  part.AddSection(NewSection(1, 3.0f));
  // A null section is rejected with 1 and does not change the count.
  EXPECT_EQ(part.AddSection(nullptr), 1u);
  ASSERT_EQ(part.GetSectionCount(), 3);
  // Sections added with kinds 2, 0 and 1 come back sorted by kind.
  for (int j = 0; j < 3; ++j) EXPECT_EQ(part.GetSection(j)->kind, j);
  // (2.0 + 4.0 + 3.0) / 3 = 3.0.
  EXPECT_EQ(part.GetMeanSectionValue(), 3.0f);
  EXPECT_EQ(part.DescribeSectionKinds(text), 0u);
  EXPECT_EQ(text, "attack body release ");
  part.GetSection(1)->regionIndex = 7;
  EXPECT_EQ(part.FindSectionByRegion(7), 1);
  // An unmatched region gives -1.
  EXPECT_EQ(part.FindSectionByRegion(8), -1);
}

TEST(Vibrato, PartRoundTripsWithSectionsInBothModes) {
  RegisterAllVoiceLibraryChunkClasses();
  for (std::uint32_t indexMode : {0u, 1u}) {
    CDBVVibratoPhUPart part;
    // Bits 0 and 2 set, so v[1] must be read back as 0 although 22 was stored.
    part.vibratoFlags = 0x5;  // V1 and V3 only
    part.v[0] = 11;
    part.v[1] = 22;
    part.v[2] = 33;
    part.AddSection(NewSection(1, 0.5f));
    part.AddSection(NewSection(0, 0.25f));
    // An index record carries data-file offsets: the part is placed in a data file first.
    auto dataFile = CDataFile::CreateInMemory();
    CChunkStream data(dataFile.get(), 0);
    ASSERT_EQ(part.Write(data), kChunkOk);
    auto file = CDataFile::CreateInMemory();
    CChunkStream out(file.get(), 0);
    // The writer and the reader use the same index mode; each mode must round-trip on its own.
    out.indexMode = indexMode;
    ASSERT_EQ(part.Write(out), kChunkOk);
    auto in = CDataFile::FromBytes(std::vector<std::uint8_t>(file->Bytes()));
    CChunkStream s(in.get(), 0);
    s.indexMode = indexMode;
    CDBVVibratoPhUPart read;
    ASSERT_EQ(read.Read(s), kChunkOk);
    EXPECT_EQ(read.v[0], 11u);
    EXPECT_EQ(read.v[1], 0u);
    EXPECT_EQ(read.v[2], 33u);
    ASSERT_EQ(read.GetSectionCount(), 2);
    // The section added second has kind 0, so after sorting it is read back first.
    EXPECT_EQ(read.GetSection(0)->value, 0.25f);
    EXPECT_EQ(read.GetSection(1)->value, 0.5f);
  }
}

TEST(Vibrato, SelectionTakesTheStrictlyNearestSectionOfTheKind) {
  CDBVVibratoPhU unit;
  auto* p0 = new CDBVVibratoPhUPart();
  p0->AddSection(NewSection(1, 1.0f));
  // Sorting puts this kind-0 section at index 0 of p0, so p0's kind-1 section sits at index 1.
  p0->AddSection(NewSection(0, 5.0f));
  auto* p1 = new CDBVVibratoPhUPart();
  p1->AddSection(NewSection(1, 3.0f));
  unit.AddChild(p0);
  unit.AddChild(p1);
  CDBVVibratoPhUPart* part = nullptr;
  std::int32_t section = -1;
  // 2.0 is as far from 1.0 (part 0) as from 3.0 (part 1): the first met wins.
  EXPECT_EQ(SelectVibratoSection(&unit, 1, 2.0f, &part, &section), 0u);
  EXPECT_EQ(part, p0);
  EXPECT_EQ(section, 1);  // sorted: kind 0 first
  // |2.9 - 3.0| = 0.1 beats |2.9 - 1.0| = 1.9, so part 1 is chosen.
  EXPECT_EQ(SelectVibratoSection(&unit, 1, 2.9f, &part, &section), 0u);
  EXPECT_EQ(part, p1);
  // No section has kind 2, so the call fails with 1 and the part comes back null.
  EXPECT_EQ(SelectVibratoSection(&unit, 2, 2.0f, &part, &section), 1u);
  EXPECT_EQ(part, nullptr);
  EXPECT_EQ(unit.CountSectionsOfKind(1), 2);
  std::int32_t parts[2], sections[2];
  // Entry 0 is part 0, section 1, and entry 1 is part 1, section 0, listed in part order.
  EXPECT_EQ(unit.ListSectionsOfKind(1, parts, sections), 2);
  EXPECT_EQ(parts[1], 1);
  EXPECT_EQ(sections[1], 0);
  float value = 0.0f;
  // Here the arguments address part 1, section 0, which holds 3.0; part 1 has no section 1, so the
  // second call returns 1.
  EXPECT_EQ(unit.GetSectionValue(1, 0, &value), 0u);
  EXPECT_EQ(value, 3.0f);
  EXPECT_EQ(unit.GetSectionValue(1, 1, &value), 1u);
}
