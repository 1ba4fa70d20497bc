// Chunk tree bytes in both layouts: expected bytes come from an independent byte writer,
// are read back field by field, and the classes must write the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "chunk_ids.h"
#include "byte_writer.h"
#include "sms/sms_chunk_classes.h"
#include "voicedb/chunk_array.h"
#include "voicedb/chunk_registry.h"
#include "voicedb/data_file.h"
#include "voicedb/hmm.h"
#include "voicedb/resonance.h"

using voicedbtest::ByteWriter;

using voicedbtest::kArr;

namespace {

// Both registries are needed so that ARR, HMM, RESO and ENV ids all resolve to classes.
void RegisterAll() {
  RegisterVoiceDbChunkClasses();
  RegisterEnvelopeChunkClasses();
}

// The expected bytes of a small tree: root "root" { "cb": HMM, "sub": ARR { "reso": RESO } }.
struct GoldenTree {
  // Sizes and offsets are taken while the data bytes are built, then reused both in the index
  // bytes and in the field checks.
  std::string data, index;
  std::uint32_t rootSize = 0, subSize = 0;
  std::uint64_t hmmOffset = 0, subOffset = 0, resoOffset = 0;

  // Three words and three doubles make a 36-byte body; with the 8-byte id and size it gives the 44
  // written as the HMM size.
  static void HmmBody(ByteWriter& w) { w.U32(1).U32(1).U32(1).F64(0.5).F64(2.5).F64(1.0); }

