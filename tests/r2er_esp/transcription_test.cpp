// The Spanish transcription: words to bracketed phonemes and syllabified spellings, stress,
// the hiatus split, alignment back to the letters, the symbol maps and the readers of the
// bracketed text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lyric_check.h"
#include "platform/codepage.h"
#include "platform/utf.h"
#include "stress.h"
#include "transcription.h"

namespace r2er::esp {
namespace {

// Windows-1252 from UTF-8 test text, through the platform's own conversion.
std::string W(std::string_view utf8) {
  return platform::WideToWestern(platform::Utf8ToUtf16Lenient(utf8));
}
std::string U(std::string_view western) {
  std::string out;
  platform::Utf16ToUtf8(platform::WesternToWide(western), &out);
  return out;
}

const SpanishConverter& Converter() {
  const SpanishConverter& c = SharedSpanishConverter();
  EXPECT_TRUE(c.ready);
  return c;
}

TEST(TranscribeLyric, WordsToSyllabifiedPhonemesAndSpellings) {
  struct Case {
    const char* word;
    const char* transcription;
    const char* written;
  } cases[] = {
      {"casa", "[\" k a . s a]", "ca-sa"},
      {"chico", "[\" tS i . k o]", "chi-co"},
      {"hola", "[\" o . l a]", "ho-la"},           // h is silent
      {"llama", "[\" L a . m a]", "lla-ma"},       // ll -> L, the second l deleted
      {"guerra", "[\" g e . rr a]", "gue-rra"},    // gu before e, rr -> R -> rr
      {"scuela", "[e s . \" k w e . l a]", "s-cue-la"},  // initial s + consonant: e in front
      {"escuela", "[e s . \" k w e . l a]", "es-cue-la"},
      {"de", "[d e]", "de"},                       // unstressed function words
      {"la", "[l a]", "la"},
      {"que", "[k e]", "que"},
      {"cuando", "[k w a n . d o]", "cuan-do"},
      {"él", "[\" e l]", "él"},                    // a written accent always stresses
      {"qué", "[\" k e]", "qué"},
      {"árbol", "[\" a r . B o l]", "ár-bol"},     // consonant ending: written accent kept
      {"reloj", "[rr e . \" l o x]", "re-loj"},    // consonant ending: last syllable
      {"canta", "[\" k a n . t a]", "can-ta"},
      {"Casa", "[\" k a . s a]", "Ca-sa"},         // the spelling keeps its letter case
      {"país", "[p a . \" i s]", "pa-ís"},
      {"ciudad", "[T j u . \" D a D]", "ciu-dad"},
      {"hoy", "[\" o I]", "hoy"},
      {"extraño", "[e G s . \" t r a . J o]", "ex-tra-ño"},
      {"la casa", "[l a] [\" k a . s a]", "la ca-sa"},
  };
  for (const Case& c : cases) {
    const Transcription t = TranscribeLyric(Converter(), W(c.word));
    EXPECT_EQ(U(t.text), c.transcription) << c.word;
    EXPECT_EQ(U(t.written), c.written) << c.word;
  }
}

TEST(TranscribeLyric, EngineErrorsReachTheCaller) {
  // A consonant before the mark of an -oir ending gets a second mark, and two adjacent marks
  // meet the duplicated cleanup rule.
  EXPECT_THROW(TranscribeLyric(Converter(), W("desoirá")), EngineError);
  SpanishConverter empty;
  EXPECT_THROW(TranscribeLyric(empty, "casa"), EngineError) << "tables not loaded";
}

TEST(AssignStress, AccentsTheNucleusOfTheStressedSyllable) {
  struct Case {
    const char* word;
    const char* plain;
    const char* stressed;
  } cases[] = {
      {"_ka-sa_", "casa", "_ká-sa_"},     // vowel ending: second-last
      {"_ka-sas_", "casas", "_ká-sas_"},  // s ending
      {"_ka-sar_", "casar", "_ka-sár_"},  // other consonant: last
      {"_sol_", "sol", "_sól_"},          // one syllable
      {"_ká-sa_", "casa", "_ká-sa_"},     // a written accent stays
      {"_de_", "de", "_de_"},             // unstressed function word
      {"_des-de_", "desde", "_des-de_"},
      {"_bue-no_", "bueno", "_bué-no_"},  // ue -> ué
      {"_bai-le_", "baile", "_bái-le_"},  // ai -> ái
      {"_buey_", "buey", "_buéy_"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(U(AssignStress(W(c.word), W(c.plain))), c.stressed) << c.word;
  }
  EXPECT_EQ(U(StressSyllable("ciu")), "ciú");
  EXPECT_EQ(U(StressSyllable("kui")), "kuí");
  EXPECT_EQ(U(StressSyllable("biai")), "biái");  // three vowels: the middle a, e or o
  EXPECT_EQ(U(StressSyllable("pst")), "pst");
}

TEST(SplitHiatus, SecondVowelOfASyllableStartsANewOneUnderTheLetterBefore) {
  LetterCounts counts = {1, 1, 1, 1, 1};
  EXPECT_EQ(SplitHiatus("_kae_", counts), "_ka-e_");
  EXPECT_EQ(counts, (LetterCounts{1, 1, 2, 1, 1}));
  EXPECT_EQ(AlignOrthography("_cae_", "_ka-e_", counts), "ca-e");
  counts = {1, 1, 1, 1, 1};
  EXPECT_EQ(SplitHiatus("_ka-e_", counts), "_ka-e_") << "already apart";
  EXPECT_EQ(SplitHiatus("_kIa_", counts), "_kIa_") << "a glide is not a vowel";
}

TEST(AlignOrthography, PlacesMarksBeforeOrAfterTheLetterByTheirPlaceInTheRun) {
  // chico: c, h deleted, i, c -> "-k", o.
  EXPECT_EQ(AlignOrthography("_chico_", "_ci-ko_", {1, 1, 0, 1, 2, 1, 1}), "chi-co");
  // A mark at the end of a run follows its letter.
  EXPECT_EQ(AlignOrthography("_ab_", "_a-b_", {1, 2, 1, 1}), "a-b");
  EXPECT_EQ(AlignOrthography("_a-b_", "_a-b_", {1, 1, 1, 1, 1}), "a-b") << "a mark letter";
  try {
    AlignOrthography("_ab_", "_ab_", {1, 1, 1});
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_STREQ(e.what(), "Length of orthographic string and 'nc' array should match!");
  }
  try {
    AlignOrthography("_ab_", "_ab_", {1, 1, 1, 2});
    ADD_FAILURE();
  } catch (const EngineError& e) {
    EXPECT_STREQ(e.what(), "Length of phonetic string and sum of 'nc' array should match!");
  }
}

TEST(MapOutputSymbols, LongestMatchFirstAndStressMarks) {
  struct Case {
    const char* sounds;
    const char* text;
  } cases[] = {
      {"IaU", "[j a U]"},           // three letters before two
      {"Ia", "[j a]"},
      {"kIe", "[k j e]"},
      {"cé-Ra", "[\" tS e . rr a]"},
      {"ñaMQyç", "[J a n n j\\ s]"},
      {"LBvx", "[L B v x]"},        // letters without an entry stand for themselves
      {"a b", "[a] [b]"},
  };
  for (const Case& c : cases) EXPECT_EQ(U(MapOutputSymbols(Converter(), W(c.sounds))), c.text);
}

TEST(TranscriptionReaders, CutWordsSyllablesAndStressMarks) {
  EXPECT_EQ(SplitBracketedSyllables("[l a] [\" k a . s a]"),
            (std::vector<std::string>{"l a", "\" k a . s a"}));
  EXPECT_EQ(SplitTranscriptionSyllables("\" k a . s a", true),
            (std::vector<std::string>{"k a", "s a"}));
  EXPECT_EQ(SplitTranscriptionSyllables("% k a . \" s a", true),
            (std::vector<std::string>{"k a", "s a"}));
  EXPECT_EQ(SplitTranscriptionSyllables("\" k a . s a", false),
            (std::vector<std::string>{"\" k a", "s a"}));
}

TEST(CheckLyric, OneSpanishWordWithEscapes) {
  struct Case {
    const char* lyric;
    bool accepted;
    const char* word;
  } cases[] = {
      {"casa", true, "casa"},
      {"'arbol", true, "árbol"},
      {"ping:uino", true, "pingüino"},
      {"ma~nana", true, "mañana"},
      {"'A~N:U", true, "áñü"},     // escapes always give the lower-case letter
      {" casa ", true, "casa"},
      {"la casa", false, ""},      // two words
      {"c4sa", false, ""},         // a digit
      {"ca?a", false, ""},
      {"pst", false, ""},          // no vowel
      {"y", true, "y"},
      {"", false, ""},
      {"Ñandú", true, "Ñandú"},
  };
  for (const Case& c : cases) {
    std::string word;
    EXPECT_EQ(CheckLyric(W(c.lyric), &word), c.accepted) << c.lyric;
    if (c.accepted) {
      EXPECT_EQ(U(word), c.word) << c.lyric;
    }
  }
}

TEST(CheckSyllableList, EachSyllableHoldsExactlyOneVowelPhoneme) {
  EXPECT_TRUE(CheckSyllableList({"k a", "s a"}));
  EXPECT_TRUE(CheckSyllableList({"j a U"}));
  EXPECT_FALSE(CheckSyllableList({"k a", ""}));
  EXPECT_FALSE(CheckSyllableList({"t r"}));
  EXPECT_FALSE(CheckSyllableList({"k a e"}));
}

}  // namespace
}  // namespace r2er::esp
