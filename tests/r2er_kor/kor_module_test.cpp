// cx_z2av4_KOR through its exports, loaded as the API loads it: whole-phrase conversion,
// one result per note in every case, delivery states, syllable splitting, hostile records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "claimed_module.h"
#include "lyric_module_driver.h"

namespace r2er::testing {
namespace {

constexpr char kKoreanModule[] = R2ER_KOR_MODULE;

// The module name is a template argument, and module() gives the exports of the shared loaded
// module.
class KoreanModule : public SharedModuleTest<kKoreanModule> {
 protected:
  // Each test that claims kHandle with create leaves it claimed; destroying it here lets the next
  // test create again.
  void TearDown() override { module().destroy(kHandle); }

  static std::int32_t Put(std::u16string_view lyric) {
    const R2erLyricRecord record = MakeRecord(lyric);
    return module().put(kHandle, &record);
  }
  // Every byte is set to fill, so with fill 0x5A a test can tell whether get wrote anything: an
  // untouched count reads 0x5A5A5A5A.
  static std::unique_ptr<R2erPhonemeList> List(unsigned char fill = 0) {
    auto list = std::make_unique<R2erPhonemeList>();
    std::memset(list.get(), fill, sizeof(R2erPhonemeList));
    return list;
  }
  // Calls get with a fresh list until it returns anything other than kOk, collecting one
  // NoteResult per call.
  static std::vector<NoteResult> Drain() {
    std::vector<NoteResult> results;
    for (auto list = List(); module().get(kHandle, list.get()) == kOk; list = List()) {
      results.push_back(ReadNoteResult(*list));
    }
    return results;
  }
  // Expects getSyllable to return 1. lastPiece is passed through unchanged, and the pieces written
  // into the list are returned.
  static std::vector<std::u16string> Split(std::u16string_view lyric, std::int32_t lastPiece) {
    const R2erLyricRecord record = MakeRecord(lyric);
    auto list = List();
    EXPECT_EQ(module().getSyllable(kHandle, &record, list.get(), lastPiece), 1);
    return ReadSyllableTexts(*list);
  }

};

using Texts = std::vector<std::u16string>;

TEST_F(KoreanModule, ConvertsPhrasesNoteByNote) {
  struct Case {
    Texts notes, phonemes;
  };
  // A syllable's final consonant can move onto the next note: 같 then 이 gives "g a" then "ch i".
  const Case cases[] = {
      {{u"국", u"물"}, {u"g u Np", u"m u rp"}},
      {{u"좋", u"아"}, {u"c o", u"a"}},
      {{u"같", u"이"}, {u"g a", u"ch i"}},
      {{u"맑", u"게"}, {u"m a rp", u"g' e"}},
      {{u"닭", u"고", u"기"}, {u"d a gp", u"g' o", u"g i"}},
      {{u"길", u"을"}, {u"g i", u"r M rp"}},
      {{u"학", u"교"}, {u"h a gp", u"g' jo"}},
      {{u"신", u"라"}, {u"sh i rp", u"l a"}},
      {{u"길.", u"을"}, {u"g i rp", u"N M rp"}},
      {{u"간-", u"-", u"/"}, {u"g a", u"-", u"- np"}},
      {{u"가", u"-"}, {u"g a", u"-"}},
      {{u"각", u"-", u"이"}, {u"g a gp", u"-", u"i"}},  // the held note takes no consonant
      {{u"길", u".", u"을"}, {u"g i rp", u"a", u"M rp"}},
      {{u"-", u"가"}, {u"-", u"g a"}},           // "-" first: the phrase gets 아
      {{u"가-", u"-", u"나"}, {u"g a", u"-", u"n a"}},  // unclosed hold: 가 keeps its sound
      {{u"국-", u"물"}, {u"g u Np", u"m u rp"}},
      {{u"꽥"}, {u"g' ue gp"}},                  // 8 units, run on past slot 0
      {{u"x", u"가"}, {u"a", u"g a"}},
      {{u"가나다"}, {u"g a"}},                   // a lyric gives its first syllable
      {{u" 가", u" ", u"나"}, {u"g a", u"a", u"n a"}},  // leading blanks are not sung
  };
  // Every case must produce no protocol violation and exactly one result per note with count 1.
  // Each result must echo the note's own text.
  for (const Case& c : cases) {
    const PhonemeRun run = ConvertNotes(module(), c.notes);
    ASSERT_TRUE(run.violations.empty()) << run.violations.front();
    ASSERT_EQ(run.results.size(), c.notes.size());
    for (std::size_t i = 0; i < c.notes.size(); ++i) {
      EXPECT_EQ(run.results[i].count, 1);
      EXPECT_EQ(run.results[i].phonemes, c.phonemes[i]) << i;
      EXPECT_EQ(run.results[i].text, c.notes[i]);
    }
  }
}

// Results are held back until put receives nullptr. Before that, get answers kNotReady and leaves
// the list alone.
TEST_F(KoreanModule, DeliversOnlyAfterTheEndOfInput) {
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  ASSERT_EQ(Put(u"학"), kOk);
  auto list = List(0x5A);
  EXPECT_EQ(module().get(kHandle, list.get()), kNotReady);
  EXPECT_EQ(list->count, 0x5A5A5A5A) << "list untouched";
  ASSERT_EQ(Put(u"교"), kOk);
  ASSERT_EQ(module().put(kHandle, nullptr), kOk);
  ASSERT_EQ(Drain().size(), 2u);
  // Once drained, neither another get nor a repeated end of input delivers anything again. A null
  // list makes get fail.
  EXPECT_EQ(module().get(kHandle, list.get()), kNotReady) << "after the last result";
  EXPECT_EQ(module().put(kHandle, nullptr), kOk);
  EXPECT_EQ(module().get(kHandle, list.get()), kNotReady) << "nothing is delivered twice";
  EXPECT_EQ(module().get(kHandle, nullptr), kFailed);
}

// The same claim is reused without create, yet 물 comes out as it would alone, with nothing carried
// from 국.
TEST_F(KoreanModule, SecondPhraseInOneClaimStartsFresh) {
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  Put(u"국");
  module().put(kHandle, nullptr);
  ASSERT_EQ(Drain().size(), 1u);
  Put(u"물");
  module().put(kHandle, nullptr);
  const std::vector<NoteResult> results = Drain();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].phonemes, u"m u rp");
  EXPECT_EQ(results[0].text, u"물");
}