  // rootLazy becomes the root's third header word; subTrailing adds bytes to "sub" that belong to
  // no child.
  GoldenTree(std::uint32_t rootLazy = 0, std::uint32_t subTrailing = 0) {
    ByteWriter d;
    // The root size starts as 0 and is patched once the whole tree is built.
    d.Id("ARR ").U32(0).U32(0).U32(rootLazy).U32(2);
    d.Str("cb");
    // Each offset is taken just before the chunk's id, so it points at the chunk header; GetOffset
    // must report that position.
    hmmOffset = d.Pos();
    d.Id("HMM ").U32(44);
    HmmBody(d);
    d.Str("sub");
    subOffset = d.Pos();
    d.Id("ARR ").U32(0).U32(0).U32(0).U32(1).Str("reso");
    resoOffset = d.Pos();
    d.Id("RESO").U32(8);
    // These 0xEE bytes fall within sub's size after RESO, so a reader has to step over them by
    // size.
    for (std::uint32_t i = 0; i < subTrailing; ++i) d.U8(0xEE);
    // Sub's size runs from its own header to the current end, so it includes RESO and any trailing
    // bytes.
    subSize = static_cast<std::uint32_t>(d.Pos() - subOffset);
    d.PatchU32(subOffset + 4, subSize);
    // The root starts at offset 0, so its size is the whole data length.
    rootSize = static_cast<std::uint32_t>(d.Pos());
    d.PatchU32(4, rootSize);
    data = d.Bytes();

    ByteWriter x;
    // In the index layout each record starts with its data-file offset, and a name follows the
    // record's contents. So an array's name comes only after all of its children, as with "sub"
    // and then "root" at the end.
    x.U64(0).Id("ARR ").U32(rootSize).U32(0).U32(rootLazy).U32(2);
    x.U64(hmmOffset).Id("HMM ").U32(44);
    HmmBody(x);
    x.Str("cb");
    x.U64(subOffset).Id("ARR ").U32(subSize).U32(0).U32(0).U32(1);
    x.U64(resoOffset).Id("RESO").U32(8).Str("reso");
    x.Str("sub");
    x.Str("root");
    index = x.Bytes();
  }
};

// The tree matches a default GoldenTree. The third double, 1.0, is never set here, so the class
// itself must produce it for the bytes to match.
std::unique_ptr<CChunkArray> BuildTree() {
  auto root = std::make_unique<CChunkArray>(kArr, 1, 0, 4);
  root->SetName("root");
  const std::int32_t sizes[] = {1};
  auto* model = new CHMM(1, 1, sizes);
  model->GetTransitions()[0] = 0.5;
  model->GetStreamVectors(0)[0] = 2.5;
  model->SetName("cb");
  root->AddChild(model);
  auto* sub = new CChunkArray(kArr, 1, 0, 4);
  sub->SetName("sub");
  auto* reso = new CResonance();
  reso->SetName("reso");
  sub->AddChild(reso);
  root->AddChild(sub);
  return root;
}

std::string WriteTree(CChunk& root, bool indexMode) {
  auto file = CDataFile::CreateInMemory();
  CChunkStream stream(file.get(), 0);
  stream.indexMode = indexMode ? 1 : 0;
  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
  EXPECT_EQ(root.Write(stream), kChunkOk);
  return std::string(file->Bytes().begin(), file->Bytes().end());
}

// The data read and the index read must give identical fields, including the data-file offsets.
void ExpectTreeFields(CChunkArray& root, const GoldenTree& g) {
  ASSERT_EQ(root.GetChildCount(), 2);
  EXPECT_EQ(root.GetSize(), g.rootSize);
  auto* model = dynamic_cast<CHMM*>(root.GetChild(0));
  ASSERT_NE(model, nullptr);
  EXPECT_STREQ(model->GetName(), "cb");
  EXPECT_EQ(model->GetOffset(), static_cast<std::int64_t>(g.hmmOffset));
  EXPECT_EQ(model->GetSize(), 44u);
  EXPECT_EQ(model->GetStateCount(), 1);
  EXPECT_EQ(model->GetStreamCount(), 1);
  EXPECT_EQ(model->GetTransitions()[0], 0.5);
  EXPECT_EQ(model->GetStreamVectors(0)[0], 2.5);
  EXPECT_EQ(model->GetInitialState()[0], 1.0);
  // Read must set each child's parent pointer to the array that read it.
  EXPECT_EQ(model->GetParentChunk(), &root);
  auto* sub = dynamic_cast<CChunkArray*>(root.GetChild(1));
  ASSERT_NE(sub, nullptr);
  EXPECT_STREQ(sub->GetName(), "sub");
  EXPECT_EQ(sub->GetOffset(), static_cast<std::int64_t>(g.subOffset));
  EXPECT_EQ(sub->GetSize(), g.subSize);
  ASSERT_EQ(sub->GetChildCount(), 1);
  auto* reso = dynamic_cast<CResonance*>(sub->GetChild(0));
  ASSERT_NE(reso, nullptr);
  EXPECT_STREQ(reso->GetName(), "reso");
  EXPECT_EQ(reso->GetOffset(), static_cast<std::int64_t>(g.resoOffset));
  EXPECT_EQ(root.FindChild("sub"), sub);
  // FindChild compares names case-sensitively: "Sub" does not find "sub".
  EXPECT_EQ(root.FindChild("Sub"), nullptr);
  EXPECT_TRUE(root.ChildNameEquals(0, "cb"));
}

}  // namespace

TEST(ChunkTree, ClassesWriteTheGoldenBytesInBothLayouts) {
  RegisterAll();
  GoldenTree g;
  auto root = BuildTree();
  EXPECT_EQ(WriteTree(*root, false), g.data);
  // The index layout carries the data-file offsets recorded by the data-mode write.
  EXPECT_EQ(WriteTree(*root, true), g.index);
  // Writing again gives identical bytes.
  EXPECT_EQ(WriteTree(*root, false), g.data);
}

