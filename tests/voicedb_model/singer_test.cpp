// The singer: names, files that are missing, and a ".ddi" written byte by byte here
// (independently of the classes) that must open and read the same.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "byte_writer.h"
#include "support/temp_dir.h"
#include "voicedb/data_file.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_timbre.h"
#include "voicedb/db_voice.h"
#include "voicedb/db_voice_kinds.h"
#include "voicedb/voice_model_registry.h"

using testsupport::TempDir;
using voicedbtest::ByteWriter;

namespace {

// Binary mode keeps the bytes exact. Opening for output truncates any existing file, so the file
// holds just these bytes.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file in binary mode. A file that cannot be opened yields an empty string,
// because the begin iterator already equals the end.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A data-mode "PHDC" chunk: phonemes Sil (unvoiced) and a (voiced), no groups, no templates.
std::string DictionaryChunk() {
  // The body starts with u32 0 and a phoneme count of 2. Each phoneme is an 18-byte name, three
  // u32 and a flag byte: 31 bytes. The body is 8 + 62 + 4 = 74 bytes, so the size field is 82,
  // since the size counts the 8-byte id-and-size header.
  ByteWriter body;
  body.U32(0).U32(2);
  body.Fixed("Sil", 18).U32(0).U32(0).U32(0).U8(0);
  body.Fixed("a", 18).U32(0).U32(0).U32(0).U8(1);
  body.U32(0);  // template count
  ByteWriter chunk;
  chunk.Id("PHDC").U32(static_cast<std::uint32_t>(8 + body.Bytes().size())).Raw(body.Bytes());
  return chunk.Bytes();
}

// An index-mode array record header: offset, id, size, storage kind, lazy flag.
ByteWriter& ArrayHead(ByteWriter& w, const char* id, std::uint32_t storage, std::uint32_t lazy) {
  // The caller appends the child count, or the part body, after these fields.
  return w.U64(0).Id(id).U32(0).U32(storage).U32(lazy);
}

// ddi holds the index bytes and ddb the data bytes. origin is the byte position of the first
// sample in ddb. samples holds the values the loaded buffer must match.
struct HandLibrary {
  std::string ddi;
  std::string ddb;
  std::uint64_t origin = 0;
  std::vector<std::int16_t> samples;
};

// "<root id>" singer with voice / stationary / normal / a (unit 1) / part "0" at 300
// cents, whose index block points at samples in a hand-made data file.
HandLibrary MakeHandLibrary(const char* rootId, bool withVersion) {
  HandLibrary lib;
  ByteWriter ddb;
  // Sixty-four zero bytes sit in front of the samples, so origin is 64. A part that ignored origin
  // would read zeros.
  ddb.Raw(std::string(64, '\0'));
  lib.origin = ddb.Pos();
  for (int i = 0; i < 32; ++i) {
    // The values run from -1600 to 1500. For example, i = 1 gives -1500, which also checks that
    // the sign survives the u16 write.
    lib.samples.push_back(static_cast<std::int16_t>(i * 100 - 1600));
    ddb.U16(static_cast<std::uint16_t>(lib.samples.back()));
  }
  lib.ddb = ddb.Bytes();

  ByteWriter w;
  // The root uses the same header layout as ArrayHead. The optional u32 3 is what the singer later
  // reports as its format version.
  w.U64(0).Id(rootId).U32(0).U32(1).U32(0);
  if (withVersion) w.U32(3);
  w.Raw(DictionaryChunk());
  w.U32(1);                                  // singer children
  ArrayHead(w, "DBV ", 1, 0).U32(1);         // voice
  ArrayHead(w, "ARR ", 1, 0).U32(1);         // stationary
  ArrayHead(w, "STA ", 1, 0).U32(1);         // normal
  ArrayHead(w, "STAu", 0, 0).U32(1).U32(0xFFFFFFFFu).U32(0xFFFFFFFFu).U32(1);  // unit a, one part
  ArrayHead(w, "STAp", 0, 1);
  // The tag 42 and the pitch 300 are what the round-trip test expects in partTag and pitchKey.
  w.U64(42).U16(1).F32(300.0f).F32(0.0f).U32(0).F32(0.6f).F32(90.0f).U32(0);  // body
  w.U32(2);                                                                     // placeholders
  // The test checks these placeholders as the part's two children: the offset 1000 of the first
  // and the name "SND" of the second.
  w.U64(1000).Id("GTRK").U32(64).Str("EpR");
  w.U64(2000).Id("SND ").U32(82).Str("SND");
  // Index block: u32 0, N = 2 positions, rate, u16, count, origin, four values.
  w.U32(0).U32(2).U64(5000).U64(6000).U32(44100).U16(0).U32(32).U64(lib.origin).U32(1).U32(2).U32(3).U32(4);
  // The names follow the records innermost first, from the part "0" out to "voice".
  w.Str("0");
  w.Str("a");
  w.Str("normal");
  w.Str("stationary");
  w.Str("voice");
  lib.ddi = w.Bytes();
  return lib;
}

}  // namespace