// The vowel phoneme a note must sing, read from the Unicode layout of its lyric's first
// syllable (leading blanks are not sung); "a" for a note without a syllable of its own;
// empty for a note that closes a hold ("/"), whose vowel is the held syllable's.
std::u16string ExpectedVowel(std::u16string_view lyric) {
  // Syllables are ordered by onset, then vowel, then coda: 588 per onset and 28 per vowel. For
  // example, 개 (U+AC1C) is 28 past U+AC00, so 28 % 588 / 28 = 1, giving "e".
  static const char16_t* const kVowels[21] = {u"a",  u"e",  u"ja", u"je", u"7", u"e",  u"j7",
                                              u"je", u"o",  u"oa", u"ue", u"ue", u"jo", u"u",
                                              u"u7", u"ue", u"ui", u"ju", u"M",  u"Mi", u"i"};
  const std::size_t first = lyric.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return u"a";
  const char16_t c = lyric[first];
  // Only the remainder exactly "-" counts as a hold. "- " falls through to "a", since '-' is not a
  // syllable.
  if (lyric.substr(first) == u"-") return u"-";
  if (c == u'/') return u"";
  if (c < 0xAC00 || c > 0xD7A3) return u"a";
  return kVowels[(c - 0xAC00) % 588 / 28];
}

// Compares whole space-separated tokens, so "a" is not found inside "ja". An empty string is one
// empty token.
bool HasPhoneme(const std::u16string& phonemes, const std::u16string& wanted) {
  std::size_t at = 0;
  while (at <= phonemes.size()) {
    const std::size_t end = std::min(phonemes.find(u' ', at), phonemes.size());
    if (phonemes.compare(at, end - at, wanted) == 0) return true;
    at = end + 1;
  }
  return false;
}

