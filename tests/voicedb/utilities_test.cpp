// Engine string, path, text-line and random utilities.
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "voicedb/engine_strings.h"
#include "voicedb/path_functions.h"
#include "voicedb/random_function.h"
#include "voicedb/text_line.h"
#include "voicedb/text_reader.h"

TEST(RandomFunction, MinimalStandardReferenceValue) {
  // The published check of the minimal standard generator.
  std::int32_t seed = 1;
  // Each result is fed back in as the next seed.
  for (int i = 0; i < 10000; ++i) seed = MinimalStandardStep(seed);
  EXPECT_EQ(seed, 1043618065);
}

TEST(RandomFunction, ShuffleSharedStateAndPolarDeviates) {
  // The shuffle table is shared by every seed and instance, so each section resets it to start
  // from the same state.
  CRandomFunction::ResetSharedState();
  CRandomFunction random;
  std::int32_t seedA = -7;
  std::vector<float> alone;
  for (int i = 0; i < 6; ++i) alone.push_back(random.Uniform(seedA));
  for (float u : alone) {
    EXPECT_GT(u, 0.0f);
    EXPECT_LT(u, 1.0f);
  }
  // Two seeds started alike and drawn alternately share one table: after the second
  // seed re-initialises it, their draws continue one interleaved sequence.
  CRandomFunction::ResetSharedState();
  std::int32_t s1 = -7, s2 = -7;
  // The first s1 draw initialises the table and gives alone[0]. s2 is still -7, so it
  // re-initialises the table and also gives alone[0]. From then on both seeds carry the same value
  // and share one table, so alternate calls continue the sequence with alone[1] and alone[2].
  EXPECT_EQ(random.Uniform(s1), alone[0]);
  EXPECT_EQ(random.Uniform(s2), alone[0]);
  EXPECT_EQ(random.Uniform(s1), alone[1]);
  EXPECT_EQ(random.Uniform(s2), alone[2]);

  // Gaussian: the stored second deviate comes back on the next call.
  CRandomFunction::ResetSharedState();
  std::int32_t g = -3;
  // Each accepted pair yields two deviates: one is returned and the other is stored. The second
  // call hands back the stored one without touching the seed.
  float d1 = random.Gaussian(g);
  std::int32_t before = g;
  float d2 = random.Gaussian(g);
  EXPECT_EQ(g, before);  // no draw was needed
  EXPECT_NE(d1, d2);
  double sum = 0.0, sumSquares = 0.0;
  const int n = 20000;
  for (int i = 0; i < n; ++i) {
    double v = random.Gaussian(g);
    sum += v;
    sumSquares += v * v;
  }
  // Over 20000 draws the mean is within 0.05 of 0 and the mean square is within 0.05 of 1, as
  // expected for unit normal deviates.
  EXPECT_NEAR(sum / n, 0.0, 0.05);
  EXPECT_NEAR(sumSquares / n, 1.0, 0.05);

  // FixedSeedGaussian returns the same value each time and scales with its argument: doubling the
  // argument doubles the result.
  float fixed = random.FixedSeedGaussian(2.0f);
  EXPECT_EQ(random.FixedSeedGaussian(2.0f), fixed);
  EXPECT_EQ(random.FixedSeedGaussian(4.0f), 2.0f * fixed);
}

TEST(WildcardMatch, AgreesWithFnmatch) {
  struct Case {
    const char* text;
    const char* pattern;
  };
  const Case cases[] = {
      {"abc", "abc"},      {"abc", "ABC"},       {"abc", "a*"},       {"abc", "*c"},        {"abc", "*"},
      {"", "*"},           {"", "?"},            {"abc", "a?c"},      {"ac", "a?c"},        {"abc", "a*b*c"},
      {"aXbYc", "a*b*c"},  {"abcd", "a*b*c"},    {"abc", "[abc]bc"},  {"dbc", "[abc]bc"},   {"b", "[a-c]"},
      {"d", "[a-c]"},      {"d", "[!a-c]"},      {"b", "[!a-c]"},     {"b", "[^a-c]"},      {"]", "[]a]"},
      {"a", "[]a]"},       {"-", "[a-]"},        {"*", "\\*"},        {"a", "\\*"},         {"a?", "a\\?"},
      {"[", "["},          {"[a", "[a"},         {"x.txt", "*.TXT"},  {"dir/file", "dir*"},  {"dir/file", "*/*"},
      {".hidden", "*"},    {"aaaaaaaaab", "*a*a*a*b"}, {"abab", "*ab"}, {"B", "[a-c]"},      {"Q", "[!q]"},
      {"ab", "a"},         {"a", "ab"},          {"a]", "[a]]"},      {"x", "[\\x]"},       {"abc", "a[b-]c"},
  };
  for (const Case& c : cases) {
    // fnmatch with only FNM_CASEFOLD is the reference. So matching ignores case, '*' crosses '/'
    // and matches a leading '.', '!' and '^' negate a bracket set, a backslash escapes, and an
    // unclosed '[' is literal.
    int expected = ::fnmatch(c.pattern, c.text, FNM_CASEFOLD) == 0 ? 1 : 0;
    EXPECT_EQ(WildcardMatch(c.text, c.pattern), expected) << c.text << " ~ " << c.pattern;
  }
}