// A directory given with or without its trailing slash joins with the folder into the same name
// "/v/ALTO". Language 1 gives "english". Language 7 gives no language text and the singer name
// "Undefined". The format version is 3 before anything is read.
TEST(Singer, NameAndKeywords) {
  CDBSinger a(nullptr, "/v/", "ALTO", 44100.0f, 1);
  CDBSinger b(nullptr, "/v", "ALTO", 44100.0f, 1);
  EXPECT_STREQ(a.GetName(), "/v/ALTO");
  EXPECT_STREQ(b.GetName(), "/v/ALTO");
  EXPECT_STREQ(a.GetLanguageText(), "english");
  CDBSinger c(nullptr, "/v", "ALTO", 44100.0f, 7);
  EXPECT_EQ(c.GetLanguageText(), nullptr);
  EXPECT_EQ(c.GetSingerName(), "Undefined");
  EXPECT_EQ(c.GetFormatVersion(), 3u);
}

TEST(Singer, EmptyPathOpensNothing) {
  // Each pair leaves either the directory or the folder empty. Read still reports kChunkOk, and a
  // data stream exists but holds no file, so callers can use it without a null check. No children
  // are read.
  for (auto [dir, folder] : {std::pair{"", ""}, std::pair{"/tmp", ""}, std::pair{"", "x"}}) {
    CDBSinger singer(nullptr, dir, folder, 44100.0f, 0);
    std::string base;
    EXPECT_FALSE(singer.GetBasePath(base));
    CChunkStream unused;
    EXPECT_EQ(singer.Read(unused), kChunkOk);
    ASSERT_NE(singer.GetDataStream(), nullptr);
    EXPECT_FALSE(singer.GetDataStream()->HasFile());
    EXPECT_EQ(singer.GetChildCount(), 0);
  }
}

TEST(Singer, MissingIndexOrDataFile) {
  // Registered before any read, because the index reader makes its chunks from the ids found in
  // the file.
  RegisterAllVoiceLibraryChunkClasses();
  TempDir dir;
  HandLibrary lib = MakeHandLibrary("DBS ", true);
  struct Case {
    bool ddi, ddb;
  } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.ddi) + std::to_string(c.ddb));
    // Both files are removed first so that a file written by an earlier case cannot leak into this
    // one.
    std::remove((dir / "lib.ddi").c_str());
    std::remove((dir / "lib.ddb").c_str());
    if (c.ddi) WriteFile(dir / "lib.ddi", lib.ddi);
    if (c.ddb) WriteFile(dir / "lib.ddb", lib.ddb);
    CDBSinger singer(nullptr, dir.path().c_str(), "lib", 44100.0f, 0);
    CChunkStream unused;
    EXPECT_EQ(singer.Read(unused), kChunkOk);
    // A voice and a timbre exist after this call even when no index was read, so the lookups below
    // never see null.
    singer.EnsureTimbreAndVoice();
    ASSERT_NE(singer.GetVoice(), nullptr);
    ASSERT_NE(singer.GetTimbre(), nullptr);
    EXPECT_EQ(singer.GetDataStream()->HasFile(), c.ddb);
    PartBracket parts;
    const std::uint32_t found = singer.GetVoice()->FindStationaryParts("normal", 1, 300.0f, &parts);
    // FindStationaryParts returns 0 when it finds a part and 1 when it does not. It finds the part
    // only when the index file was there.
    EXPECT_EQ(found, c.ddi ? 0u : 1u);
    EXPECT_EQ(parts.a != nullptr, c.ddi);
    if (parts.a != nullptr) {
      parts.a->SetCacheMode(1);
      EXPECT_EQ(parts.a->LoadUnitSamples(*singer.GetDataStream(), 0), 1u);
      ASSERT_NE(parts.a->GetSampleBuffer(), nullptr);
      // Without the data file the samples stay zero.
      EXPECT_EQ(parts.a->GetSampleBuffer()[1], c.ddb ? lib.samples[1] : 0);
    }
  }
}

