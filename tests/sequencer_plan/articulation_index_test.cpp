// The articulation index and the phoneme-class look-ups on singers built in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "memory_singer.h"
#include "plan_fixture.h"
#include "sequencer/articulation_index.h"
#include "sequencer/phoneme_classes.h"
#include "sequencer/unit_lookup.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice.h"
#include "voicedb/db_voice_kinds.h"
#include "sequencer/syn_note_message.h"

namespace {

using seqtest::MemorySinger;
using seqtest::PartSpec;

// Collects pointers to the unit records from first up to last, in index order. An empty range
// returns an empty vector without touching its iterators.
std::vector<const SynUnitRecord*> Entries(const SynArticulationRange& r) {
  std::vector<const SynUnitRecord*> out;
  if (r.IsEmpty()) return out;
  for (auto it = r.first; it != r.last; ++it) out.push_back(&it->second);
  return out;
}

// A singer without articulation units gives an empty index with a variant maximum of 0, and any
// search returns an empty range. Building from a null singer also leaves the index empty.
TEST(ArticulationIndex, VoiceWithoutArticulationsGivesAnEmptyIndex) {
  MemorySinger singer;
  SynArticulationIndex index;
  BuildArticulationIndex(index, singer.singer());
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(GetMaxArticulationVariants(index), 0);
  SynArticulationRange r = FindArticulation(index, "a", "k");
  EXPECT_EQ(r.empty, 0);
  EXPECT_TRUE(r.IsEmpty());
  BuildArticulationIndex(index, nullptr);
  EXPECT_TRUE(index.empty());
}

// Three parts under one two-phoneme unit become three ("a","k") entries in the order the parts
// were added. Each entry covers region 0 of 1 and carries both names. The separate ("k","a") unit
// adds a fourth entry, so the index holds 4 and the largest variant count is 3.
TEST(ArticulationIndex, TwoPhonemeUnitWithThreePartsGivesThreeEntriesInOrder) {
  MemorySinger singer;
  CDBDataPhUPart* p0 = singer.AddArticulation({"a", "k"}, seqtest::Spec(100.0f));
  CDBDataPhUPart* p1 = singer.AddArticulation({"a", "k"}, seqtest::Spec(-100.0f));
  CDBDataPhUPart* p2 = singer.AddArticulation({"a", "k"}, seqtest::Spec(0.0f));
  singer.AddArticulation({"k", "a"}, PartSpec{});
  SynArticulationIndex index;
  BuildArticulationIndex(index, singer.singer());
  auto entries = Entries(FindArticulation(index, "a", "k"));
  ASSERT_EQ(entries.size(), 3u);
  const CDBDataPhUPart* expected[] = {p0, p1, p2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(entries[i]->part, expected[i]);
    EXPECT_EQ(entries[i]->regionIndex, 0u);
    EXPECT_EQ(entries[i]->regionCount, 1u);
    EXPECT_EQ(entries[i]->leftName, "a");
    EXPECT_EQ(entries[i]->rightName, "k");
    ASSERT_EQ(entries[i]->names.count(), 2);
    EXPECT_EQ(entries[i]->spread, 0);
  }
  EXPECT_EQ(GetMaxArticulationVariants(index), 3);
  EXPECT_EQ(index.size(), 4u);
}

// One part spanning three phonemes yields one entry per adjacent pair: ("a","b") at region 0 and
// ("b","o") at region 1. Both have region count 2 and the full three-name list.
TEST(ArticulationIndex, ContinuationAcrossThreePhonemes) {
  MemorySinger singer;
  CDBDataPhUPart* part = singer.AddArticulation({"a", "b", "o"}, PartSpec{});
  SynArticulationIndex index;
  BuildArticulationIndex(index, singer.singer());
  auto ab = Entries(FindArticulation(index, "a", "b"));
  auto bo = Entries(FindArticulation(index, "b", "o"));
  ASSERT_EQ(ab.size(), 1u);
  ASSERT_EQ(bo.size(), 1u);
  EXPECT_EQ(ab[0]->part, part);
  EXPECT_EQ(ab[0]->regionIndex, 0u);
  EXPECT_EQ(ab[0]->regionCount, 2u);
  EXPECT_EQ(bo[0]->regionIndex, 1u);
  EXPECT_EQ(bo[0]->regionCount, 2u);
  ASSERT_EQ(bo[0]->names.count(), 3);
  EXPECT_EQ(bo[0]->names[0], "a");
  EXPECT_EQ(bo[0]->names[1], "b");
  EXPECT_EQ(bo[0]->names[2], "o");
  // Continuation is directional: the a-b entry is continued by the b-o entry of the same part, not
  // the reverse. No entry joins the non-adjacent "a" and "o".
  EXPECT_TRUE(ab[0]->IsContinuedBy(*bo[0]));
  EXPECT_FALSE(bo[0]->IsContinuedBy(*ab[0]));
  EXPECT_TRUE(Entries(FindArticulation(index, "a", "o")).empty());
}

TEST(ArticulationIndex, UnitWithAWrongIdIsNotIndexed) {
  MemorySinger singer;
  // The unit is named "k" but its id is that of "s", so the builder skips it and the index stays
  // empty.
  singer.AddArticulationUnitWithId("a", "k", static_cast<std::uint32_t>(singer.Index("s")));
  SynArticulationIndex index;
  BuildArticulationIndex(index, singer.singer());
  EXPECT_TRUE(index.empty());
  // A later unit of the same name with the right id is found.
  singer.AddArticulationUnitWithId("a", "k", static_cast<std::uint32_t>(singer.Index("k")));
  // The rebuild starts over and picks up the second unit, whose id matches its name, giving
  // exactly one entry.
  BuildArticulationIndex(index, singer.singer());
  EXPECT_EQ(Entries(FindArticulation(index, "a", "k")).size(), 1u);
}

TEST(ArticulationIndex, AttachedToTheSingerAndRebuiltWhole) {
  MemorySinger singer;
  singer.AddArticulation({"Sil", "a"}, PartSpec{});
  // No index exists until attach. Attach returns the object then reachable through the singer.
  EXPECT_EQ(GetArticulationIndex(singer.singer()), nullptr);
  const SynArticulationIndex* index = AttachArticulationIndex(singer.singer());
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(GetArticulationIndex(singer.singer()), index);
  EXPECT_EQ(index->size(), 1u);
  singer.AddArticulation({"a", "Sil"}, PartSpec{});
  // Attaching again after a unit is added rebuilds the same object in place: the pointer is
  // unchanged and the size grows from 1 to 2.
  EXPECT_EQ(AttachArticulationIndex(singer.singer()), index);
  EXPECT_EQ(index->size(), 2u);
}

TEST(ArticulationIndex, HostileTrees) {
  MemorySinger singer;
  // Works on the "a" node of the articulation tree directly, so chunks the builder must tolerate
  // can be inserted beside real units.
  CChunkArray* articulation = singer.singer()->GetVoice()->GetArticulationArray();
  auto* node = dynamic_cast<CChunkArray*>(articulation->FindChild("a"));
  ASSERT_NE(node, nullptr);
  // A unit without parts, a child that is not a unit, an empty continuation name, a unit
  // whose part list holds a chunk that is not a part, and a very long continuation chain.
  CDBDataPhU* empty = CDBVoice::CreateUnit(kKindArticulation);
  // The id matches the name, so only the lack of parts can keep this unit out of the index.
  empty->unitId = static_cast<std::uint32_t>(singer.Index("k"));
  empty->SetName("k");
  node->AddChild(empty);
  auto* stray = new CDummyChunk();
  stray->SetName("i");
  node->AddChild(stray);
  CDBData* caret = CDBVoice::CreateKind(kKindArticulation);
  caret->SetName("^");
  node->AddChild(caret);
  CDBDataPhU* mixed = CDBVoice::CreateUnit(kKindArticulation);
  mixed->unitId = static_cast<std::uint32_t>(singer.Index("m"));
  mixed->SetName("m");
  node->AddChild(mixed);
  auto* notPart = new CDummyChunk();
  mixed->AddChild(notPart);
  // Sixty phonemes "i a ... a o" give 59 adjacent pairs: one "i a", 57 "a a" and one "a o".
  std::vector<std::string> chain(60, "a");
  chain.front() = "i";
  chain.back() = "o";
  singer.AddArticulation(chain, seqtest::Spec(0.0f));
  SynArticulationIndex index;
  BuildArticulationIndex(index, singer.singer());
  // Neither the part-less unit nor the unit whose only child is not a part produces an entry.
  EXPECT_TRUE(FindArticulation(index, "a", "k").IsEmpty());
  EXPECT_TRUE(FindArticulation(index, "a", "m").IsEmpty());
  // The chain: 59 transitions of one part, 57 of them "[a a]".
  EXPECT_EQ(index.size(), 59u);
  EXPECT_EQ(GetMaxArticulationVariants(index), 57);
  auto last = Entries(FindArticulation(index, "a", "o"));
  ASSERT_EQ(last.size(), 1u);
  // The final pair sits at region 58 of 59 and carries all 60 names.
  EXPECT_EQ(last[0]->regionIndex, 58u);
  EXPECT_EQ(last[0]->regionCount, 59u);
  EXPECT_EQ(last[0]->names.count(), 60);
}

TEST(ArticulationIndex, SharedSingerKeepsItsIndexAcrossInstances) {
  // Binding the first rig attaches an index to its singer. The range taken from it must survive a
  // second sequencer that reaches the same singer as voice (5, 5).
  seqtest::SequencerRig a;
  a.singer.AddArticulation({"k", "a"}, seqtest::Spec(0.0f));
  a.Bind();
  const SynArticulationIndex* index = GetArticulationIndex(a.singer.singer());
  ASSERT_NE(index, nullptr);
  const SynArticulationRange range = FindArticulation(*index, "k", "a");
  // A second engine instance with the same singer applies its static setting.
  seqtest::MemoryVoiceSource voices;
  voices.Add(5, 5, a.singer.singer());
  CSynTimeline timeline;
  timeline.Init(44100, 44100, 256);
  timeline.SetMode(false);
  CSynSequencer other;
  SynSequencerEngine e;
  e.voices = &voices;
  other.ApplyStaticSetting(e, &timeline);
  a.seq.ApplyStaticSetting(a.seq.engine, &a.timeline);
  // The first instance's range still reads its entries (the sanitizers would see a rebuild).
  EXPECT_EQ(GetArticulationIndex(a.singer.singer()), index);
  ASSERT_FALSE(range.IsEmpty());
  EXPECT_EQ(range.first->second.leftName, "k");
  EXPECT_EQ(std::distance(range.first, range.last), 1);
}

// --- Look-ups and classes ---------------------------------------------------------------

constexpr std::int32_t kNmin = 20;

TEST(UnitLookup, LengthCheckAndLowestOrderKey) {
  MemorySinger singer;
  // The third Spec argument is the order key and the fourth the frame count. The "a" parts are 19,
  // 20, 30 and 30 frames long with keys -5, 3, 1 and 1.
  CDBDataPhUPart* shortPart = singer.AddStationary("a", seqtest::Spec(0.0f, 0.6f, -5.0f, 19));
  CDBDataPhUPart* exact = singer.AddStationary("a", seqtest::Spec(0.0f, 0.6f, 3.0f, kNmin));
  CDBDataPhUPart* lower = singer.AddStationary("a", seqtest::Spec(0.0f, 0.6f, 1.0f, 30));
  CDBDataPhUPart* tie = singer.AddStationary("a", seqtest::Spec(0.0f, 0.6f, 1.0f, 30));
  singer.AddStationary("i", seqtest::Spec(0.0f, 0.6f, 0.0f, 19));
  const CChunkArray* stationary = synseq::GetStationaryArray(singer.singer());
  const CPhoneticDictionary* dict = singer.dictionary();
  ASSERT_NE(stationary, nullptr);
  // With the length check on, "a" is found but "i" is not, since its only part has 19 frames.
  // LookupUnit takes no length and finds "i". "loud" and the unknown "q" find nothing.
  EXPECT_NE(synseq::FindUnit("normal", "a", stationary, dict, true, kNmin), nullptr);
  EXPECT_EQ(synseq::FindUnit("normal", "i", stationary, dict, true, kNmin), nullptr);
  EXPECT_NE(synseq::LookupUnit("normal", "i", stationary, dict), nullptr);
  EXPECT_EQ(synseq::FindUnit("loud", "a", stationary, dict, false, kNmin), nullptr);
  EXPECT_EQ(synseq::FindUnit("normal", "q", stationary, dict, false, kNmin), nullptr);
  // The part of exactly Nmin frames counts; the shorter one with the smallest key does not.
  EXPECT_EQ(synseq::FindStationaryPart("a", stationary, dict, kNmin), lower);
  EXPECT_EQ(synseq::FindStationaryPart("a", stationary, dict, 25), lower);
  EXPECT_EQ(synseq::FindStationaryPart("i", stationary, dict, kNmin), nullptr);
  // Lowest part over all parts: the given part wins ties, else the earliest.
  EXPECT_EQ(synseq::FindLowestPart(exact), shortPart);
  EXPECT_EQ(synseq::FindLowestPart(tie), shortPart);
  shortPart->orderKey = 1.0f;
  // With every key now 1 except exact's 3, passing tie returns tie itself, while passing exact
  // returns the earliest key-1 part.
  EXPECT_EQ(synseq::FindLowestPart(tie), tie);
  EXPECT_EQ(synseq::FindLowestPart(exact), shortPart);
  EXPECT_EQ(synseq::FindLowestPart(nullptr), nullptr);
  // HasNormalUnit answers 1 for "a" and 0 for a null phoneme.
  EXPECT_EQ(synseq::HasNormalUnit("a", stationary, dict, kNmin), 1);
  EXPECT_EQ(synseq::HasNormalUnit(nullptr, stationary, dict, kNmin), 0);
  (void)lower;
}

TEST(UnitLookup, NucleusChoice) {
  MemorySinger singer;
  for (const char* p : {"s", "a", "m", "k"}) singer.AddStationary(p, PartSpec{});
  // Parts for "s", "a", "m" and "k" use the default length, while "i" has 10 frames, below kNmin
  // of 20.
  singer.AddStationary("i", seqtest::Spec(0.0f, 0.6f, 0.0f, 10));  // too short
  const CChunkArray* st = synseq::GetStationaryArray(singer.singer());
  const CPhoneticDictionary* d = singer.dictionary();
  struct Case {
    std::vector<const char*> phonemes;
    std::uint8_t found;
    std::uint32_t index;
  } cases[] = {
      {{"s", "a"}, 1, 1},        // the vowel, although "s" comes first
      {{"m"}, 1, 0},             // a lone nasal
      {{"k", "i", "m"}, 1, 2},   // the short vowel is passed over for the nasal
      {{"k", "i"}, 1, 0},        // any class with a usable unit
      {{"i", "t"}, 0, 0},        // nothing usable
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    synseq::NucleusChoice n = synseq::FindNucleusPhoneme(c.phonemes.data(), static_cast<std::int32_t>(c.phonemes.size()),
                                                         st, d, kNmin);
    EXPECT_EQ(n.found, c.found) << c.phonemes.size();
    EXPECT_EQ(n.index, c.index) << c.phonemes.size();
  }
  // The message overload reads phonemeCount symbols from the message and gives the same answer as
  // the array form for "s","a".
  SynNoteMessage message;
  message.phonemeCount = 2;
  std::strcpy(message.phonemes[0], "s");
  std::strcpy(message.phonemes[1], "a");
  synseq::NucleusChoice n = synseq::FindNucleusPhoneme(message, st, d, kNmin);
  EXPECT_EQ(n.found, 1);
  EXPECT_EQ(n.index, 1u);
}

TEST(PhonemeClasses, SustainClassesVoicingAndPresence) {
  MemorySinger singer;
  const CPhoneticDictionary* d = singer.dictionary();
  struct Case {
    const char* phoneme;
    std::uint8_t sustainable;
    float limit;
  } cases[] = {{"s", 1, FLT_MAX}, {"z", 0, 2.0f}, {"x", 1, FLT_MAX}, {"k", 0, 1.0f}, {"g", 0, 1.0f},
               {"dz", 0, 2.0f},   {"w", 0, 4.0f},  {"ch", 0, 2.0f},   {"r", 0, 4.0f}, {"a", 1, FLT_MAX},
               {"m", 1, FLT_MAX}, {"Sil", 1, FLT_MAX}};
  // Sustainable classes carry the FLT_MAX limit. Each other class carries a finite limit of 1, 2
  // or 4.
  for (const Case& c : cases) {
    synseq::PhonemeSustainClass s = synseq::GetPhonemeSustainClass(c.phoneme, d);
    EXPECT_EQ(s.sustainable, c.sustainable) << c.phoneme;
    EXPECT_EQ(s.limit, c.limit) << c.phoneme;
  }
  // A null phoneme gives limit 0. "s" is unvoiced, while "a" and an unknown symbol are not. "sh"
  // is found but "S" is not.
  EXPECT_EQ(synseq::GetPhonemeSustainClass(nullptr, d).limit, 0.0f);
  EXPECT_TRUE(synseq::IsUnvoicedPhoneme("s", d));
  EXPECT_FALSE(synseq::IsUnvoicedPhoneme("a", d));
  EXPECT_FALSE(synseq::IsUnvoicedPhoneme("unknown", d));
  EXPECT_EQ(synseq::HasPhoneme("sh", d), 1);
  EXPECT_EQ(synseq::HasPhoneme("S", d), 0);
  EXPECT_EQ(synseq::HasPhoneme(nullptr, d), 0);
}

TEST(PhonemeClasses, SustainTestReadsTheLoopRange) {
  MemorySinger singer;
  const CPhoneticDictionary* d = singer.dictionary();
  // The two k-a parts differ only in loop range, 10..13 against 10..12. The sustain test accepts
  // the first and rejects the second.
  PartSpec four;
  four.loopFirst = 10;
  four.loopLast = 13;
  PartSpec three = four;
  three.loopLast = 12;
  const CDBDataPhUPart* p4 = singer.AddArticulation({"k", "a"}, four);
  const CDBDataPhUPart* p3 = singer.AddArticulation({"k", "a"}, three);
  const CDBDataPhUPart* plain = singer.AddArticulation({"k", "i"}, PartSpec{});
  EXPECT_TRUE(synseq::IsSustainablePhoneme("a", d, p4));
  EXPECT_FALSE(synseq::IsSustainablePhoneme("a", d, p3));
  EXPECT_FALSE(synseq::IsSustainablePhoneme("a", d, plain));  // default range 0..1
  // A suitable part does not rescue an unvoiced phoneme or a non-sustainable class. A null phoneme
  // or a null part also fails.
  EXPECT_FALSE(synseq::IsSustainablePhoneme("s", d, p4));     // unvoiced
  EXPECT_FALSE(synseq::IsSustainablePhoneme("z", d, p4));     // not a sustainable class
  EXPECT_FALSE(synseq::IsSustainablePhoneme(nullptr, d, p4));
  EXPECT_FALSE(synseq::IsSustainablePhoneme("a", d, nullptr));
}

}  // namespace
