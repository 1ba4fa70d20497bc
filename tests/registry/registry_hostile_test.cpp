// Hostile hive files: names and depths past the limits, entries in the worst order, a FIFO
// in place of the hive, and random damage; every read ends quickly with bounded memory,
// and no write ever leaves a hive that a later read refuses.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <random>
#include <string>

#include "platform/registry.h"
#include "support/allocation_counter.h"
#include "support/temp_dir.h"

namespace reg = platform::reg;
using platform::wchar;
using platform::wstring;

namespace {

const std::string kFileHeader = "Windows Registry Editor Version 5.00\n";

class RegistryHostile : public ::testing::Test {
 protected:
  std::string Machine() const { return reg::HivePath(reg::kLocalMachine); }
  reg::Status Read(const wchar* path) {
    reg::Key key;
    return reg::OpenKey(reg::kLocalMachine, path, reg::View::kDefault, &key);
  }
  testsupport::TempRegistry registry_;
};

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(RegistryHostile, OverlongNamesAreRefusedWhenReadAndNoWriteTouchesSuchAHive) {
  // One name over the limit makes the hive unreadable, as writing it would have been refused.
  testsupport::WriteFile(Machine(), kFileHeader + "[HKLM\\K\\" + std::string(256, 'n') + "]\n");
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  EXPECT_EQ(Read(u"K"), reg::kErrorBadHive);
  testsupport::WriteFile(Machine(), kFileHeader + "[HKLM\\K\\" + std::string(255, 'n') + "]\n");
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  EXPECT_EQ(Read(u"K"), reg::kSuccess);

  // 512 nested keys of 2,100 characters: refused, and an unrelated write leaves the file.
  std::string deep = "[HKLM";
  for (int i = 0; i < 512; ++i) deep += "\\" + std::string(2100, 'a' + i % 26);
  const std::string hostile = kFileHeader + deep + "]\n";
  testsupport::WriteFile(Machine(), hostile);
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  EXPECT_EQ(Read(u"a"), reg::kErrorBadHive);
  EXPECT_NE(reg::WriteString(reg::kLocalMachine, u"Other", reg::View::kDefault, u"v", u"x"),
            reg::kSuccess);
  EXPECT_EQ(testsupport::ReadFile(Machine()), hostile);
}

// The deepest hive that can be stored: 512 keys of 255 characters. A write rewrites every
// key with its full path (about 33 MB) and the result still reads.
TEST_F(RegistryHostile, TheDeepestStorableHiveSurvivesAWrite) {
  std::string deep = "[HKLM";
  for (int i = 0; i < 512; ++i) deep += "\\" + std::string(255, 'a' + i % 26);
  testsupport::WriteFile(Machine(), kFileHeader + deep + "]\n");
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  ASSERT_EQ(Read(std::u16string(255, u'a').c_str()), reg::kSuccess);
  ASSERT_EQ(reg::WriteString(reg::kLocalMachine, u"Other", reg::View::kDefault, u"v", u"x"),
            reg::kSuccess);
  std::string detail;
  EXPECT_EQ(reg::CheckHive(reg::kLocalMachine, &detail), reg::kSuccess) << detail;
  EXPECT_LT(std::filesystem::file_size(Machine()), std::uintmax_t{64} << 20);
}

// Entries in reverse order load in O(n log n); the result is the same as for any order:
// sorted, a repeated value name keeps its last value, a repeated key merges and keeps the
// spelling it has first.
TEST_F(RegistryHostile, EntriesInReverseOrderLoadQuicklyAndCorrectly) {
  std::string text = kFileHeader + "[HKLM\\Big]\n";
  constexpr int kValues = 160000;
  for (int i = kValues - 1; i >= 0; --i) text += "\"v" + std::to_string(1000000 + i) + "\"=dword:1\n";
  text += "\"V1000000\"=dword:2\n";
  text += "[HKLM\\zeta\\B]\n[hklm\\Zeta\\a]\n\"x\"=\"1\"\n[HKLM\\ZETA\\a]\n\"y\"=\"2\"\n";
  testsupport::WriteFile(Machine(), text);
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  const auto start = std::chrono::steady_clock::now();
  reg::Key big;
  ASSERT_EQ(reg::OpenKey(reg::kLocalMachine, u"Big", reg::View::kDefault, &big), reg::kSuccess);
  EXPECT_LT(SecondsSince(start), 30.0);  // a hang guard: the quadratic load took minutes

  wchar name[32];
  std::uint32_t units = 32;
  ASSERT_EQ(reg::EnumValue(big, 0, name, &units, nullptr, nullptr), reg::kSuccess);
  EXPECT_EQ(wstring(name), u"v1000000");
  units = 32;
  EXPECT_EQ(reg::EnumValue(big, kValues, name, &units, nullptr, nullptr),
            reg::kErrorNoMoreItems);
  std::uint32_t value = 0;
  EXPECT_EQ(reg::ReadDword(reg::kLocalMachine, u"Big", reg::View::kDefault, u"v1000000", &value),
            reg::kSuccess);
  EXPECT_EQ(value, 2u);
  reg::Key zeta;
  ASSERT_EQ(reg::OpenKey(reg::kLocalMachine, u"ZETA", reg::View::kDefault, &zeta), reg::kSuccess);
  units = 32;
  ASSERT_EQ(reg::EnumKey(zeta, 0, name, &units), reg::kSuccess);
  EXPECT_EQ(wstring(name), u"a");
  units = 32;
  ASSERT_EQ(reg::EnumKey(zeta, 1, name, &units), reg::kSuccess);
  EXPECT_EQ(wstring(name), u"B");
  wstring x, y;
  EXPECT_EQ(reg::ReadString(reg::kLocalMachine, u"zeta\\A", reg::View::kDefault, u"x", &x), reg::kSuccess);
  EXPECT_EQ(reg::ReadString(reg::kLocalMachine, u"zeta\\A", reg::View::kDefault, u"y", &y), reg::kSuccess);
  EXPECT_EQ(x + y, u"12");
  std::string exported;
  ASSERT_EQ(reg::ExportHive(reg::kLocalMachine, &exported), reg::kSuccess);
  EXPECT_NE(exported.find("[HKEY_LOCAL_MACHINE\\zeta]"), std::string::npos);
}

TEST_F(RegistryHostile, AFifoInPlaceOfTheHiveDoesNotHang) {
  std::filesystem::create_directories(std::filesystem::path(Machine()).parent_path());
  std::filesystem::remove(Machine());
  ASSERT_EQ(::mkfifo(Machine().c_str(), 0600), 0);
  auto read = std::async(std::launch::async, [&] { return Read(u"K"); });
  if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    const int fd = ::open(Machine().c_str(), O_WRONLY);  // release the blocked reader
    if (fd >= 0) ::close(fd);
    FAIL() << "reading a FIFO hive blocked";
  }
  EXPECT_NE(read.get(), reg::kSuccess);
  std::filesystem::remove(Machine());
}