TEST(WildcardMatch, Alternatives) {
  // Alternatives inside braces may be separated by ',' or '|'.
  EXPECT_EQ(WildcardMatch("file.wav", "*.{wav,aif}"), 1);
  EXPECT_EQ(WildcardMatch("file.AIF", "*.{wav|aif}"), 1);
  EXPECT_EQ(WildcardMatch("file.mp3", "*.{wav,aif}"), 0);
  EXPECT_EQ(WildcardMatch("ab", "{a,x}{b,y}"), 1);
  EXPECT_EQ(WildcardMatch("a", "{a"), 0);
  // An unclosed '{' is matched literally, so "a" fails and "{a" matches.
  EXPECT_EQ(WildcardMatch("{a", "{a"), 1);
  // Two hundred 'a' characters with no 'b' must return 0 without exponential backtracking.
  EXPECT_EQ(WildcardMatch(std::string(200, 'a').c_str(), "*a*a*a*a*a*a*a*a*a*a*b"), 0);
  // Braces may nest, and an empty alternative matches nothing, so "{,c}" lets "b" follow directly.
  EXPECT_EQ(WildcardMatch("ab", "{a,{x,a}}{,c}b"), 1);
  // An escaped comma is part of the alternative, not a separator.
  EXPECT_EQ(WildcardMatch("x,y", "{x\\,y}"), 1);
}

// Patterns that make a backtracking matcher take exponential time are answered exactly
// and at once: the matcher follows sets of text positions.
TEST(WildcardMatch, PathologicalPatternsAnswerExactly) {
  const std::string many(5000, 'a');
  std::string stars;
  for (int i = 0; i < 200; ++i) stars += "*a";
  // Two hundred "*a" steps and a final "*b" over 5000 'a' characters followed by 'b' must match
  // exactly.
  EXPECT_EQ(WildcardMatch((many + "b").c_str(), (stars + "*b").c_str()), 1);
  EXPECT_EQ(WildcardMatch((many + "c").c_str(), (stars + "*b").c_str()), 0);
  EXPECT_EQ(WildcardMatch((many + "b" + many + "c").c_str(), (stars + "*b" + stars + "*c").c_str()), 1);
  std::string groups, text;
  for (int i = 0; i < 40; ++i) {
    groups += "{a,b,?}";
    text += i % 2 == 0 ? "a" : "b";
  }
  // Each "{a,b,?}" consumes one character, so 40 groups match the 40-character text and reject 41
  // characters.
  EXPECT_EQ(WildcardMatch(text.c_str(), groups.c_str()), 1);
  EXPECT_EQ(WildcardMatch((text + "z").c_str(), groups.c_str()), 0);
  std::string nested = "a";
  // Each level wraps the previous pattern as "{prev,*d}". "a" matches the innermost level, "xx9"
  // matches any "*9" alternative, and "xxb" ends in no digit, so it fails.
  for (int i = 0; i < 200; ++i) nested = "{" + nested + ",*" + std::to_string(i % 10) + "}";
  EXPECT_EQ(WildcardMatch("a", nested.c_str()), 1);
  EXPECT_EQ(WildcardMatch("xx9", nested.c_str()), 1);
  EXPECT_EQ(WildcardMatch("xxb", nested.c_str()), 0);
}

