// The built-in dictionary: its loader and look-ups, the committed file's shape, and the
// generator that made it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dictionary_generator.h"
#include "english_phonemes.h"
#include "pronunciation_dictionary.h"
#include "pronunciation_spreader.h"
#include "support/temp_dir.h"

namespace r2er::eng::testing {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// The dictionary file committed in the source tree, found through OSMIRA_SOURCE_DIR.
const std::string kCommitted = std::string(OSMIRA_SOURCE_DIR) + "/R2ER_ENG/data/cx_z2av4_ENG.dic";

TEST(PronunciationDictionary, ReadsTheLineFormat) {
  PronunciationDictionary d;
  // Shows the line format: a word, two blanks or a tab, then its phonemes. Lines starting with
  // "##" are comments, a CR before LF is dropped and trailing blanks are trimmed. Lines with no
  // separator, such as NOBLANK and TRAILING, give no entry. A hyphenated word is stored under its
  // hyphen-free form, with the hyphenated spelling as its syllabication.
  d.LoadText(
      "## a comment  x y\n"
      "HEL-LO  h @_0 l0 @U_1\r\n"
      "HELLO  h e l @U_1\n"          // a second entry of one word: the first wins
      "A  @_0\n"
      "A(2)  eI_1\n"
      "NOBLANK\n"
      "   \n"
      "TAB\tt {_1 b\n"
      "ONE   w V_1 n  \n"
      "TRAILING");
  EXPECT_EQ(d.size(), 6u);
  EXPECT_EQ(d.Pronunciation("HELLO"), "h @_0 l0 @U_1");
  EXPECT_EQ(d.Syllabication("HELLO"), "HEL-LO");
  EXPECT_EQ(d.Pronunciation("A"), "@_0");
  EXPECT_EQ(d.Pronunciation("A(2)"), "eI_1");
  EXPECT_EQ(d.Pronunciation("TAB"), "t {_1 b");
  EXPECT_EQ(d.Pronunciation("ONE"), "w V_1 n");
  // Look-ups are case-sensitive and match the stored key only, so "hello", the hyphenated "HEL-LO"
  // and the prefix "HELL" find nothing.
  for (const char* absent : {"HEL-LO", "HELL", "hello", "", "NOBLANK", "TRAILING", "##"}) {
    EXPECT_TRUE(d.Pronunciation(absent).empty()) << absent;
  }
}

// A failed Load also drops the entries loaded earlier by LoadText.
TEST(PronunciationDictionary, MissingFileLeavesItEmpty) {
  PronunciationDictionary d;
  d.LoadText("A  @_0\n");
  EXPECT_FALSE(d.Load("/nonexistent/cx_z2av4_ENG.dic"));
  EXPECT_EQ(d.size(), 0u);
  EXPECT_TRUE(d.Pronunciation("A").empty());
}

// Cuts the committed file at several points, including 0 and one byte short, and appends a tail of
// NUL, 0xFF, blanks and a lone 0x81. Load must still succeed. The look-ups only have to run; their
// results are ignored.
TEST(PronunciationDictionary, CutsOfTheCommittedFileLoadWithoutHarm) {
  const std::string text = ReadFile(kCommitted);
  ASSERT_GT(text.size(), 1000000u);
  TempDir dir;
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{2345}, text.size() / 3,
                                text.size() - 1}) {
    std::string bytes = text.substr(0, cut);
    bytes += std::string("\0\xff\n\n  \n-- \n\x81", 11);  // garbage tail
    WriteFile(dir / "d.dic", bytes);
    PronunciationDictionary d;
    ASSERT_TRUE(d.Load(dir / "d.dic"));
    EXPECT_LE(d.size(), 110000u);
    d.Pronunciation("HELLO");
    d.Syllabication("\x81");
  }
}

