// In-place rewrite of a unit's or a part's header and body in the directory form: the
// bytes written must have exactly the length of the stored ones, whatever body layout the
// file uses, so that nothing after them changes.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "byte_writer.h"
#include "support/temp_dir.h"
#include "voicedb/chunk_registry.h"
#include "voicedb/data_file.h"
#include "voicedb/db_voice_kinds.h"
#include "voicedb/voice_model_registry.h"

using voicedbtest::ByteWriter;

namespace {

struct PartValues {
  std::uint64_t tag;
  std::uint16_t region;
  float pitch;
  float dynamics;  // stored after the pitch in the variant layout
  float order;
};

struct UnitFile {
  const char* unitId;  // "STAu" or "ARTu"
  const char* partId;  // "STAp" or "ARTp"
  bool variant;        // part bodies in the 22-byte layout
};

// One unit file as the directory form stores it: the unit array, its body, and two parts
// inline (each with its name, header, storage kind, lazy flag, body, no children).
std::string UnitFileBytes(const UnitFile& form, const std::uint32_t unitBody[5], const PartValues parts[2]) {
  const bool stationary = std::string(form.unitId) == "STAu";
  ByteWriter w;
  w.Id(form.unitId).U32(0).U32(0).U32(0);
  w.U32(unitBody[0]);
  const int extra = stationary ? 2 : 4;
  for (int i = 1; i <= extra; ++i) w.U32(unitBody[i]);
  w.U32(2);
  for (int p = 0; p < 2; ++p) {
    w.Str(std::to_string(p));
    const std::size_t start = w.Pos();
    w.Id(form.partId).U32(0).U32(0).U32(1);
    w.U64(parts[p].tag).U16(parts[p].region).F32(parts[p].pitch);
    if (form.variant) {
      w.F32(parts[p].dynamics).F32(parts[p].order);
    } else {
      w.F32(parts[p].order).U32(0).F32(parts[p].dynamics).F32(0.0f);
    }
    if (stationary) w.U32(0x5A5A5A5Au);  // the stationary part's extra value
    w.U32(0);                            // no children
    w.PatchU32(start + 4, static_cast<std::uint32_t>(w.Pos() - start));
  }
  w.PatchU32(4, static_cast<std::uint32_t>(w.Pos()));
  return w.Bytes();
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Reads the unit file as the root of a tree named after its path, so that the unit's own
// file and its inline parts' file are that path.
template <typename Unit>
std::unique_ptr<Unit> ReadUnit(const std::string& path, bool variant) {
  std::unique_ptr<CDataFile> file = CDataFile::Open(path, CDataFile::Mode::kRead);
  EXPECT_NE(file, nullptr);
  if (!file) return nullptr;
  CChunkStream stream(file.get(), 0);
  stream.variant = variant ? 1 : 0;
  auto unit = std::make_unique<Unit>();
  EXPECT_EQ(unit->Read(stream), kChunkOk);
  unit->SetName(path.c_str());
  EXPECT_EQ(unit->GetPartCount(), 2);
  return unit;
}

class RewriteInPlace : public ::testing::Test {
 protected:
  void SetUp() override { RegisterAllVoiceLibraryChunkClasses(); }
  testsupport::TempDir dir_;
};

const PartValues kParts[2] = {{11, 1, -1200.0f, 0.5f, 2.0f}, {22, 1, 300.0f, 0.75f, 3.0f}};

TEST_F(RewriteInPlace, PartKeepsTheBodyLayoutItWasReadWith) {
  for (const UnitFile form : {UnitFile{"STAu", "STAp", true}, UnitFile{"ARTu", "ARTp", true},
                              UnitFile{"STAu", "STAp", false}, UnitFile{"ARTu", "ARTp", false}}) {
    SCOPED_TRACE(std::string(form.partId) + (form.variant ? " variant" : " standard"));
    const std::uint32_t unitBody[5] = {7, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const std::string path = dir_ / (std::string(form.unitId) + ".dat");
    WriteAll(path, UnitFileBytes(form, unitBody, kParts));

    std::unique_ptr<CDBDataPhU> unit;
    if (form.unitId == std::string("STAu")) unit = ReadUnit<CDBVStationaryPhU>(path, form.variant);
    else unit = ReadUnit<CDBVArticulationTargetPhU>(path, form.variant);
    ASSERT_NE(unit, nullptr);
    CDBDataPhUPart* first = unit->GetPart(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->HasVariantBody(), form.variant);
    EXPECT_EQ(first->dynamicsKey, 0.5f);
    first->pitchKey = 450.0f;
    first->dynamicsKey = 0.25f;
    first->orderKey = 9.0f;
    EXPECT_EQ(first->RewriteHeaderAndBody(), 0u);

    PartValues changed[2] = {kParts[0], kParts[1]};
    changed[0].pitch = 450.0f;
    changed[0].dynamics = 0.25f;
    changed[0].order = 9.0f;
    EXPECT_EQ(ReadAll(path), UnitFileBytes(form, unitBody, changed));
    // Writers elsewhere still use the standard layout.
    auto memory = CDataFile::CreateInMemory();
    CChunkStream out(memory.get(), 0);
    ASSERT_EQ(first->CDBDataPhUPart::WriteBody(out), kChunkOk);
    EXPECT_EQ(memory->Bytes().size(), 30u);
  }
}

TEST_F(RewriteInPlace, StationaryAndArticulationUnitsRewriteTheirBody) {
  {
    const UnitFile form{"STAu", "STAp", true};
    const std::uint32_t before[5] = {7, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0};
    const std::string path = dir_ / "sta.dat";
    WriteAll(path, UnitFileBytes(form, before, kParts));
    auto unit = ReadUnit<CDBVStationaryPhU>(path, true);
    ASSERT_NE(unit, nullptr);
    unit->unitId = 8;
    unit->attributeB = 4;
    unit->attributeA = 5;
    EXPECT_EQ(unit->RewriteHeaderAndBody(), 0u);
    const std::uint32_t after[5] = {8, 4, 5, 0, 0};  // attribute B is stored before A
    EXPECT_EQ(ReadAll(path), UnitFileBytes(form, after, kParts));
  }
  {
    const UnitFile form{"ARTu", "ARTp", false};
    const std::uint32_t before[5] = {3, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const std::string path = dir_ / "art.dat";
    WriteAll(path, UnitFileBytes(form, before, kParts));
    auto unit = ReadUnit<CDBVArticulationTargetPhU>(path, false);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->redirectPhonemeIndex, -1);
    unit->redirectFlag = 1;
    unit->redirectPhonemeIndex = 12;
    unit->redirectUnitId = 2;
    EXPECT_EQ(unit->RewriteHeaderAndBody(), 0u);
    const std::uint32_t after[5] = {3, 0, 1, 12, 2};
    EXPECT_EQ(ReadAll(path), UnitFileBytes(form, after, kParts));
  }
  // No file to open: nothing is written and nothing fails.
  CDBVStationaryPhU orphan;
  orphan.SetName((dir_ / "missing.dat").c_str());
  EXPECT_EQ(orphan.RewriteHeaderAndBody(), 0u);
  EXPECT_TRUE(ReadAll(dir_ / "missing.dat").empty());
}

}  // namespace
