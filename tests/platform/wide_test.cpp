// Wide text functions: number parsing, comparison, path splitting.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/wide.h"

namespace {

using platform::wstring;

// Each row feeds Wtoi one UTF-16 string. The table fixes the parsing rules: leading blanks are
// only the six ASCII whitespace units, at most one sign is read, digits are read up to the first
// non-digit, and results outside the int32 range are clamped rather than wrapped.
TEST(Wtoi, TableOfInputs) {
  struct Case {
    const char16_t* text;
    std::int32_t expected;
  };
  // These are the clamp targets: "2147483648" is one past kMax and comes back as kMax, and
  // "-2147483649" is one below kMin and comes back as kMin.
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const Case cases[] = {
      {u"", 0},
      {u"42", 42},
      {u"  -17", -17},
      {u"\t\n\v\f\r+8", 8},
      {u"007", 7},
      {u"12abc", 12},
      {u"abc", 0},
      {u"- 5", 0},
      {u"+-5", 0},
      {u"0x1A", 0},
      {u"\x3000" u"5", 0},    // an ideographic space is not a blank
      {u"\xFF11", 0},         // a full-width digit is not a digit
      {u"2147483647", kMax},
      {u"2147483648", kMax},
      {u"-2147483648", kMin},
      {u"-2147483649", kMin},
      {u"99999999999999999999999", kMax},
      {u"-99999999999999999999999", kMin},
  };
  for (const Case& c : cases) {
    // The streamed length tells which row failed, because the char16_t text does not print
    // readably.
    EXPECT_EQ(platform::Wtoi(c.text), c.expected) << std::u16string(c.text).size();
  }
  // Null input reads as 0 for both the wide parser and the narrow one.
  EXPECT_EQ(platform::Wtoi(nullptr), 0);
  // Atoi is the narrow counterpart; this checks the low clamp after a leading blank.
  EXPECT_EQ(platform::Atoi(" -2147483649"), kMin);
  EXPECT_EQ(platform::Atoi("31x"), 31);
  EXPECT_EQ(platform::Atoi(nullptr), 0);
}

// Wtof takes the longest decimal prefix it can. "1e" and "1e+" stop before the incomplete exponent
// and give 1.0, and "1,5" stops at the comma. "inf", "nan" and hex input are not accepted, so they
// give 0.0.
TEST(Wtof, TableOfInputs) {
  struct Case {
    const char16_t* text;
    double expected;
  };
  const Case cases[] = {
      {u"1.5", 1.5},         {u"  -2.25e2x", -225.0}, {u".5", 0.5},      {u"5.", 5.0},
      {u"1e", 1.0},          {u"1e+", 1.0},           {u"2E-1", 0.2},    {u"abc", 0.0},
      {u"1,5", 1.0},         {u"inf", 0.0},           {u"nan", 0.0},     {u".", 0.0},
      {u"0x10", 0.0},        {u"+3", 3.0},            {u"-0.125", -0.125},
      {u"1e-400", 0.0},      {u"0.1", 0.1},           {u"", 0.0},
  };
  for (const Case& c : cases) {
    // Doubles are compared exactly, so each expected value must be the correctly rounded double of
    // its literal; for example, 0.1 is the nearest double to one tenth.
    EXPECT_EQ(platform::Wtof(c.text), c.expected) << std::u16string(c.text).size();
  }
  // Overflow gives HUGE_VAL with its sign kept, while the underflowing "1e-400" row gives 0.0.
  EXPECT_EQ(platform::Wtof(u"1e400"), HUGE_VAL);
  EXPECT_EQ(platform::Wtof(u"-1e400"), -HUGE_VAL);
  EXPECT_EQ(platform::Wtof(nullptr), 0.0);
  EXPECT_EQ(platform::Atof(" 440.0Hz"), 440.0);
}

// Results must not depend on the process locale: no digit grouping, and '.' is the decimal point.
TEST(FormatNumbers, LocaleIndependent) {
  EXPECT_EQ(platform::ToWide(-1234567890123LL), u"-1234567890123");
  EXPECT_EQ(platform::FormatDouble(2.5, 3), "2.500");
  // -0.125 is exact in binary, so it is a true tie between -0.12 and -0.13, and the tie goes to
  // the even last digit.
  EXPECT_EQ(platform::FormatDouble(-0.125, 2), "-0.12");  // round half to even, like printf
  EXPECT_EQ(platform::FormatDouble(1e20, 0), "100000000000000000000");
}

TEST(WideCompare, CaseInsensitiveFoldsAsciiToLower) {
  EXPECT_EQ(platform::WcsICmp(u"Voice.UVD", u"voice.uvd"), 0);
  EXPECT_LT(platform::WcsICmp(u"a", u"B"), 0);
  EXPECT_LT(platform::WcsICmp(u"ab", u"ABC"), 0);
  // Folding to lower case puts '_' (0x5F) before letters, as _wcsicmp does.
  EXPECT_LT(platform::WcsICmp(u"_", u"A"), 0);
  EXPECT_NE(platform::WcsICmp(u"\u00C9", u"\u00E9"), 0);  // ASCII folding only
  // A null string compares equal to an empty one.
  EXPECT_EQ(platform::WcsICmp(static_cast<const char16_t*>(nullptr), u""), 0);
  EXPECT_EQ(platform::WcsNICmp(u"ABCx", u"abcy", 3), 0);
  // Within the count of 3, "ab" ends first, so the shorter string sorts lower.
  EXPECT_LT(platform::WcsNICmp(u"ab", u"abc", 3), 0);
  EXPECT_EQ(platform::StrICmp("ROOT_PATH", "root_path"), 0);
  EXPECT_GT(platform::StrICmp("b", "A"), 0);
  EXPECT_LT(platform::WcsCmp(u"B", u"a"), 0);
  // If code units were compared as signed, 0xFFFF would sort below 'a'.
  EXPECT_GT(platform::WcsCmp(u"\xFFFF", u"a"), 0);  // units compare unsigned
}

TEST(WideCopy, CutsAndTerminates) {
  char16_t buffer[4] = {1, 1, 1, 1};
  // At most capacity minus 1 units are copied, and the buffer is always terminated; the return
  // value is the number of units copied (3 for a capacity of 4).
  EXPECT_EQ(platform::WcsCopy(buffer, 4, u"abcdef"), 3u);
  EXPECT_EQ(std::u16string(buffer), u"abc");
  // A null source leaves an empty, terminated buffer and returns 0.
  EXPECT_EQ(platform::WcsCopy(buffer, 4, nullptr), 0u);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(platform::WcsNLen(u"abcdef", 4), 4u);
  EXPECT_EQ(platform::WcsLen(nullptr), 0u);
}

// In each row, the dir part keeps its trailing separator, and both '/' and '\\' count as
// separators. The extension starts at the last dot of the final component, so ".bashrc" is all
// extension. "C:" stays part of dir, and drive always comes back empty.
TEST(SplitPath, Parts) {
  struct Case {
    const char16_t* path;
    const char16_t* dir;
    const char16_t* name;
    const char16_t* ext;
  };
  const Case cases[] = {
      {u"/a/b/c.txt", u"/a/b/", u"c", u".txt"},
      {u"C:\\x\\Voice.UVD", u"C:\\x\\", u"Voice", u".UVD"},
      {u"file", u"", u"file", u""},
      {u"dir.old/file", u"dir.old/", u"file", u""},
      {u"a/b.tar.gz", u"a/", u"b.tar", u".gz"},
      {u".bashrc", u"", u"", u".bashrc"},
      {u"dir/", u"dir/", u"", u""},
      {u"mixed\\sep/x.", u"mixed\\sep/", u"x", u"."},
      {u"", u"", u"", u""},
  };
  for (const Case& c : cases) {
    // drive starts as "junk" to prove that SplitPath clears it rather than leaving it untouched.
    wstring drive = u"junk", dir, name, ext;
    ASSERT_TRUE(platform::SplitPath(c.path, &drive, &dir, &name, &ext));
    EXPECT_EQ(drive, u"");
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(ext, c.ext);
  }
  wstring name;
  // A null output pointer skips that part and does not stop the split.
  EXPECT_TRUE(platform::SplitPath(u"/x/y.z", nullptr, nullptr, &name, nullptr));
  EXPECT_EQ(name, u"y");
}

TEST(SplitPath, Limits) {
  wstring dir, name, ext;
  const auto split = [&](const wstring& path) {
    return platform::SplitPath(path.c_str(), nullptr, &dir, &name, &ext);
  };
  // The directory limit is 4,095 units: 4,094 'd' units plus the slash. One more unit makes the
  // split fail.
  EXPECT_TRUE(split(wstring(4094, u'd') + u"/n.e"));  // directory of 4,095 units
  EXPECT_EQ(dir.size(), 4095u);
  EXPECT_FALSE(split(wstring(4095, u'd') + u"/n.e"));  // 4,096 units
  // A failed split empties every output part rather than leaving partial results.
  EXPECT_TRUE(dir.empty() && name.empty() && ext.empty());
  EXPECT_TRUE(split(u"/" + wstring(255, u'n') + u".e"));
  EXPECT_FALSE(split(u"/" + wstring(256, u'n') + u".e"));
  // The extension counts its dot, so "." followed by 254 units is the 255-unit maximum.
  EXPECT_TRUE(split(u"/n." + wstring(254, u'e')));  // extension of 255 units
  EXPECT_FALSE(split(u"/n." + wstring(255, u'e')));
  EXPECT_FALSE(platform::SplitPath(nullptr, nullptr, &dir, &name, &ext));
}

}  // namespace