TEST(ChunkTree, GoldenBytesReadBackFieldByField) {
  RegisterAll();
  GoldenTree g;
  {
    auto file = CDataFile::FromBytes(g.data);
    CChunkStream stream(file.get(), 0);
    CChunkArray root(kArr, 1, 0, 4);
    // The data layout stores no name for the root, so the name is set beforehand; in the index
    // layout the read takes it from the final string.
    root.SetName("root");
    ASSERT_EQ(root.Read(stream), kChunkOk);
    // Ending exactly at the data size shows the read consumed the trailing name and the payload
    // and left nothing unread.
    EXPECT_EQ(stream.GetPosition(), static_cast<std::int64_t>(g.data.size()));
    ExpectTreeFields(root, g);
  }
  {
    auto file = CDataFile::FromBytes(g.index);
    CChunkStream stream(file.get(), 0);
    stream.indexMode = 1;
    CChunkArray root(kArr, 1, 0, 4);
    ASSERT_EQ(root.Read(stream), kChunkOk);
    EXPECT_EQ(stream.GetPosition(), static_cast<std::int64_t>(g.index.size()));
    EXPECT_STREQ(root.GetName(), "root");
    ExpectTreeFields(root, g);
  }
}

TEST(ChunkTree, LazyArrayKeepsPlaceholdersAndCopiesTheirBytes) {
  RegisterAll();
  // rootLazy = 1 makes the root keep child 0 as a placeholder that records the HMM's offset
  // instead of its fields.
  GoldenTree g(/*rootLazy=*/1);
  auto source = CDataFile::FromBytes(g.data);
  CChunkStream in(source.get(), 0);
  CChunkArray root(kArr, 1, 0, 4);
  ASSERT_EQ(root.Read(in), kChunkOk);
  ASSERT_EQ(root.GetChildCount(), 2);
  EXPECT_TRUE(IsChunkPlaceholder(root.GetChild(0)));
  EXPECT_EQ(root.GetChild(0)->GetOffset(), static_cast<std::int64_t>(g.hmmOffset));
  EXPECT_STREQ(root.GetChild(1)->GetName(), "sub");

  // The placeholder's offset leads a caller to the real child in the data file.
  in.Seek(root.GetChild(0)->GetOffset());
  CHMM loaded(0, 0, nullptr);
  ASSERT_EQ(loaded.Read(in), kChunkOk);
  EXPECT_EQ(loaded.GetTransitions()[0], 0.5);

  // Written with its source stream, each never-loaded child is copied unchanged.
  auto out = CDataFile::CreateInMemory();
  CChunkStream outStream(out.get(), 0);
  // The source stream supplies the bytes of placeholder children; it is cleared so that the next
  // write runs without one.
  root.SetSourceStream(&in);
  ASSERT_EQ(root.Write(outStream), kChunkOk);
  root.SetSourceStream(nullptr);
  // The output equals the original data, so each placeholder's bytes came back at the same length
  // and order.
  EXPECT_EQ(std::string(out->Bytes().begin(), out->Bytes().end()), g.data);
  // Without a source stream the write of a never-loaded child fails.
  auto out2 = CDataFile::CreateInMemory();
  CChunkStream outStream2(out2.get(), 0);
  EXPECT_NE(root.Write(outStream2), kChunkOk);
}

TEST(ChunkTree, LazyIndexArrayReadsPlaceholdersWithRealIds) {
  RegisterAll();
  ByteWriter x;
  // The lazy flag is 1 and the child offsets point far past this file; they are only recorded,
  // never followed.
  x.U64(0).Id("ARR ").U32(100).U32(0).U32(1).U32(2);
  x.U64(4096).Id("FRM2").U32(500).Str("first");
  x.U64(4596).Id("HMM ").U32(44).Str("second");
  x.Str("root");
  auto file = CDataFile::FromBytes(x.Bytes());
  CChunkStream stream(file.get(), 0);
  stream.indexMode = 1;
  CChunkArray root(kArr, 1, 0, 4);
  ASSERT_EQ(root.Read(stream), kChunkOk);
  ASSERT_EQ(root.GetChildCount(), 2);
  EXPECT_TRUE(IsChunkPlaceholder(root.GetChild(0)));
  // The placeholder keeps the id read from its record, FRM2, not the id of any class.
  EXPECT_EQ(root.GetChild(0)->GetId(), MakeChunkId("FRM2"));
  EXPECT_EQ(root.GetChild(0)->GetOffset(), 4096);
  EXPECT_EQ(root.GetChild(1)->GetSize(), 44u);
  EXPECT_STREQ(root.GetChild(1)->GetName(), "second");
}

