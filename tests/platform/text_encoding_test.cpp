// UTF-8/UTF-16 conversion and code pages. Code pages are checked against iconv called
// directly from UTF-8, a path independent of the layer's UTF-16 route and its tables.
#include <gtest/gtest.h>
#include <iconv.h>

#include <random>

#include "platform/codepage.h"
#include "platform/utf.h"

namespace {

using platform::wstring;

// UTF-8 -> code page through iconv; nullopt-like false when iconv refuses.
bool IconvFromUtf8(const char* to, const std::string& in, std::string* out) {
  iconv_t cd = iconv_open(to, "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buffer(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = buffer.data();
  std::size_t dstLeft = buffer.size();
  const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  buffer.resize(buffer.size() - dstLeft);
  *out = buffer;
  return ok;
}

TEST(Utf, ValidVectors) {
  struct Case {
    const char* utf8;
    wstring utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"A", u"A"},
      {"\xC3\xA9", u"\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xEF\xBB\xBF", u"\uFEFF"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},          // U+1F600, a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF"},          // U+10FFFF
      {"\xF0\x90\x80\x80", u"\xD800\xDC00"},          // U+10000
      {"\xEE\x80\x80", u"\uE000"},
      {"a\xE6\xBC\xA2z", u"a\u6F22z"},
  };
  for (const Case& c : cases) {
    wstring wide;
    ASSERT_TRUE(platform::Utf8ToUtf16(c.utf8, &wide)) << c.utf8;
    EXPECT_EQ(wide, c.utf16) << c.utf8;
    std::string back;
    ASSERT_TRUE(platform::Utf16ToUtf8(c.utf16, &back));
    EXPECT_EQ(back, c.utf8);
    EXPECT_EQ(platform::Utf8ToUtf16Lenient(c.utf8), c.utf16);
  }
  // An embedded NUL is an ordinary character.
  wstring wide;
  ASSERT_TRUE(platform::Utf8ToUtf16(std::string("a\0b", 3), &wide));
  EXPECT_EQ(wide, wstring(u"a\0b", 3));
}

TEST(Utf, MalformedUtf8) {
  // Each is refused by the strict form; the lenient form gives the U+FFFD count shown,
  // one per maximal subpart as the Unicode standard recommends.
  struct Case {
    std::string bytes;
    wstring lenient;
  };
  const wstring R = u"\uFFFD";
  const Case cases[] = {
      {"\x80", R},
      {"\xC0\x80", R + R},                          // overlong NUL
      {"\xC1\xBF", R + R},                          // overlong
      {"\xE0\x80\xAF", R + R + R},                  // overlong '/'
      {"\xF0\x8F\xBF\xBF", R + R + R + R},          // overlong
      {"\xED\xA0\x80", R + R + R},                  // surrogate D800
      {"\xED\xBF\xBF", R + R + R},                  // surrogate DFFF
      {"\xF4\x90\x80\x80", R + R + R + R},          // above U+10FFFF
      {"\xF5\x80\x80\x80", R + R + R + R},
      {"\xFF", R},
      {"\xE2\x82", R},                              // truncated at the end
      {"x\xE2\x82y", u"x" + R + u"y"},              // truncated inside
      {"\xF0\x9F\x98", R},
      // The standard's own example of maximal subparts.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       u"a" + R + R + R + u"b" + R + u"c" + R + R + u"d"},
  };
  for (const Case& c : cases) {
    wstring wide = u"stale";
    EXPECT_FALSE(platform::Utf8ToUtf16(c.bytes, &wide)) << c.bytes.size();
    EXPECT_TRUE(wide.empty());
    EXPECT_EQ(platform::Utf8ToUtf16Lenient(c.bytes), c.lenient) << c.bytes.size();
  }
  EXPECT_EQ(platform::Utf8ValidPrefix("ab\xE2\x82\xAC\xE2\x82"), 5u);
}

TEST(Utf, LoneSurrogates) {
  const wstring cases[] = {
      wstring(1, u'\xD800'), wstring(1, u'\xDC00'), wstring(u"\xD800" u"a"),
      wstring(u"a\xDBFF"), wstring(u"\xDC00\xD800"),
  };
  for (const wstring& c : cases) {
    std::string utf8 = "stale";
    EXPECT_FALSE(platform::Utf16ToUtf8(c, &utf8));
    EXPECT_TRUE(utf8.empty());
  }
  EXPECT_EQ(platform::Utf16ToUtf8Lenient(u"a\xD800" u"b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(platform::Utf16ToUtf8Lenient(u"\xDC00\xD800"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(platform::Utf16ValidPrefix(u"ab\xD83D\xDE00\xD83D"), 4u);
}

TEST(Utf, RandomBytesRoundTripOrFail) {
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string bytes(rng() % 12, '\0');
    for (char& b : bytes) b = static_cast<char>(rng() % 4 == 0 ? rng() % 0x80 : 0x80 + rng() % 0x80);
    wstring wide;
    if (platform::Utf8ToUtf16(bytes, &wide)) {
      std::string back;
      ASSERT_TRUE(platform::Utf16ToUtf8(wide, &back));
      EXPECT_EQ(back, bytes);
    }
    std::string lenient;
    ASSERT_TRUE(platform::Utf16ToUtf8(platform::Utf8ToUtf16Lenient(bytes), &lenient));
  }
}

TEST(CodePage, ShiftJisMatchesIconv) {
  // CP932 keeps '\' and '~' as ASCII (the plain Shift_JIS tables would not).
  std::string sjis;
  ASSERT_TRUE(platform::WideToCodePage(932, u"\\~\u6F22\u3042", &sjis));
  EXPECT_EQ(sjis, "\x5C\x7E\x8A\xBF\x82\xA0");
  std::string oracle;
  ASSERT_TRUE(IconvFromUtf8("CP932", "\\~\xE6\xBC\xA2\xE3\x81\x82", &oracle));
  EXPECT_EQ(sjis, oracle);
  wstring back;
  ASSERT_TRUE(platform::CodePageToWide(932, sjis, &back));
  EXPECT_EQ(back, u"\\~\u6F22\u3042");
}

TEST(CodePage, OtherEastAsianPages) {
  struct Case {
    std::uint32_t page;
    const char* iconvName;
    wstring text;
    const char* utf8;
  };
  const Case cases[] = {
      {950, "CP950", u"\u6F22a", "\xE6\xBC\xA2" "a"},
      {936, "CP936", u"\u6C49", "\xE6\xB1\x89"},
      {949, "CP949", u"\uD55C", "\xED\x95\x9C"},
  };
  for (const Case& c : cases) {
    std::string bytes, oracle;
    ASSERT_TRUE(platform::WideToCodePage(c.page, c.text, &bytes)) << c.page;
    ASSERT_TRUE(IconvFromUtf8(c.iconvName, c.utf8, &oracle));
    EXPECT_EQ(bytes, oracle) << c.page;
    wstring back;
    ASSERT_TRUE(platform::CodePageToWide(c.page, bytes, &back));
    EXPECT_EQ(back, c.text);
  }
  std::string big5;
  ASSERT_TRUE(platform::WideToCodePage(950, u"\u6F22", &big5));
  EXPECT_EQ(big5, "\xBA\x7E");
}

TEST(CodePage, StrictFailures) {
  std::string bytes = "stale";
  EXPECT_FALSE(platform::WideToCodePage(932, u"ab\uD55C" u"c", &bytes));  // Hangul
  EXPECT_TRUE(bytes.empty());
  EXPECT_FALSE(platform::WideToCodePage(950, u"\xD83D\xDE00", &bytes));
  EXPECT_FALSE(platform::WideToCodePage(932, u"\xD800", &bytes));        // lone surrogate
  EXPECT_FALSE(platform::WideToCodePage(1252, u"\u6F22", &bytes));
  EXPECT_FALSE(platform::WideToCodePage(65001, u"\xDC00", &bytes));
  wstring wide = u"stale";
  EXPECT_FALSE(platform::CodePageToWide(932, "a\x81", &wide));  // lead byte without trail
  EXPECT_TRUE(wide.empty());
  EXPECT_FALSE(platform::CodePageToWide(0, "\xC0\x80", &wide));
  EXPECT_FALSE(platform::WideToCodePage(12345, u"a", &bytes));   // no such code page

  // The prefix forms keep what converted before the failure.
  EXPECT_FALSE(platform::WideToCodePagePrefix(932, u"ab\uD55C" u"c", &bytes));
  EXPECT_EQ(bytes, "ab");
  EXPECT_FALSE(platform::CodePageToWidePrefix(932, "\x8A\xBF\x81", &wide));
  EXPECT_EQ(wide, u"\u6F22");
  EXPECT_TRUE(platform::WideToCodePagePrefix(950, u"", &bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST(CodePage, Utf8IsTheAnsiCodePage) {
  for (std::uint32_t page : {0u, 65001u}) {
    std::string bytes;
    ASSERT_TRUE(platform::WideToCodePage(page, u"\u00E9\u6F22", &bytes));
    EXPECT_EQ(bytes, "\xC3\xA9\xE6\xBC\xA2");
    wstring wide;
    ASSERT_TRUE(platform::CodePageToWide(page, bytes, &wide));
    EXPECT_EQ(wide, u"\u00E9\u6F22");
  }
}

TEST(CodePage, WesternTable) {
  std::string bytes;
  ASSERT_TRUE(platform::WideToCodePage(1252, u"\u20AC\u0178\u00E9", &bytes));
  EXPECT_EQ(bytes, "\x80\x9F\xE9");
  EXPECT_EQ(platform::WideToWestern(u"a\u6F22\xD83D\xDE00z"), "a??z");
  EXPECT_EQ(platform::WesternToWide("\x80\x9F\xE9"), u"\u20AC\u0178\u00E9");
  // Every byte that iconv's CP1252 defines maps to the same character both ways; the five
  // bytes the code page leaves undefined become the C1 control of the same number.
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const wstring wide = platform::WesternToWide(byte);
    ASSERT_EQ(wide.size(), 1u);
    if (b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) {
      EXPECT_EQ(wide[0], b);
    } else {
      std::string utf8, oracle;
      ASSERT_TRUE(platform::Utf16ToUtf8(wide, &utf8));
      ASSERT_TRUE(IconvFromUtf8("CP1252", utf8, &oracle)) << b;
      EXPECT_EQ(oracle, byte) << b;
    }
    EXPECT_EQ(platform::WideToWestern(wide), byte);
  }
}

}  // namespace
