// The phonetic dictionary: stored body, tolerant look-up, silence name, re-reading.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "byte_writer.h"
#include "support/allocation_counter.h"
#include "fixtures.h"
#include "sms/envelope.h"
#include "voicedb/codebook.h"
#include "voicedb/data_file.h"
#include "voicedb/hmm.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

using voicedbtest::ByteWriter;

namespace {

// A body without models: phonemes, a unit group and templates.
std::string SmallBody(bool withGroup, const char* silenceMembers[], int memberCount) {
  // The body starts with a flags word (4 when a unit group follows, else 0) and the phoneme count.
  // Each of the three records then holds an 18-byte name, a code, a zero word, a word set only for
  // "a", and one voiced byte. That makes 31 bytes per record, which is where the cut at 8 + 3 * 31
  // below comes from.
  ByteWriter w;
  w.U32(withGroup ? 4 : 0).U32(3);
  const char* names[] = {"a", "pau", "SIL"};
  for (int i = 0; i < 3; ++i) w.Fixed(names[i], 18).U32(10 + i).U32(0).U32(i == 0 ? 1 : 0).U8(i == 0 ? 1 : 0);
  if (withGroup) {
    ByteWriter group;
    // The group payload is: class count 1, the class name, the member count, then each member as
    // id m+1 and its name, and finally one trailing zero word.
    group.U32(1).Str("Silence").U32(static_cast<std::uint32_t>(memberCount));
    for (int m = 0; m < memberCount; ++m) group.U32(static_cast<std::uint32_t>(m + 1)).Str(silenceMembers[m]);
    group.U32(0);
    // The nested size counts its own 8-byte id and size header as well as the payload.
    w.Id("PHG2").U32(static_cast<std::uint32_t>(8 + group.Pos())).Raw(group.Bytes());
  }
  // This is one template: a count of 1, a 32-byte fixed key, a pair count of 1, then the doubles
  // 700.0 and -6.5.
  w.U32(1).Fixed("a", 32).U32(1).F64(700.0).F64(-6.5);
  return w.Bytes();
}

std::uint32_t ReadBodyInto(CPhoneticDictionary& d, const std::string& body, std::uint32_t variant = 0) {
  auto file = CDataFile::FromBytes(body);
  CChunkStream stream(file.get(), 0);
  // The variant must be set before ReadBody is called; variant 1 makes the reader stop after the
  // phoneme records.
  stream.variant = variant;
  return d.ReadBody(stream);
}

}  // namespace

TEST(PhoneticDictionary, GoldenBodyReadsFieldByField) {
  const char* members[] = {"pau", "SIL"};
  CPhoneticDictionary d;
  ASSERT_EQ(ReadBodyInto(d, SmallBody(true, members, 2)), kChunkOk);
  ASSERT_EQ(d.GetPhonemeCount(), 3);
  EXPECT_STREQ(d.GetPhonemeAt(1)->name, "pau");
  EXPECT_EQ(d.GetPhonemeAt(2)->code, 12u);
  EXPECT_EQ(d.GetPhonemeAt(0)->voiced, 1);
  ASSERT_NE(d.GetPhonemeAt(0)->secondEnvelope, nullptr);
  EXPECT_EQ(d.GetPhonemeAt(0)->secondEnvelope->GetKind(), 0);  // stays unconfigured without bit 1
  EXPECT_EQ(d.GetPhonemeAt(0)->model, nullptr);
  ASSERT_NE(d.GetUnitGroup(), nullptr);
  EXPECT_EQ(d.GetResonanceTemplates().at("a").at(0).second, -6.5);

  // Written back by the class: the same bytes.
  auto out = CDataFile::CreateInMemory();
  CChunkStream stream(out.get(), 0);
  ASSERT_EQ(d.WriteBody(stream), kChunkOk);
  // Byte equality with the golden body shows that WriteBody reproduces every field it read,
  // including the nested group chunk.
  EXPECT_EQ(std::string(out->Bytes().begin(), out->Bytes().end()), SmallBody(true, members, 2));
}

