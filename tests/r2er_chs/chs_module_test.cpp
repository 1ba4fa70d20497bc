// cx_z2av4_CHS through its exports, loaded as the API loads it: pinyin and Bopomofo notes,
// the fall-backs, run-on phoneme strings, syllable splitting and its carry-over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "claimed_module.h"
#include "lyric_module_driver.h"

namespace r2er::testing {
namespace {

// The module path is held in a constexpr char array so that it can be passed as the template
// argument of SharedModuleTest.
constexpr char kMandarinModule[] = R2ER_CHS_MODULE;

class MandarinModule : public SharedModuleTest<kMandarinModule> {
 protected:

  // Makes one getSyllable call on a zeroed list and expects it to answer 1, then returns the split
  // texts. The caller must have claimed the instance. lastPiece 0 lets the module keep the last
  // syllable back for the next call.
  static std::vector<std::u16string> Split(std::u16string_view lyric, std::int32_t lastPiece) {
    const R2erLyricRecord record = MakeRecord(lyric);
    R2erPhonemeList list;
    std::memset(&list, 0, sizeof(list));
    EXPECT_EQ(module().getSyllable(kHandle, &record, &list, lastPiece), 1);
    return ReadSyllableTexts(list);
  }

};

using Texts = std::vector<std::u16string>;

TEST_F(MandarinModule, ConvertsOneSyllablePerNote) {
  struct Case {
    std::u16string lyric, phonemes, text;
    std::int32_t count;
  };
  // Each case expects exactly one result. Lyrics with a tone digit or with two syllables fall back
  // to the phoneme "a" and keep only the first syllable as text. A single hanzi gives empty
  // phonemes and keeps itself as text. Bopomofo lyrics come back with pinyin as text.
  const Case cases[] = {
      {u"niang", u"n iAN", u"niang", 1},
      {u"Zhuang", u"ts` uAN", u"zhuang", 1},
      {u"xiong", u"s\\ iUN", u"xiong", 1},
      {u"quan", u"ts\\_h y{_n", u"quan", 1},  // 10 units, runs on past slot 0
      {u"chuang", u"ts`_h uAN", u"chuang", 1},
      {u"a", u"a", u"a", 1},
      {u"er", u"@`", u"er", 1},
      {u"ni3", u"a", u"ni", 1},                // a tone digit: two entries, collapsed
      {u"nihao", u"a", u"ni", 1},              // two syllables
      {u"-", u"-", u"-", 1},
      {u"ㄌㄩˋ", u"l y", u"lu:", 1},
      {u"ㄐㄩㄢ", u"ts\\ y{_n", u"juan", 1},
      {u"ㄦ", u"@`", u"er", 1},
      {u"ㄓ", u"ts` i`", u"zhi", 1},
      {u"ㄙ", u"s i\\", u"si", 1},
      {u"ㄨㄥ", u"u@N", u"weng", 1},
      {u"ㄉㄨㄥ", u"t UN", u"dong", 1},
      {u"中", u"", u"中", 1},                  // one hanzi: its text, no phoneme
      {u"中文", u"a", u"中", 1},               // two hanzi
  };
  for (const Case& c : cases) {
    // Each case is converted on its own, so no state carries over from the previous lyric.
    const PhonemeRun run = ConvertNotes(module(), {c.lyric});
    ASSERT_TRUE(run.violations.empty()) << run.violations.front();
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_EQ(run.results[0].count, c.count);
    EXPECT_EQ(run.results[0].phonemes, c.phonemes);
    EXPECT_EQ(run.results[0].text, c.text);
  }
}

// The list is pre-filled with 0x5A so the slot 1 check only passes if the module itself wrote
// there. Reading from phonemes[0][0] up to the terminator gives all 10 units, "ts\_h y{" fills
// slot 0's 8 units, and "_n" with its terminator lands at the start of slot 1.
TEST_F(MandarinModule, RunOnStringStaysWithinThePhonemeArea) {
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  const R2erLyricRecord record = MakeRecord(u"quan");
  ASSERT_EQ(module().put(kHandle, &record), kOk);
  R2erPhonemeList list;
  std::memset(&list, 0x5A, sizeof(list));
  ASSERT_EQ(module().get(kHandle, &list), kOk);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(std::u16string(&list.phonemes[0][0]), u"ts\\_h y{_n");
  EXPECT_EQ(std::u16string(list.phonemes[1]), u"_n") << "slot 0 runs on into slot 1";
  EXPECT_EQ(std::u16string(list.texts[0]), u"quan");
  EXPECT_EQ(module().destroy(kHandle), kOk);
}

// After one put has delivered its note, End must return nothing more, with no protocol violation
// recorded.
TEST_F(MandarinModule, EndOfInputAnswersTwoOnceEverythingIsDelivered) {
  StreamingConversion stream(module());
  EXPECT_EQ(stream.Put(u"ma").size(), 1u);
  EXPECT_EQ(stream.End().size(), 0u);
  EXPECT_TRUE(stream.violations().empty());
}

// A blank stays with the syllable before it. A digit after a hanzi joins that hanzi, so in "中3文40"
// the last "0" stands alone. U+3000 inside a word is kept, but a leading U+3000 comes back as an
// ASCII blank. The surrogate pair U+20000 stays whole as one syllable.
TEST_F(MandarinModule, SplitsSyllables) {
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  EXPECT_EQ(Split(u"ni hao", 1), (Texts{u"ni ", u"hao"}));
  EXPECT_EQ(Split(u"ni3hao3", 1), (Texts{u"ni3hao3"})) << "one blank-ended word";
  EXPECT_EQ(Split(u"中文", 1), (Texts{u"中", u"文"}));
  EXPECT_EQ(Split(u"中3文40", 1), (Texts{u"中3", u"文4", u"0"}));
  EXPECT_EQ(Split(u"ㄋㄧˇ ㄏㄠˇ", 1), (Texts{u"ㄋㄧˇ ", u"ㄏㄠˇ"}));
  EXPECT_EQ(Split(u"a\u3000b", 1), (Texts{u"a\u3000b"})) << "a word takes every character";
  EXPECT_EQ(Split(u"\u3000中", 1), (Texts{u" ", u"中"}));
  EXPECT_EQ(Split(u"\U00020000中", 1), (Texts{u"\U00020000", u"中"}));
  EXPECT_EQ(module().destroy(kHandle), kOk);
}

// With lastPiece 0, "中文字" returns only "中" and "文" and holds "字" back. The next call with
// lastPiece 1 puts "字" in front of "音".
TEST_F(MandarinModule, PieceKeepsItsLastSyllableBackUntilTheLastPiece) {
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  EXPECT_EQ(Split(u"中文字", 0), (Texts{u"中", u"文"}));
  EXPECT_EQ(Split(u"音", 1), (Texts{u"字", u"音"}));
  // A word running to the end of a piece continues in the next one.
  EXPECT_EQ(Split(u"zhong", 0), (Texts{u"zhong"}));
  EXPECT_EQ(module().destroy(kHandle), kOk);

  // r2erCreate empties a carry-over that an abandoned word left behind.
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  EXPECT_EQ(Split(u"中文", 0), (Texts{u"中"}));
  EXPECT_EQ(module().destroy(kHandle), kOk);
  ASSERT_EQ(module().create(0, nullptr), kHandle);
  EXPECT_EQ(Split(u"字", 1), (Texts{u"字"}));
  EXPECT_EQ(module().destroy(kHandle), kOk);
}

// Goes through ConvertToPhonemes, so the text is split into syllables first and then converted as
// three notes.
TEST_F(MandarinModule, TextConvertsThroughTheApiCallingOrder) {
  const PhonemeRun run = ConvertToPhonemes(module(), u"ni hao ㄓㄨㄥ");
  ASSERT_TRUE(run.violations.empty()) << run.violations.front();
  ASSERT_EQ(run.results.size(), 3u);
  EXPECT_EQ(run.results[0].phonemes, u"n i");
  EXPECT_EQ(run.results[1].phonemes, u"x AU");
  EXPECT_EQ(run.results[2].phonemes, u"ts` UN");
}

}  // namespace
}  // namespace r2er::testing
