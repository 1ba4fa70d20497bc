// cx_z2av4_JPN through its exports, loaded as the API loads it: one-note conversions,
// the moraic nasal with look-ahead, waiting, syllable splitting and the carry-over.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "claimed_module.h"
#include "lyric_module_driver.h"

namespace r2er::testing {
namespace {

// The module path is held in a named array with linkage, so it can serve as the template argument
// of SharedModuleTest.
constexpr char kJapaneseModule[] = R2ER_JPN_MODULE;

class JapaneseModule : public SharedModuleTest<kJapaneseModule> {
 protected:

  // Syllables of one record (lastPiece as given) in an open instance.
  static std::vector<std::u16string> Split(std::u16string_view lyric, std::int32_t lastPiece) {
    // The record is built on the stack from the lyric. The list is zeroed so that count starts at
    // 0, because getSyllable appends after list.count.
    const R2erLyricRecord record = MakeRecord(lyric);
    R2erPhonemeList list;
    std::memset(&list, 0, sizeof(list));
    // Uses kHandle, so each caller must have created the instance first. 1 is the success answer
    // of getSyllable.
    EXPECT_EQ(module().getSyllable(kHandle, &record, &list, lastPiece), 1);
    return ReadSyllableTexts(list);
  }

};

using Texts = std::vector<std::u16string>;

TEST_F(JapaneseModule, ExportsDefaults) {
  // Both defaults are the single vowel "a".
  EXPECT_EQ(std::u16string(module().defaultLyric()), u"a");
  EXPECT_EQ(std::u16string(module().defaultPhoneme()), u"a");
}

// Notes put one by one, then the end of input: each note's phonemes and text.
struct NotesCase {
  const char* name;
  Texts notes;
  // One pair per expected result, in delivery order: the phonemes, then the text the module
  // reports for the note.
  std::vector<std::pair<std::u16string, std::u16string>> results;  // phonemes, text
};

// Each case runs as its own conversion with an end of input, and every result must hold exactly
// one entry. Kana in either script and romaji in any letter case give the same phonemes. A kanji
// gives empty phonemes but keeps its text. A note of several morae, such as "かき" or "kan",
// collapses to the phoneme "a" with only its first mora as text.
TEST_F(JapaneseModule, ConvertsNotesToPhonemes) {
  const NotesCase cases[] = {
      {"hiragana", {u"か"}, {{u"k a", u"か"}}},
      {"katakana", {u"カ"}, {{u"k a", u"カ"}}},
      {"upper romaji", {u"KYO"}, {{u"k' o", u"kyo"}}},
      {"capitalised romaji", {u"Chi", u"chi"}, {{u"tS i", u"chi"}, {u"tS i", u"chi"}}},
      {"small kana pair", {u"きょ", u"キャ", u"ディ"}, {{u"k' o", u"きょ"}, {u"k' a", u"キャ"}, {u"d' i", u"ディ"}}},
      {"mixed scripts pair", {u"フぁ", u"ふァ"}, {{u"p\\ a", u"フぁ"}, {u"p\\ a", u"ふァ"}}},
      {"romaji digraphs", {u"fa", u"tsa", u"ti", u"she", u"je", u"fya"},
       {{u"p\\ a", u"fa"}, {u"ts a", u"tsa"}, {u"t' i", u"ti"}, {u"S e", u"she"}, {u"dZ e", u"je"}, {u"p\\' a", u"fya"}}},
      {"small kana alone", {u"ぁ", u"ゃ", u"ヮ"}, {{u"a", u"ぁ"}, {u"j a", u"ゃ"}, {u"w a", u"ヮ"}}},
      {"sokuon", {u"っ", u"ッ", u"xtsu"}, {{u"Sil", u"っ"}, {u"Sil", u"ッ"}, {u"Sil", u"xtsu"}}},
      {"long vowels", {u"ー", u"－", u"-"}, {{u"-", u"ー"}, {u"-", u"－"}, {u"-", u"-"}}},
      {"wo", {u"ヲ", u"を", u"wo"}, {{u"o", u"ヲ"}, {u"o", u"を"}, {u"w o", u"wo"}}},
      {"vu and small ka", {u"ヴ", u"ヵ", u"ヶ"}, {{u"b M", u"ヴ"}, {u"k a", u"ヵ"}, {u"k e", u"ヶ"}}},
      {"z and d rows", {u"ぢ", u"づ", u"ji", u"zu"}, {{u"dZ i", u"ぢ"}, {u"dz M", u"づ"}, {u"dZ i", u"ji"}, {u"dz M", u"zu"}}},
      {"kanji", {u"漢"}, {{u"", u"漢"}}},
      {"two morae collapse", {u"かき"}, {{u"a", u"か"}}},
      {"kan waits, then collapses", {u"kan"}, {{u"a", u"ka"}}},
  };
  for (const NotesCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PhonemeRun run = ConvertNotes(module(), c.notes);
    // front() is evaluated only when the expectation fails, that is, when violations is not empty.
    EXPECT_TRUE(run.violations.empty()) << run.violations.front();
    // Checked with ASSERT so the indexed loop never runs past the delivered results.
    ASSERT_EQ(run.results.size(), c.results.size());
    for (std::size_t i = 0; i < c.results.size(); ++i) {
      EXPECT_EQ(run.results[i].phonemes, c.results[i].first) << i;
      EXPECT_EQ(run.results[i].text, c.results[i].second) << i;
      EXPECT_EQ(run.results[i].count, 1);
    }
  }
}

TEST_F(JapaneseModule, MoraicNasalTakesItsAllophoneFromTheFollowingUnit) {
  struct Case {
    Texts notes;
    std::u16string allophone;
  } cases[] = {
      {{u"ん", u"き"}, u"N'"},  {{u"ん", u"ぱ"}, u"m"},   {{u"ん", u"に"}, u"J"},
      {{u"ん", u"た"}, u"n"},   {{u"ん", u"か"}, u"N"},   {{u"ん", u"み"}, u"m'"},
      {{u"ん", u"あ"}, u"N\\"}, {{u"ん", u"さ"}, u"N\\"}, {{u"ン", u"ガ"}, u"N"},
      {{u"n", u"KA"}, u"N"},    {{u"m", u"ba"}, u"m"},    {{u"n", u"nya"}, u"J"},
      {{u"ん", u"ー", u"か"}, u"N"},       // the long vowel is skipped
      {{u"ん", u"ー", u"ー", u"き"}, u"N'"},
      {{u"ん", u"ー", u"ー", u"ー", u"か"}, u"N\\"},  // after three lyrics the last unit seen
      {{u"ん"}, u"N\\"},                   // the end of input stands for あ
      {{u"ん", u"漢"}, u"n"},
  };
  for (const Case& c : cases) {
    const PhonemeRun run = ConvertNotes(module(), c.notes);
    EXPECT_TRUE(run.violations.empty());
    // A waiting nasal still yields one result per note once resolved.
    ASSERT_EQ(run.results.size(), c.notes.size());
    EXPECT_EQ(run.results[0].phonemes, c.allophone) << static_cast<int>(c.notes.size());
    EXPECT_EQ(run.results[0].text, c.notes[0]);
  }
}

// Put returns only the results released by that call. A nasal is held until the next note is
// known, then released together with that note, in order. End releases whatever is still held.
TEST_F(JapaneseModule, NasalWaitsForTheNextNote) {
  StreamingConversion stream(module());
  EXPECT_TRUE(stream.Put(u"ん").empty()) << "the following note is not known yet";
  const std::vector<NoteResult> delivered = stream.Put(u"き");
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[0].phonemes, u"N'");
  EXPECT_EQ(delivered[1].phonemes, u"k' i");
  EXPECT_TRUE(stream.Put(u"ん").empty());
  const std::vector<NoteResult> last = stream.End();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0].phonemes, u"N\\");
  EXPECT_TRUE(stream.violations().empty());
}

