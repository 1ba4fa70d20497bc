// Johab fields of every precomposed syllable against glibc's iconv "JOHAB" converter.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>

#include "johab.h"

namespace r2er::kor {
namespace {

// The Johab code iconv gives for one UTF-16 unit, or 0.
std::uint16_t IconvJohab(iconv_t cd, char16_t c) {
  // The unit is laid out low byte first to match the "UTF-16LE" source encoding passed to
  // iconv_open.
  char in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  unsigned char out[4] = {};
  char* inPtr = in;
  char* outPtr = reinterpret_cast<char*>(out);
  std::size_t inLeft = 2, outLeft = sizeof(out);
  // A failed conversion, or output that is not exactly two bytes, yields 0, the same value
  // JohabCode gives for a non-syllable.
  if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1)) return 0;
  if (sizeof(out) - outLeft != 2) return 0;
  // The first output byte is the high byte of the Johab code.
  return static_cast<std::uint16_t>(out[0] << 8 | out[1]);
}

// Precomposed syllables run from U+AC00 to U+D7A3, which is 11172 code points.
TEST(Johab, EverySyllableAgreesWithIconv) {
  iconv_t cd = iconv_open("JOHAB", "UTF-16LE");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "iconv has no JOHAB converter";
  int checked = 0;
  for (char32_t c = 0xAC00; c <= 0xD7A3; ++c, ++checked) {
    const char16_t s = static_cast<char16_t>(c);
    const std::uint16_t expected = IconvJohab(cd, s);
    ASSERT_EQ(JohabCode(s), expected) << std::hex << static_cast<unsigned>(c);
    const Fields f = DecomposeJohab(s);
    // The Johab code keeps the onset in bits 10–14, the vowel in bits 5–9 and the coda in bits
    // 0–4. A coda of -1 is compared as 1, the field value iconv writes for no final consonant.
    EXPECT_EQ(f.onset, (expected >> 10) & 31);
    EXPECT_EQ(f.vowel, (expected >> 5) & 31);
    EXPECT_EQ(f.coda < 0 ? 1 : f.coda, expected & 31);
    ASSERT_EQ(ComposeJohab(f), s) << "fields put back together";
  }
  iconv_close(cd);
  EXPECT_EQ(checked, 11172);
}

// Latin letters, punctuation, a compatibility jamo and the code points just outside the syllable
// range all decompose to -1 fields and code 0.
TEST(Johab, NoSyllableAndImpossibleFields) {
  for (const char16_t c : {u'a', u'-', u' ', u'\u3131', u'\uABFF', u'\uD7A4'}) {
    const Fields f = DecomposeJohab(c);
    EXPECT_EQ(f.onset, -1);
    EXPECT_EQ(f.vowel, -1);
    EXPECT_EQ(f.coda, -1);
    EXPECT_EQ(JohabCode(c), 0);
  }
  // ComposeJohab accepts -1, 0 and kNoCoda alike as no coda. Field values outside the used ones
  // make it return 0.
  EXPECT_EQ(ComposeJohab(Fields{kG, kA, -1}), u'가');
  EXPECT_EQ(ComposeJohab(Fields{kG, kA, 0}), u'가') << "coda 0 is none";
  EXPECT_EQ(ComposeJohab(Fields{kG, kA, kNoCoda}), u'가');
  EXPECT_EQ(ComposeJohab(Fields{-1, kA, -1}), 0) << "onset 0 is no onset";
  EXPECT_EQ(ComposeJohab(Fields{kG, 8, -1}), 0) << "vowel value 8 is unused";
  EXPECT_EQ(ComposeJohab(Fields{kG, kA, 18}), 0) << "coda value 18 is unused";
  EXPECT_EQ(ComposeJohab(Fields{21, kA, -1}), 0);
}

}  // namespace
}  // namespace r2er::kor
