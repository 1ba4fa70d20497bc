// The registry's Win32-style semantics: names, enumeration order, value sizes and
// buffer rules, key deletion, views and batches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/temp_dir.h"

namespace reg = platform::reg;
using platform::wchar;
using platform::wstring;

namespace {

// Each test gets a fresh temporary registry through registry_, so hives written by one test never
// reach another. The helpers report failed calls through gtest expectations instead of stopping
// the test.
class RegistryApi : public ::testing::Test {
 protected:
  // Creates or opens the key at path under root in the given view. A non-success status is
  // recorded as a test failure, and the default-constructed key is then returned.
  reg::Key Create(const wchar* path, reg::Root root = reg::kLocalMachine,
                  reg::View view = reg::View::kDefault) {
    reg::Key key;
    EXPECT_EQ(reg::CreateKey(root, path, view, &key), reg::kSuccess);
    return key;
  }

  // Calls EnumKey from index 0 upward until it reports kErrorNoMoreItems, so the result is in the
  // registry's own enumeration order. The name is copied by the length EnumKey returns in units,
  // not by searching for a NUL.
  static std::vector<wstring> SubkeyNames(const reg::Key& key) {
    std::vector<wstring> names;
    wchar buffer[4096];
    for (std::uint32_t i = 0;; ++i) {
      // Reset every round: on return units holds the name's length (6 for "Vendor"), which would
      // be too small a capacity for a longer next name.
      std::uint32_t units = 4096;
      const reg::Status s = reg::EnumKey(key, i, buffer, &units);
      if (s == reg::kErrorNoMoreItems) break;
      EXPECT_EQ(s, reg::kSuccess);
      names.emplace_back(buffer, units);
    }
    return names;
  }

  // The same loop as SubkeyNames, for value names. Type and data pointers are null, so only names
  // are fetched into a 256-unit buffer.
  static std::vector<wstring> ValueNames(const reg::Key& key) {
    std::vector<wstring> names;
    wchar buffer[256];
    for (std::uint32_t i = 0;; ++i) {
      std::uint32_t units = 256;
      const reg::Status s = reg::EnumValue(key, i, buffer, &units, nullptr, nullptr);
      if (s == reg::kErrorNoMoreItems) break;
      EXPECT_EQ(s, reg::kSuccess);
      names.emplace_back(buffer, units);
    }
    return names;
  }

