/*
 * Exercises CSettings_Win, the ISettings store built over the platform registry layer, with a
 * TempRegistry member alongside each test. Every test starts with the test key already created
 * under the current-user root. Raw reg calls bypass ISettings, both to plant values of arbitrary
 * types and to check what was actually stored. The tests cover read truncation and buffer
 * clearing, the write length limit, exact-size DWORD reads, sorted case-insensitive subkey
 * listing, recursive deletion that refuses empty paths, root validation, and concurrent use of one
 * instance. Roots 2, -1 and 100 are treated as invalid.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry.h"
#include "shared/settings_win.h"
#include "support/temp_dir.h"

namespace {

namespace reg = platform::reg;
using Osmira4::CSettings_Win;
using Osmira4::ISettings;
using Osmira4::IStringList;

constexpr std::int32_t kUser = Osmira4::kSettingsCurrentUser;
constexpr std::int32_t kMachine = Osmira4::kSettingsLocalMachine;
const char16_t kKey[] = u"Software\\CantavisApi4\\Test";

class SettingsTest : public ::testing::Test {
 protected:
  // CreateKey returns 1 on success, and a failed ASSERT in SetUp stops the test before its body
  // runs.
  void SetUp() override {
    settings_ = new CSettings_Win;
    ASSERT_EQ(settings_->CreateKey(kUser, kKey), 1);
  }
  // The instance made with new in SetUp is given back through Release, not delete.
  void TearDown() override { settings_->Release(); }

  // Stores raw bytes of any type, bypassing ISettings.
  void SetRaw(const char16_t* name, std::uint32_t type, const void* data, std::uint32_t size) {
    reg::Key key;
    // An ASSERT inside a void helper only returns from the helper, so the calling test continues
    // after a failure here.
    ASSERT_EQ(reg::OpenKey(reg::kCurrentUser, kKey, reg::View::kDefault, &key), reg::kSuccess);
    ASSERT_EQ(reg::SetValue(key, name, type, data, size), reg::kSuccess);
  }
  // A key counts as present whenever it can be opened; nothing else about it is checked.
  bool KeyExists(std::int32_t root, const char16_t* path) {
    reg::Key key;
    return reg::OpenKey(static_cast<reg::Root>(root), path, reg::View::kDefault, &key) ==
           reg::kSuccess;
  }
  // Copies the list into a vector so its contents can be compared in one EXPECT; a null list
  // yields an empty vector.
  std::vector<std::u16string> Names(IStringList* list) {
    std::vector<std::u16string> out;
    if (list == nullptr) return out;
    for (std::uint32_t i = 0; i < list->GetCount(); ++i) out.emplace_back(list->GetString(i));
    return out;
  }

  // This member is declared before settings_, so it is constructed before SetUp runs and destroyed
  // after TearDown has released the instance.
  testsupport::TempRegistry registry_;
  ISettings* settings_ = nullptr;
};

// With length 16, only 16 of the value's 20 units are copied. Index 16 holds the caller's
// terminator and must be left alone, and index 17 shows that nothing past the length is touched.
TEST_F(SettingsTest, ReadStringCutsToLengthAndKeepsCallersTerminator) {
  ASSERT_EQ(settings_->WriteString(kUser, kKey, u"Id", u"ABCDEFGHIJKLMNOPQRST"), 1);
  char16_t buffer[18];
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  buffer[16] = 0;  // the caller's 17th unit
  EXPECT_EQ(settings_->ReadString(kUser, kKey, u"Id", buffer, 16), 1);
  EXPECT_EQ(std::u16string(buffer), u"ABCDEFGHIJKLMNOP");
  EXPECT_EQ(buffer[17], u'#');

  // A short text leaves NULs behind it; names are case-insensitive.
  ASSERT_EQ(settings_->WriteString(kUser, kKey, u"Name", u"abc"), 1);
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  EXPECT_EQ(settings_->ReadString(kUser, kKey, u"NAME", buffer, 16), 1);
  // The rest of the 16 requested units is filled with NUL: 3 letters followed by 13 zeros.
  EXPECT_EQ(std::u16string(buffer, 16), std::u16string(u"abc") + std::u16string(13, 0));
  EXPECT_EQ(buffer[16], u'#');
}

TEST_F(SettingsTest, ReadStringFailures) {
  char16_t buffer[9];
  auto reset = [&] { std::fill(std::begin(buffer), std::end(buffer), u'#'); };
  // A missing value, key or bad root clears the first `length` units and gives 0.
  struct Case {
    std::int32_t root;
    const char16_t* key;
    const char16_t* name;
  };
  // Roots 2 and -1 stand for invalid roots. Every case zeroes exactly the 8 requested units and
  // leaves index 8 as '#'.
  for (const Case& c : {Case{kUser, kKey, u"Missing"}, Case{kUser, u"Software\\Nope", u"X"},
                        Case{2, kKey, u"X"}, Case{-1, kKey, u"X"}}) {
    reset();
    EXPECT_EQ(settings_->ReadString(c.root, c.key, c.name, buffer, 8), 0);
    EXPECT_EQ(std::u16string(buffer, 8), std::u16string(8, 0));
    EXPECT_EQ(buffer[8], u'#');
  }
  // Null arguments or a length of 0 leave the buffer untouched.
  reset();
  EXPECT_EQ(settings_->ReadString(kUser, nullptr, u"X", buffer, 8), 0);
  EXPECT_EQ(settings_->ReadString(kUser, kKey, nullptr, buffer, 8), 0);
  EXPECT_EQ(settings_->ReadString(kUser, kKey, u"X", nullptr, 8), 0);
  EXPECT_EQ(settings_->ReadString(kUser, kKey, u"X", buffer, 0), 0);
  // All nine units still hold '#', so none of these early failures writes to the buffer.
  EXPECT_EQ(std::u16string(buffer, 9), std::u16string(9, u'#'));
}

// The stored type is ignored: the bytes of a binary value are read as UTF-16 units.
TEST_F(SettingsTest, ReadStringReadsAnyTypeAsText) {
  const std::uint8_t odd[] = {'h', 0, 'i', 0, '!'};  // odd byte count: the half unit is dropped
  SetRaw(u"Bin", reg::kBinary, odd, sizeof odd);
  const char16_t noNul[] = {u'x', u'y'};  // stored without terminator
  SetRaw(u"Raw", reg::kSz, noNul, sizeof noNul);
  char16_t buffer[9] = {};
  EXPECT_EQ(settings_->ReadString(kUser, kKey, u"Bin", buffer, 8), 1);
  EXPECT_EQ(std::u16string(buffer), u"hi");
  EXPECT_EQ(settings_->ReadString(kUser, kKey, u"Raw", buffer, 8), 1);
  EXPECT_EQ(std::u16string(buffer), u"xy");
  // A zero-length value reads as success with empty text, unlike a missing value, which returns 0.
  SetRaw(u"Empty", reg::kSz, nullptr, 0);
  EXPECT_EQ(settings_->ReadString(kUser, kKey, u"Empty", buffer, 8), 1);
  EXPECT_EQ(std::u16string(buffer), u"");
}

// 8192 units is the longest value accepted; one unit more makes WriteString return 0 and store
// nothing.
TEST_F(SettingsTest, WriteStringLimitAndSize) {
  const std::u16string longest(8192, u'x');
  const std::u16string tooLong(8193, u'y');
  EXPECT_EQ(settings_->WriteString(kUser, kKey, u"Long", longest.c_str()), 1);
  EXPECT_EQ(settings_->WriteString(kUser, kKey, u"TooLong", tooLong.c_str()), 0);
  reg::Key key;
  ASSERT_EQ(reg::OpenKey(reg::kCurrentUser, kKey, reg::View::kDefault, &key), reg::kSuccess);
  std::uint32_t type = 0, size = 0;
  ASSERT_EQ(reg::QueryValue(key, u"Long", &type, nullptr, &size), reg::kSuccess);
  EXPECT_EQ(type, static_cast<std::uint32_t>(reg::kSz));
  // The stored size is in bytes and includes the terminator: (8192 + 1) × 2 = 16386.
  EXPECT_EQ(size, (8192u + 1) * 2);
  // The over-long write leaves no value behind at all.
  EXPECT_EQ(reg::QueryValue(key, u"TooLong", &type, nullptr, &size), reg::kErrorFileNotFound);

  // Reading with length 8193 copies all 8192 units and NUL-fills the last requested unit; the
  // extra element keeps the buffer terminated in any case.
  std::vector<char16_t> buffer(8193 + 1, 0);
  EXPECT_EQ(settings_->ReadString(kUser, kKey, u"Long", buffer.data(), 8193), 1);
  EXPECT_EQ(std::u16string(buffer.data()), longest);
  // Non-ASCII text round-trips.
  EXPECT_EQ(settings_->WriteString(kUser, kKey, u"Jp", u"\u6B4C\U0001F3B5\"\\"), 1);
  // U+1F3B5 takes two units, so the whole text is five units and fits within 16.
  EXPECT_EQ(settings_->ReadString(kUser, kKey, u"Jp", buffer.data(), 16), 1);
  EXPECT_EQ(std::u16string(buffer.data()), u"\u6B4C\U0001F3B5\"\\");
}

// WriteString never creates a missing key. CreateKey creates every missing level and succeeds
// again when the key already exists.
TEST_F(SettingsTest, WriteStringNeedsAnExistingKey) {
  const char16_t missing[] = u"Software\\CantavisApi4\\New\\Deep";
  EXPECT_EQ(settings_->WriteString(kUser, missing, u"V", u"t"), 0);
  // The failed write does not create even the intermediate level.
  EXPECT_FALSE(KeyExists(kUser, u"Software\\CantavisApi4\\New"));
  EXPECT_EQ(settings_->CreateKey(kUser, missing), 1);
  EXPECT_EQ(settings_->CreateKey(kUser, missing), 1);  // already there
  EXPECT_EQ(settings_->WriteString(kUser, missing, u"V", u"t"), 1);
  EXPECT_EQ(settings_->WriteString(kUser, kKey, nullptr, u"t"), 0);
  EXPECT_EQ(settings_->WriteString(kUser, kKey, u"V", nullptr), 0);
  EXPECT_EQ(settings_->WriteString(kUser, nullptr, u"V", u"t"), 0);
}

// Any stored type is accepted as long as its size is exactly 4 bytes; the binary bytes {0x0A, 0,
// 0, 0} read as 10.
TEST_F(SettingsTest, ReadDwordNeedsExactlyFourBytes) {
  const std::uint32_t dword = 0xDEADBEEF;
  const std::uint8_t two[] = {1, 2};
  const std::uint64_t qword = 7;
  const std::uint8_t fourBinary[] = {0x0A, 0, 0, 0};
  SetRaw(u"Dword", reg::kDword, &dword, 4);
  SetRaw(u"Two", reg::kBinary, two, 2);
  SetRaw(u"Eight", reg::kQword, &qword, 8);
  SetRaw(u"FourBin", reg::kBinary, fourBinary, 4);
  struct Case {
    const char16_t* name;
    std::int32_t result;
    std::uint32_t value;
  };
  for (const Case& c : {Case{u"Dword", 1, 0xDEADBEEF}, Case{u"FourBin", 1, 10}, Case{u"Two", 0, 0},
                        Case{u"Eight", 0, 0}, Case{u"Missing", 0, 0}}) {
    // The output starts at 12345 so each case shows that it is overwritten, with 0 on every
    // failure rather than left unchanged.
    std::uint32_t out = 12345;
    EXPECT_EQ(settings_->ReadDWORD(kUser, kKey, c.name, &out), c.result);
    EXPECT_EQ(out, c.value);
  }
  std::uint32_t out = 12345;
  EXPECT_EQ(settings_->ReadDWORD(2, kKey, u"Dword", &out), 0);
  // A bad root also zeroes the output.
  EXPECT_EQ(out, 0u);
  // A null output pointer simply gives 0.
  EXPECT_EQ(settings_->ReadDWORD(kUser, kKey, u"Dword", nullptr), 0);
}

// Subkeys are listed by name only, one level deep, sorted ignoring case (Alpha, beta, GAMMA);
// Inner belongs to Alpha and does not appear.
TEST_F(SettingsTest, EnumSubKeys) {
  const char16_t parent[] = u"Software\\CantavisApi4\\Enum";
  for (const char16_t* sub : {u"Software\\CantavisApi4\\Enum\\beta",
                              u"Software\\CantavisApi4\\Enum\\Alpha\\Inner",
                              u"Software\\CantavisApi4\\Enum\\GAMMA"}) {
    ASSERT_EQ(settings_->CreateKey(kUser, sub), 1);
  }
  IStringList* first = settings_->EnumSubKeys(kUser, parent);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(Names(first), (std::vector<std::u16string>{u"Alpha", u"beta", u"GAMMA"}));
  // Each call hands out a new list; earlier ones stay valid until Release.
  IStringList* second = settings_->EnumSubKeys(kUser, u"Software\\CantavisApi4\\enum\\ALPHA");
  EXPECT_EQ(Names(second), (std::vector<std::u16string>{u"Inner"}));
  EXPECT_EQ(Names(first).size(), 3u);

  // A key without subkeys yields null rather than an empty list, the same as a missing key, a null
  // path or a bad root.
  EXPECT_EQ(settings_->EnumSubKeys(kUser, u"Software\\CantavisApi4\\Enum\\beta"), nullptr);
  EXPECT_EQ(settings_->EnumSubKeys(kUser, u"Software\\Missing"), nullptr);
  EXPECT_EQ(settings_->EnumSubKeys(kUser, nullptr), nullptr);
  EXPECT_EQ(settings_->EnumSubKeys(2, parent), nullptr);
}

// DeleteKeyTree removes a key with all its descendants and values and matches the path
// case-insensitively. "Treehouse", which shares the prefix, survives, so matching is by whole key
// name.
TEST_F(SettingsTest, DeleteKeyTree) {
  const char16_t root[] = u"Software\\CantavisApi4\\Tree";
  for (const char16_t* sub : {u"Software\\CantavisApi4\\Tree\\a\\b\\c", u"Software\\CantavisApi4\\Tree\\a\\d",
                              u"Software\\CantavisApi4\\Tree\\e", u"Software\\CantavisApi4\\Treehouse"}) {
    ASSERT_EQ(settings_->CreateKey(kUser, sub), 1);
  }
  ASSERT_EQ(settings_->WriteString(kUser, u"Software\\CantavisApi4\\Tree\\a\\b", u"v", u"x"), 1);
  EXPECT_EQ(settings_->DeleteKeyTree(kUser, u""), 0);  // never the whole hive
  EXPECT_TRUE(KeyExists(kUser, root));
  EXPECT_EQ(settings_->DeleteKeyTree(kUser, nullptr), 0);
  EXPECT_EQ(settings_->DeleteKeyTree(2, root), 0);
  // Deleting a missing key reports 0.
  EXPECT_EQ(settings_->DeleteKeyTree(kUser, u"Software\\CantavisApi4\\Missing"), 0);

  EXPECT_EQ(settings_->DeleteKeyTree(kUser, u"software\\cantavisapi4\\TREE"), 1);
  EXPECT_FALSE(KeyExists(kUser, root));
  EXPECT_TRUE(KeyExists(kUser, u"Software\\CantavisApi4\\Treehouse"));
  EXPECT_TRUE(KeyExists(kUser, kKey));
}

// Calls DeleteKeyRecursive directly, holding RegistryLock for the whole test. A
// default-constructed Key gives kErrorBadKey, and so do null and empty subkey paths, so the opened
// hive root itself is never deleted. A missing path gives kErrorFileNotFound.
TEST_F(SettingsTest, DeleteKeyRecursiveRejectsBadArguments) {
  platform::CriticalSectionGuard guard(Osmira4::RegistryLock());
  reg::Key invalid;
  EXPECT_EQ(Osmira4::DeleteKeyRecursive(invalid, u"x"), reg::kErrorBadKey);
  reg::Key root;
  ASSERT_EQ(reg::OpenKey(reg::kCurrentUser, u"", reg::View::kDefault, &root), reg::kSuccess);
  EXPECT_EQ(Osmira4::DeleteKeyRecursive(root, nullptr), reg::kErrorBadKey);
  EXPECT_EQ(Osmira4::DeleteKeyRecursive(root, u""), reg::kErrorBadKey);
  EXPECT_EQ(Osmira4::DeleteKeyRecursive(root, u"Software\\Missing"), reg::kErrorFileNotFound);
}

TEST_F(SettingsTest, BadRootFailsEverywhere) {
  for (std::int32_t root : {2, -1, 100}) {
    EXPECT_EQ(settings_->CreateKey(root, u"Software\\X"), 0);
    EXPECT_EQ(settings_->WriteString(root, kKey, u"V", u"t"), 0);
  }
  // The machine hive is a separate store.
  EXPECT_FALSE(KeyExists(kMachine, kKey));
  EXPECT_EQ(settings_->CreateKey(kMachine, u"SOFTWARE\\CantavisApi4\\COMMON"), 1);
  EXPECT_EQ(settings_->WriteString(kMachine, u"SOFTWARE\\CantavisApi4\\COMMON", u"ROOT_PATH", u"/opt"), 1);
  char16_t buffer[17] = {};
  // The same path under the user root is not found, so the two roots do not share values.
  EXPECT_EQ(settings_->ReadString(kUser, u"SOFTWARE\\CantavisApi4\\COMMON", u"ROOT_PATH", buffer, 16), 0);
  EXPECT_EQ(settings_->ReadString(kMachine, u"SOFTWARE\\CantavisApi4\\COMMON", u"ROOT_PATH", buffer, 16), 1);
  EXPECT_EQ(std::u16string(buffer), u"/opt");
}

// Four threads share the fixture's single instance for 50 rounds each, enumerating the one subkey
// and reading a missing value. Failures are counted in per-thread slots, so the counters
// themselves need no locking.
TEST_F(SettingsTest, OneInstanceFromSeveralThreads) {
  ASSERT_EQ(settings_->CreateKey(kUser, u"Software\\CantavisApi4\\Test\\Sub"), 1);
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([this, t, &failures] {
      for (int i = 0; i < 50; ++i) {
        IStringList* list = settings_->EnumSubKeys(kUser, kKey);
        if (list == nullptr || list->GetCount() != 1) ++failures[t];
        char16_t buffer[9];
        settings_->ReadString(kUser, kKey, u"Missing", buffer, 8);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
