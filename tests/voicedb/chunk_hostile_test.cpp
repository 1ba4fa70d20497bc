// Hostile input: every truncation and absurd counts, sizes and depths must end quickly
// with a non-zero status and bounded memory, never a crash.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "chunk_ids.h"
#include "byte_writer.h"
#include "support/allocation_counter.h"
#include "fixtures.h"
#include "sms/envelope.h"
#include "sms/sms_chunk_classes.h"
#include "voicedb/chunk_array.h"
#include "voicedb/chunk_registry.h"
#include "voicedb/data_file.h"
#include "voicedb/hmm.h"
#include "voicedb/phonetic_dictionary.h"

using testsupport::AllocationScope;
using voicedbtest::ByteWriter;

using voicedbtest::kArr;

namespace {

using Reader = std::function<std::uint32_t(CChunkStream&)>;

// One input to attack: its bytes, the layout the stream must be set to before reading, and the
// call that parses it and returns a status.
struct Fixture {
  std::string name;
  std::string bytes;
  bool indexMode;
  Reader read;
};

// The status comes straight from the root array's Read, so a nested failure only shows if the
// array passes it up.
std::uint32_t ReadArray(CChunkStream& s) {
  CChunkArray root(kArr, 1, 0, 4);
  return root.Read(s);
}

std::uint32_t ReadDictionary(CChunkStream& s) {
  CPhoneticDictionary dictionary;
  return dictionary.Read(s);
}

std::uint32_t ReadEnvelope(CChunkStream& s) {
  CEnvelope envelope;
  return envelope.Read(s);
}

// A small tree holding a model, a dictionary and an envelope, in the given layout.
std::string MixedTree(bool indexMode) {
  // The root holds a model and an array "inner" holding an envelope, so one read crosses two
  // nesting levels and three chunk classes.
  CChunkArray root(kArr, 1, 0, 4);
  root.SetName("root");
  const std::int32_t sizes[] = {3};
  auto* model = new CHMM(2, 1, sizes);
  model->SetName("model");
  root.AddChild(model);
  auto* inner = new CChunkArray(kArr, 1, 0, 4);
  inner->SetName("inner");
  auto* envelope = new CEnvelope(3);
  envelope->SetValue(3.0, 7.0f);
  envelope->SetName("env");
  inner->AddChild(envelope);
  root.AddChild(inner);
  auto dataFile = CDataFile::CreateInMemory();
  CChunkStream data(dataFile.get(), 0);
  // The data-mode write runs even when the index layout is wanted, because the index layout
  // carries the data-file offsets recorded by that write.
  root.Write(data);
  if (!indexMode) return std::string(dataFile->Bytes().begin(), dataFile->Bytes().end());
  auto indexFile = CDataFile::CreateInMemory();
  CChunkStream index(indexFile.get(), 0);
  index.indexMode = 1;
  root.Write(index);
  return std::string(indexFile->Bytes().begin(), indexFile->Bytes().end());
}

// `levels` data-mode arrays, each holding the next one (outermost first).
std::string NestedArrays(int levels) {
  ByteWriter w;
  for (int i = 0; i < levels - 1; ++i) {
    // The size of outer level i covers its own 24 bytes of header and empty name plus every level
    // inside it. For levels = 3: i = 0 gives 20 + 48 = 68 (24 + 24 + 20), and i = 1 gives 20 + 24
    // = 44.
    w.Id("ARR ").U32(static_cast<std::uint32_t>(20 + 24 * (levels - 1 - i))).U32(0).U32(0).U32(1).Str("");
  }
  // The innermost array has a count of 0 and a size of 20, the same bytes an empty array writes.
  w.Id("ARR ").U32(20).U32(0).U32(0).U32(0);
  return w.Bytes();
}

std::vector<Fixture> Fixtures() {
  // Registration comes before building or reading, so the ids in the bytes map to chunk classes.
  RegisterVoiceDbChunkClasses();
  RegisterEnvelopeChunkClasses();
  return {
      {"data tree", MixedTree(false), false, ReadArray},
      {"index tree", MixedTree(true), true, ReadArray},
      {"dictionary", voicedbtest::DictionaryChunkBytes(), false, ReadDictionary},
      {"envelope", voicedbtest::EnvelopeChunkBytes(), false, ReadEnvelope},
  };
}

std::uint32_t ReadBytes(const Fixture& f, const std::string& bytes, testsupport::AllocationCounts* counts) {
  auto file = CDataFile::FromBytes(bytes);
  CChunkStream stream(file.get(), 0);
  // The stream's layout must match the fixture before Read, or the same bytes are parsed as the
  // other layout.
  stream.indexMode = f.indexMode ? 1 : 0;
  AllocationScope scope;
  std::uint32_t status = f.read(stream);
  *counts = scope.Stop();
  return status;
}

// Memory proportional to the input: no single block or total beyond a small multiple.
void ExpectBounded(const testsupport::AllocationCounts& counts, std::size_t inputSize, const std::string& what) {
  // For a 200-byte input, the largest block may be up to 16 * 200 + 4096 = 7296 bytes and the
  // total up to 64 * 200 + 65536 = 78336 bytes.
  EXPECT_LE(counts.largest, 16 * inputSize + 4096) << what;
  EXPECT_LE(counts.total, 64 * inputSize + 65536) << what;
}

}  // namespace

// The unmodified fixtures must read with kChunkOk; otherwise the failures expected in the other
// tests would prove nothing.
TEST(ChunkHostile, FixturesReadCleanly) {
  for (const Fixture& f : Fixtures()) {
    testsupport::AllocationCounts counts;
    EXPECT_EQ(ReadBytes(f, f.bytes, &counts), kChunkOk) << f.name;
  }
}