TEST(PronunciationDictionary, ImageAnswersAsTheParsedText) {
  PronunciationDictionary parsed;
  parsed.LoadText("HEL-LO  h @_0 l0 @U_1\nHELLO  x\nA  @_0\nBEAU-TI-FUL  bh j u:_1 th @_0 f @_0 l\n");
  const std::string image = parsed.Image();
  // Through a 4-byte aligned copy, as the module's read-only data is.
  std::vector<std::uint32_t> aligned((image.size() + 3) / 4);
  std::memcpy(aligned.data(), image.data(), image.size());
  PronunciationDictionary attached;
  ASSERT_TRUE(attached.AttachImage(aligned.data(), image.size()));
  EXPECT_EQ(attached.size(), parsed.size());
  // MemoryBytes of 0 means the attached dictionary allocates nothing of its own and reads the
  // caller's buffer. That buffer must therefore outlive it.
  EXPECT_EQ(attached.MemoryBytes(), 0u) << "the image is used in place";
  for (const char* word : {"HELLO", "A", "BEAUTIFUL", "HELL", "BEAU-TI-FUL", ""}) {
    EXPECT_EQ(attached.Pronunciation(word), parsed.Pronunciation(word)) << word;
    EXPECT_EQ(attached.Syllabication(word), parsed.Syllabication(word)) << word;
  }
  EXPECT_EQ(attached.Pronunciation("HELLO"), "h @_0 l0 @U_1");

  // Images whose header or sizes do not add up are refused and leave it empty.
  const auto refused = [&](std::string bytes) {
    std::vector<std::uint32_t> copy(bytes.size() / 4 + 1);
    if (!bytes.empty()) std::memcpy(copy.data(), bytes.data(), bytes.size());
    PronunciationDictionary d;
    return !d.AttachImage(copy.data(), bytes.size()) && d.size() == 0 &&
           d.Pronunciation("HELLO").empty();
  };
  EXPECT_TRUE(refused(""));
  // These images are refused: the first 12 bytes alone, one byte short, one byte extra, and a
  // flipped bit in the first byte.
  EXPECT_TRUE(refused(image.substr(0, 12)));
  EXPECT_TRUE(refused(image.substr(0, image.size() - 1)));
  EXPECT_TRUE(refused(image + "x"));
  std::string badMagic = image;
  badMagic[0] ^= 1;
  EXPECT_TRUE(refused(badMagic));
  std::string badSlots = image;
  badSlots[12] = 17;  // the hash table is no longer a power of two
  EXPECT_TRUE(refused(badSlots));
  // Offsetting the pointer by one byte breaks the 4-byte alignment, so AttachImage must refuse
  // even a valid image.
  EXPECT_FALSE(attached.AttachImage(reinterpret_cast<const char*>(aligned.data()) + 1, image.size()))
      << "misaligned";
}

// Round-trips the full committed file through Image and AttachImage. The word list includes
// "ZZXQ", so both forms must also agree on a look-up that is expected to find nothing.
TEST(PronunciationDictionary, ImageOfTheCommittedFileAnswersLikeTheFile) {
  PronunciationDictionary parsed;
  ASSERT_TRUE(parsed.Load(kCommitted));
  const std::string image = parsed.Image();
  std::vector<std::uint32_t> aligned((image.size() + 3) / 4);
  std::memcpy(aligned.data(), image.data(), image.size());
  PronunciationDictionary attached;
  ASSERT_TRUE(attached.AttachImage(aligned.data(), image.size()));
  EXPECT_EQ(attached.size(), parsed.size());
  for (const char* word : {"HELLO", "LOVE", "BEAUTIFUL", "EXTRAORDINARY", "I'M", "ZZXQ"}) {
    EXPECT_EQ(attached.Pronunciation(word), parsed.Pronunciation(word)) << word;
  }
}

// Every entry of the committed file is cut into one piece per vowel, so a word can be sung
// over its syllables' notes.
TEST(CommittedDictionary, HasOnePiecePerVowel) {
  // Scans the raw text line by line and requires each line to end with LF. Comment lines are
  // skipped. The word is everything before the first double blank, and its piece count is its
  // hyphens plus one. For example, "HEL-LO  h @_0 l0 @U_1" has 2 pieces and 2 vowel phonemes.
  const std::string text = ReadFile(kCommitted);
  std::size_t lines = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    ASSERT_NE(end, std::string::npos) << "every line ends with LF";
    const std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    if (line.starts_with("##")) continue;
    ++lines;
    const std::size_t blank = line.find("  ");
    ASSERT_NE(blank, std::string_view::npos) << line;
    const std::string_view word = line.substr(0, blank);
    std::size_t pieces = 1;
    for (const char c : word) pieces += c == '-';
    std::size_t vowels = 0;
    for (const std::string_view phoneme : SplitPhonemes(line.substr(blank + 2))) {
      if (StartsWithVowelPhoneme(phoneme)) {
        ++vowels;
        // Every vowel phoneme must carry a "_" stress suffix, and no phoneme may be longer than 7
        // units once its stress suffix is removed.
        ASSERT_NE(phoneme.find('_'), std::string_view::npos) << line;
      }
      ASSERT_LE(StripStressSuffix(phoneme).size(), 7u) << line;
    }
    ASSERT_EQ(pieces, vowels) << line;
  }
  EXPECT_GT(lines, 100000u);
}

