// Codebooks, scoring notes, phoneme models, resonances, unit groups and the preset record.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <string>

#include "byte_writer.h"
#include "sms/envelope.h"
#include "voicedb/codebook.h"
#include "voicedb/data_file.h"
#include "voicedb/hmm.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"
#include "voicedb/resonance.h"
#include "voicedb/scoring_note.h"
#include "voicedb/syn_preset_record.h"

using voicedbtest::ByteWriter;

namespace {

// Body writes only the chunk body, with no id or size header. Whole writes the full chunk, and
// ReadWhole reads a full chunk back from bytes.
std::string Body(CChunk& chunk) {
  auto file = CDataFile::CreateInMemory();
  CChunkStream stream(file.get(), 0);
  EXPECT_EQ(chunk.WriteBody(stream), kChunkOk);
  return std::string(file->Bytes().begin(), file->Bytes().end());
}

std::string Whole(CChunk& chunk) {
  auto file = CDataFile::CreateInMemory();
  CChunkStream stream(file.get(), 0);
  EXPECT_EQ(chunk.Write(stream), kChunkOk);
  return std::string(file->Bytes().begin(), file->Bytes().end());
}

std::uint32_t ReadWhole(CChunk& chunk, const std::string& bytes) {
  auto file = CDataFile::FromBytes(bytes);
  CChunkStream stream(file.get(), 0);
  return chunk.Read(stream);
}

}  // namespace

TEST(Codebook, LayoutSortingAndEmptyVectors) {
  CCodebook book;
  // Allocate returns 0 on success. The written body lists five books, 0 to 4, so book 5 is
  // rejected with 1.
  ASSERT_EQ(book.Allocate(1, 0, 3), 0u);
  ASSERT_EQ(book.Allocate(3, 1, 3), 0u);
  // Book 3 has vector length 1. Its layout in the body is L, then L doubles, then E, then E × L
  // entry doubles.
  book.GetValues(3)[0] = 0.5;
  // The entries are stored as 3, 1, 2. WriteBody writes them in ascending order (1, 2, 3) and
  // leaves them sorted in memory.
  book.GetEntry(3, 0)[0] = 3.0;
  book.GetEntry(3, 1)[0] = 1.0;
  book.GetEntry(3, 2)[0] = 2.0;
  EXPECT_EQ(book.Allocate(5, 1, 1), 1u);

  ByteWriter expected;
  expected.U32(0).U32(0);                   // book 0
  expected.U32(0).U32(3);                   // book 1: L = 0, E = 3, no values
  expected.U32(0).U32(0);                   // book 2
  expected.U32(1).F64(0.5).U32(3).F64(1.0).F64(2.0).F64(3.0);  // book 3, sorted
  expected.U32(0).U32(0);                   // book 4
  EXPECT_EQ(Body(book), expected.Bytes());
  EXPECT_EQ(book.GetEntry(3, 0)[0], 1.0);  // left sorted in memory too

  CCodebook back;
  ASSERT_EQ(ReadWhole(back, Whole(book)), kChunkOk);
  EXPECT_EQ(back.GetEntryCount(1), 3);
  // A book with three entries of length 0 survives the round trip with its entry count and no
  // values.
  EXPECT_EQ(back.GetVectorLength(1), 0);
  EXPECT_EQ(back.GetEntry(3, 2)[0], 3.0);
  // kAllBooks frees every book, so book 3's entry count drops to 0.
  back.Free(CCodebook::kAllBooks);
  EXPECT_EQ(back.GetEntryCount(3), 0);
}

TEST(ScoringNotes, RoundTripWithAndWithoutName) {
  CScoringNoteArray notes;
  notes.Append(new CScoringNote("do", 1.5, -2.5, 7));
  notes.Append(new CScoringNote("", 0.0, 0.0, 0));
  ByteWriter firstNote;
  // The size 34 counts the 8-byte "SCNT" header plus the note body.
  firstNote.Id("SCNT").U32(34).Str("do").F64(1.5).F64(-2.5).U32(7);
  std::string whole = Whole(notes);
  // Offset 12 skips the array's 8-byte header and the 4-byte note count stored at offset 8.
  EXPECT_EQ(whole.substr(12, firstNote.Pos()), firstNote.Bytes());
  EXPECT_EQ(voicedbtest::LoadU32(whole, 8), 2u);

  CScoringNoteArray back;
  ASSERT_EQ(ReadWhole(back, whole), kChunkOk);
  ASSERT_EQ(back.GetNoteCount(), 2);
  EXPECT_STREQ(back.GetNote(0)->GetNoteName(), "do");
  EXPECT_EQ(back.GetNote(0)->value2, -2.5);
  EXPECT_EQ(back.GetNote(0)->count, 7u);
  // A note written with an empty name reads back with a null name.
  EXPECT_EQ(back.GetNote(1)->GetNoteName(), nullptr);
}