TEST(PathFunctions, NaturalOrderExtensionsAndListing) {
  // Digit runs compare as numbers (2 < 10), leading zeros are ignored (x007 equals x7), and
  // letters compare without case.
  EXPECT_LT(CompareNaturalOrder("a2", "a10"), 0);
  EXPECT_GT(CompareNaturalOrder("a10", "a2"), 0);
  EXPECT_LT(CompareNaturalOrder("A1", "a2"), 0);
  EXPECT_EQ(CompareNaturalOrder("x007", "x7"), 0);
  EXPECT_LT(CompareNaturalOrder("x007a", "x7b"), 0);
  EXPECT_EQ(CompareNaturalOrder("ABC", "abc"), 0);
  EXPECT_LT(CompareNaturalOrder("p9", "p10"), 0);
  EXPECT_LT(CompareNaturalOrder("a19", "a20"), 0);

  const char* path = "dir.old/file";
  // Only the last path component is searched, so "dir.old/file" has no extension and the result
  // points at the terminator.
  EXPECT_EQ(*FindPathExtension(path), '\0');
  const char* tar = "dir/file.tar.gz";
  // Only the final dot counts, so ".tar" stays part of the name.
  EXPECT_STREQ(FindPathExtension(tar), ".gz");
  EXPECT_STREQ(FindPathExtension(""), "");
  std::string p = "a/b.c";
  EXPECT_EQ(ReplacePathExtension(p, ".d"), "a/b.d");
  // A null extension removes the existing one.
  EXPECT_EQ(ReplacePathExtension(p, nullptr), "a/b");

  testsupport::TempDir temp;
  for (const char* name : {"a10", "a2", "A1"}) {
    FILE* f = std::fopen((temp / name).c_str(), "w");
    std::fclose(f);
  }
  std::vector<std::string> names;
  ListDirectoryEntries((temp.path() + "/").c_str(), names);
  // Entries come back in natural order, with "." and ".." first and "A1" before "a2" before "a10".
  std::vector<std::string> expected = {".", "..", "A1", "a2", "a10"};
  EXPECT_EQ(names, expected);
  // A path ending in backslash-dot lists all five entries of the directory.
  EXPECT_EQ(ScanDirectory((temp.path() + "\\.").c_str(), names), 5);
  // A plain file path yields just that name, and a missing path yields 0.
  EXPECT_EQ(ScanDirectory((temp / "a2").c_str(), names), 1);
  EXPECT_EQ(names.at(0), "a2");
  EXPECT_EQ(ScanDirectory((temp / "none").c_str(), names), 0);
  // "a*" matches "A1", "a2" and "a10" without regard to case. The filter keeps names whose second
  // character is '1', which leaves 2.
  EXPECT_EQ(ScanDirectory((temp / "a*").c_str(), names, [](const char* n) { return n[1] == '1' ? 1 : 0; }), 2);
  EXPECT_EQ(IsDirectoryPath(temp.path().c_str()), 1);
  EXPECT_EQ(IsDirectoryPath((temp / "a2").c_str()), 0);
}

TEST(PathFunctions, AbsolutePathsAndVariables) {
  std::string out;
  EXPECT_EQ(MakeAbsolutePath(out, "/x/y"), 0);
  EXPECT_EQ(out, "/x/y");
  // A drive-letter path also counts as absolute and returns 0.
  EXPECT_EQ(MakeAbsolutePath(out, "C:\\x"), 0);
  {
    testsupport::ScopedEnv pwd("PWD", "/base/dir/");
    EXPECT_EQ(MakeAbsolutePath(out, "./a/b"), 1);
    EXPECT_EQ(out, "/base/dir/a/b");
    // ".." steps stop at the root: "/base/dir/" with three ups gives "/c".
    EXPECT_EQ(MakeAbsolutePath(out, "../../../c"), 1);
    EXPECT_EQ(out, "/c");
  }
  testsupport::ScopedEnv home("HOME", "/home/me");
  testsupport::ScopedEnv lib("VOICE_LIB", "voices");
  // '~' becomes HOME, $VOICE_LIB becomes its value, and the result uses '/' separators.
  EXPECT_EQ(ExpandPathVariables(out, "~/$VOICE_LIB/x"), 2);
  EXPECT_EQ(out, "/home/me/voices/x");
  // Backslashes turn into '/', and an unset variable is kept as written.
  EXPECT_EQ(ExpandPathVariables(out, "a\\$UNSET_VARIABLE_XYZ\\b"), 2);
  EXPECT_EQ(out, "a/$UNSET_VARIABLE_XYZ/b");
  EXPECT_EQ(ExpandPathVariables(out, "x/~"), 1);
  // A '~' after a separator also expands, and the result is just HOME.
  EXPECT_EQ(out, "/home/me");
}

