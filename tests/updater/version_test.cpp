// Version texts and the runtime installer's file-name rule.
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "updater/runtime_installer.h"
#include "updater/version.h"

namespace {

using namespace updater;
// The boost::bad_lexical_cast message, stored as the error text of every failed split.
constexpr const char* kBadCast = "bad lexical cast: source type value could not be interpreted as target";

// part_count is the number of '.' pieces even when the split fails. Pieces convert from the last
// one backwards and stop at the first failure, leaving the earlier ones 0. For example, "1.2.x.4"
// converts 4, fails on "x", and gives {0,0,0,4}. Five pieces convert nothing yet succeed. Signs
// are accepted; spaces, "0x10" and 2147483648 fail.
TEST(Version, SplitTable) {
  const struct {
    const char* text;
    bool ok;
    int count;
    int parts[4];
  } cases[] = {
      {"3.0.2.0038", true, 4, {3, 0, 2, 38}},
      {"07.7.0.0", true, 4, {7, 7, 0, 0}},
      {"1.2", true, 2, {1, 2, 0, 0}},
      {"5", true, 1, {5, 0, 0, 0}},
      {"-1.+2.3.4", true, 4, {-1, 2, 3, 4}},
      {"1.2.3.4.5", true, 5, {0, 0, 0, 0}},  // five pieces: nothing converted
      {"", false, 1, {0, 0, 0, 0}},
      {"1..3", false, 3, {0, 0, 3, 0}},       // the empty piece stops; piece 3 was done first
      {"1.2.x.4", false, 4, {0, 0, 0, 4}},    // partial conversion from the last piece
      {"a.2.3.4", false, 4, {0, 2, 3, 4}},
      {"1.2.3.4 ", false, 4, {0, 0, 0, 0}},
      {" 1", false, 1, {0, 0, 0, 0}},
      {"2147483647.0", true, 2, {2147483647, 0, 0, 0}},
      {"2147483648.1", false, 2, {0, 1, 0, 0}},
      {"1.0x10", false, 2, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    version_record r;
    // The error text is preset so that a success is seen to leave it untouched.
    std::string error = "kept";
    EXPECT_EQ(split_version_(r, c.text, error), c.ok);
    EXPECT_EQ(error, c.ok ? "kept" : kBadCast);
    EXPECT_EQ(r.part_count, c.count);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.parts[i], c.parts[i]) << i;
  }
}

TEST(Version, TextAndComparison) {
  version_record r;
  // version_text_() prints the numbers as converted, so "0038" appears as 38. A count of 0 or
  // above 4 gives "".
  parse_version_(r, "3.0.2.0038");
  EXPECT_EQ(version_text_(r, 4), "3.0.2.38");
  EXPECT_EQ(version_text_(r, 2), "3.0");
  EXPECT_EQ(version_text_(r, 5), "");
  EXPECT_EQ(version_text_(r, 0), "");

  // Parts compare numerically and missing parts count as 0. So "07" equals "7", "1.10" is newer
  // than "1.9", and "1.2.1" is newer than "1.2". A five-piece package keeps all parts 0 and is
  // never newer.
  const struct {
    const char* package;
    const char* installed;
    bool newer;
  } cases[] = {
      {"1.2.1", "1.2", true},          {"07.1.0.0", "7.1.0.0", false}, {"7.1.0.0", "07.1.0.0", false},
      {"1.0.0.1", "1.0.0.0", true},    {"1.0.0.0", "1.0.0.1", false},  {"2.0.0.0", "1.9.9.9", true},
      {"1.2.3.4.5", "0.0.0.0", false}, {"1.10", "1.9", true},          {"3.0.2.0038", "3.0.2.37", true},
  };
  for (const auto& c : cases) {
    version_record package, installed;
    parse_version_(package, c.package);
    parse_version_(installed, c.installed);
    EXPECT_EQ(is_newer(package, installed), c.newer) << c.package << " vs " << c.installed;
  }
}

// The name must hold "CANTAVISApi4_Runtime_", a platform (Win32, x64 or Mac, case-sensitive),
// exactly four numeric parts and an .exe, .msi or .dmg extension in lowercase. It may be found
// inside a longer name, as "Copy of ... .exe.bak" shows, and file_name keeps the whole name given.
TEST(RuntimeInstaller, NameRule) {
  const struct {
    const char* name;
    const char* platform;  // null: no match
    const char* version;
  } cases[] = {
      {"CANTAVISApi4_Runtime_Win32_4.0.1.2.exe", "Win32", "4.0.1.2"},
      {"CANTAVISApi4_Runtime_x64_4.0.10.0020.msi", "x64", "4.0.10.20"},
      {"CANTAVISApi4_Runtime_Mac_1.2.3.4.dmg", "Mac", "1.2.3.4"},
      {"Copy of CANTAVISApi4_Runtime_x64_4.0.1.2.exe.bak", "x64", "4.0.1.2"},
      {"cantavisapi4_runtime_x64_4.0.1.2.exe", nullptr, nullptr},
      {"CANTAVISApi4_Runtime_X64_4.0.1.2.exe", nullptr, nullptr},
      {"CANTAVISApi4_Runtime_win32_4.0.1.2.exe", nullptr, nullptr},
      {"CANTAVISApi4_Runtime_Linux_4.0.1.2.exe", nullptr, nullptr},
      {"CANTAVISApi4_Runtime_x64_4.0.1.2.EXE", nullptr, nullptr},
      {"CANTAVISApi4_Runtime_x64_4.0.1.2.zip", nullptr, nullptr},
      {"CANTAVISApi4_Runtime_x64_4.0.1.exe", nullptr, nullptr},
      {"CANTAVISApi4_Runtime_x64_4.0.a.2.exe", nullptr, nullptr},
      {"CANTAVISApi4_Runtime__x64_4.0.1.2.exe", nullptr, nullptr},
      {"CANTAVISApi4Runtime_x64_4.0.1.2.exe", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto package = match_runtime_installer_name(c.name);
    ASSERT_EQ(package.has_value(), c.platform != nullptr);
    if (!package) continue;
    EXPECT_EQ(package->platform, c.platform);
    EXPECT_EQ(version_text_(package->version, package->version.part_count), c.version);
    EXPECT_EQ(package->file_name, c.name);
  }
  // Only "Win32" is renamed, to "x86"; other platforms pass through unchanged.
  EXPECT_EQ(updater_platform_of("Win32"), "x86");
  EXPECT_EQ(updater_platform_of("x64"), "x64");
  EXPECT_EQ(updater_platform_of("Mac"), "Mac");
}

TEST(RuntimeInstaller, SelectLogsWhatItFinds) {
  testsupport::TempDir dir;
  updater_utility::tiny_logger log;
  std::string error;
  ASSERT_TRUE(log.open(dir / "log.txt", error));
  const std::string good = dir / "CANTAVISApi4_Runtime_Win32_4.0.1.2.exe";
  const std::string bad = dir / "setup.exe";
  testsupport::WriteFile(good, "x");
  testsupport::WriteFile(bad, "x");

  // A file that does not exist gives no result and writes no log line.
  EXPECT_FALSE(select_runtime_updater_(dir / "CANTAVISApi4_Runtime_x64_1.1.1.1.exe", log));
  EXPECT_TRUE(testsupport::ReadFile(dir / "log.txt").empty());  // nothing there: no line
  // An existing file with a name that breaks the rule is refused with an ERROR line.
  EXPECT_FALSE(select_runtime_updater_(bad, log));
  const auto package = select_runtime_updater_(good, log);
  ASSERT_TRUE(package);
  EXPECT_EQ(package->file_name, "CANTAVISApi4_Runtime_Win32_4.0.1.2.exe");
  const std::string text = testsupport::ReadFile(dir / "log.txt");
  EXPECT_NE(text.find("[ERROR] "), std::string::npos);
  // A selected installer is logged with its path, then its version and platform, separated by
  // tabs.
  EXPECT_NE(text.find(" : selected CANTAVISApi updater filename is invalid\n"), std::string::npos);
  EXPECT_NE(text.find(" : CANTAVISApi updater information : " + good +
                      "\tversion = 4.0.1.2\tplatform = Win32\n"),
            std::string::npos)
      << text;
}

}  // namespace
