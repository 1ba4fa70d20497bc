/*
 * Checks the free string helpers on UTF-16 text: splitting at a separator, ASCII-only case
 * mapping, replacing or removing a character, blank trimming, UTF-16/UTF-8 conversion with strict
 * validation, trailing-separator stripping, path joining and control-character detection. Every
 * helper accepts a null pointer and treats it as empty text.
 */
#include "shared/string_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace Osmira4;
using std::u16string;

TEST(StringUtils, SplitAtFirst) {
  struct Case {
    const char16_t* text;
    char16_t sep;
    const char16_t* first;
    const char16_t* rest;
  };
  // Only the first separator splits: "==" gives "" and "=", and a text without the separator is
  // all first part.
  const Case cases[] = {
      {nullptr, u'=', u"", u""},     {u"", u'=', u"", u""},         {u"key=", u'=', u"key", u""},
      {u"=v", u'=', u"", u"v"},      {u"a/b/c", u'/', u"a", u"b/c"}, {u"abc", u'/', u"abc", u""},
      {u"==", u'=', u"", u"="},      {u"a\tb\tc", u'\t', u"a", u"b\tc"},
  };
  for (const Case& c : cases) {
    const auto [first, rest] = SplitAtFirst(c.text, c.sep);
    EXPECT_EQ(first, u16string(c.first));
    EXPECT_EQ(rest, u16string(c.rest));
  }
}

TEST(StringUtils, CaseMappingIsAsciiOnly) {
  // Only A–Z and a–z change; Ä, İ and the braces pass through untouched.
  EXPECT_EQ(ToLowerString(u"AbC.DDB \u00C4\u0130Z"), u16string(u"abc.ddb \u00C4\u0130z"));
  EXPECT_EQ(ToUpperString(u"abc.ddb \u00E4z{}"), u16string(u"ABC.DDB \u00E4Z{}"));
  EXPECT_EQ(ToLowerString(nullptr), u16string());
  EXPECT_EQ(ToUpperString(nullptr), u16string());
}

TEST(StringUtils, ReplaceChar) {
  EXPECT_EQ(ReplaceChar(u"C:\\a\\b", u'\\', u'/'), u16string(u"C:/a/b"));
  // Replacing with 0 deletes the character instead of inserting a NUL, so three quotes become
  // empty text.
  EXPECT_EQ(ReplaceChar(u"\"quoted\" \"x\"", u'"', 0), u16string(u"quoted x"));
  EXPECT_EQ(ReplaceChar(u"\"\"\"", u'"', 0), u16string());
  EXPECT_EQ(ReplaceChar(nullptr, u'a', u'b'), u16string());
  EXPECT_EQ(ReplaceChar(u"abc", u'x', u'y'), u16string(u"abc"));
}

TEST(StringUtils, Trim) {
  // Only space, tab, CR and LF count as blanks.
  const char16_t text[] = u" \t\r\nabc \t";
  EXPECT_EQ(TrimLeft(text), u16string(u"abc \t"));
  EXPECT_EQ(TrimRight(text), u16string(u" \t\r\nabc"));
  // Vertical tab and form feed are not blanks; inner blanks stay.
  EXPECT_EQ(TrimLeft(u"\v\fa b"), u16string(u"\v\fa b"));
  EXPECT_EQ(TrimRight(u"a b\v\f"), u16string(u"a b\v\f"));
  // An all-blank text trims to empty text, the same as null or "".
  for (const char16_t* empty : {static_cast<const char16_t*>(nullptr), u"", u" \t\r\n "}) {
    EXPECT_EQ(TrimLeft(empty), u16string());
    EXPECT_EQ(TrimRight(empty), u16string());
  }
}