TEST(Singer, IndependentlyWrittenIndexOpensAndReadsTheSame) {
  RegisterAllVoiceLibraryChunkClasses();
  // The root "DBS " carries a version field that reads as 3. The root "ARR3" has none, and the
  // singer reports version 2.
  for (auto [rootId, version] : {std::pair{"DBS ", true}, std::pair{"ARR3", false}}) {
    SCOPED_TRACE(rootId);
    TempDir dir;
    HandLibrary lib = MakeHandLibrary(rootId, version);
    WriteFile(dir / "lib.ddi", lib.ddi);
    WriteFile(dir / "lib.ddb", lib.ddb);
    CDBSinger singer(nullptr, dir.path().c_str(), "lib", 44100.0f, 0);
    CChunkStream unused;
    ASSERT_EQ(singer.Read(unused), kChunkOk);
    EXPECT_EQ(singer.GetFormatVersion(), version ? 3u : 2u);
    ASSERT_NE(singer.GetDictionary(), nullptr);
    EXPECT_EQ(singer.GetDictionary()->GetPhonemeCount(), 2);
    singer.EnsureTimbreAndVoice();
    PartBracket parts;
    // Pitch 500 lies above the only part, which is at 300, so that part comes back alone in a with
    // b null.
    ASSERT_EQ(singer.GetVoice()->FindStationaryParts("normal", 1, 500.0f, &parts), 0u);
    CDBDataPhUPart* part = parts.a;
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(parts.b, nullptr);
    EXPECT_EQ(part->partTag, 42u);
    EXPECT_EQ(part->pitchKey, 300.0f);
    EXPECT_EQ(part->frameCount, 2);
    EXPECT_EQ(part->framePositions[1], 6000u);
    EXPECT_EQ(part->sampleOrigin, lib.origin);
    EXPECT_EQ(part->sampleCount, 32u);
    EXPECT_EQ(part->indexValues[2], 3u);
    ASSERT_EQ(part->GetChildCount(), 2);
    EXPECT_EQ(part->GetChild(0)->GetOffset(), 1000);
    EXPECT_STREQ(part->GetChild(1)->GetName(), "SND");
    // This test uses cache mode 2 and the missing-file test uses mode 1; both load the same 32
    // samples, and LoadUnitSamples returns 1 in both.
    part->SetCacheMode(2);
    ASSERT_EQ(part->LoadUnitSamples(*singer.GetDataStream(), 0), 1u);
    for (std::size_t i = 0; i < lib.samples.size(); ++i) EXPECT_EQ(part->GetSampleBuffer()[i], lib.samples[i]);

    // Saving writes a ".tree" whose root is "DBS " with version 3 (the ".dat" beside it).
    singer.Save(0);
    // In the tree header, the 8-byte offset comes before the id, so the id is at byte 8. The id,
    // size, storage and lazy fields bring the version to byte 24.
    const std::string tree = ReadFileBytes(dir / "lib.tree");
    ASSERT_GE(tree.size(), 24u);
    EXPECT_EQ(tree.substr(8, 4), "DBS ");
    EXPECT_EQ(voicedbtest::LoadU32(tree, 24), 3u);
  }
}

TEST(Singer, CorruptIndexLeavesNoHalfTree) {
  RegisterAllVoiceLibraryChunkClasses();
  TempDir dir;
  HandLibrary lib = MakeHandLibrary("DBS ", true);
  // Cutting 12 bytes takes away the end of the trailing name strings. Read then fails, and no
  // partly built tree is kept as children.
  WriteFile(dir / "lib.ddi", lib.ddi.substr(0, lib.ddi.size() - 12));
  CDBSinger singer(nullptr, dir.path().c_str(), "lib", 44100.0f, 0);
  CChunkStream unused;
  EXPECT_NE(singer.Read(unused), kChunkOk);
  EXPECT_EQ(singer.GetChildCount(), 0);
  singer.EnsureTimbreAndVoice();
  PartBracket parts;
  // The voice made after the failed read is empty, so the lookup finds nothing and returns 1.
  EXPECT_EQ(singer.GetVoice()->FindStationaryParts("normal", 1, 300.0f, &parts), 1u);
}

TEST(Singer, ReadingTwiceReplacesTheDataStream) {
  RegisterAllVoiceLibraryChunkClasses();
  TempDir dir;
  HandLibrary lib = MakeHandLibrary("DBS ", true);
  WriteFile(dir / "lib.ddi", lib.ddi);
  WriteFile(dir / "lib.ddb", lib.ddb);
  CDBSinger singer(nullptr, dir.path().c_str(), "lib", 44100.0f, 0);
  CChunkStream unused;
  singer.Read(unused);
  CChunkStream* first = singer.GetDataStream();
  ASSERT_TRUE(first->HasFile());
  // Removing the data file before the second read shows that the stream is rebuilt on every Read.
  // A child count of 1, not 2, shows that the tree is replaced rather than appended to.
  std::remove((dir / "lib.ddb").c_str());
  singer.Read(unused);
  EXPECT_FALSE(singer.GetDataStream()->HasFile());
  EXPECT_EQ(singer.GetChildCount(), 1);
}
