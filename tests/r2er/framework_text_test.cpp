// Code-page conversions of the records, character tests, bounded slot writes, the manual
// syllable split and the two output decorators.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "r2er/char_tests.h"
#include "r2er/conversions.h"
#include "r2er/phoneme_list.h"
#include "r2er/syllable_decorators.h"

namespace r2er {
namespace {

// か (U+304B) and キ (U+30AD) in code page 932, written out by hand.
const std::string kKa = "\x82\xa9";
// Its second byte 0x4C lies in the ASCII letter range, so a matcher that folded case byte by byte
// could treat it as a letter; the table expects no match against kKa.
const std::string kKi = "\x83\x4c";

// The whole record is zeroed first, so reserved fields are 0 and a shorter lyric ends in a zero
// unit. At most kLyricUnits units are copied, so a lyric of kLyricUnits units or more fills the
// array with no terminator.
R2erLyricRecord Record(std::u16string_view lyric) {
  R2erLyricRecord record;
  std::memset(&record, 0, sizeof(record));
  std::copy_n(lyric.data(), std::min<std::size_t>(lyric.size(), kLyricUnits), record.lyric);
  return record;
}

// The list lives on the heap and is zeroed, so count starts at 0 and every phoneme and text slot
// reads as an empty string.
std::unique_ptr<R2erPhonemeList> EmptyList() {
  auto list = std::make_unique<R2erPhonemeList>();
  std::memset(list.get(), 0, sizeof(R2erPhonemeList));
  return list;
}

// Copies the slot's view into an owned string, so later writes to the list do not change a value
// already compared.
std::u16string Text(const R2erPhonemeList& list, std::size_t slot) {
  return std::u16string(TextSlot(list, slot));
}

// MatchUnitPrefix returns the number of text bytes the whole key matched, or 0. ASCII letters
// match in either case, so "KYO" against "kyo" gives 3. A key only partly present gives 0 ("ky"
// against "kyo"). A lone lead byte gives 0, not 1. An empty key gives 0.
TEST(MatchUnitPrefix, ComparesTwoByteCharactersExactlyAndLettersInEitherCase) {
  const CodePage& cp = kCodePage932;
  struct Case {
    std::string text, key;
    std::size_t expected;
  } cases[] = {
      {"KYO", "kyo", 3}, {"kyou", "kyo", 3}, {"ky", "kyo", 0}, {"kya", "kyo", 0},
      {kKa + "x", kKa, 2}, {kKi, kKa, 0}, {"\x82", kKa, 0}, {"abc", "", 0},
      {"\xa9", "\xa9", 1},  // a single-byte half-width character
  };
  for (const Case& c : cases) {
    // Streaming both strings into the failure message shows which case failed.
    EXPECT_EQ(MatchUnitPrefix(c.text, c.key, cp), c.expected) << c.text << " / " << c.key;
  }
}

// Each case gives the byte length expected after conversion to code page 932. The cut lands on a
// whole character within 31 bytes: 31 two-byte kana are 62 bytes, and only 15 of them (30 bytes)
// fit. The reserved fields must come through unchanged.
TEST(ToInternalLyric, CarriesReservedFieldsAndCutsOnCharacterBoundaries) {
  struct Case {
    std::u16string lyric;
    std::size_t expectedBytes;
  } cases[] = {
      {u"か", 2},
      {std::u16string(31, u'か'), 30},        // 62 bytes: 15 whole characters fit in 31
      {u"a" + std::u16string(30, u'か'), 31},  // odd start: 1 + 15 x 2
      {u"ab" + std::u16string(29, u'か'), 30}, // the 16th character would need byte 32
      {std::u16string(31, u'x'), 31},
      {u"\u00e9t\u00e9", 0},                   // é has no code page 932 form: stops at once
      {u"ka\u00e9ta", 2},                      // the prefix before it is kept
      {u"ka\xd800ta", 2},                      // a lone surrogate ends the text too
      {u"ka\xdc00", 2},
  };
  for (const Case& c : cases) {
    R2erLyricRecord record = Record(c.lyric);
    record.reserved1 = 7;
    record.reserved2 = -9;
    InternalLyric out;
    // Fills the output with 0x5A before the call, so any byte the conversion leaves unwritten is
    // visible. Without a terminator, BoundedLength would stop at the end of the array instead.
    std::memset(&out, 0x5A, sizeof(out));
    ToInternalLyric(record, kCodePage932, &out);
    EXPECT_EQ(out.reserved1, 7);
    EXPECT_EQ(out.reserved2, -9);
    // BoundedLength stops at the first zero byte or at sizeof(out.lyric), whichever comes first.
    const std::size_t length = BoundedLength(out.lyric, sizeof(out.lyric));
    EXPECT_EQ(length, c.expectedBytes) << std::string(out.lyric, length);
    // Whatever remains decodes whole: no half character at the cut.
    EXPECT_EQ(WholeCharacterPrefix(std::string_view(out.lyric, length), 31, kCodePage932), length);
  }
}

// Every lyric unit is 'z' and none is zero. The conversion must still stop after 31 units and
// terminate its output.
TEST(ToInternalLyric, RecordWithoutTerminatorIsReadAsItsFirst31Units) {
  R2erLyricRecord record;
  std::fill(std::begin(record.lyric), std::end(record.lyric), u'z');
  record.reserved1 = record.reserved2 = 0;
  InternalLyric out;
  ToInternalLyric(record, kCodePage932, &out);
  // Building a std::string from a plain char pointer depends on the terminator written at byte 31.
  EXPECT_EQ(std::string(out.lyric), std::string(31, 'z'));
}

// AddResultEntry stores code page 932 entries. Copying them into the list widens each phoneme into
// its own slot and converts each text back, so kKa reads as か again.
TEST(CopyResult, ConvertsEachEntryWithinItsSlot) {
  InternalResult result{};
  ASSERT_TRUE(AddResultEntry(&result, "k a", kKa, kCodePage932));
  // The 10-symbol phoneme string keeps only its first 7 units, because a phoneme slot holds 7
  // units.
  ASSERT_TRUE(AddResultEntry(&result, "0123456789", "t", kCodePage932));  // cut to 7
  auto list = EmptyList();
  CopyResultPhonemes(result, kCodePage932, PhonemeCopy::kPerSlot, list.get());
  CopyResultTexts(result, kCodePage932, list.get());
  EXPECT_EQ(list->count, 2);
  EXPECT_EQ(std::u16string(list->phonemes[0]), u"k a");
  EXPECT_EQ(std::u16string(list->phonemes[1]), u"0123456");
  EXPECT_EQ(Text(*list, 0), u"か");
  EXPECT_EQ(Text(*list, 1), u"t");
}

// The symbols are copied straight into result.Phoneme(0), which skips AddResultEntry's 7-unit
// limit. The zero-initialised result supplies the terminator. In kRunOnFromSlot0 mode, the string
// spills past slot 0, and PhonemeArea reads it back as one run.
TEST(CopyResult, OneEntryMayRunOnFromSlot0) {
  InternalResult result{};
  result.count = 1;
  const std::string symbols = "ts\\_h y{_n";  // longer than one slot
  std::memcpy(result.Phoneme(0), symbols.data(), symbols.size());
  auto list = EmptyList();
  CopyResultPhonemes(result, kCodePage932, PhonemeCopy::kRunOnFromSlot0, list.get());
  EXPECT_EQ(std::u16string(PhonemeArea(*list)), u"ts\\_h y{_n");
}

// The same list is reused, so the count of 0 after the -3 call shows that the second copy rewrote
// the count rather than leaving 32.
TEST(CopyResult, CountOutsideTheListIsClamped) {
  InternalResult result{};
  result.count = 40;
  auto list = EmptyList();
  CopyResultPhonemes(result, kCodePage932, PhonemeCopy::kPerSlot, list.get());
  CopyResultTexts(result, kCodePage932, list.get());
  EXPECT_EQ(list->count, 32);
  result.count = -3;
  CopyResultPhonemes(result, kCodePage932, PhonemeCopy::kPerSlot, list.get());
  EXPECT_EQ(list->count, 0);
}

// The 40 calls stop storing after the 32nd, and the return values are ignored because later calls
// refuse. Each text is 40 bytes of two-byte kana, cut to 30 bytes (15 characters), since a 31st
// byte would split a character.
TEST(AddResultEntry, StopsAt32EntriesAndNeverSplitsACharacter) {
  InternalResult result{};
  std::string longText;
  for (int i = 0; i < 20; ++i) longText += kKa;  // 40 bytes
  for (int i = 0; i < 40; ++i) AddResultEntry(&result, "a", longText, kCodePage932);
  EXPECT_EQ(result.count, 32);
  EXPECT_EQ(std::strlen(result.texts[0]), 30u);
}

// Only 31 units fit before the terminator. The surrogate pair would take units 31 and 32, so the
// whole pair is dropped rather than its high half kept. The 40 'b' units become 31, with a zero at
// index 31.
TEST(WriteTextSlot, CutsTo31UnitsWithoutSplittingASurrogatePair) {
  auto list = EmptyList();
  std::u16string text(30, u'a');
  text += u"\U0001F600";  // units 31 and 32
  WriteTextSlot(list.get(), 0, text);
  EXPECT_EQ(Text(*list, 0), std::u16string(30, u'a'));
  WriteTextSlot(list.get(), 1, std::u16string(40, u'b'));
  EXPECT_EQ(Text(*list, 1), std::u16string(31, u'b'));
  EXPECT_EQ(list->texts[1][31], 0);
}

// Each case gives the expected return value and the text pieces. A cut falls only after each '-',
// and '/' does not split. A lyric with no hyphen returns false and writes nothing. Consecutive
// hyphens each end a piece: "a--b-" gives "a-", "-", "b-".
TEST(ManualSplit, CutsAfterEachHyphenOnly) {
  struct Case {
    std::u16string lyric;
    bool split;
    std::vector<std::u16string> pieces;
  } cases[] = {
      {u"ca-sa", true, {u"ca-", u"sa"}},
      {u"ca/sa", true, {u"ca/sa"}},
      {u"casa", false, {}},
      {u"-", true, {u"-"}},
      {u"a--b-", true, {u"a-", u"-", u"b-"}},
  };
  for (const Case& c : cases) {
    auto list = EmptyList();
    const R2erLyricRecord record = Record(c.lyric);
    EXPECT_EQ(SplitManualSyllables(record, list.get()), c.split);
    // Checked with ASSERT so the loop below never reads past the pieces actually written.
    ASSERT_EQ(list->count, static_cast<std::int32_t>(c.pieces.size()));
    for (std::size_t i = 0; i < c.pieces.size(); ++i) EXPECT_EQ(Text(*list, i), c.pieces[i]);
  }
}

// Pieces are appended after the 20 slots already counted. The 31 hyphens would make 31 pieces, but
// only slots 20 to 31 remain, so the count stops at 32 and the call still reports a split.
TEST(ManualSplit, StopsAtTheLastSlot) {
  auto list = EmptyList();
  list->count = 20;
  const R2erLyricRecord record = Record(std::u16string(31, u'-'));
  EXPECT_TRUE(SplitManualSyllables(record, list.get()));
  EXPECT_EQ(list->count, 32);
  EXPECT_EQ(Text(*list, 31), u"-");
}

// A blank is appended to every phoneme except the last, and only when the slot has room. "abcdefg"
// already fills all 7 units, so it stays as it is.
TEST(Decorators, PhonemeSeparatorsGoOnAllButTheLastWhenTheyFit) {
  auto list = EmptyList();
  list->count = 4;
  const char16_t* phonemes[] = {u"k", u"a", u"abcdefg", u"N"};
  // Copies at most 7 units. The terminator comes from the zeroed list.
  for (int i = 0; i < 4; ++i) std::u16string_view(phonemes[i]).copy(list->phonemes[i], 7);
  AppendPhonemeSeparators(list.get());
  EXPECT_EQ(std::u16string(list->phonemes[0]), u"k ");
  EXPECT_EQ(std::u16string(list->phonemes[1]), u"a ");
  EXPECT_EQ(std::u16string(list->phonemes[2]), u"abcdefg");  // a blank would not fit
  EXPECT_EQ(std::u16string(list->phonemes[3]), u"N");
}

// When a slot is full, the hyphen replaces its last character. 31 'x' become 30 'x' plus '-'. In
// the second slot the last character is a surrogate pair, so both units go, leaving 29 'y' plus
// '-'. The last counted slot gets no hyphen.
TEST(Decorators, SyllableHyphensFitTheirSlot) {
  auto list = EmptyList();
  WriteTextSlot(list.get(), 0, std::u16string(31, u'x'));
  WriteTextSlot(list.get(), 1, std::u16string(29, u'y') + u"\U0001F600");
  WriteTextSlot(list.get(), 2, u"z");
  list->count = 3;
  AppendSyllableHyphens(list.get());
  EXPECT_EQ(Text(*list, 0), std::u16string(30, u'x') + u"-");
  EXPECT_EQ(Text(*list, 1), std::u16string(29, u'y') + u"-");  // the pair is not split
  EXPECT_EQ(Text(*list, 2), u"z");
  // With the count clamped to 32, the empty slots 3 to 30 each receive a lone hyphen, while slot
  // 31, the last, stays empty.
  list->count = 99;  // a count outside the list touches only its 32 slots
  AppendSyllableHyphens(list.get());
  EXPECT_EQ(Text(*list, 30), u"-");
  EXPECT_EQ(Text(*list, 31), u"");
}

}  // namespace
}  // namespace r2er
