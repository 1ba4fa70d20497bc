// The converter's text helpers, linked directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "lyric_text.h"
#include "init_record_check.h"

using namespace Osmira4;

namespace {

TEST(LyricTextTest, WordsAndPieces) {
  // A null lyric gives no words.
  EXPECT_TRUE(SplitLyricWords(nullptr).empty());
  // Space, newline, tab and U+3000 separate words, but \r does not, so it stays in "b\r". Leading
  // and trailing separators produce no empty words.
  EXPECT_EQ(SplitLyricWords(u"\n a\u3000\tb\r c "),
            (std::vector<platform::wstring>{u"a", u"b\r", u"c"}));
  const platform::wstring word(31, u'w');
  // Pieces are cut at 30 units: 31 w's give 30 plus a remainder of one, and exactly 30 leave an
  // empty remainder.
  EXPECT_EQ(CutLyricPiece(word).first, platform::wstring(30, u'w'));
  EXPECT_EQ(CutLyricPiece(word).second, u"w");
  EXPECT_EQ(CutLyricPiece(platform::wstring(30, u'w')).second, u"");
  // A 40-unit lyric is cut to 31 units. The length measured within 32 units is 31, which shows a
  // terminator inside the field.
  const R2erLyricRecord record = MakeLyricRecord(platform::wstring(40, u'x'));
  EXPECT_EQ(platform::WcsNLen(record.lyric, 32), 31u);
  EXPECT_EQ(record.reserved1, 0);
}

TEST(LyricTextTest, PhonemeStringJoinsAndClampsCount) {
  R2erPhonemeList list;
  std::memset(&list, 0, sizeof list);
  EXPECT_EQ(PhonemeStringOf(list), u"");
  list.count = -5;
  // A negative count is treated like zero.
  EXPECT_EQ(PhonemeStringOf(list), u"");
  list.count = 3;
  // memcpy sizes are in bytes, so these are 2-, 4- and 2-unit slots. Trailing spaces in each slot
  // are dropped, and the slots are joined with single spaces.
  std::memcpy(list.phonemes[0], u"t ", 4);
  std::memcpy(list.phonemes[1], u"@U  ", 8);
  std::memcpy(list.phonemes[2], u"N\\", 4);
  EXPECT_EQ(PhonemeStringOf(list), u"t @U N\\");
}

TEST(LyricTextTest, SlotZeroIsReadUpToItsTerminator) {
  R2erPhonemeList list;
  std::memset(&list, 0, sizeof list);
  list.count = 1;
  const std::u16string runOn = u"ts\\_h y{_n";  // 10 units, into slot 1
  // With count 1, slot 0 is read as one string across the slot boundary until the first
  // terminator.
  runOn.copy(&list.phonemes[0][0], runOn.size());
  EXPECT_EQ(PhonemeStringOf(list), runOn);
  // Without a terminator anywhere, the whole phoneme area and nothing past it.
  std::fill(&list.phonemes[0][0], &list.phonemes[0][0] + 256, u'x');
  EXPECT_EQ(PhonemeStringOf(list), std::u16string(256, u'x'));
}

TEST(InitRecordCheckTest, ApplicationIdCountedWithinItsField) {
  InitRecord record{};
  record.apiVersion = kApiVersionMin;
  // 38 characters and a terminator in the 40-unit field pass. Filling indexes 38 and 39 leaves no
  // terminator, which gives the same code as a wrong length.
  for (int i = 0; i < 38; ++i) record.applicationId[i] = u'a';
  EXPECT_EQ(ValidateInitRecord(&record), 0u);
  record.applicationId[38] = u'a';
  record.applicationId[39] = u'a';
  EXPECT_EQ(ValidateInitRecord(&record), 0x8310000Bu);
}

}  // namespace
