// The one instance behind the exports, driven with scripted converters: claim and handle
// checks, refusal of a full lyric queue, waiting lyrics, room in the result queue, the
// end-of-input policies and exceptions turned into -1.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "r2er/slot.h"
#include "r2er/split_driver.h"

namespace r2er {
namespace {

// Converts a lyric to the phoneme of the same text, except:
// "wait" waits until another lyric is queued after it; "throw" throws;
// "pair" queues two results itself.
class ScriptedConverter final : public LyricConverter {
 public:
  // Counts resets, so tests can see when the slot resets its converter.
  void Reset() override { ++resets; }
  ConvertStatus Convert(R2erSlot& slot, const InternalLyric* lyric,
                        InternalResult* result) override {
    // Every converter call is logged, with "<flush>" standing for a null lyric.
    seen.push_back(lyric ? lyric->lyric : "<flush>");
    // A null lyric is the flush call made at end of input; it always produces a "flush" result.
    if (!lyric) {
      AddResultEntry(result, "flush", "", slot.codePage());
      return ConvertStatus::kResult;
    }
    const std::string text = lyric->lyric;
    if (text == "throw") throw std::runtime_error("converter failure");
    // "wait" waits only while nothing is queued after it and no end mark is set. Once another
    // lyric or the end mark arrives, it converts normally.
    if (text == "wait" && slot.lyrics().count() == 0 && !slot.lyrics().endOfInput()) {
      return ConvertStatus::kWait;
    }
    // "pair" pushes two results straight into the slot's result queue and answers kQueued, so the
    // slot adds no result of its own.
    if (text == "pair") {
      for (const char* p : {"p1", "p2"}) {
        InternalResult own{};
        AddResultEntry(&own, p, text, slot.codePage());
        slot.results().Push(&own);
      }
      return ConvertStatus::kQueued;
    }
    AddResultEntry(result, text, text, slot.codePage());
    return ConvertStatus::kResult;
  }
  int resets = 0;
  std::vector<std::string> seen;
};

class NoSyllables final : public SyllableService {
 public:
  void Reset() override {}
  std::int32_t Split(R2erSlot&, const R2erLyricRecord&, R2erPhonemeList*, std::int32_t) override {
    // Every split answers 7, so a 7 from GetSyllable shows the call reached the service.
    return 7;
  }
};

class SlotTest : public ::testing::Test {
 protected:
  SlotConfig Config(std::size_t lyricCapacity, std::size_t resultCapacity,
                    WaitPolicy wait = WaitPolicy::kGiveBack, EndPolicy end = EndPolicy::kAnswerEnd) {
    // Both spans cover the fixture arrays, cut to the given capacities, which must be at most 8.
    // By default a waiting lyric goes back to the queue, and gets answer the end of input.
    return SlotConfig{kCodePage932,
                      std::span<InternalLyric>(lyrics_, lyricCapacity),
                      std::span<InternalResult>(results_, resultCapacity),
                      wait,
                      end,
                      PhonemeCopy::kPerSlot,
                      u"a",
                      u"a"};
  }
  static R2erLyricRecord Record(std::u16string_view text) {
    R2erLyricRecord record;
    std::memset(&record, 0, sizeof(record));
    // At most 31 units are copied into the zeroed record, so a terminator always remains.
    text.copy(record.lyric, 31);
    return record;
  }
  // Answer of one get and, on 0, the phoneme in slot 0.
  static std::pair<std::int32_t, std::u16string> Get(R2erSlot& slot) {
    R2erPhonemeList list;
    std::memset(&list, 0, sizeof(list));
    const std::int32_t answer = slot.Get(kHandle, &list);
    // phonemes[0] is read only when the answer is kOk.
    return {answer, answer == kOk ? std::u16string(list.phonemes[0]) : u""};
  }
  std::int32_t Put(R2erSlot& slot, std::u16string_view text) {
    const R2erLyricRecord record = Record(text);
    return slot.Put(kHandle, &record);
  }

