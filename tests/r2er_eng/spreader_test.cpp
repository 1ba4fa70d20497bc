// Spreading a pronunciation over a word's notes, one vowel per note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "english_phonemes.h"
#include "pronunciation_spreader.h"

namespace r2er::eng::testing {
namespace {

std::string Joined(const PiecePhonemes& spread) {
  std::string out;
  for (const auto& piece : spread) {
    if (!out.empty()) out += " | ";
    for (std::size_t i = 0; i < piece.size(); ++i) {
      if (i) out += ' ';
      out += piece[i];
    }
  }
  return out;
}

TEST(EnglishPhonemes, VowelsAndStress) {
  for (const char* v : {"@", "@r_0", "e@", "i:_1", "Asp", "aU_2", "Q@"}) {
    EXPECT_TRUE(StartsWithVowelPhoneme(v)) << v;
  }
  for (const char* c : {"n", "th", "l0", "dZ", "", "h"}) EXPECT_FALSE(StartsWithVowelPhoneme(c)) << c;
  EXPECT_EQ(StripStressSuffix("@U_1"), "@U");
  EXPECT_EQ(StripStressSuffix("k"), "k");
}

TEST(SpreadPronunciation, Cases) {
  const struct {
    std::vector<std::string_view> pieces;
    const char* pronunciation;
    const char* expected;  // "" when the spread fails
  } cases[] = {
      {{"HEL-", "LO"}, "h @_0 l @U_1", "h @ | l @U"},
      {{"hello"}, "h @_0 l @U_1", ""},                      // two vowels on one note
      {{"love"}, "l0 V_1 v", "l0 V v"},                     // one vowel: everything
      {{"an-", "gry"}, "{_1 N g r i:_0", "{ N | g r i:"},   // (d): consonant before consonant
      {{"mon-", "ster"}, "m Q_1 n s t @r_0", "m Q n | s t @r"},
      {{"i-", "o", "ta"}, "aI_0 @U_1 th @_0", "aI | @U | th @"},  // (b) and (c)
      {{"la-", "-", "dy"}, "l0 eI_1 dh i:_0", "l0 eI | - | dh i:"},  // a held note
      {{"-", "you"}, "j u:_1", "- | j u:"},
      // A vowel that ended a piece is no vowel for (d): "s" stays with "t @r".
      {{"lay-", "-", "ster"}, "l0 eI_1 s t @r_0", "l0 eI | - | s t @r"},
      {{"o-", "/"}, "@U_1 p @_0 n", "@U | - p @ n"},        // "/" takes the rest
      {{"a-", "b-", "c"}, "eI_1 bh i:_1", ""},              // fewer vowels than notes
      {{"x"}, "", ""},
      {{"x"}, "   ", ""},
      {{"str"}, "s t r", ""},                               // no vowel at all
  };
  for (const auto& c : cases) {
    PiecePhonemes spread;
    const bool ok = SpreadPronunciation(c.pieces, c.pronunciation, &spread);
    EXPECT_EQ(ok ? Joined(spread) : std::string(), c.expected) << c.pronunciation;
  }
}

TEST(SpreadPronunciation, ReadsAtMost128Phonemes) {
  std::string many;
  for (int i = 0; i < 300; ++i) many += "k @_0 ";
  EXPECT_EQ(SplitPhonemes(many).size(), kMaxPronunciationPhonemes);
  // 128 phonemes hold 64 vowels: 64 notes take one each, a 65th finds none.
  std::vector<std::string_view> pieces(64, "ka-");
  PiecePhonemes spread;
  ASSERT_TRUE(SpreadPronunciation(pieces, many, &spread));
  EXPECT_EQ(Joined({spread.back()}), "k @");
  pieces.push_back("ka");
  EXPECT_FALSE(SpreadPronunciation(pieces, many, &spread));
}

}  // namespace
}  // namespace r2er::eng::testing