TEST(EngineStrings, ReplaceAllAndControlCharacters) {
  EXPECT_EQ(ReplaceAll(u"a-b-c", u"-", u"--"), u"a--b--c");
  // An empty search string returns the input unchanged.
  EXPECT_EQ(ReplaceAll(u"a-b", u"", u"x"), u"a-b");
  EXPECT_EQ(ReplaceAll(nullptr, u"-", u"x"), u"");
  // Matches are taken left to right without overlap, so "aaa" becomes "ba".
  EXPECT_EQ(ReplaceAll(u"aaa", u"aa", u"b"), u"ba");
  // A tab counts as a control character, and null input gives 0.
  EXPECT_EQ(HasControlCharacter(u"ab\tc"), 1);
  EXPECT_EQ(HasControlCharacter(u"abc"), 0);
  EXPECT_EQ(HasControlCharacter(nullptr), 0);
}

TEST(TextLine, CommentsNumbersAndAttributes) {
  CTextReader reader;
  reader.SetText("abc  # note\nabc  \n#all\r\n #x\nlast");
  std::string line;
  ASSERT_TRUE(ReadTextLine(reader, line));
  // A '#' starts a comment, and the spaces before it are removed.
  EXPECT_EQ(line, "abc");
  ASSERT_TRUE(ReadTextLine(reader, line));
  // Trailing spaces with no comment after them are kept.
  EXPECT_EQ(line, "abc  ");
  ASSERT_TRUE(ReadTextLine(reader, line));
  // A line that is all comment is empty, and the '\r' of "\r\n" is dropped.
  EXPECT_EQ(line, "");
  ASSERT_TRUE(ReadTextLine(reader, line));
  EXPECT_EQ(line, " ");  // the first character is never removed
  ASSERT_TRUE(ReadTextLine(reader, line));
  EXPECT_EQ(line, "last");
  // The unterminated last line is still returned, and the next call reports the end.
  EXPECT_FALSE(ReadTextLine(reader, line));

  struct Case {
    const char* text;
    std::size_t start;
    double value;
    std::size_t next;
  };
  // Non-numeric text such as "x=" or "a-b " is skipped before the number. From 0 in "x=12.5, 3",
  // 12.5 is read and 6, the comma's position, is returned. A lone '-', no digits, or a start past
  // the end gives kNoTextPosition.
  const Case cases[] = {
      {"x=12.5, 3", 0, 12.5, 6},   {"x=12.5, 3", 6, 3.0, 10},  {"\t\t-3.000000, -12.5", 2, -3.0, 11},
      {"\t\t500.0, -6.25", 7, -6.25, 15}, {"a-b 7", 0, 7.0, 6}, {"-", 0, 0.0, kNoTextPosition},
      {"abc", 0, 0.0, kNoTextPosition},   {"1", 5, 0.0, kNoTextPosition},
  };
  for (const Case& c : cases) {
    double value = 0.0;
    EXPECT_EQ(ParseNumberAt(c.text, c.start, value), c.next) << c.text;
    if (c.next != kNoTextPosition) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }

  std::string value;
  // The attribute name must match whole: "xphoneme" and "phonemes" fail. Spaces around '=' are
  // allowed, the value may hold spaces, and an unclosed quote fails.
  EXPECT_TRUE(ReadQuotedAttribute("\ttemplate(phoneme=\"a\"):", "phoneme", value));
  EXPECT_EQ(value, "a");
  EXPECT_FALSE(ReadQuotedAttribute("\ttemplate(xphoneme=\"a\"):", "phoneme", value));
  EXPECT_FALSE(ReadQuotedAttribute("(phonemes=\"a\")", "phoneme", value));
  EXPECT_TRUE(ReadQuotedAttribute("x, phoneme = \"b c\"", "phoneme", value));
  EXPECT_EQ(value, "b c");
  EXPECT_FALSE(ReadQuotedAttribute("phoneme=\"open", "phoneme", value));
}
