// Hostile records against cx_z2av4_JPN, run under the sanitizers: lyrics without a
// terminator, lone surrogates, full queues, lists that leave no room, and 31-unit texts.
// Records and lists live on the heap at their exact size, so any write past them shows.
#include <gtest/gtest.h>
#include <time.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "claimed_module.h"

namespace r2er::testing {
namespace {

class JapaneseHostile : public ClaimedModuleTest {
 protected:
  JapaneseHostile() : ClaimedModuleTest(R2ER_JPN_MODULE) {}
};

TEST_F(JapaneseHostile, LyricWithoutTerminatorIsReadAsItsFirst31Units) {
  auto record = Record(std::u16string(32, u'か'));
  ASSERT_EQ(module_->put(kHandle, record.get()), kOk);
  module_->put(kHandle, nullptr);
  const std::vector<NoteResult> results = Drain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].phonemes, u"a");  // several morae
  EXPECT_EQ(results[0].text, u"か");

  auto list = List();
  record = Record(std::u16string(32, u'き'));
  EXPECT_EQ(module_->getSyllable(kHandle, record.get(), list.get(), 1), 1);
  EXPECT_EQ(list->count, 31);
}

TEST_F(JapaneseHostile, LoneSurrogatesEndTheConvertedLyric) {
  const std::u16string lyrics[] = {u"\xd800ka", u"ka\xdc00", u"\xdbff", u"\xdc00\xd800"};
  for (const std::u16string& lyric : lyrics) {
    auto record = Record(lyric);
    ASSERT_EQ(module_->put(kHandle, record.get()), kOk);
  }
  module_->put(kHandle, nullptr);
  const std::vector<NoteResult> results = Drain();
  ASSERT_EQ(results.size(), 4u) << "one result per note, whatever the text";
  EXPECT_EQ(results[0].count, 0);
  EXPECT_EQ(results[1].phonemes, u"k a");
  EXPECT_EQ(results[2].count, 0);
  EXPECT_EQ(results[3].count, 0);

  auto list = List();
  auto record = Record(u"\xd800\xd800か\xdc00");
  EXPECT_EQ(module_->getSyllable(kHandle, record.get(), list.get(), 1), 1);
  EXPECT_EQ(list->count, 4);  // each lone unit is a syllable of its own
}

TEST_F(JapaneseHostile, FullLyricQueueRefusesWithoutLosingAnything) {
  const std::u16string notes[] = {u"か", u"き", u"く", u"け"};
  for (const std::u16string& note : notes) {
    auto record = Record(note);
    EXPECT_EQ(module_->put(kHandle, record.get()), kOk);
  }
  auto extra = Record(u"こ");
  EXPECT_EQ(module_->put(kHandle, extra.get()), kFailed);
  const std::vector<NoteResult> results = Drain();
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[3].phonemes, u"k e");
  EXPECT_EQ(module_->put(kHandle, extra.get()), kOk);
  EXPECT_EQ(Drain().at(0).phonemes, u"k o");
}

TEST_F(JapaneseHostile, NasalBeforeAFullQueueOfLongVowelsResolves) {
  for (const char16_t* note : {u"ん", u"ー", u"ー", u"ー"}) {
    auto record = Record(note);
    ASSERT_EQ(module_->put(kHandle, record.get()), kOk);
  }
  const std::vector<NoteResult> results = Drain();
  ASSERT_EQ(results.size(), 4u) << "three lyrics of look-ahead always settle the nasal";
  EXPECT_EQ(results[0].phonemes, u"N\\");
}

TEST_F(JapaneseHostile, SyllablesNeverPassTheList) {
  auto list = List();
  list->count = 30;
  auto record = Record(u"あいうえお");
  EXPECT_EQ(module_->getSyllable(kHandle, record.get(), list.get(), 1), 1);
  EXPECT_EQ(list->count, 32);
  EXPECT_EQ(std::u16string(list->texts[31]), u"い");

  for (const std::int32_t count : {32, 33, -1, 1 << 30}) {
    list = List();
    list->count = count;
    const std::int32_t answer = module_->getSyllable(kHandle, record.get(), list.get(), 1);
    EXPECT_EQ(answer, count == 32 ? 1 : kFailed) << count;
  }
}

TEST_F(JapaneseHostile, ThirtyOneUnitSyllablesPassWhole) {
  const std::u16string word(31, u'w');
  auto record = Record(word);
  auto list = List();
  EXPECT_EQ(module_->getSyllable(kHandle, record.get(), list.get(), 1), 1);
  EXPECT_EQ(std::u16string(list->texts[0]), word);
  ASSERT_EQ(module_->put(kHandle, record.get()), kOk);
  module_->put(kHandle, nullptr);
  const std::vector<NoteResult> results = Drain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].text, u"w");  // 31 single-byte units, collapsed to one entry
}

TEST_F(JapaneseHostile, RandomRecordsStayInBounds) {
  // A fixed pseudo-random sweep over units that matter to the converter and splitter.
  const char16_t alphabet[] = {u'k', u'a', u'n', u'-', u' ', u'A', u'ー', u'ん', u'ン',
                               u'き', u'ょ', u'ャ', u'っ', u'漢', 0xD800, 0xDC00, 0x3000, 0xFF0D};
  std::uint32_t state = 12345;
  for (int round = 0; round < 300; ++round) {
    std::u16string units;
    for (int i = 0; i < 32; ++i) {
      state = state * 1103515245u + 12345u;
      units.push_back(alphabet[(state >> 16) % std::size(alphabet)]);
    }
    units.resize(1 + round % 32);
    auto record = Record(units);
    auto list = List();
    module_->getSyllable(kHandle, record.get(), list.get(), round % 2);
    ASSERT_GE(list->count, 0);
    ASSERT_LE(list->count, 32);
    const std::int32_t put = module_->put(kHandle, record.get());
    ASSERT_TRUE(put == kOk || put == kFailed);
    if (round % 3 == 0) Drain();
  }
  module_->put(kHandle, nullptr);
  Drain();
  auto list = List();
  EXPECT_EQ(module_->get(kHandle, list.get()), kEndOfInput);
}

}  // namespace
}  // namespace r2er::testing

namespace r2er::testing {
namespace {

// A very long lyric converts in time proportional to its length: every unit is looked up
// among the keys of its first byte only. Four times the units must cost well under ten
// times the CPU time (a quadratic conversion costs sixteen times); CPU time of this thread,
// so a busy machine does not count. The speed itself is measured in bench/jpn_lyric.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

TEST(JapaneseLongInput, ConversionTimeGrowsLinearlyWithTheLyric) {
  std::string error;
  auto module = LyricModule::Load(R2ER_JPN_MODULE, &error);
  ASSERT_NE(module, nullptr) << error;
  for (const char16_t unit : {u'ん', u'あ'}) {
    double seconds[2] = {};
    for (int i = 0; i < 2; ++i) {
      const std::u16string text(i == 0 ? 2500 : 10000, unit);
      const double start = ThreadSeconds();
      const PhonemeRun run = ConvertToPhonemes(*module, text);
      seconds[i] = ThreadSeconds() - start;
      EXPECT_TRUE(run.violations.empty());
      EXPECT_EQ(run.results.size(), text.size());
    }
    // The small allowance keeps a very fast short run from making the ratio meaningless.
    EXPECT_LT(seconds[1], 10.0 * seconds[0] + 0.05) << seconds[0] << " s, then " << seconds[1] << " s";
  }
}

}  // namespace
}  // namespace r2er::testing