TEST(DictionaryGenerator, MapsPhonesAndCutsSpellings) {
  const std::string lexicon =
      "MNCL\n"
      "(\"hello\" nil (((hh ax) 0) ((l ow) 1)))\n"
      "(\"star\" nil (((s t aa r) 1)))\n"
      "(\"aaron\" nil (((eh) 1) ((r ax n) 0)))\n"
      "(\"speak\" nil (((s p iy k) 1)))\n"
      "(\"tree\" nil (((t r iy) 1)))\n"
      "(\"feel\" nil (((f iy l) 1)))\n"
      "(\"a\" dt (((ax) 0)))\n"
      "(\"a\" n (((ey) 1)))\n"
      "(\"bad\" nil (((b ae) 1) ((d ax) 0)))\n";  // 2 syllables, but only one vowel letter group
  const std::string script =
      ";; (lex.add.entry '(\"commented\" n (((k aa) 1))))\n"
      "(lex.add.entry '(\"don't\" v (((d ow n t) 1))))\n"
      "(lex.add.entry\n '(\"hello\" v (((hh eh) 1) ((l ow) 1))))\n";
  cmudict::GeneratorStats stats;
  const std::string out = cmudict::GenerateDictionary(lexicon, script, &stats);
  PronunciationDictionary d;
  d.LoadText(out);
  EXPECT_EQ(d.Pronunciation("HELLO"), "h @_0 l0 @U_1");
  EXPECT_EQ(d.Syllabication("HELLO"), "HEL-LO");
  EXPECT_EQ(d.Pronunciation("STAR"), "s t Q@_1");
  EXPECT_EQ(d.Pronunciation("AARON"), "e_1 r @_0 n");
  EXPECT_EQ(d.Pronunciation("SPEAK"), "s p i:_1 k");
  EXPECT_EQ(d.Pronunciation("TREE"), "th r i:_1");
  EXPECT_EQ(d.Pronunciation("FEEL"), "f i:_1 l");
  EXPECT_EQ(d.Pronunciation("A"), "@_0");
  EXPECT_EQ(d.Pronunciation("A(2)"), "eI_1");
  EXPECT_EQ(d.Pronunciation("DON'T"), "dh @U_1 n t");
  EXPECT_TRUE(d.Pronunciation("COMMENTED").empty());
  EXPECT_EQ(stats.sourceEntries, 10u);
  // Every source entry must land in exactly one of the four outcome counters.
  EXPECT_EQ(stats.written + stats.unsplittable + stats.unmappable + stats.badSpelling, 10u);
  // rfind with position 0 only checks whether out begins with "##".
  EXPECT_EQ(out.rfind("##", 0), 0u) << "the source's notice comes first";
  EXPECT_NE(out.find("University of Edinburgh"), std::string::npos);
}

// The committed file is what the generator makes from the installed lexicon.
TEST(DictionaryGenerator, CommittedFileMatchesTheGenerator) {
  // The generator input comes from an installed lexicon, so the test is skipped rather than failed
  // when that lexicon is absent.
  if (!std::filesystem::exists(cmudict::kDefaultEntryList)) {
    GTEST_SKIP() << "festlex-cmu is not installed";
  }
  const std::string generated = cmudict::GenerateDictionary(
      ReadFile(cmudict::kDefaultEntryList), ReadFile(cmudict::kDefaultScript));
  const std::string committed = ReadFile(kCommitted);
  if (generated == committed) return;
  std::size_t at = 0;
  while (at < generated.size() && at < committed.size() && generated[at] == committed[at]) ++at;
  const std::size_t lineStart = committed.rfind('\n', at) == std::string::npos ? 0 : committed.rfind('\n', at) + 1;
  FAIL() << "R2ER_ENG/data/cx_z2av4_ENG.dic differs from the generator's output near: "
         << committed.substr(lineStart, 80) << "\nRegenerate it with cmudict_gen.";
}

}  // namespace
}  // namespace r2er::eng::testing