TEST(PhonemeModel, LayoutAndReset) {
  const std::int32_t sizes[] = {4, 0};
  // The model has 3 states and two streams of sizes 4 and 0. The initial state vector starts as 1
  // followed by zeros, and a size-0 stream has no vectors.
  CHMM model(3, 2, sizes);
  EXPECT_EQ(model.GetInitialState()[0], 1.0);
  EXPECT_EQ(model.GetInitialState()[1], 0.0);
  EXPECT_EQ(model.GetStreamVectors(1), nullptr);
  // Index 8 is the last cell of the 3 × 3 transition matrix.
  model.GetTransitions()[8] = 0.75;
  std::string body = Body(model);
  // The 16 bytes are four words: state count, stream count and the two stream sizes. The doubles
  // are 9 transitions, 3 × 4 stream values and 3 initial values: 24 × 8 = 192, for 208 bytes in
  // all.
  EXPECT_EQ(body.size(), 16u + 8u * (3 * 3 + 3 * 4 + 3));
  CHMM back(0, 0, nullptr);
  ASSERT_EQ(ReadWhole(back, Whole(model)), kChunkOk);
  EXPECT_EQ(back.GetStateCount(), 3);
  EXPECT_EQ(back.GetStreamSize(0), 4);
  EXPECT_EQ(back.GetStreamVectors(1), nullptr);
  EXPECT_EQ(back.GetTransitions()[8], 0.75);
  std::unique_ptr<CHMM> copy(back.Clone());
  EXPECT_EQ(copy->GetTransitions()[8], 0.75);

  CHMM empty(0, 0, nullptr);
  // An empty model writes only its state and stream counts.
  EXPECT_EQ(Body(empty).size(), 8u);
}

TEST(PhonemeModel, FreeStreamDropsOneStreamsVectors) {
  const std::int32_t sizes[] = {4, 2, 3};
  // Freeing stream k (or a k outside the model: nothing) leaves these stream sizes, and the
  // body holds S x S + the vectors of the streams left + S doubles.
  struct Case {
    std::int32_t k;
    std::int32_t sizes[3];
  };
  // The values -1 and 3 lie outside the three streams, so freeing them changes nothing.
  for (const Case& c : {Case{0, {0, 2, 3}}, Case{2, {4, 2, 0}}, Case{-1, {4, 2, 3}}, Case{3, {4, 2, 3}}}) {
    SCOPED_TRACE(c.k);
    CHMM model(3, 3, sizes);
    for (std::int32_t k = 0; k < 3; ++k) model.GetStreamVectors(k)[0] = 10.0 + k;
    model.FreeStream(c.k);
    ASSERT_EQ(model.GetStreamCount(), 3);
    std::int32_t vectorValues = 0;
    for (std::int32_t k = 0; k < 3; ++k) {
      EXPECT_EQ(model.GetStreamSize(k), c.sizes[k]);
      if (c.sizes[k] == 0) {
        EXPECT_EQ(model.GetStreamVectors(k), nullptr);
      } else {
        EXPECT_EQ(model.GetStreamVectors(k)[0], 10.0 + k);  // the others keep their values
      }
      vectorValues += 3 * c.sizes[k];
    }
    // With three streams the header is five words, or 20 bytes. For example, freeing stream 0
    // leaves 3 × (2 + 3) = 15 vector values, so the body is 20 + 8 × (9 + 15 + 3) = 236 bytes.
    EXPECT_EQ(Body(model).size(), 20u + 8u * static_cast<std::size_t>(3 * 3 + vectorValues + 3));
    CHMM back(0, 0, nullptr);
    ASSERT_EQ(ReadWhole(back, Whole(model)), kChunkOk);
    for (std::int32_t k = 0; k < 3; ++k) EXPECT_EQ(back.GetStreamSize(k), c.sizes[k]);
  }
}

TEST(Resonance, ValuesLiveInMemoryOnly) {
  CResonance reso;
  reso.Set(500.0, -6.0, 5000.0);
  EXPECT_EQ(reso.bandwidth, 1500.0);
  // The amplitude is 32768 × 10^(dB / 20). For -6 dB that is about 16422.
  EXPECT_NEAR(reso.amplitude, 32768.0 * std::pow(10.0, -6.0 / 20.0), 0.05);
  CResonance copy;
  reso.CopyTo(&copy);
  EXPECT_EQ(copy.frequency, 500.0);
  ByteWriter expected;
  // A whole "RESO" chunk is only its 8-byte header with size 8, because no values are stored.
  expected.Id("RESO").U32(8);
  EXPECT_EQ(Whole(reso), expected.Bytes());
  // A level of -FLT_MAX gives an amplitude of exactly 0.
  reso.Set(100.0, -FLT_MAX, 1.0);
  EXPECT_EQ(reso.amplitude, 0.0);
  EXPECT_EQ(reso.bandwidth, 20.0);
}

