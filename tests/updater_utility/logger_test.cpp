// The updater's log (line format, opening rules, appending) and its text conversions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <stdexcept>

#include "support/temp_dir.h"
#include "updater_utility/text_conversion.h"
#include "updater_utility/tiny_logger.h"

namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using updater_utility::tiny_logger;

// Fills only the calendar fields. tm_year counts from 1900 and tm_mon from 0, so Time(2022, 6, 16,
// 17, 39, 16) stores 122 and 5. Weekday, day of year and the DST flag stay zero from the
// value-initialization.
std::tm Time(int year, int month, int day, int h, int m, int s) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  return t;
}

// The expected lines fix levels 0 to 3 to INFO, WARN, DEBUG, ERROR, in that order. Day and clock
// fields are zero-padded, so 5 January at 7:03:09 prints as 2023-Jan-05 07:03:09.
TEST(TinyLogger, LineFormatPerLevel) {
  const struct {
    int level;
    std::tm time;
    const char* expected;
  } cases[] = {
      {0, Time(2022, 6, 16, 17, 39, 16), "[INFO] 2022-Jun-16 17:39:16 : UPDATER::INIT\n"},
      {1, Time(2023, 1, 5, 7, 3, 9), "[WARN] 2023-Jan-05 07:03:09 : UPDATER::INIT\n"},
      {2, Time(1999, 12, 31, 23, 59, 59), "[DEBUG] 1999-Dec-31 23:59:59 : UPDATER::INIT\n"},
      {3, Time(2024, 9, 1, 0, 0, 0), "[ERROR] 2024-Sep-01 00:00:00 : UPDATER::INIT\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tiny_logger::format_line(c.level, "UPDATER::INIT", c.time), c.expected);
  }
  // -1 and 4 sit just outside the four known levels. Each must throw std::out_of_range carrying
  // the map lookup's message; ADD_FAILURE records any level that gets through.
  for (int bad : {-1, 4}) {
    try {
      tiny_logger::format_line(bad, "x", Time(2022, 1, 1, 0, 0, 0));
      ADD_FAILURE() << "level " << bad << " accepted";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "Unable to find key in unordered_map.");
    }
  }
}

