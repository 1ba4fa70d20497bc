// The Korean phrase conversion on whole phrase texts: the pronunciation rules across
// syllables, holds, placeholders and word boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korean_phrase.h"
#include "korean_rules.h"
#include "platform/utf.h"

namespace r2er::kor {
namespace {

using Strings = std::vector<std::u16string>;

Strings Convert(const std::u16string& phrase) {
  CG2PA_Kor converter;
  EXPECT_EQ(converter.ConvertPhrase(phrase), 0);
  return converter.phonemeStrings();
}

TEST(KoreanRules, PhrasesGiveTheirPronunciation) {
  const std::pair<std::u16string, Strings> cases[] = {
      {u"국물", {u"g u Np", u"m u rp"}},            // nasalisation
      {u"좋아", {u"c o", u"a"}},                    // silent ㅎ
      {u"같이", {u"g a", u"ch i"}},                 // ㅌ before ㅣ
      {u"맑게", {u"m a rp", u"g' e"}},              // ㄺ before ㄱ
      {u"닭고기", {u"d a gp", u"g' o", u"g i"}},    // but not in 닭
      {u"길을", {u"g i", u"r M rp"}},               // liaison, ㄹ after a vowel
      {u"학교", {u"h a gp", u"g' jo"}},             // tensification
      {u"신라", {u"sh i rp", u"l a"}},              // ㄴ before ㄹ; ㅅ before ㅣ
      {u"길.을", {u"g i rp", u"N M rp"}},           // a word boundary stops liaison
      {u"간--/", {u"g a", u"-", u"- np"}},          // a closed hold over three notes
      {u"각-/", {u"g a", u"- gp"}},
      {u"가-/", {u"g a", u"-"}},
      {u"디귿이", {u"d i", u"g M", u"sh i"}},       // replaced before the rules
      {u"생산량", {u"s e Np", u"s a np", u"n ja Np"}},
      {u"값이", {u"g a bp", u"sh' i"}},             // cluster liaison
      {u"않는", {u"a np", u"n M np"}},
      {u"놓고", {u"n o", u"k o"}},                  // ㅎ aspirates the next onset
      {u"닫히다", {u"d a", u"ch i", u"d a"}},
      {u"밟다", {u"b a bp", u"d' a"}},
      {u"넓죽", {u"n 7 bp", u"c' u gp"}},
      {u"여덟", {u"j7", u"d 7 rp"}},
      {u"삶", {u"s a mp"}},
      {u"한국어", {u"h a np", u"g u", u"g 7"}},
      {u"희", {u"h i"}},
      {u"계", {u"g e"}},
      {u"꽥", {u"g' ue gp"}},
      {u"가 나", {u"g a", u"n a"}},                 // blanks go
      {u"a가", {u"a", u"g a"}},                     // placeholder for other characters
      {u"\U0001F600가", {u"a", u"g a"}},            // a surrogate pair is one placeholder
      {u"", {}},
  };
  for (const auto& [phrase, expected] : cases) {
    EXPECT_EQ(Convert(phrase), expected) << std::string(phrase.begin(), phrase.end()).size();
  }
}

// Codas meeting ㅎ or ㄴ: what each cluster and single coda leaves and what the next onset
// becomes, worked out syllable pair by syllable pair from the rule steps in order.
TEST(KoreanRules, CodasBeforeHieutAndNieun) {
  const std::pair<std::u16string, Strings> cases[] = {
      // A single coda before ㅎ goes and aspirates the onset.
      {u"축하", {u"ch u", u"k a"}},                 // ㄱ gives ㅋ
      {u"입학", {u"i", u"p a gp"}},                 // ㅂ gives ㅍ
      {u"못해", {u"m o", u"t e"}},                  // ㅅ gives ㅌ
      {u"밭히", {u"b a", u"t i"}},                  // ㅌ gives ㅌ, also before ㅣ
      {u"꽂히", {u"g' o", u"ch i"}},                // ㅈ gives ㅊ before ㅣ
      {u"잊혀", {u"i", u"t j7"}},                   // and ㅌ before another vowel
      {u"꽃향기", {u"g' o", u"t ja Np", u"g i"}},   // ㅊ likewise
      // Clusters before ㅎ.
      {u"앉히", {u"a np", u"ch i"}},                // ㄵ: ㄴ, and ㅎ gives ㅊ
      {u"얹혀", {u"7 np", u"ch j7"}},               // whatever the vowel
      {u"넓히", {u"n 7 rp", u"p i"}},               // ㄼ: ㄹ, and ㅎ gives ㅍ
      {u"밟혀", {u"b a rp", u"p j7"}},              // before the ㅂ reading of 밟
      {u"밝히", {u"b a rp", u"k i"}},               // ㄺ: ㄹ, and ㅎ gives ㅋ
      {u"읽혀", {u"i rp", u"k j7"}},
      // ㄾ and ㅀ before ㄴ: the onset becomes ㄹ and the coda is read as ㄹ.
      {u"핥는", {u"h a rp", u"l M np"}},
      {u"훑는", {u"h u rp", u"l M np"}},
      {u"뚫는", {u"d' u rp", u"l M np"}},
      {u"앓는", {u"a rp", u"l M np"}},
  };
  for (const auto& [phrase, expected] : cases) {
    EXPECT_EQ(Convert(phrase), expected) << platform::Utf16ToUtf8Lenient(phrase);
  }
}

TEST(KoreanRules, UnclosedHoldDropsItsFirstDashAndKeepsTheSyllable) {
  // 가- then - then 나: the "-" written with 가 leaves, so three notes keep three strings,
  // and 가 is still sung as itself.
  EXPECT_EQ(Convert(u"가--나"), (Strings{u"g a", u"-", u"n a"}));
  // 국- then 물: the word continues on the next note, so the rules run across the notes.
  EXPECT_EQ(Convert(u"국-물"), (Strings{u"g u Np", u"m u rp"}));
  EXPECT_EQ(Convert(u"가-"), (Strings{u"g a"}));
}

TEST(KoreanRules, PassOneMarksHoldsAndPlaceholders) {
  PhraseText phrase(u"간--/ 가./x");
  ApplyRulePass1(&phrase);
  EXPECT_EQ(phrase.text, u"가아안가 아아");
  EXPECT_EQ(phrase.hold, (std::vector<std::uint8_t>{0, 1, 2, 0, 0, 0, 0}));
  EXPECT_EQ(phrase.placeholder, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1, 1}));
}

}  // namespace
}  // namespace r2er::kor