TEST_F(KoreanModule, OneResultPerNoteForRandomNotes) {
  // Distinct vowels next to each other, so that a result sung on the wrong note shows.
  const std::u16string pool[] = {u"가",  u"각",   u"-",     u"/",  u"너-", u"돈.", u".",
                                 u"닭",  u"x",    u"- ",    u"-가", u"읽",  u"\U0001F600",
                                 u"않",  u"/-",   u"값",    u"례", u"a-b", u" 루", u" ",
                                 u"  뭐", u" -",  u"꽥",    u"도"};
  // A fixed linear congruential generator with seed 2024 takes bits 16 and up for the pool index.
  // Phrase length cycles through 1 to 12.
  std::uint32_t state = 2024;
  for (int round = 0; round < 200; ++round) {
    Texts notes;
    const int n = 1 + round % 12;
    for (int i = 0; i < n; ++i) {
      state = state * 1103515245u + 12345u;
      notes.push_back(pool[(state >> 16) % std::size(pool)]);
    }
    // Every third round, odd rounds start with a bare blank and even rounds with a blank-led 미.
    if (round % 3 == 0) notes.front() = round % 2 ? u" " : u" 미";  // a blank leads the phrase
    const PhonemeRun run = ConvertNotes(module(), notes);
    ASSERT_TRUE(run.violations.empty()) << run.violations.front();
    ASSERT_EQ(run.results.size(), notes.size()) << round;
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const NoteResult& result = run.results[i];
      EXPECT_EQ(result.text, notes[i]) << round << " note " << i;
      EXPECT_FALSE(result.phonemes.empty());
      const std::u16string vowel = ExpectedVowel(notes[i]);
      // A hold must be exactly "-". A note closing a hold only needs some phonemes, since its
      // vowel is the held syllable's.
      if (vowel == u"-") {
        EXPECT_EQ(result.phonemes, u"-") << round << " note " << i;
      } else if (!vowel.empty()) {
        EXPECT_TRUE(HasPhoneme(result.phonemes, vowel))
            << round << " note " << i << ": " << std::string(vowel.begin(), vowel.end()) << " in "
            << std::string(result.phonemes.begin(), result.phonemes.end());
      }
    }
  }
}

TEST_F(KoreanModule, SplitsSyllablesWithTheirMarks) {
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  // Marks stay with the syllable before them, and a surrogate pair is one piece. With lastPiece 0,
  // the last piece is held back and leads the next call: 다 comes back before 라.
  EXPECT_EQ(Split(u"가-나.다", 1), (Texts{u"가-", u"나.", u"다"}));
  EXPECT_EQ(Split(u"a\U0001F600-", 1), (Texts{u"a", u"\U0001F600", u"-"}));
  EXPECT_EQ(Split(u"가나다", 0), (Texts{u"가", u"나"}));
  EXPECT_EQ(Split(u"라", 1), (Texts{u"다", u"라"}));
  EXPECT_EQ(Split(u"가나", 0), (Texts{u"가"}));
  module().destroy(kHandle);
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  // The 나 held back from "가나" would otherwise lead this result.
  EXPECT_EQ(Split(u"라", 1), (Texts{u"라"})) << "r2erCreate empties the carry-over";
}

TEST_F(KoreanModule, TextConvertsThroughTheApiCallingOrder) {
  // The blank between words yields no syllable, so four syllables give four results.
  const PhonemeRun run = ConvertToPhonemes(module(), u"국물 좋아");
  ASSERT_TRUE(run.violations.empty()) << run.violations.front();
  EXPECT_EQ(run.syllables, (Texts{u"국", u"물", u"좋", u"아"}));
  ASSERT_EQ(run.results.size(), 4u);
  EXPECT_EQ(run.results[1].phonemes, u"m u rp");
  EXPECT_EQ(run.results[2].phonemes, u"c o");
}

TEST_F(KoreanModule, HostileRecordsStayInBounds) {
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  // Lyrics that fill the record with no terminator, lone surrogates and long runs of marks must
  // still split into at most 32 pieces. Each record is accepted by put and yields one result.
  const std::u16string lyrics[] = {std::u16string(32, u'가'), std::u16string(32, u'-'),
                                   u"\xd800", u"\xdc00가", std::u16string(31, u'/')};
  for (const std::u16string& lyric : lyrics) {
    auto record = std::make_unique<R2erLyricRecord>();
    std::memset(record.get(), 0, sizeof(R2erLyricRecord));
    lyric.copy(record->lyric, kLyricUnits);  // may leave no terminator
    auto list = List();
    EXPECT_EQ(module().getSyllable(kHandle, record.get(), list.get(), 1), 1);
    EXPECT_LE(list->count, 32);
    EXPECT_EQ(module().put(kHandle, record.get()), kOk);
  }
  module().put(kHandle, nullptr);
  EXPECT_EQ(Drain().size(), std::size(lyrics));

  auto list = List();
  // A preset count of 31 comes back as 32. Presets above 32 or below 0 make getSyllable fail.
  list->count = 31;
  const R2erLyricRecord record = MakeRecord(u"가나다");
  EXPECT_EQ(module().getSyllable(kHandle, &record, list.get(), 1), 1);
  EXPECT_EQ(list->count, 32);
  for (const std::int32_t count : {33, -1, 1 << 30}) {
    list = List();
    list->count = count;
    EXPECT_EQ(module().getSyllable(kHandle, &record, list.get(), 1), kFailed) << count;
  }
}

}  // namespace
}  // namespace r2er::testing