  testsupport::TempRegistry registry_;
};

// Paths that differ only in case reach the same key. Enumeration shows the spelling used at first
// creation ("Vendor", "App").
TEST_F(RegistryApi, NamesAreCaseInsensitiveAndKeepTheirFirstSpelling) {
  reg::Key app = Create(u"SOFTWARE\\Vendor\\App");
  reg::Key same;
  // Lookup folds case, so this differently cased path opens the key created above.
  ASSERT_EQ(reg::OpenKey(reg::kLocalMachine, u"software\\VENDOR\\app", reg::View::kDefault, &same),
            reg::kSuccess);
  // Adding Sub through another spelling adds no sibling: SOFTWARE still has exactly one child.
  Create(u"software\\vendor\\APP\\Sub");
  reg::Key software;
  ASSERT_EQ(reg::OpenKey(reg::kLocalMachine, u"Software", reg::View::kDefault, &software),
            reg::kSuccess);
  EXPECT_EQ(SubkeyNames(software), std::vector<wstring>{u"Vendor"});
  EXPECT_EQ(SubkeyNames(app), std::vector<wstring>{u"Sub"});

  ASSERT_EQ(reg::WriteString(reg::kLocalMachine, u"SOFTWARE\\Vendor\\App", reg::View::kDefault,
                             u"Name", u"one"),
            reg::kSuccess);
  // "NAME" matches the existing "Name" value, so this replaces its data instead of adding a second
  // value. The stored name keeps its first spelling.
  ASSERT_EQ(reg::WriteString(reg::kLocalMachine, u"SOFTWARE\\VENDOR\\APP", reg::View::kDefault,
                             u"NAME", u"two"),
            reg::kSuccess);
  wstring text;
  EXPECT_EQ(reg::ReadString(reg::kLocalMachine, u"software\\vendor\\app", reg::View::kDefault,
                            u"name", &text),
            reg::kSuccess);
  EXPECT_EQ(text, u"two");
  EXPECT_EQ(ValueNames(same), std::vector<wstring>{u"Name"});
}

// Each name becomes both a subkey and a DWORD value of K, so one expected order checks both
// enumerations.
TEST_F(RegistryApi, EnumerationIsCaseInsensitiveOrder) {
  reg::Key parent = Create(u"K");
  for (const wchar* name : {u"b", u"A", u"_x", u"a1", u"C", u"10", u"9", u"\u00e9"}) {
    reg::Key child;
    ASSERT_EQ(reg::CreateKey(parent, name, &child), reg::kSuccess);
    // Four bytes of data, the size ReadDword requires for a DWORD.
    ASSERT_EQ(reg::SetValue(parent, name, reg::kDword, "\1\0\0\0", 4), reg::kSuccess);
  }
  // Letters fold to lower case before comparing, so '_' (0x5F) comes before them.
  const std::vector<wstring> expected = {u"10", u"9", u"_x", u"A", u"a1", u"b", u"C", u"\u00e9"};
  // "10" precedes "9" because names compare character by character ('1' is 0x31, '9' is 0x39), not
  // as numbers. é at U+00E9 sorts after every ASCII letter.
  EXPECT_EQ(SubkeyNames(parent), expected);
  EXPECT_EQ(ValueNames(parent), expected);
}

TEST_F(RegistryApi, ValueSizesAndBufferRules) {
  reg::Key key = Create(u"K");
  ASSERT_EQ(reg::WriteString(reg::kLocalMachine, u"K", reg::View::kDefault, u"text", u"abc"),
            reg::kSuccess);
  ASSERT_EQ(reg::WriteDword(reg::kLocalMachine, u"K", reg::View::kDefault, u"n", 10), reg::kSuccess);
  ASSERT_EQ(reg::SetValue(key, u"empty", reg::kBinary, nullptr, 0), reg::kSuccess);
  // A null name sets the unnamed value. 4 bytes is u"d" plus its NUL in UTF-16.
  ASSERT_EQ(reg::SetValue(key, nullptr, reg::kSz, u"d", 4), reg::kSuccess);

  // Null data with a size pointer asks only for the type and the size in bytes.
  std::uint32_t type = 0, size = 0;
  EXPECT_EQ(reg::QueryValue(key, u"text", &type, nullptr, &size), reg::kSuccess);
  EXPECT_EQ(type, reg::kSz);
  EXPECT_EQ(size, 8u);  // (3 + 1) * 2

  wchar buffer[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  // 7 bytes is one short of the 8 needed, so the call gives kErrorMoreData and writes the needed
  // size back into size.
  size = 7;
  EXPECT_EQ(reg::QueryValue(key, u"text", &type, buffer, &size), reg::kErrorMoreData);
  EXPECT_EQ(size, 8u);
  // sizeof buffer is 16 bytes (8 char16_t). size comes back as 8, the bytes actually stored, not
  // the capacity.
  size = sizeof buffer;
  EXPECT_EQ(reg::QueryValue(key, u"text", nullptr, buffer, &size), reg::kSuccess);
  EXPECT_EQ(size, 8u);
  // The stored data includes the terminating NUL written by WriteString.
  EXPECT_EQ(wstring(buffer, 4), wstring(u"abc\0", 4));
  // Asking for data without a size pointer is refused, even though the buffer is large enough.
  EXPECT_EQ(reg::QueryValue(key, u"text", nullptr, buffer, nullptr), reg::kErrorInvalidParameter);

  EXPECT_EQ(reg::QueryValue(key, u"n", &type, nullptr, &size), reg::kSuccess);
  EXPECT_EQ(type, reg::kDword);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(reg::QueryValue(key, u"empty", &type, nullptr, &size), reg::kSuccess);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(reg::QueryValue(key, u"", &type, nullptr, &size), reg::kSuccess);  // the unnamed value
  // The unnamed value set above with 4 bytes, reached here through the empty name as well as
  // through null.
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(reg::QueryValue(key, u"missing", &type, nullptr, &size), reg::kErrorFileNotFound);

  // Typed convenience reads refuse other types and sizes.
  ASSERT_EQ(reg::SetValue(key, u"two", reg::kDword, "\1\2", 2), reg::kSuccess);
  ASSERT_EQ(reg::SetValue(key, u"eight", reg::kQword, "\1\2\3\4\5\6\7\0", 8), reg::kSuccess);
  std::uint32_t n = 7;
  // ReadDword needs type kDword and exactly 4 bytes. "two" has the right type but 2 bytes; "eight"
  // has the wrong type.
  EXPECT_EQ(reg::ReadDword(reg::kLocalMachine, u"K", reg::View::kDefault, u"two", &n),
            reg::kErrorUnsupportedType);
  EXPECT_EQ(reg::ReadDword(reg::kLocalMachine, u"K", reg::View::kDefault, u"eight", &n),
            reg::kErrorUnsupportedType);
  EXPECT_EQ(reg::ReadDword(reg::kLocalMachine, u"K", reg::View::kDefault, u"n", &n), reg::kSuccess);
  EXPECT_EQ(n, 10u);
  wstring text;
  // A string read of a DWORD value is refused the same way.
  EXPECT_EQ(reg::ReadString(reg::kLocalMachine, u"K", reg::View::kDefault, u"n", &text),
            reg::kErrorUnsupportedType);

  // Limits on what is stored.
  std::string big(reg::kMaxValueBytes + 1, 'x');
  // One byte past kMaxValueBytes is refused.
  EXPECT_EQ(reg::SetValue(key, u"big", reg::kBinary, big.data(), std::uint32_t(big.size())),
            reg::kErrorInvalidParameter);
  // Null data with a nonzero size is refused, while null with size 0 was accepted for "empty".
  EXPECT_EQ(reg::SetValue(key, u"big", reg::kBinary, nullptr, 3), reg::kErrorInvalidParameter);
  // A value name containing a line break is refused, even with empty data.
  EXPECT_EQ(reg::SetValue(key, u"line\nbreak", reg::kBinary, "", 0), reg::kErrorInvalidParameter);
}

// The hive is written directly in the text format, and MarkHiveChanged makes the next call reload
// it. The 255-unit name of 'a's sorts before "b", so it is index 0.
TEST_F(RegistryApi, EnumNamesThatDoNotFitGiveMoreData) {
  const std::string longName(255, 'a');
  testsupport::WriteFile(reg::HivePath(reg::kLocalMachine),
                         "Windows Registry Editor Version 5.00\n\n[HKLM\\K\\" + longName +
                             "]\n\n[HKLM\\K\\b]\n");
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  reg::Key key;
  ASSERT_EQ(reg::OpenKey(reg::kLocalMachine, u"K", reg::View::kDefault, &key), reg::kSuccess);
  std::vector<wchar> buffer(4096);
  std::uint32_t units = 100;
  EXPECT_EQ(reg::EnumKey(key, 0, buffer.data(), &units), reg::kErrorMoreData);
  // units reports the name's length, 255, without the terminator.
  EXPECT_EQ(units, 255u);
  units = 4096;
  ASSERT_EQ(reg::EnumKey(key, 1, buffer.data(), &units), reg::kSuccess);
  EXPECT_EQ(wstring(buffer.data()), u"b");
  // On success units is 1, the length of "b" excluding the NUL. The NUL is still written, since
  // wstring(buffer.data()) stops at it.
  EXPECT_EQ(units, 1u);
  units = 1;  // room for the NUL only
  // The capacity counts the terminator, so a 1-unit name needs at least 2 units.
  EXPECT_EQ(reg::EnumKey(key, 1, buffer.data(), &units), reg::kErrorMoreData);
  units = 4096;
  // K has two subkeys, so index 2 is past the end.
  EXPECT_EQ(reg::EnumKey(key, 2, buffer.data(), &units), reg::kErrorNoMoreItems);

  // New key names are limited to 255 units per component.
  reg::Key created;
  // 255 units is the largest component CreateKey accepts; 256 is refused.
  EXPECT_EQ(reg::CreateKey(key, wstring(255, u'n').c_str(), &created), reg::kSuccess);
  EXPECT_EQ(reg::CreateKey(key, wstring(256, u'n').c_str(), &created), reg::kErrorInvalidParameter);
}

TEST_F(RegistryApi, DeletingKeysAndValues) {
  reg::Key root = Create(u"A");
  Create(u"A\\B\\C");
  reg::Key b;
  ASSERT_EQ(reg::OpenKey(root, u"B", &b), reg::kSuccess);
  EXPECT_EQ(reg::DeleteKey(root, u"B"), reg::kErrorAccessDenied);  // has a subkey
  // An empty subkey name is a bad key for DeleteKey, and a null one is for DeleteTree.
  EXPECT_EQ(reg::DeleteKey(root, u""), reg::kErrorBadKey);
  EXPECT_EQ(reg::DeleteTree(root, nullptr), reg::kErrorBadKey);
  EXPECT_EQ(reg::DeleteKey(root, u"missing"), reg::kErrorFileNotFound);
  // Deletion folds case: "c" removes C, which has no subkeys at this point.
  EXPECT_EQ(reg::DeleteKey(b, u"c"), reg::kSuccess);
  ASSERT_EQ(reg::SetValue(b, u"v", reg::kBinary, "x", 1), reg::kSuccess);
  // "V" deletes the value stored as "v"; the second attempt then finds nothing.
  EXPECT_EQ(reg::DeleteValue(b, u"V"), reg::kSuccess);
  EXPECT_EQ(reg::DeleteValue(b, u"v"), reg::kErrorFileNotFound);
  Create(u"A\\B\\C\\D");
  // Unlike DeleteKey, DeleteTree removes B together with C and D beneath it.
  EXPECT_EQ(reg::DeleteTree(root, u"b"), reg::kSuccess);
  EXPECT_TRUE(SubkeyNames(root).empty());
  std::uint32_t size = 0;
  // The handle b outlives its key. Reads and writes through it give kErrorKeyDeleted rather than
  // recreating B.
  EXPECT_EQ(reg::QueryValue(b, u"v", nullptr, nullptr, &size), reg::kErrorKeyDeleted);
  EXPECT_EQ(reg::SetValue(b, u"v", reg::kBinary, "x", 1), reg::kErrorKeyDeleted);
}

// A root value of 2 is no valid root. A leading backslash or an empty component ("A\\\\B") is a
// bad key. A trailing backslash is accepted: open fails only because A\B does not exist yet, and
// create makes it.
TEST_F(RegistryApi, BadHandlesAndPaths) {
  reg::Key key;
  struct Case {
    reg::Root root;
    const wchar* path;
    reg::Status open, create;
  };
  const Case cases[] = {
      {static_cast<reg::Root>(2), u"A", reg::kErrorInvalidHandle, reg::kErrorInvalidHandle},
      {reg::kLocalMachine, u"\\A", reg::kErrorBadKey, reg::kErrorBadKey},
      {reg::kLocalMachine, u"A\\\\B", reg::kErrorBadKey, reg::kErrorBadKey},
      {reg::kLocalMachine, u"A\\B\\", reg::kErrorFileNotFound, reg::kSuccess},  // trailing '\' is fine
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reg::OpenKey(c.root, c.path, reg::View::kDefault, &key), c.open);
    EXPECT_EQ(reg::CreateKey(c.root, c.path, reg::View::kDefault, &key), c.create);
  }
  // Succeeds because the trailing-backslash case above created A\B.
  EXPECT_EQ(reg::OpenKey(reg::kLocalMachine, u"A\\B", reg::View::kDefault, &key), reg::kSuccess);
  // A null path opens the root itself.
  EXPECT_EQ(reg::OpenKey(reg::kLocalMachine, nullptr, reg::View::kDefault, &key), reg::kSuccess);
  wstring deep;
  // kMaxKeyDepth + 1 components of "d\\", one more than allowed, so creation is refused as a bad
  // key.
  for (std::size_t i = 0; i <= reg::kMaxKeyDepth; ++i) deep += u"d\\";
  EXPECT_EQ(reg::CreateKey(reg::kLocalMachine, deep.c_str(), reg::View::kDefault, &key),
            reg::kErrorBadKey);
  // A default-constructed Key is an invalid handle for every call.
  const reg::Key invalid;
  std::uint32_t size = 0;
  EXPECT_EQ(reg::QueryValue(invalid, u"v", nullptr, nullptr, &size), reg::kErrorInvalidHandle);
  EXPECT_EQ(reg::SetValue(invalid, u"v", reg::kBinary, "", 0), reg::kErrorInvalidHandle);
}

// In the 32-bit view, HKLM\SOFTWARE\... is stored under SOFTWARE\Wow6432Node\... . The default and
// 64-bit views see only the real path, and key.path reports the redirected path.
TEST_F(RegistryApi, The32BitViewOfSoftwareIsWow6432Node) {
  ASSERT_EQ(reg::WriteString(reg::kLocalMachine, u"SOFTWARE\\Vendor", reg::View::k32, u"v", u"32"),
            reg::kSuccess);
  wstring text;
  EXPECT_EQ(reg::ReadString(reg::kLocalMachine, u"SOFTWARE\\Wow6432Node\\Vendor",
                            reg::View::kDefault, u"v", &text),
            reg::kSuccess);
  EXPECT_EQ(text, u"32");
  // Naming the node explicitly in the 32-bit view does not double it.
  EXPECT_EQ(reg::ReadString(reg::kLocalMachine, u"software\\wow6432node\\Vendor", reg::View::k32,
                            u"v", &text),
            reg::kSuccess);
  reg::Key key;
  EXPECT_EQ(reg::OpenKey(reg::kLocalMachine, u"SOFTWARE\\Vendor", reg::View::k64, &key),
            reg::kErrorFileNotFound);
  EXPECT_EQ(reg::OpenKey(reg::kLocalMachine, u"SOFTWARE\\Vendor", reg::View::kDefault, &key),
            reg::kErrorFileNotFound);
  ASSERT_EQ(reg::OpenKey(reg::kLocalMachine, u"SOFTWARE", reg::View::k32, &key), reg::kSuccess);
  EXPECT_EQ(key.path, u"SOFTWARE\\Wow6432Node");
  // Keys outside SOFTWARE, and the per-user root, are shared by both views.
  ASSERT_EQ(reg::CreateKey(reg::kLocalMachine, u"SYSTEM\\X", reg::View::k32, &key), reg::kSuccess);
  EXPECT_EQ(key.path, u"SYSTEM\\X");
  ASSERT_EQ(reg::CreateKey(reg::kCurrentUser, u"Software\\X", reg::View::k32, &key), reg::kSuccess);
  EXPECT_EQ(key.path, u"Software\\X");
}

// Everything done through batch inside the callback is stored together when the callback returns
// kSuccess. Each step's status is tested with if (Status s = ...), so kSuccess must convert to
// false for the flow to continue, and any other status ends the batch with it.
TEST_F(RegistryApi, BatchIsOneAtomicWrite) {
  const reg::Status ok = reg::RunBatch(reg::kCurrentUser, [](reg::Batch& batch) {
    reg::Key conf, voice;
    if (reg::Status s = batch.CreateKey(u"Software\\App\\CONF", reg::View::kDefault, &conf)) return s;
    for (int i = 1; i <= 3; ++i) {
      const wstring name = u"UVOICE_" + platform::ToWide(i);
      if (reg::Status s = batch.CreateKey((u"Software\\App\\CONF\\" + name).c_str(),
                                          reg::View::kDefault, &voice)) {
        return s;
      }
      if (reg::Status s = batch.SetValue(voice, u"VBS", reg::kSz, u"1", 4)) return s;
    }
    wchar name[16];
    std::uint32_t units = 16;
    // EnumKey inside the batch sees keys created earlier in the same batch, in sorted order: index
    // 2 is UVOICE_3.
    if (reg::Status s = batch.EnumKey(conf, 2, name, &units)) return s;
    return wstring(name) == u"UVOICE_3" ? reg::kSuccess : reg::kErrorBadKey;
  });
  ASSERT_EQ(ok, reg::kSuccess);
  // The batch made exactly one durable write: the second write from now is the next one.
  reg::FailNthWriteForTesting(2);
  EXPECT_EQ(reg::WriteDword(reg::kCurrentUser, u"Software\\App", reg::View::kDefault, u"a", 1),
            reg::kSuccess);
  EXPECT_EQ(reg::WriteDword(reg::kCurrentUser, u"Software\\App", reg::View::kDefault, u"b", 1),
            reg::kErrorCantWrite);
  // 0 turns the failure injection off for the rest of the test.
  reg::FailNthWriteForTesting(0);

  // A failing batch stores nothing; a write from inside the callback is refused.
  const std::string before = testsupport::ReadFile(reg::HivePath(reg::kCurrentUser));
  // The DeleteTree of CONF is discarded because the callback ends with kErrorFileNotFound from
  // opening a missing key. The statuses of the earlier steps are ignored; only the returned status
  // decides. A direct write to the same root from inside the callback is refused with
  // kErrorPossibleDeadlock.
  const reg::Status failed = reg::RunBatch(reg::kCurrentUser, [](reg::Batch& batch) {
    reg::Key key;
    reg::Key parent;
    batch.OpenKey(u"Software\\App", reg::View::kDefault, &parent);
    batch.DeleteTree(parent, u"CONF");
    EXPECT_EQ(reg::WriteDword(reg::kCurrentUser, u"X", reg::View::kDefault, u"a", 1),
              reg::kErrorPossibleDeadlock);
    return batch.OpenKey(u"Software\\Missing", reg::View::kDefault, &key);
  });
  EXPECT_EQ(failed, reg::kErrorFileNotFound);
  EXPECT_EQ(testsupport::ReadFile(reg::HivePath(reg::kCurrentUser)), before);
  reg::Key conf;
  EXPECT_EQ(reg::OpenKey(reg::kCurrentUser, u"Software\\App\\CONF", reg::View::kDefault, &conf),
            reg::kSuccess);
}

// With the directory variable set, both hives lie in that directory, and its trailing slash is not
// doubled. Without it, the machine hive is under /etc, and the user hive is under XDG_CONFIG_HOME
// or else HOME/.config. An unknown root gives an empty path.
TEST(RegistryPaths, HiveLocations) {
  {
    testsupport::ScopedEnv dir("OSMIRA_REGISTRY_DIR", "/tmp/some/dir/");
    EXPECT_EQ(reg::HivePath(reg::kLocalMachine), "/tmp/some/dir/machine.reg");
    EXPECT_EQ(reg::HivePath(reg::kCurrentUser), "/tmp/some/dir/user.reg");
  }
  testsupport::ScopedEnv dir("OSMIRA_REGISTRY_DIR", nullptr);
  testsupport::ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(reg::HivePath(reg::kLocalMachine), "/etc/osmira4/machine.reg");
  {
    testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg");
    EXPECT_EQ(reg::HivePath(reg::kCurrentUser), "/xdg/osmira4/user.reg");
  }
  testsupport::ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(reg::HivePath(reg::kCurrentUser), "/home/someone/.config/osmira4/user.reg");
  EXPECT_EQ(reg::HivePath(static_cast<reg::Root>(5)), "");
}

}  // namespace