TEST(PhoneticDictionary, SilenceNameRules) {
  struct Case {
    std::vector<const char*> members;
    bool withGroup;
    const char* expected;
  };
  // The chosen name follows the "Silence" members. With both "SIL" and "pau", it is "SIL". With
  // "pau" and another name, it is "pau". A lone member is used as it is. With no members or no
  // group, the default is "Sil".
  const Case cases[] = {
      {{"pau", "SIL"}, true, "SIL"},
      {{"pau", "br"}, true, "pau"},
      {{"br"}, true, "br"},
      {{}, true, "Sil"},
      {{}, false, "Sil"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> members = c.members;
    CPhoneticDictionary d;
    ASSERT_EQ(ReadBodyInto(d, SmallBody(c.withGroup, members.data(), static_cast<int>(members.size()))), kChunkOk);
    EXPECT_STREQ(d.GetSilencePhonemeName(), c.expected);
    // Whichever name is chosen, "Sil" and "SILENCE" still count as silence.
    EXPECT_TRUE(d.IsSilencePhoneme("Sil"));
    EXPECT_TRUE(d.IsSilencePhoneme("SILENCE"));
    EXPECT_TRUE(d.IsSilencePhoneme(c.expected));
  }
}

TEST(PhoneticDictionary, TolerantLookup) {
  const char* members[] = {"pau", "SIL"};
  CPhoneticDictionary d;
  ASSERT_EQ(ReadBodyInto(d, SmallBody(true, members, 2)), kChunkOk);
  struct Case {
    const char* name;
    std::int32_t expected;
  };
  // Text after '#' is dropped, so "a#2" finds "a". An empty part before '#' fails. "x*#y" and "*#"
  // both give 2, the silence index. Lookups are case-sensitive ("sil" fails), and "a*", an empty
  // name and null all give -1.
  const Case cases[] = {
      {"a", 0}, {"a#2", 0}, {"#a", -1}, {"x*#y", 2}, {"*#", 2}, {"pau#", 1}, {"b", -1}, {"", -1},
      {"a*", -1}, {"SIL", 2}, {"sil", -1}, {nullptr, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(d.FindPhonemeIndex(c.name), c.expected) << (c.name ? c.name : "null");
  EXPECT_EQ(d.GetPhonemeAt(kNoPhoneme), nullptr);
  // Index 3 is one past the three phonemes, so it gives null just as kNoPhoneme does.
  EXPECT_EQ(d.GetPhonemeAt(3), nullptr);
  EXPECT_EQ(d.GetPhoneme("zz"), nullptr);
  EXPECT_STREQ(d.GetPhoneme("a#1")->name, "a");
  EXPECT_EQ(d.GetSilencePhonemeIndex(), 2);
  EXPECT_EQ(d.IsPhonemeNameAt(1, "pau"), 1);
  // Byte 255 is out of range both for name tests and for PhonemeIndexFromByte.
  EXPECT_EQ(d.IsPhonemeNameAt(255, "pau"), 0);
  EXPECT_FALSE(d.IsValidPhonemeIndex(255));
  EXPECT_TRUE(d.IsValidPhonemeIndex(2));
  EXPECT_EQ(d.FindGroup("Silence"), 0);
  EXPECT_EQ(PhonemeIndexFromByte(255), -1);

  CPhoneticDictionary empty;
  // With no phonemes, even the "*#" form that gave the silence index above finds nothing.
  EXPECT_EQ(empty.FindPhonemeIndex("a"), -1);
  EXPECT_EQ(empty.FindPhonemeIndex("*#"), -1);
}

TEST(PhoneticDictionary, GroupKeptVariantAndClear) {
  const char* members[] = {"pau"};
  CPhoneticDictionary d;
  ASSERT_EQ(ReadBodyInto(d, SmallBody(true, members, 1)), kChunkOk);
  CPhoneticUnitGroup* group = d.GetUnitGroup();
  ASSERT_NE(group, nullptr);
  // A body without a unit group keeps the one the dictionary has.
  ASSERT_EQ(ReadBodyInto(d, SmallBody(false, nullptr, 0)), kChunkOk);
  EXPECT_EQ(d.GetUnitGroup(), group);
  EXPECT_STREQ(d.GetSilencePhonemeName(), "pau");
  // A variant stream ends before the templates.
  ASSERT_EQ(ReadBodyInto(d, SmallBody(false, nullptr, 0).substr(0, 8 + 3 * 31), 1), kChunkOk);
  EXPECT_TRUE(d.GetResonanceTemplates().empty());
  d.Clear();
  EXPECT_EQ(d.GetPhonemeCount(), 0);
  EXPECT_EQ(d.FindPhonemeIndex("a"), -1);
  // Without a file: status 1 and the dictionary cleared.
  ASSERT_EQ(ReadBodyInto(d, SmallBody(false, nullptr, 0)), kChunkOk);
  CChunkStream none;
  EXPECT_EQ(d.ReadBody(none), kChunkNoFile);
  EXPECT_EQ(d.GetPhonemeCount(), 0);
}

TEST(PhoneticDictionary, FullChunkRoundTripAndAllocationFreeReread) {
  const std::string bytes = voicedbtest::DictionaryChunkBytes();
  auto file = CDataFile::FromBytes(bytes);
  CPhoneticDictionary d;
  {
    CChunkStream stream(file.get(), 0);
    // Read takes the whole chunk (id and size header plus body), unlike ReadBody above.
    ASSERT_EQ(d.Read(stream), kChunkOk);
  }
  ASSERT_EQ(d.GetPhonemeCount(), 4);
  EXPECT_EQ(d.GetPhonemeAt(2)->model->GetStateCount(), 3);
  EXPECT_EQ(d.GetPhonemeAt(1)->model->GetTransitions()[0], 0.25);
  EXPECT_EQ(d.GetPhonemeAt(1)->firstEnvelope->GetValue(0.5), 10.0f);
  EXPECT_EQ(d.GetPhonemeAt(1)->secondEnvelope->GetKind(), 2);
  EXPECT_EQ(d.GetCodebook()->GetEntry(0, 2)[1], 4.5);
  EXPECT_EQ(d.GetUnitGroup()->GetId(), MakeChunkId("PHG2"));
  EXPECT_EQ(d.GetUnitGroup()->GetModelStateTotal(0), 3);  // models of "a" (1) and "i" (2)
  ASSERT_NE(d.GetUnitGroup()->GetClassEnvelope(1), nullptr);
  EXPECT_EQ(d.GetUnitGroup()->GetClassEnvelope(1)->GetMaxValue(), 100000.0f);
  EXPECT_EQ(d.GetResonanceTemplates().size(), 2u);
  EXPECT_EQ(d.GetSilencePhonemeName(), std::string("Sil"));

  // Written again by the class: the same bytes.
  auto out = CDataFile::CreateInMemory();
  CChunkStream outStream(out.get(), 0);
  ASSERT_EQ(d.Write(outStream), kChunkOk);
  EXPECT_EQ(std::string(out->Bytes().begin(), out->Bytes().end()), bytes);

  // Reading the same data into the existing dictionary allocates nothing.
  CChunkStream again(file.get(), 0);
  testsupport::AllocationScope scope;
  ASSERT_EQ(d.Read(again), kChunkOk);
  // A count of zero means that re-reading data of the same shape reuses the dictionary's existing
  // records, models, envelopes, codebook and template storage.
  EXPECT_EQ(scope.Stop().count, 0u);
  EXPECT_EQ(d.GetPhonemeCount(), 4);
  EXPECT_EQ(d.GetResonanceTemplates().at("UnvoicedFricativesTemplate").at(0).first, 4000.0);
}