TEST(ChunkTree, DataModeSkipsUnreadBytesUnknownIdsAndOddNames) {
  RegisterAll();
  ByteWriter d;
  // Five child records are written but only four become children, because the ZZZZ chunk is
  // stepped over.
  d.Id("ARR ").U32(0).U32(0).U32(0).U32(5);
  d.Str("");  // length 0: the child keeps "default"
  d.Id("RESO").U32(16).U64(0x1111111111111111ULL);  // 8 bytes the class does not read
  d.Str(std::string(300, 'n'));  // cut to 260
  d.Id("ZZZZ").U32(12).U32(7);   // no class claims it: stepped over
  d.Str("after");
  d.Id("RESO").U32(8);
  d.Str("trailing");
  std::size_t subAt = d.Pos();
  d.Id("ARR ").U32(0).U32(0).U32(0).U32(0).U32(0xDEADBEEF);  // 4 trailing bytes
  // Sub's size is patched to 24, so its four trailing bytes are skipped by size rather than read
  // as a child.
  d.PatchU32(subAt + 4, static_cast<std::uint32_t>(d.Pos() - subAt));
  d.Str("last");
  d.Id("RESO").U32(8);
  // The root size covers every byte, so the final position can be checked against it.
  d.PatchU32(4, static_cast<std::uint32_t>(d.Pos()));
  auto file = CDataFile::FromBytes(d.Bytes());
  CChunkStream stream(file.get(), 0);
  CChunkArray root(kArr, 1, 0, 4);
  ASSERT_EQ(root.Read(stream), kChunkOk);
  ASSERT_EQ(root.GetChildCount(), 4);
  EXPECT_STREQ(root.GetChild(0)->GetName(), "default");
  EXPECT_STREQ(root.GetChild(1)->GetName(), "after");
  EXPECT_STREQ(root.GetChild(2)->GetName(), "trailing");
  EXPECT_EQ(dynamic_cast<CChunkArray*>(root.GetChild(2))->GetChildCount(), 0);
  EXPECT_STREQ(root.GetChild(3)->GetName(), "last");
  // Ending at the exact end shows that skipped payload, the unknown chunk and the trailing bytes
  // were all passed over by size.
  EXPECT_EQ(stream.GetPosition(), static_cast<std::int64_t>(d.Pos()));
}

TEST(ChunkTree, LongStoredNameIsCutAndTheNextFieldStillReads) {
  ByteWriter d;
  // The name is 300 characters and then a word follows; ReadName must move past all 300 even
  // though it keeps only 260.
  d.Str(std::string(300, 'x')).U32(0xCAFEF00D);
  auto file = CDataFile::FromBytes(d.Bytes());
  CChunkStream stream(file.get(), 0);
  CResonance chunk;
  chunk.ReadName(stream);
  EXPECT_EQ(std::string(chunk.GetName()), std::string(260, 'x'));
  std::uint32_t next = 0;
  stream.Read32(next);
  EXPECT_EQ(next, 0xCAFEF00Du);
}

TEST(ChunkTree, IndexModeStopsAtAnUnknownId) {
  RegisterAll();
  ByteWriter x;
  x.U64(0).Id("ARR ").U32(0).U32(0).U32(0).U32(1);
  // Unlike the data layout, an unknown id in the index layout fails the whole read rather than
  // being stepped over.
  x.U64(0).Id("ZZZZ").U32(8).Str("x");
  x.Str("root");
  auto file = CDataFile::FromBytes(x.Bytes());
  CChunkStream stream(file.get(), 0);
  stream.indexMode = 1;
  CChunkArray root(kArr, 1, 0, 4);
  EXPECT_NE(root.Read(stream), kChunkOk);
}