TEST(PhoneticUnitGroup, MembershipStateTotalsAndLayout) {
  CPhoneticDictionary dictionary;
  const std::int32_t sizes[] = {1};
  // "a" has 3 states and "e" has 5, so the Vowels total is 8. "k" has no model.
  dictionary.AddPhoneme("a", 1)->model = new CHMM(3, 1, sizes);
  dictionary.AddPhoneme("e", 1)->model = new CHMM(5, 1, sizes);
  dictionary.AddPhoneme("k", 0);
  CPhoneticUnitGroup group(&dictionary);
  group.AddGroup("Vowels");
  group.AddMember(0, "a");
  group.AddMember(0, "e");
  group.AddGroup("UnvoicedPlosives");
  group.AddMember(1, "k");
  // "zz" is added even though the dictionary lacks it, and it gets the id 0xFFFFFFFF that is
  // checked below.
  group.AddMember(1, "zz");
  group.AddMember(7, "a");  // no such class: nothing changes
  EXPECT_EQ(group.GetModelStateTotal(0), 8);
  EXPECT_EQ(group.IsPhonemeInGroup("a", "Vowels"), 1);
  EXPECT_EQ(group.IsPhonemeInGroup("a", "Nasals"), 0);
  EXPECT_EQ(group.IsPhonemeInGroup("a", nullptr), 0);
  EXPECT_EQ(group.IsIdInGroup(2, "UnvoicedPlosives"), 1);
  EXPECT_EQ(group.IsIdInGroup(0xFFFFFFFFu, "UnvoicedPlosives"), 1);  // "zz" is not in the dictionary
  // Class 99 does not exist, so the answer is 0.
  EXPECT_EQ(group.IsIdInGroupAt(2, 99), 0);
  EXPECT_EQ(group.IsPhonemeInGroupAt("k", 1), 1);

  // An old "PHG " body has no flags word; written again it has the "PHG2" layout.
  ByteWriter old;
  // The old body is: class count 1, "Nasals", member count 2, then (0, "a") and (9, "n"). Ids are
  // kept as stored.
  old.U32(1).Str("Nasals").U32(2).U32(0).Str("a").U32(9).Str("n");
  ByteWriter whole;
  whole.Id("PHG ").U32(static_cast<std::uint32_t>(8 + old.Pos())).Raw(old.Bytes());
  CPhoneticUnitGroup fromOld(&dictionary);
  ASSERT_EQ(ReadWhole(fromOld, whole.Bytes()), kChunkOk);
  EXPECT_EQ(fromOld.GetClassCount(), 1);
  EXPECT_EQ(fromOld.GetMemberId(0, 1), 9u);
  EXPECT_EQ(fromOld.GetClassEnvelope(0), nullptr);
  ByteWriter expected;
  // The rewritten body is the old payload with one zero word appended.
  expected.Raw(old.Bytes()).U32(0);
  EXPECT_EQ(Body(fromOld), expected.Bytes());
}

TEST(SynPresetRecord, PresetsAndReset) {
  SynPresetRecord fresh;
  // A fresh record has tag 3 and these preset values, with both step flags clear.
  EXPECT_EQ(fresh.tag, 3);
  EXPECT_EQ(fresh.Value(5), 60.0);
  EXPECT_EQ(fresh.Value(14), 0.12);
  EXPECT_EQ(fresh.Value(20), 0.4);
  EXPECT_EQ(fresh.Value(33), 1.0);
  EXPECT_EQ(fresh.upStepFlag, 0);
  EXPECT_EQ(fresh.downStepFlag, 0);

  SynPresetRecord seven;
  seven.SetMode(7);
  SynPresetRecord four;
  four.SetMode(4);
  // Mode 4 changes places 32 and 21 and sets upStepFlag. Reset brings every compared place back to
  // the fresh values.
  EXPECT_EQ(four.Value(32), -0.5);
  EXPECT_EQ(four.Value(21), 100.0);
  EXPECT_EQ(four.upStepFlag, 1);
  four.counter = 9;
  four.Reset();
  for (int place = 2; place <= 33; ++place) {
    if (place == 29) continue;
    EXPECT_EQ(seven.Value(place), fresh.Value(place)) << place;
    EXPECT_EQ(four.Value(place), fresh.Value(place)) << place;
  }
  EXPECT_EQ(four.downStepFlag, 0);
  // Reset clears the step flags but leaves counter untouched.
  EXPECT_EQ(four.counter, 9u);
  SynPresetRecord three;
  three.SetMode(3);
  // Mode 3 sets different presets from mode 4 at the same place 32.
  EXPECT_EQ(three.Value(32), -0.16);
  EXPECT_EQ(three.Value(15), 0.05);
}