TEST(StringUtils, WideAnsiConversion) {
  EXPECT_EQ(WideToAnsi(u"abc"), std::string("abc"));
  // The output is UTF-8, one to four bytes per code point. An unpaired surrogate anywhere empties
  // the whole result instead of converting part of it.
  EXPECT_EQ(WideToAnsi(u"\u00E9\u65E5\U0001F3B5"), std::string("\xC3\xA9\xE6\x97\xA5\xF0\x9F\x8E\xB5"));
  const char16_t loneHigh[] = {u'a', 0xD800, u'b', 0};
  const char16_t loneLow[] = {0xDC00, 0};
  EXPECT_EQ(WideToAnsi(loneHigh), std::string());
  EXPECT_EQ(WideToAnsi(loneLow), std::string());
  EXPECT_EQ(WideToAnsi(nullptr), std::string());

  // Converting back is all-or-nothing as well: any malformed sequence below yields empty text.
  EXPECT_EQ(AnsiToWide("\xC3\xA9\xF0\x9F\x8E\xB5z"), u16string(u"\u00E9\U0001F3B5z"));
  EXPECT_EQ(AnsiToWide("a\xFF"), u16string());       // invalid byte
  EXPECT_EQ(AnsiToWide("\xC0\xAF"), u16string());     // overlong '/'
  EXPECT_EQ(AnsiToWide("\xED\xA0\x80"), u16string()); // encoded surrogate
  EXPECT_EQ(AnsiToWide("\xE6\x97"), u16string());     // truncated sequence
  EXPECT_EQ(AnsiToWide(nullptr), u16string());
}

TEST(StringUtils, StripTrailingSeparator) {
  // Exactly one trailing '/' or '\\' is removed, so "a//" keeps one and "/" becomes empty.
  EXPECT_EQ(StripTrailingSeparator(u"a//"), u16string(u"a/"));
  EXPECT_EQ(StripTrailingSeparator(u"C:\\root\\"), u16string(u"C:\\root"));
  EXPECT_EQ(StripTrailingSeparator(u"/"), u16string());
  EXPECT_EQ(StripTrailingSeparator(u"abc"), u16string(u"abc"));
  EXPECT_EQ(StripTrailingSeparator(nullptr), u16string());
}

TEST(StringUtils, JoinPath) {
  struct Case {
    const char16_t* base;
    const char16_t* relative;
    const char16_t* joined;
  };
  // Both parts are trimmed of blanks and every backslash becomes '/'. One trailing separator is
  // stripped from the base and one leading separator from the relative part, and a single '/' is
  // inserted only when both are non-empty, so {"/opt/osmira/", ""} gives "/opt/osmira".
  const Case cases[] = {
      {u" C:\\root\\ ", u"r2er\\mod.dll", u"C:/root/r2er/mod.dll"},
      {u"C:\\root", u"/x", u"C:/root/x"},
      {u"", u"x\\y", u"x/y"},
      {u"C:\\root\\\\", u"x", u"C:/root//x"},  // only one trailing separator goes
      {u"/opt/osmira/", u"", u"/opt/osmira"},
      {u"", u"", u""},
      {u" \t", u"\r\n", u""},
      {u"base", u" rel ", u"base/rel"},
      {nullptr, u"x", u"x"},
      {u"b", nullptr, u"b"},
      {nullptr, nullptr, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinPath(c.base, c.relative), u16string(c.joined));
  }
}

TEST(StringUtils, ContainsControlCharacter) {
  EXPECT_EQ(ContainsControlCharacter(nullptr), 0);
  EXPECT_EQ(ContainsControlCharacter(u""), 0);
  EXPECT_EQ(ContainsControlCharacter(u"hel-lo world"), 0);
  EXPECT_EQ(ContainsControlCharacter(u"\u007F\u0085\uFFFF"), 0);  // only units below U+0020
  // Tab counts as a control character, as does any unit below U+0020, such as 0x1F and 0x01.
  EXPECT_EQ(ContainsControlCharacter(u"a\tb"), 1);
  EXPECT_EQ(ContainsControlCharacter(u"ab\x1F"), 1);
  EXPECT_EQ(ContainsControlCharacter(u"\x01"), 1);
}

}  // namespace