  InternalLyric lyrics_[8];
  InternalResult results_[8];
  ScriptedConverter converter_;
  NoSyllables syllables_;
};

TEST_F(SlotTest, ClaimAndHandleChecks) {
  R2erSlot slot(Config(4, 8), converter_, syllables_);
  R2erPhonemeList list{};
  const R2erLyricRecord record = Record(u"a");
  EXPECT_EQ(slot.Put(kHandle, &record), kBadHandle) << "not claimed yet";
  EXPECT_EQ(slot.Get(kHandle, &list), kBadHandle);
  EXPECT_EQ(slot.Create(0, nullptr), kHandle);
  // A second create while the slot is claimed is refused, and resets stays 1.
  EXPECT_EQ(slot.Create(0, nullptr), kFailed);
  EXPECT_EQ(converter_.resets, 1) << "a refused create must not reset a running conversion";
  // Any handle other than kHandle gets kBadHandle. Null arguments with a valid handle get kFailed
  // instead.
  EXPECT_EQ(slot.Put(1, &record), kBadHandle);
  EXPECT_EQ(slot.Get(-1, &list), kBadHandle);
  EXPECT_EQ(slot.GetSyllable(1, &record, &list, 1), kBadHandle);
  EXPECT_EQ(slot.Get(kHandle, nullptr), kFailed);
  EXPECT_EQ(slot.GetSyllable(kHandle, nullptr, &list, 1), kFailed);
  EXPECT_EQ(slot.GetSyllable(kHandle, &record, nullptr, 1), kFailed);
  // GetSyllable checks list.count on entry; 33 is past the list's 32 slots.
  list.count = 33;
  EXPECT_EQ(slot.GetSyllable(kHandle, &record, &list, 1), kFailed) << "count past the list";
  list.count = 0;
  EXPECT_EQ(slot.GetSyllable(kHandle, &record, &list, 1), 7);
  EXPECT_EQ(slot.ResetSlot(1), kBadHandle);
  EXPECT_EQ(slot.ResetSlot(kHandle), kOk);
  EXPECT_EQ(slot.Delete(1), kBadHandle);
  EXPECT_EQ(slot.Delete(kHandle), kOk);
  // After Delete, the handle stays bad until the next Create claims the slot again.
  EXPECT_EQ(slot.Delete(kHandle), kBadHandle);
  EXPECT_EQ(slot.Create(0, nullptr), kHandle);
}

TEST_F(SlotTest, FullLyricQueueRefusesAndKeepsEveryWaitingLyric) {
  R2erSlot slot(Config(4, 8), converter_, syllables_);
  slot.Create(0, nullptr);
  for (const char16_t* text : {u"a", u"b", u"c", u"d"}) EXPECT_EQ(Put(slot, text), kOk);
  // With room for four lyrics, a fifth put is refused, and the waiting four are still delivered in
  // order.
  EXPECT_EQ(Put(slot, u"e"), kFailed);
  for (const char16_t* text : {u"a", u"b", u"c", u"d"}) EXPECT_EQ(Get(slot), std::make_pair(kOk, std::u16string(text)));
  EXPECT_EQ(Get(slot).first, kNotReady);
  EXPECT_EQ(Put(slot, u"e"), kOk) << "room again once converted";
}

TEST_F(SlotTest, ConversionWaitsForRoomInTheResultQueue) {
  R2erSlot slot(Config(4, 2), converter_, syllables_);
  slot.Create(0, nullptr);
  for (const char16_t* text : {u"a", u"b", u"c", u"d"}) Put(slot, text);
  // With two result places, only "a" and "b" are converted before the ring is full; the get then
  // delivers "a".
  EXPECT_EQ(Get(slot), std::make_pair(kOk, std::u16string(u"a")));
  EXPECT_EQ(slot.lyrics().count(), 2u) << "c and d stay queued while results have no room";
  for (const char16_t* text : {u"b", u"c", u"d"}) EXPECT_EQ(Get(slot).second, text);
  EXPECT_EQ(Get(slot).first, kNotReady);
}

TEST_F(SlotTest, WaitingLyricGoesBackAndEarlierResultsStillArrive) {
  R2erSlot slot(Config(4, 8), converter_, syllables_);
  slot.Create(0, nullptr);
  Put(slot, u"a");
  Put(slot, u"wait");
  // "a" is converted, "wait" goes back and the get answers 1; the next get delivers "a".
  EXPECT_EQ(Get(slot).first, kNotReady);
  EXPECT_EQ(slot.results().count(), 1u);
  EXPECT_EQ(Get(slot), std::make_pair(kOk, std::u16string(u"a")));
  EXPECT_EQ(Get(slot).first, kNotReady);
  EXPECT_EQ(slot.lyrics().count(), 1u);
  Put(slot, u"b");
  EXPECT_EQ(Get(slot).second, u"wait");
  EXPECT_EQ(Get(slot).second, u"b");
  ASSERT_EQ(slot.Put(kHandle, nullptr), kOk);
  // The end mark is set, and both queues are empty, so every get answers kEndOfInput.
  EXPECT_EQ(Get(slot).first, kEndOfInput);
  EXPECT_EQ(Get(slot).first, kEndOfInput);
  Put(slot, u"late");  // lyrics after the end mark are still converted
  EXPECT_EQ(Get(slot).second, u"late");
  // The end mark is still set after the late lyric is converted, so kEndOfInput comes back once
  // the queues are empty again.
  EXPECT_EQ(Get(slot).first, kEndOfInput);
}

TEST_F(SlotTest, KeepingConverterAndFlushAtTheEnd) {
  R2erSlot slot(Config(8, 8, WaitPolicy::kConverterKeeps, EndPolicy::kFlushConverter),
                converter_, syllables_);
  slot.Create(0, nullptr);
  Put(slot, u"wait");
  EXPECT_EQ(Get(slot).first, kNotReady);
  // Under kConverterKeeps, the slot removes the waiting lyric from its queue instead of giving it
  // back.
  EXPECT_EQ(slot.lyrics().count(), 0u) << "the converter keeps the lyric itself";
  Put(slot, u"pair");
  EXPECT_EQ(Get(slot).second, u"p1");
  EXPECT_EQ(Get(slot).second, u"p2");
  slot.Put(kHandle, nullptr);
  EXPECT_EQ(Get(slot).second, u"flush");
  // Under kFlushConverter, each get at the end calls the converter with null, so "flush" keeps
  // arriving.
  EXPECT_EQ(Get(slot).second, u"flush") << "this policy never answers 2";
}

TEST_F(SlotTest, ExceptionBecomesFailureAnswer) {
  R2erSlot slot(Config(4, 8), converter_, syllables_);
  slot.Create(0, nullptr);
  Put(slot, u"throw");
  R2erPhonemeList list{};
  // Guarded catches the converter's exception and turns it into kFailed.
  EXPECT_EQ(Guarded([&] { return slot.Get(kHandle, &list); }), kFailed);
}

TEST_F(SlotTest, CreateResetsQueuesAndEndMark) {
  R2erSlot slot(Config(4, 8), converter_, syllables_);
  slot.Create(0, nullptr);
  Put(slot, u"a");
  slot.Put(kHandle, nullptr);
  slot.Delete(kHandle);
  slot.Create(0, nullptr);
  // The new Create dropped the queued "a" and the end mark, so the get answers kNotReady rather
  // than kEndOfInput or a result. One reset per Create gives 2.
  EXPECT_EQ(Get(slot).first, kNotReady);
  EXPECT_EQ(converter_.resets, 2);
}

// Splits one unit per syllable; ASCII letters at the end of the text continue the word.
class UnitSplitter final : public SyllableSplitter {
 public:
  std::size_t Next(platform::wstring_view text, std::size_t pos, platform::wstring* syllable,
                   bool* continues) override {
    // Each call returns the single unit at pos and always sets continues to false.
    syllable->assign(1, text[pos]);
    *continues = false;
    return pos + 1;
  }
};

TEST_F(SlotTest, SplitDriverCarriesTheFinalSyllableOfAPieceAndCapsAt32) {
  UnitSplitter splitter;
  SplitDriver driver(splitter);
  R2erSlot slot(Config(4, 8), converter_, driver);
  slot.Create(0, nullptr);
  auto list = std::make_unique<R2erPhonemeList>();
  std::memset(list.get(), 0, sizeof(R2erPhonemeList));
  R2erLyricRecord record = Record(u"xyz");
  // With lastPiece 0, the driver holds back the piece's final syllable "z", so only "x" and "y"
  // are written and counted.
  EXPECT_EQ(slot.GetSyllable(kHandle, &record, list.get(), 0), kSyllablesSplit);
  EXPECT_EQ(list->count, 2);
  EXPECT_EQ(driver.carryOver(), u"z");
  std::memset(list.get(), 0, sizeof(R2erPhonemeList));
  // Writing starts at slot 30. The carried "z" takes slot 30 and "a" takes slot 31, and the cap at
  // 32 drops "bcdef". A lastPiece of 1 clears the carried syllable.
  list->count = 30;
  record = Record(u"abcdef");
  EXPECT_EQ(slot.GetSyllable(kHandle, &record, list.get(), 1), kSyllablesSplit);
  EXPECT_EQ(list->count, 32);
  EXPECT_EQ(std::u16string(list->texts[30]), u"z") << "the carried syllable comes first";
  EXPECT_EQ(std::u16string(list->texts[31]), u"a");
  EXPECT_TRUE(driver.carryOver().empty());
  // A word abandoned mid-way does not leak into the next conversion.
  record = Record(u"pq");
  slot.GetSyllable(kHandle, &record, list.get(), 0);
  EXPECT_EQ(driver.carryOver(), u"q");
  slot.Delete(kHandle);
  // Create clears the carried "q", so nothing held back from an abandoned word reaches the new
  // conversion.
  slot.Create(0, nullptr);
  EXPECT_TRUE(driver.carryOver().empty());
}

}  // namespace
}  // namespace r2er