TEST(ChunkTree, CreateChunkFromStreamLeavesThePositionInBothModes) {
  RegisterAll();
  ByteWriter d;
  d.U32(0).Id("ARR ").U32(8);
  auto file = CDataFile::FromBytes(d.Bytes());
  // The stream starts at 4, after the leading zero word, so the id is read there and the position
  // must return to 4.
  CChunkStream stream(file.get(), 4);
  std::unique_ptr<CChunk> made(CreateChunkFromStream(stream));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetId(), kArr);
  EXPECT_EQ(stream.GetPosition(), 4);

  ByteWriter x;
  // In the index layout the id follows an 8-byte offset; the position must still come back to 0.
  x.U64(77).Id("RESO").U32(8);
  auto indexFile = CDataFile::FromBytes(x.Bytes());
  CChunkStream indexStream(indexFile.get(), 0);
  indexStream.indexMode = 1;
  std::unique_ptr<CChunk> reso(CreateChunkFromStream(indexStream));
  ASSERT_NE(reso, nullptr);
  EXPECT_NE(dynamic_cast<CResonance*>(reso.get()), nullptr);
  EXPECT_EQ(indexStream.GetPosition(), 0);
  EXPECT_EQ(FindChunkClass(MakeChunkId("ZZZZ")), nullptr);
  EXPECT_NE(FindChunkClass(MakeChunkId("ENV ")), nullptr);
}

TEST(ChunkTree, ChildListEditing) {
  CChunkArray owning(kArr, 1, 0, 4);
  for (int i = 0; i < 6; ++i) owning.AddChild(new CResonance());
  // Indices 6 and -1 are both out of range and leave the count at 6.
  EXPECT_EQ(owning.RemoveChild(6), kChunkOutOfRange);
  EXPECT_EQ(owning.RemoveChild(-1), kChunkOutOfRange);
  EXPECT_EQ(owning.GetChildCount(), 6);
  EXPECT_EQ(owning.RemoveChild(0), kChunkOk);
  EXPECT_EQ(owning.GetChildCount(), 5);

  // An array that does not own its children leaves them to their owner.
  CResonance kept;
  {
    // kept lives on the stack and is added again after its removal; its id is still read after the
    // array's destructor has run.
    CChunkArray borrowing(kArr, 0, 2, 4);
    EXPECT_EQ(borrowing.AddChild(&kept), 0);
    EXPECT_EQ(borrowing.IndexOfChild(&kept), 0);
    EXPECT_EQ(borrowing.RemoveChild(0), kChunkOk);
    EXPECT_EQ(borrowing.AddChild(&kept), 0);
  }
  EXPECT_EQ(kept.GetId(), MakeChunkId("RESO"));
}

TEST(ChunkTree, EmptyArrayWritesCountZeroAndReadsBackUnnamedChange) {
  CChunkArray empty(kArr, 1, 0, 4);
  empty.SetName("keep");
  std::string bytes = WriteTree(empty, false);
  ByteWriter expected;
  // An empty array is 20 bytes: id, size 20, two zero words and a count of 0, with no name.
  expected.Id("ARR ").U32(20).U32(0).U32(0).U32(0);
  EXPECT_EQ(bytes, expected.Bytes());
  auto file = CDataFile::FromBytes(bytes);
  CChunkStream stream(file.get(), 0);
  CChunkArray back(kArr, 1, 0, 4);
  // The data layout stores no root name, so the name set before reading must survive the read
  // unchanged.
  back.SetName("keep");
  EXPECT_EQ(back.Read(stream), kChunkOk);
  EXPECT_EQ(back.GetChildCount(), 0);
  EXPECT_STREQ(back.GetName(), "keep");
}