// After the put, get delivers once, then answers kNotReady while input may still follow. After
// put(nullptr) it answers kEndOfInput on every call. Here a put after the end of input is still
// accepted and delivers one more note.
TEST_F(JapaneseModule, GetAnswersInTheProtocolOrder) {
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  R2erLyricRecord record = MakeRecord(u"か");
  R2erPhonemeList list;
  std::memset(&list, 0, sizeof(list));
  EXPECT_EQ(module().put(kHandle, &record), kOk);
  EXPECT_EQ(module().get(kHandle, &list), kOk);
  EXPECT_EQ(ReadNoteResult(list).phonemes, u"k a");
  EXPECT_EQ(module().get(kHandle, &list), kNotReady);
  EXPECT_EQ(module().put(kHandle, nullptr), kOk);
  EXPECT_EQ(module().get(kHandle, &list), kEndOfInput);
  EXPECT_EQ(module().get(kHandle, &list), kEndOfInput);
  // An empty lyric in a record is an empty note: one result with nothing in it.
  record = MakeRecord(u"");
  EXPECT_EQ(module().put(kHandle, &record), kOk);
  std::memset(&list, 0, sizeof(list));
  EXPECT_EQ(module().get(kHandle, &list), kOk);
  EXPECT_EQ(list.count, 0);
  EXPECT_EQ(module().destroy(kHandle), kOk);
}