// Random damage to a realistic hive: each read ends, and what it allocates stays within a
// small multiple of the file.
TEST_F(RegistryHostile, RandomDamageNeverCrashesAndAllocationStaysBounded) {
  std::string text = kFileHeader;
  for (int k = 0; k < 40; ++k) {
    text += "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\App\\Key" + std::to_string(k) + "\\Sub]\n";
    text += "\"Name\"=\"value " + std::to_string(k) + " \\\"quoted\\\"\"\n";
    text += "\"Count\"=dword:0000000" + std::to_string(k % 10) + "\n";
    text += "\"Blob\"=hex:01,02,03,04,\\\n  05,06\n";
    text += "\"Multi\"=hex(7):61,00,00,00,00,00\n";
  }
  std::mt19937 random(20261214);
  for (int round = 0; round < 300; ++round) {
    std::string damaged = text;
    switch (round % 4) {
      case 0:  // bit flips
        for (int i = 0; i < 4; ++i) damaged[random() % damaged.size()] ^= char(1u << (random() % 8));
        break;
      case 1:  // truncation
        damaged.resize(random() % damaged.size());
        break;
      case 2:  // a byte from the syntax put somewhere
        damaged.insert(random() % damaged.size(), 1, "[]\\\"=,:\n"[random() % 8]);
        break;
      default:  // a long run of one byte
        damaged.insert(random() % damaged.size(), 20000, "a\\,["[random() % 4]);
        break;
    }
    testsupport::WriteFile(Machine(), damaged);
    reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
    testsupport::AllocationScope scope;
    std::string detail;
    reg::CheckHive(reg::kLocalMachine, &detail);
    const testsupport::AllocationCounts counts = scope.Stop();
    EXPECT_LE(counts.largest, 16 * damaged.size() + 4096) << "round " << round;
  }
}

}  // namespace