TEST(ChunkTree, StreamWithoutFileDoesNothing) {
  CChunkStream stream(nullptr, 123);
  // Without a file the position is 0 despite the start of 123; Read32 returns 0 and leaves v
  // unchanged, and Write32 returns 0.
  EXPECT_EQ(stream.GetPosition(), 0);
  std::uint32_t v = 5;
  EXPECT_EQ(stream.Read32(v), 0u);
  EXPECT_EQ(v, 5u);
  EXPECT_EQ(stream.Write32(7u), 0u);
  CChunkArray array(kArr, 1, 0, 4);
  EXPECT_EQ(array.Read(stream), kChunkNoFile);
  // SkipNextChunk reports kChunkOk even with no file, while the array read reports kChunkNoFile.
  EXPECT_EQ(SkipNextChunk(stream), kChunkOk);
}

TEST(ChunkTree, FloatArrayReadsWhatSingleReadsRead) {
  // Five little-endian floats, then every cut of the file: the array read must give the
  // values, position and failure of five single reads (a cut value keeps its read bytes).
  std::string bytes;
  for (std::uint32_t raw : {0x3F800000u, 0xC0490FDBu, 0x00000001u, 0x7F7FFFFFu, 0x12345678u}) {
    // Byte i is (raw >> 8i) & 0xFF, lowest byte first, which gives little-endian order.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((raw >> (8 * i)) & 0xFF));
  }
  // cut runs up to the full size, so the complete read is compared too.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    auto a = CDataFile::FromBytes(bytes.substr(0, cut));
    auto b = CDataFile::FromBytes(bytes.substr(0, cut));
    CChunkStream one(a.get(), 0), all(b.get(), 0);
    float single[5], array[5];
    for (float& v : single) one.Read32(v);
    all.ReadArray32(array, 5);
    EXPECT_EQ(std::memcmp(single, array, sizeof single), 0);
    EXPECT_EQ(one.GetPosition(), all.GetPosition());
    EXPECT_EQ(one.Failed(), all.Failed());
  }
}

TEST(ChunkTree, Int16ArrayWritesLittleEndianLikeSingleWrites) {
  // Known bytes for a short array.
  {
    auto file = CDataFile::CreateInMemory();
    CChunkStream stream(file.get(), 0);
    const std::int16_t values[3] = {1, -2, 0x1234};
    EXPECT_EQ(stream.WriteInt16s(values, 3), 6u);
    // 1 becomes 01 00, -2 becomes FE FF and 0x1234 becomes 34 12, each low byte first.
    EXPECT_EQ(file->Bytes(), (std::vector<std::uint8_t>{0x01, 0x00, 0xFE, 0xFF, 0x34, 0x12}));
  }
  // Longer arrays (across the writer's blocks) give the bytes of one Write16 per value; a
  // null source writes zeros.
  for (std::size_t n : {0u, 1u, 255u, 256u, 257u, 700u}) {
    SCOPED_TRACE(n);
    std::vector<std::int16_t> values(n);
    // On every third i, 0x8000 sets the sign bit. For example, i = 3 gives 2931 + 32768 = 35699,
    // which is stored as -29837.
    for (std::size_t i = 0; i < n; ++i) values[i] = static_cast<std::int16_t>(i * 977u + (i % 3 == 0 ? 0x8000u : 0u));
    auto a = CDataFile::CreateInMemory();
    auto b = CDataFile::CreateInMemory();
    auto z = CDataFile::CreateInMemory();
    CChunkStream one(a.get(), 0), all(b.get(), 0), zeros(z.get(), 0);
    for (std::int16_t v : values) one.Write16(static_cast<std::uint16_t>(v));
    EXPECT_EQ(all.WriteInt16s(values.data(), n), 2 * n);
    EXPECT_EQ(all.GetPosition(), one.GetPosition());
    EXPECT_EQ(b->Bytes(), a->Bytes());
    // A null source still writes and counts 2 * n bytes, all zero.
    EXPECT_EQ(zeros.WriteInt16s(nullptr, n), 2 * n);
    EXPECT_EQ(z->Bytes(), std::vector<std::uint8_t>(2 * n, 0));
  }
  CChunkStream none(nullptr, 0);
  const std::int16_t one = 1;
  // With no file, WriteInt16s reports 0 bytes written.
  EXPECT_EQ(none.WriteInt16s(&one, 1), 0u);
}