TEST_F(JapaneseModule, SplitsTextsIntoSyllables) {
  struct Case {
    std::u16string text;
    Texts syllables;
  } cases[] = {
      {u"きょうは", {u"きょ", u"う", u"は"}},
      {u"キャンディ", {u"キャ", u"ン", u"ディ"}},
      {u"ぁい", {u"あ", u"い"}},
      {u"ちゃっと", {u"ちゃ", u"っ", u"と"}},
      {u"abcかな", {u"abc", u"か", u"な"}},
      {u"漢字\U0001F600", {u"漢", u"字", u"\U0001F600"}},
      {u"らーめん", {u"ら", u"ー", u"め", u"ん"}},
      {std::u16string(45, u'あ'), Texts(45, u"あ")},  // two pieces joined across the cut
  };
  for (const Case& c : cases) {
    // ConvertToSyllables drives the splitter through its protocol and collects the violations it
    // sees. Small kana join the kana before them, a lone small kana becomes its full-size form, an
    // ASCII run stays one syllable, and a surrogate pair stays whole.
    const SyllableRun run = ConvertToSyllables(module(), c.text);
    EXPECT_TRUE(run.violations.empty());
    EXPECT_EQ(run.syllables, c.syllables);
  }
}

// An ASCII word keeps the blank that follows it, and an ideographic space comes out as " ". A word
// of 31 units passes whole.
TEST_F(JapaneseModule, SplitterKeepsAsciiWordsAndBlanks) {
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  EXPECT_EQ(Split(u"love song", 1), (Texts{u"love ", u"song"}));
  EXPECT_EQ(Split(u"か\u3000き", 1), (Texts{u"か", u" ", u"き"}));
  EXPECT_EQ(Split(std::u16string(31, u'x'), 1), Texts{std::u16string(31, u'x')});
  // An ASCII word that runs to the end of a piece is written, not carried.
  EXPECT_EQ(Split(u"ab", 0), Texts{u"ab"});
  EXPECT_EQ(Split(u"か", 1), Texts{u"か"});
  module().destroy(kHandle);
}

// With lastPiece 0, the last kana is held back in the instance, and the next call emits it first.
// Destroying the instance drops a held kana, so "た" never reaches the new instance.
TEST_F(JapaneseModule, CarryOverJoinsPiecesOfOneWord) {
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  EXPECT_EQ(Split(u"かき", 0), Texts{u"か"});
  EXPECT_EQ(Split(u"く", 1), (Texts{u"き", u"く"}));
  // A small kana at the start of the next piece joins the carried kana.
  EXPECT_EQ(Split(u"しき", 0), Texts{u"し"});
  EXPECT_EQ(Split(u"ょう", 1), (Texts{u"きょ", u"う"}));
  // An abandoned word does not leak into the next instance.
  EXPECT_EQ(Split(u"たち", 0), Texts{u"た"});
  module().destroy(kHandle);
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  EXPECT_EQ(Split(u"つ", 1), Texts{u"つ"});
  module().destroy(kHandle);
}

}  // namespace
}  // namespace r2er::testing
