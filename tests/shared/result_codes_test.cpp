/*
 * Checks the result-code helpers against fixed expectations. GetErrorMessage maps a code to its
 * text through ErrorMessageTable, and IsFatalResult and IsWarningResult classify codes. The table
 * test walks every row and feeds each row's code back through the lookup, so the table's contents
 * and the lookup must agree. The message test adds codes that are absent from the table, which
 * must read as empty text rather than null.
 */
#include "shared/result_codes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using Osmira4::ErrorMessageTable;
using Osmira4::GetErrorMessage;
using Osmira4::IsFatalResult;

// Wraps the lookup so that a null result is reported as a failure with the code in hex, while the
// caller still gets a string it can compare.
std::u16string Message(std::uint32_t code) {
  const char16_t* text = GetErrorMessage(code);
  EXPECT_NE(text, nullptr) << std::hex << code;
  return text ? std::u16string(text) : std::u16string(u"<null>");
}

TEST(ResultCodes, MessagesOfKnownAndUnknownCodes) {
  struct Case {
    std::uint32_t code;
    const char16_t* message;
  };
  // Several distinct codes share one text (0x83100309 and 0x83100422, 0x83100483 and 0x93100401),
  // so the lookup is checked code by code rather than message by message.
  const Case cases[] = {
      {0x00000000, u"OK"},
      {0x83100002, u"Cannot initialize unknown reason."},
      {0x8310000B, u"Invalid application ID."},
      {0x8310010A, u"R2ER instance is duplicated."},
      {0x83100208, u"Initialize UDM failed."},
      {0x83100306, u"DOZ module has been already unloaded."},
      {0x83100307, u""},  // a code without a message reads as the empty text
      {0x83100308, u"Cannot create a DOZ instance."},
      {0x83100309, u"Invalid parameter."},
      {0x83100422, u"Invalid parameter."},
      {0x83100402, u"Cannot load DBM module."},
      {0x83100403, u"Cannot load DBM module."},
      {0x83100411, u"No valid voice libraries are not installed."},
      {0x83100481, u"IUVoiceEditor has been already exist."},
      {0x83100483, u"Program change is full."},
      {0x83100486, u"Mismatch Primary/Secondary UVoices."},
      {0x93100401, u"Program change is full."},
      {0x12345678, u""},
      {0x83100000, u""},
      {0xA3100001, u""},
      {0xFFFFFFFF, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Message(c.code), std::u16string(c.message)) << std::hex << c.code;
  }
}

TEST(ResultCodes, TableShape) {
  // This is an ASSERT rather than an EXPECT because the loop below indexes rows 0 to 62, and rows
  // 42 and 62 are read directly after it.
  ASSERT_EQ(Osmira4::kErrorMessageTableRows, 63u);
  EXPECT_EQ(ErrorMessageTable[0].code, 0u);
  EXPECT_EQ(ErrorMessageTable[1].code, 0u);
  std::set<std::uint32_t> seen;
  for (std::size_t i = 0; i < Osmira4::kErrorMessageTableRows; ++i) {
    const auto& row = ErrorMessageTable[i];
    if (i >= 2) {
      // Every failure is 0x8310GGNN with a group 0..4; the one warning is 0x93100401.
      const std::uint32_t high = row.code & 0xFFFF0000u;
      EXPECT_TRUE(high == 0x83100000u || row.code == 0x93100401u) << std::hex << row.code;
      // Takes the second-lowest byte of the code: for 0x83100402 it is 0x04, the largest value
      // allowed, and 0x83100481 also gives 4.
      EXPECT_LE((row.code >> 8) & 0xFF, 4u) << std::hex << row.code;
      // The set only sees rows from index 2 on, since rows 0 and 1 both hold code 0 and would be
      // flagged as duplicates.
      EXPECT_TRUE(seen.insert(row.code).second) << "duplicate " << std::hex << row.code;
    }
    // The lookup gives each row's own text (rows are unique past the two OK rows).
    const std::u16string expected = row.message ? row.message : u"";
    EXPECT_EQ(Message(row.code), expected) << std::hex << row.code;
  }
  EXPECT_EQ(ErrorMessageTable[42].code, 0x83100307u);
  EXPECT_EQ(ErrorMessageTable[42].message, nullptr);
  EXPECT_EQ(ErrorMessageTable[62].code, 0x93100401u);
}

TEST(ResultCodes, FatalAndWarning) {
  struct Case {
    std::uint32_t code;
    bool fatal;
  };
  const Case cases[] = {
      {0x00000000, false},  // success is never fatal
      {0x93100401, false},  {0xA3100001, false}, {0x9310FFFF, false}, {0xA3100000, false},
      {0x83100483, true},   {0x83100000, true},  {0x83100001, true},  {0x12345678, true},
      {0x93110000, true},   {0xB3100000, true},  {0x00000001, true},  {0xFFFFFFFF, true},
      {0x13100000, true},   {0x83100307, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFatalResult(c.code), c.fatal) << std::hex << c.code;
    // A warning is exactly a non-zero code that is not fatal, so 0 is neither fatal nor a warning,
    // and 0x83100307, which has no message, is still fatal.
    EXPECT_EQ(Osmira4::IsWarningResult(c.code), !c.fatal && c.code != 0) << std::hex << c.code;
  }
}

}  // namespace