TEST(ChunkHostile, EveryTruncationFails) {
  for (const Fixture& f : Fixtures()) {
    // cut stops one short of the size, so each strict prefix, the empty one included, must fail
    // and the full input is never read here.
    for (std::size_t cut = 0; cut < f.bytes.size(); ++cut) {
      testsupport::AllocationCounts counts;
      std::string what = f.name + " cut at " + std::to_string(cut);
      EXPECT_NE(ReadBytes(f, f.bytes.substr(0, cut), &counts), kChunkOk) << what;
      // The bound uses the full fixture size, not the cut length, so a short prefix gets the same
      // allowance.
      ExpectBounded(counts, f.bytes.size(), what);
    }
  }
}

TEST(ChunkHostile, AbsurdWordsAnywhereNeverCrash) {
  // Each value overwrites four bytes at every byte offset, aligned or not, so it lands on ids,
  // sizes, counts, names and payload alike.
  const std::uint32_t values[] = {0, 7, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u};
  for (const Fixture& f : Fixtures()) {
    for (std::size_t at = 0; at + 4 <= f.bytes.size(); ++at) {
      for (std::uint32_t v : values) {
        ByteWriter w;
        w.Raw(f.bytes);
        w.PatchU32(at, v);
        testsupport::AllocationCounts counts;
        // The status is ignored because a patched word can still leave valid bytes; only the
        // memory bound and surviving the read are checked.
        ReadBytes(f, w.Bytes(), &counts);
        ExpectBounded(counts, f.bytes.size(), f.name + " word at " + std::to_string(at));
      }
    }
  }
}

TEST(ChunkHostile, DeepNestingStopsAtTheLimit) {
  RegisterVoiceDbChunkClasses();
  const int levels = 10000;
  // Data mode: each level is an array holding the next one.
  const std::string data = NestedArrays(levels);
  auto file = CDataFile::FromBytes(data);
  CChunkStream stream(file.get(), 0);
  CChunkArray root(kArr, 1, 0, 4);
  EXPECT_NE(root.Read(stream), kChunkOk);
  // After the failure the stream's nesting count must be back at zero, so each level that was
  // entered is also left on the way out.
  EXPECT_EQ(stream.nesting, 0);

  // Index mode: records nest the same way.
  ByteWriter x;
  // Each index record holds a zero offset, the id, three zero words and a count of 1, so every
  // record claims the next one as its only child.
  for (int i = 0; i < levels; ++i) x.U64(0).Id("ARR ").U32(0).U32(0).U32(0).U32(1);
  auto indexFile = CDataFile::FromBytes(x.Bytes());
  CChunkStream index(indexFile.get(), 0);
  index.indexMode = 1;
  CChunkArray indexRoot(kArr, 1, 0, 4);
  EXPECT_NE(indexRoot.Read(index), kChunkOk);

  // Exactly the limit still reads.
  const std::string nested = NestedArrays(kMaxChunkNesting);
  auto limitFile = CDataFile::FromBytes(nested);
  CChunkStream limitStream(limitFile.get(), 0);
  CChunkArray limitRoot(kArr, 1, 0, 4);
  EXPECT_EQ(limitRoot.Read(limitStream), kChunkOk);
}

TEST(ChunkHostile, HugeCountsAllocateNothingLarge) {
  RegisterVoiceDbChunkClasses();
  struct Case {
    const char* what;
    std::string bytes;
    bool indexMode;
    Reader read;
  };
  ByteWriter indexCount;
  // The index record claims 0xFFFFFFFF children but no child records follow, so the read must fail
  // without reserving room for that many.
  indexCount.U64(0).Id("ARR ").U32(0).U32(0).U32(0).U32(0xFFFFFFFFu);
  ByteWriter modelDims;
  // The HMM chunk's size is 24, and words of 0x7FFFFFFF are given in the dimension positions, with
  // no payload after them.
  modelDims.Id("HMM ").U32(8 + 16).U32(0x7FFFFFFF).U32(1).U32(0x7FFFFFFF).U32(0);
  ByteWriter dictionaryCount;
  dictionaryCount.Id("PHDC").U32(16).U32(0).U32(0xFFFFFFFFu);
  ByteWriter envelopeLength;
  envelopeLength.Id("ENV ").U32(28).U32(0x800002).U32(0xFFFFFFF0u).F32(0).F32(1).F32(0);
  std::vector<Case> cases = {
      {"index count", indexCount.Bytes(), true, ReadArray},
      {"model dimensions", modelDims.Bytes(), false,
       [](CChunkStream& s) {
         // The model starts empty, so any storage it holds can only come from the read.
         CHMM m(0, 0, nullptr);
         return m.Read(s);
       }},
      {"dictionary count", dictionaryCount.Bytes(), false, ReadDictionary},
      {"envelope length", envelopeLength.Bytes(), false, ReadEnvelope},
  };
  for (const Case& c : cases) {
    auto file = CDataFile::FromBytes(c.bytes);
    CChunkStream stream(file.get(), 0);
    stream.indexMode = c.indexMode ? 1 : 0;
    AllocationScope scope;
    EXPECT_NE(c.read(stream), kChunkOk) << c.what;
    auto counts = scope.Stop();
    // Here the bound is a fixed 4096 bytes, however large the claimed counts are.
    EXPECT_LE(counts.largest, 4096u) << c.what;
  }
}