TEST(TinyLogger, TwoRunsAppendAndMultiLineMessagesKeepOnePrefix) {
  TempDir dir;
  const std::string path = dir / "updater_log.txt";
  {
    tiny_logger log;
    std::string error = "untouched";
    // A successful open leaves the caller's error string as it was, which the "untouched" sentinel
    // checks on the next line.
    ASSERT_TRUE(log.open(path, error));
    EXPECT_EQ(error, "untouched");
    log.write(0, "---");
    // A message with embedded newlines gets one prefix only. The later lines are written bare, as
    // the pattern "a\nb\nc\nd\n" requires.
    log.write(3, "a\nb\nc\nd");
  }
  {
    // A second logger on the same path must append, so the first run's two lines still lead the
    // file.
    tiny_logger log;
    std::string error;
    ASSERT_TRUE(log.open(path, error));
    log.write(0, "---");
    log.write(1, "second run");
  }
  const std::string text = ReadFile(path);
  // Only the first line pins the timestamp shape: a four-digit year, a capitalised three-letter
  // month, then two-digit day and clock fields. Later lines check just the level and the message.
  const std::regex expected(
      "\\[INFO\\] \\d{4}-[A-Z][a-z]{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} : ---\n"
      "\\[ERROR\\] [^\n]* : a\nb\nc\nd\n"
      "\\[INFO\\] [^\n]* : ---\n"
      "\\[WARN\\] [^\n]* : second run\n");
  // regex_match needs the whole file to match, so an extra line or a missing final newline fails.
  // The file text is streamed so it shows on failure.
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(TinyLogger, ClosedLogDropsLinesAndIgnoresLevel) {
  tiny_logger log;
  EXPECT_FALSE(log.is_open());
  // A closed log drops the line before any level lookup, so even level 9, which format_line would
  // reject, does not throw.
  EXPECT_NO_THROW(log.write(9, "dropped"));
}

TEST(TinyLogger, OpenRefusesLinksFoldersAndMissingFolders) {
  TempDir dir;
  const std::string target = dir / "target.txt";
  testsupport::WriteFile(target, "keep\n");
  ASSERT_EQ(::symlink(target.c_str(), (dir / "link.txt").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "folder").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  // Four refusals: a symlink to a real file, a directory, a FIFO, and a file whose parent folder
  // does not exist. Each must give a non-empty error and leave the log closed.
  for (const std::string& path :
       {dir / "link.txt", dir / "folder", dir / "fifo", dir / "missing/updater_log.txt"}) {
    tiny_logger log;
    std::string error;
    EXPECT_FALSE(log.open(path, error)) << path;
    EXPECT_FALSE(error.empty()) << path;
    EXPECT_FALSE(log.is_open());
    log.write(0, "must not land anywhere");
  }
  // The link target keeps its one line, showing that neither the refused open nor the later write
  // went through the link.
  EXPECT_EQ(ReadFile(target), "keep\n");
}

TEST(TextConversion, WideToNarrow) {
  // The error is preset to "caller" so the test can tell whether a successful conversion wrote to
  // it.
  std::string error = "caller";
  EXPECT_EQ(updater_utility::W_T_M(u"C:/Users/太郎/Documents/ログ", error),
            "C:/Users/太郎/Documents/ログ");
  EXPECT_EQ(error, "caller");  // a success leaves the text alone

  // An empty source and a lone high surrogate (0xD800 with no low half) each return an empty
  // string and a fixed message. These messages have two spaces after W_T_M, and the test pins that
  // exact text.
  const struct {
    std::u16string source;
    const char* error;
  } failures[] = {
      {u"", "W_T_M  : ERROR_INVALID_PARAMETER"},
      {std::u16string(1, char16_t(0xD800)), "W_T_M  : ERROR_NO_UNICODE_TRANSLATION"},
  };
  for (const auto& f : failures) {
    std::string e;
    EXPECT_EQ(updater_utility::W_T_M(f.source, e), "");
    EXPECT_EQ(e, f.error);
  }
  // The text is chosen by numeric system code. 122 and 1004 have their own texts, and any other
  // code, such as 5, falls to UNKNOWN_ERROR.
  EXPECT_STREQ(updater_utility::W_T_M_error_text(122), "W_T_M : ERROR_INSUFFICIENT_BUFFER");
  EXPECT_STREQ(updater_utility::W_T_M_error_text(1004), "W_T_M  : ERROR_INVALID_FLAGS");
  EXPECT_STREQ(updater_utility::W_T_M_error_text(5), "W_T_M  : UNKNOWN_ERROR");
}

// The first argument is the code page used to read the source bytes: 0 with plain ASCII, 65001
// with UTF-8 text, and 932 with the two Shift_JIS bytes that the zip tests describe as ソ.
TEST(TextConversion, NarrowToWide) {
  std::string error;
  EXPECT_EQ(updater_utility::M_T_W(0, "3.0.2.0038", error), u"3.0.2.0038");
  EXPECT_EQ(updater_utility::M_T_W(65001, "使用許諾", error), u"使用許諾");
  EXPECT_EQ(updater_utility::M_T_W(932, "\x83\x5C", error), u"ソ");
  EXPECT_EQ(error, "");

  // An empty source is an invalid parameter even under a valid code page, and so is the unknown
  // code page 12345. A lone UTF-8 lead byte 0xC3, and the bytes 0xFF 0xFE under code page 0, give
  // the no-translation error.
  const struct {
    unsigned code_page;
    std::string source;
    const char* error;
  } failures[] = {
      {0, "", "M_T_W : ERROR_INVALID_PARAMETER"},
      {12345, "abc", "M_T_W : ERROR_INVALID_PARAMETER"},
      {65001, "\xC3", "M_T_W : ERROR_NO_UNICODE_TRANSLATION"},
      {0, "\xFF\xFE", "M_T_W : ERROR_NO_UNICODE_TRANSLATION"},
  };
  for (const auto& f : failures) {
    std::string e;
    EXPECT_EQ(updater_utility::M_T_W(f.code_page, f.source, e), u"");
    EXPECT_EQ(e, f.error);
  }
  EXPECT_STREQ(updater_utility::M_T_W_error_text(122), "M_T_W : ERROR_INSUFFICIENT_BUFFER");
  EXPECT_STREQ(updater_utility::M_T_W_error_text(1004), "M_T_W : ERROR_INVALID_FLAGS");
  // Code 0 has no entry of its own and gets the unknown text.
  EXPECT_STREQ(updater_utility::M_T_W_error_text(0), "M_T_W : UNKNOWN_ERROR");
}

}  // namespace
