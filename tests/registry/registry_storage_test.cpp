// The registry's files: the text syntax read and written, refused hives, interrupted
// writes, several writing processes and the cache.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "support/temp_dir.h"

namespace reg = platform::reg;
using platform::wchar;
using platform::wstring;

namespace {

// The first line every hive file needs; the expected exports below are built from it.
const std::string kHeader = "Windows Registry Editor Version 5.00\n";

// Each test works in its own temporary registry directory, which TempFilesLeft inspects.
class RegistryStorage : public ::testing::Test {
 protected:
  std::string Machine() const { return reg::HivePath(reg::kLocalMachine); }

  // Reads a string value from the machine hive. A failure is recorded and leaves the result empty.
  wstring Text(const wchar* path, const wchar* name) {
    wstring out;
    EXPECT_EQ(reg::ReadString(reg::kLocalMachine, path, reg::View::kDefault, name, &out),
              reg::kSuccess);
    return out;
  }

  // Returns the raw bytes of a value and stores its type through type. The 64-byte buffer bounds
  // what it can fetch, and size is reset to the byte count QueryValue reports.
  std::string Raw(const wchar* path, const wchar* name, std::uint32_t* type) {
    reg::Key key;
    EXPECT_EQ(reg::OpenKey(reg::kLocalMachine, path, reg::View::kDefault, &key), reg::kSuccess);
    char data[64];
    std::uint32_t size = sizeof data;
    EXPECT_EQ(reg::QueryValue(key, name, type, data, &size), reg::kSuccess);
    return std::string(data, size);
  }

  // True if any file in the registry directory has ".tmp" in its name. This checks that no write,
  // failed or not, leaves a temporary file behind.
  bool TempFilesLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(registry_.path())) {
      if (entry.path().filename().string().find(".tmp") != std::string::npos) return true;
    }
    return false;
  }

  testsupport::TempRegistry registry_;
};

// A file as a person might write it: CR LF, a UTF-8 byte-order mark, comments, short root
// names, blanks, keys that exist only as parents, repeated sections, continued hex lists.
const std::string kHandWritten =
    "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
    "\r\n"
    "; set up by hand\r\n"
    "[HKLM\\SOFTWARE\\CantavisApi4\\COMMON\\LANGUAGE\\1]\r\n"
    "\"r2er\" = \"r2er/cx_z2av4_ENG.so\"\r\n"
    "[HKEY_LOCAL_MACHINE\\software\\cantavisapi4\\COMMON]\r\n"
    "\"ROOT_PATH\"=\"C:\\\\Program Files\\\\x\\\"q\\\"\"\r\n"
    "@=\"default\"\r\n"
    "\"Count\"=DWORD:0000000A\r\n"
    "\"Blob\"=hex:01,02,\\\r\n"
    "  03,ff\r\n"
    "\"Big\"=hex(b):01,00,00,00,00,00,00,00\r\n"
    "\"Nul\"=hex(1):61,00,00,00,62,00\r\n"
    "\"Multi\"=hex(7):61,00,00,00,00,00\r\n"
    "\"Path\"=\"C:\\Windows\"\r\n"
    "\"Count\"=dword:b\r\n"
    "\"Empty\"=hex:\r\n";

// Loads the hand-written file, checks each syntax feature through the API, then compares the
// export with the canonical form.
TEST_F(RegistryStorage, HandWrittenFileLoadsAndIsWrittenSorted) {
  testsupport::WriteFile(Machine(), kHandWritten);
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  // A null detail pointer is accepted when the reason for a failure is not wanted.
  ASSERT_EQ(reg::CheckHive(reg::kLocalMachine, nullptr), reg::kSuccess);
  const wchar* common = u"SOFTWARE\\CantavisApi4\\COMMON";
  EXPECT_EQ(Text(common, u"ROOT_PATH"), u"C:\\Program Files\\x\"q\"");
  // A null name reads the value written as @.
  EXPECT_EQ(Text(common, nullptr), u"default");
  EXPECT_EQ(Text(common, u"Path"), u"C:\\Windows");  // a lone backslash stays
  // This value comes from the first section, which spells the path differently from the second;
  // both sections land in the same key.
  EXPECT_EQ(Text(u"SOFTWARE\\CantavisApi4\\COMMON\\LANGUAGE\\1", u"r2er"), u"r2er/cx_z2av4_ENG.so");
  std::uint32_t n = 0, type = 0;
  // Count is assigned twice: DWORD:0000000A (10, with keyword and digits in upper case), then
  // dword:b (11, without leading zeros). The lookup by "count" also folds case.
  EXPECT_EQ(reg::ReadDword(reg::kLocalMachine, common, reg::View::kDefault, u"count", &n),
            reg::kSuccess);
  EXPECT_EQ(n, 11u);  // the last assignment holds
  // The hex list continues across a line ending in a backslash, with the next line indented.
  EXPECT_EQ(Raw(common, u"Blob", &type), std::string("\x01\x02\x03\xff", 4));
  EXPECT_EQ(type, reg::kBinary);
  // hex(b) gives type 11, which is kQword.
  EXPECT_EQ(Raw(common, u"Big", &type), std::string("\1\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(type, reg::kQword);
  // hex(1) gives kSz, and the bytes keep the embedded NUL pair exactly as listed.
  EXPECT_EQ(Raw(common, u"Nul", &type), std::string("a\0\0\0b\0", 6));
  EXPECT_EQ(type, reg::kSz);
  // "hex:" with no bytes gives an empty value.
  EXPECT_EQ(Raw(common, u"Empty", &type), "");

  // The canonical form: the long root name, a section for each parent key that had no section,
  // values sorted by folded name with @ first, and dwords as eight lower-case digits. Backslashes
  // are doubled, and BOM, CR, comments and blanks are dropped. Each key keeps the spelling it
  // first had.
  const std::string expected = kHeader +
      "\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n"
      "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\CantavisApi4]\n"
      "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\CantavisApi4\\COMMON]\n"
      "@=\"default\"\n"
      "\"Big\"=hex(b):01,00,00,00,00,00,00,00\n"
      "\"Blob\"=hex:01,02,03,ff\n"
      "\"Count\"=dword:0000000b\n"
      "\"Empty\"=hex:\n"
      "\"Multi\"=hex(7):61,00,00,00,00,00\n"
      "\"Nul\"=hex(1):61,00,00,00,62,00\n"
      "\"Path\"=\"C:\\\\Windows\"\n"
      "\"ROOT_PATH\"=\"C:\\\\Program Files\\\\x\\\"q\\\"\"\n"
      "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\CantavisApi4\\COMMON\\LANGUAGE]\n"
      "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\CantavisApi4\\COMMON\\LANGUAGE\\1]\n"
      "\"r2er\"=\"r2er/cx_z2av4_ENG.so\"\n";
  std::string exported;
  ASSERT_EQ(reg::ExportHive(reg::kLocalMachine, &exported), reg::kSuccess);
  EXPECT_EQ(exported, expected);

  // A change rewrites the file in the same sorted form, which loads back to itself.
  ASSERT_EQ(reg::WriteDword(reg::kLocalMachine, common, reg::View::kDefault, u"Count", 11),
            reg::kSuccess);  // unchanged: nothing is written
  // Writing the value a key already holds leaves the file byte-for-byte as hand-written, CR LF and
  // comment included.
  EXPECT_EQ(testsupport::ReadFile(Machine()), kHandWritten);
  // Key A sorts before SOFTWARE. é and U+1F3B5 are stored as UTF-8, in 2 and 4 bytes.
  ASSERT_EQ(reg::WriteString(reg::kLocalMachine, u"A", reg::View::kDefault, u"t", u"\u00e9\U0001F3B5"),
            reg::kSuccess);
  const std::string written = testsupport::ReadFile(Machine());
  // Any real change rewrites the whole file in the sorted form, with A's section first.
  EXPECT_EQ(written, kHeader + "\n[HKEY_LOCAL_MACHINE\\A]\n\"t\"=\"\xC3\xA9\xF0\x9F\x8E\xB5\"\n" +
                         expected.substr(kHeader.size()));
  // Dropping the cache forces a reload from disk, so the export shows that the written file loads
  // back to itself.
  reg::ResetCacheForTesting();
  ASSERT_EQ(reg::ExportHive(reg::kLocalMachine, &exported), reg::kSuccess);
  EXPECT_EQ(exported, written);
}

TEST_F(RegistryStorage, TextThatCannotBeQuotedIsWrittenAsHex) {
  reg::Key key;
  ASSERT_EQ(reg::CreateKey(reg::kCurrentUser, u"K", reg::View::kDefault, &key), reg::kSuccess);
  // "a\nb" plus its NUL is 8 bytes. A line break cannot stand inside a quoted line, so it is
  // written as hex(1).
  ASSERT_EQ(reg::SetValue(key, u"lines", reg::kSz, u"a\nb", 8), reg::kSuccess);
  // 4 bytes with no terminator are written as hex(1), which keeps the exact length the read-back
  // below checks.
  ASSERT_EQ(reg::SetValue(key, u"open", reg::kSz, u"ab", 4), reg::kSuccess);  // no NUL
  // A 2-byte DWORD does not fit the dword: form, so it is written as hex(4).
  ASSERT_EQ(reg::SetValue(key, u"n", reg::kDword, "\1\2", 2), reg::kSuccess);
  std::string long_(40, 'z');
  // An unknown type 0x20000 is written as hex(20000). Hex lines wrap after 20 bytes, with a
  // trailing backslash and a two-space indent.
  ASSERT_EQ(reg::SetValue(key, u"long", 0x20000, long_.data(), 40), reg::kSuccess);
  const std::string file = testsupport::ReadFile(reg::HivePath(reg::kCurrentUser));
  EXPECT_EQ(file, kHeader +
                      "\n[HKEY_CURRENT_USER\\K]\n"
                      "\"lines\"=hex(1):61,00,0a,00,62,00,00,00\n"
                      "\"long\"=hex(20000):7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,\\\n"
                      "  7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a,7a\n"
                      "\"n\"=hex(4):01,02\n"
                      "\"open\"=hex(1):61,00,62,00\n");
  struct stat st {};
  ASSERT_EQ(stat(reg::HivePath(reg::kCurrentUser).c_str(), &st), 0);
  // The hive file is created readable and writable by its owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  reg::ResetCacheForTesting();
  char data[16];
  std::uint32_t size = sizeof data, type = 0;
  // After a reload from disk, "open" still has exactly its 4 bytes, with no terminator added.
  ASSERT_EQ(reg::QueryValue(key, u"open", &type, data, &size), reg::kSuccess);
  EXPECT_EQ(std::string(data, size), std::string("a\0b\0", 4));
}

TEST_F(RegistryStorage, Utf16ExportLoads) {
  const std::u16string text = u"\uFEFFWindows Registry Editor Version 5.00\r\n\r\n"
                              u"[HKEY_LOCAL_MACHINE\\K]\r\n\"v\"=\"\u00e9\"\r\n";
  std::string bytes;
  for (const char16_t u : text) {
    // Each UTF-16 unit becomes two bytes, low byte first, so the file is UTF-16LE starting with
    // its byte-order mark.
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  testsupport::WriteFile(Machine(), bytes);
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  EXPECT_EQ(Text(u"K", u"v"), u"\u00e9");
}

// Each body must fail CheckHive with a detail that mentions its reason. Opens, writes and even an
// empty batch must then give kErrorBadHive, and the file must stay exactly as written.
TEST_F(RegistryStorage, UnparsableHiveIsRefusedAndKeptAsItIs) {
  const struct {
    std::string body;
    const char* reason;
  } cases[] = {
      {"", "line 1"},
      {"REGEDIT4\n[HKLM\\A]\n", "line 1"},
      {kHeader + "\"v\"=\"x\"\n", "before the first key"},
      {kHeader + "[HKLM\\A]\n\"v\"=dword:123456789\n", "dword"},
      {kHeader + "[HKLM\\A]\n\"v\"=\"open\n", "unterminated"},
      {kHeader + "[HKLM\\A]\n\"v\"=\"x\" junk\n", "after the value"},
      {kHeader + "[HKCU\\A]\n", "not in HKEY_LOCAL_MACHINE"},
      {kHeader + "[-HKLM\\A]\n", "deletions"},
      {kHeader + "[HKLM\\A]\n\"v\"=-\n", "deletions"},
      {kHeader + "[HKLM\\A]\n\"v\"=hex:1g\n", "hex byte"},
      {kHeader + "[HKLM\\A]\n\"v\"=hex:100\n", "hex byte"},
      {kHeader + "[HKLM\\A]\n\"v\"=hex(x):00\n", "hex(type)"},
      {kHeader + "[HKLM\\A\\\\B]\n", "empty key name"},
      {kHeader + "[HKLM\\A\n", "']'"},
      {kHeader + "[HKLM\\A]\nv=1\n", "unexpected"},
      {kHeader + "[HKLM\\\xC3]\n", "UTF-8"},
      {kHeader + "[HKLM\\A]\n\"v\"=str:1\n", "unknown value data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Resetting the cache makes each case parse its own body, not a state left over from the
    // previous case.
    reg::ResetCacheForTesting();
    testsupport::WriteFile(Machine(), c.body);
    reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
    std::string detail;
    EXPECT_EQ(reg::CheckHive(reg::kLocalMachine, &detail), reg::kErrorBadHive);
    EXPECT_NE(detail.find(c.reason), std::string::npos) << detail;
    reg::Key key;
    EXPECT_EQ(reg::OpenKey(reg::kLocalMachine, u"A", reg::View::kDefault, &key), reg::kErrorBadHive);
    EXPECT_EQ(reg::WriteString(reg::kLocalMachine, u"A", reg::View::kDefault, u"v", u"new"),
              reg::kErrorBadHive);
    EXPECT_EQ(reg::RunBatch(reg::kLocalMachine, [](reg::Batch&) { return reg::kSuccess; }),
              reg::kErrorBadHive);
    EXPECT_EQ(testsupport::ReadFile(Machine()), c.body);
  }
  // Absurd sizes are refused, not allocated.
  std::string deep = kHeader + "[HKLM";
  // 600 nested components exceed the depth limit.
  for (int i = 0; i < 600; ++i) deep += "\\k";
  testsupport::WriteFile(Machine(), deep + "]\n");
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  EXPECT_EQ(reg::CheckHive(reg::kLocalMachine, nullptr), reg::kErrorBadHive);
  // kMaxValueBytes / 2 characters take kMaxValueBytes bytes in UTF-16, and with the NUL added they
  // pass the limit.
  testsupport::WriteFile(Machine(), kHeader + "[HKLM\\A]\n\"v\"=\"" +
                                        std::string(reg::kMaxValueBytes / 2, 'x') + "\"\n");
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  EXPECT_EQ(reg::CheckHive(reg::kLocalMachine, nullptr), reg::kErrorBadHive);
  // A hex list that long is refused as well, not allocated.
  testsupport::WriteFile(Machine(), kHeader + "[HKLM\\A]\n\"v\"=hex:" +
                                        std::string(reg::kMaxValueBytes, '1') + "\n");
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  EXPECT_EQ(reg::CheckHive(reg::kLocalMachine, nullptr), reg::kErrorBadHive);
  // None of the refused hives left a temporary file.
  EXPECT_FALSE(TempFilesLeft());
}

TEST_F(RegistryStorage, TruncatedFilesNeverCrash) {
  // Every prefix of the hand-written file, from empty to complete. A cut at a line end can still
  // be a valid hive, so either status is accepted, but nothing may crash.
  for (std::size_t cut = 0; cut <= kHandWritten.size(); ++cut) {
    reg::ResetCacheForTesting();
    testsupport::WriteFile(Machine(), kHandWritten.substr(0, cut));
    reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
    const reg::Status s = reg::CheckHive(reg::kLocalMachine, nullptr);
    EXPECT_TRUE(s == reg::kSuccess || s == reg::kErrorBadHive) << cut;
  }
}

TEST_F(RegistryStorage, FailedWriteLeavesTheOldHive) {
  ASSERT_EQ(reg::WriteString(reg::kLocalMachine, u"A", reg::View::kDefault, u"v", u"old"),
            reg::kSuccess);
  const std::string before = testsupport::ReadFile(Machine());
  // 1 fails the very next write.
  reg::FailNthWriteForTesting(1);
  EXPECT_EQ(reg::WriteString(reg::kLocalMachine, u"A", reg::View::kDefault, u"v", u"new"),
            reg::kErrorCantWrite);
  // The failed write leaves the old file, the cached value and the reloaded value all unchanged.
  EXPECT_EQ(testsupport::ReadFile(Machine()), before);
  EXPECT_FALSE(TempFilesLeft());
  EXPECT_EQ(Text(u"A", u"v"), u"old");
  reg::ResetCacheForTesting();
  EXPECT_EQ(Text(u"A", u"v"), u"old");
  // The injection fails only one write, so the same write now succeeds.
  ASSERT_EQ(reg::WriteString(reg::kLocalMachine, u"A", reg::View::kDefault, u"v", u"new"),
            reg::kSuccess);
  EXPECT_EQ(Text(u"A", u"v"), u"new");
}

// Runs fn in a child process and returns its exit status.
template <class Fn>
pid_t Spawn(Fn fn) {
  // The child runs fn and leaves through _exit with its result, skipping exit handlers and gtest
  // teardown. The parent receives the child's pid.
  const pid_t pid = fork();
  if (pid == 0) _exit(fn());
  return pid;
}

// Waits for the child and gives its exit code, or -1 if the wait fails or the child did not exit
// normally.
int ExitCode(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Two processes each write 200 differently named values to one key at once. All 400 must survive,
// so no write may drop values the other process stored.
TEST_F(RegistryStorage, TwoWritingProcessesLoseNothing) {
  constexpr int kEach = 200;
  std::vector<pid_t> children;
  for (const char* prefix : {"a", "b"}) {
    children.push_back(Spawn([prefix] {
      for (int i = 0; i < kEach; ++i) {
        const std::string name = prefix + std::to_string(i);
        const wstring wide(name.begin(), name.end());
        if (reg::WriteString(reg::kLocalMachine, u"SOFTWARE\\Shared", reg::View::kDefault,
                             wide.c_str(), wide) != reg::kSuccess) {
          return 1;
        }
      }
      return 0;
    }));
  }
  for (const pid_t pid : children) EXPECT_EQ(ExitCode(pid), 0);
  reg::Key key;
  ASSERT_EQ(reg::OpenKey(reg::kLocalMachine, u"SOFTWARE\\Shared", reg::View::kDefault, &key),
            reg::kSuccess);
  int count = 0;
  wchar name[32];
  // units is reset before each call. Each value's data must equal its name.
  for (std::uint32_t units = 32; reg::EnumValue(key, count, name, &units, nullptr, nullptr) ==
                                 reg::kSuccess;
       units = 32) {
    EXPECT_EQ(Text(u"SOFTWARE\\Shared", name), name);
    ++count;
  }
  EXPECT_EQ(count, 2 * kEach);
  EXPECT_FALSE(TempFilesLeft());
}

TEST_F(RegistryStorage, CacheSeesWritesOfOtherProcesses) {
  ASSERT_EQ(reg::WriteDword(reg::kLocalMachine, u"K", reg::View::kDefault, u"n", 1), reg::kSuccess);
  std::uint32_t n = 0;
  ASSERT_EQ(reg::ReadDword(reg::kLocalMachine, u"K", reg::View::kDefault, u"n", &n), reg::kSuccess);
  EXPECT_EQ(n, 1u);
  // Another process changes the value. The parent's next read sees 2 without any cache reset.
  ASSERT_EQ(ExitCode(Spawn([] {
              return reg::WriteDword(reg::kLocalMachine, u"K", reg::View::kDefault, u"n", 2);
            })),
            0);
  ASSERT_EQ(reg::ReadDword(reg::kLocalMachine, u"K", reg::View::kDefault, u"n", &n), reg::kSuccess);
  EXPECT_EQ(n, 2u);

  // A coarse file clock can hide a second change of the same size in the same inode, so a
  // file whose time is recent (here: set ahead, to be independent of the machine's speed)
  // is checked by its contents. Edit it in place and put its time back.
  const struct timespec ahead[2] = {{0, UTIME_OMIT}, {time(nullptr) + 3600, 0}};
  // Sets the modification time an hour ahead and leaves the access time alone (UTIME_OMIT).
  ASSERT_EQ(utimensat(AT_FDCWD, Machine().c_str(), ahead, 0), 0);
  ASSERT_EQ(reg::ReadDword(reg::kLocalMachine, u"K", reg::View::kDefault, u"n", &n), reg::kSuccess);
  EXPECT_EQ(n, 2u);
  std::string text = testsupport::ReadFile(Machine());
  // 14 is the length of "dword:00000002". Replacing it with a same-length text keeps the file's
  // size.
  text.replace(text.find("dword:00000002"), 14, "dword:00000003");
  testsupport::WriteFile(Machine(), text);
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  // The time is set back to the same value, so only the file's contents tell the change.
  ASSERT_EQ(utimensat(AT_FDCWD, Machine().c_str(), ahead, 0), 0);
  ASSERT_EQ(reg::ReadDword(reg::kLocalMachine, u"K", reg::View::kDefault, u"n", &n), reg::kSuccess);
  EXPECT_EQ(n, 3u);

  // The command-line tool is such another process.
  const std::string tool = std::string(OSMIRA_BINARY_DIR) + "/bin/osreg";
  // The tool accepts both the short and the long root name, and parses 0x10 as 16.
  ASSERT_EQ(std::system((tool + " write 'HKLM\\K\\Sub' Name 'va lue' && " + tool +
                         " write-dword 'HKEY_LOCAL_MACHINE\\K' n 0x10")
                            .c_str()),
            0);
  EXPECT_EQ(Text(u"K\\Sub", u"name"), u"va lue");
  ASSERT_EQ(reg::ReadDword(reg::kLocalMachine, u"K", reg::View::kDefault, u"n", &n), reg::kSuccess);
  EXPECT_EQ(n, 16u);
  // The tool's delete with only a path removes the key.
  ASSERT_EQ(std::system((tool + " delete 'HKLM\\K\\Sub'").c_str()), 0);
  reg::Key key;
  EXPECT_EQ(reg::OpenKey(reg::kLocalMachine, u"K\\Sub", reg::View::kDefault, &key),
            reg::kErrorFileNotFound);
}

TEST_F(RegistryStorage, ToolCommands) {
  const std::string tool = std::string(OSMIRA_BINARY_DIR) + "/bin/osreg";
  // Runs the tool with stderr discarded and collects its stdout. It returns the exit code, or -1
  // if the tool did not exit normally.
  auto run = [&](const std::string& args, std::string* out) {
    FILE* pipe = popen((tool + " " + args + " 2>/dev/null").c_str(), "r");
    out->clear();
    char buffer[256];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out->append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  std::string out;
  ASSERT_EQ(run("write 'HKLM\\SOFTWARE\\CantavisApi4\\COMMON' ROOT_PATH /opt/rt/", &out), 0);
  // -1 is stored as a 32-bit DWORD, so it is listed as 4294967295.
  ASSERT_EQ(run("write-dword 'HKLM\\SOFTWARE\\CantavisApi4\\COMMON' Level -1", &out), 0);
  ASSERT_EQ(run("write 'HKLM\\SOFTWARE\\CantavisApi4\\COMMON\\LANGUAGE\\1' r2er x.so", &out), 0);
  EXPECT_EQ(run("read 'hklm\\software\\cantavisapi4\\common' root_path", &out), 0);
  EXPECT_EQ(out, "/opt/rt/\n");
  EXPECT_EQ(run("list 'HKLM\\SOFTWARE\\CantavisApi4\\COMMON'", &out), 0);
  // list prints subkeys with a trailing backslash, then values as name=data, in sorted order.
  EXPECT_EQ(out, "LANGUAGE\\\n\"Level\"=4294967295\n\"ROOT_PATH\"=/opt/rt/\n");
  EXPECT_EQ(run("dump HKLM", &out), 0);
  std::string exported;
  ASSERT_EQ(reg::ExportHive(reg::kLocalMachine, &exported), reg::kSuccess);
  EXPECT_EQ(out, exported);
  EXPECT_EQ(run("delete 'HKLM\\SOFTWARE\\CantavisApi4\\COMMON' Level", &out), 0);
  // Exit code 1 when the value is missing.
  EXPECT_EQ(run("read 'HKLM\\SOFTWARE\\CantavisApi4\\COMMON' Level", &out), 1);
  // Exit code 2 for an unknown root and for a malformed number.
  EXPECT_EQ(run("read 'HKXX\\A' v", &out), 2);
  EXPECT_EQ(run("write-dword 'HKLM\\A' v 12x", &out), 2);
  testsupport::WriteFile(Machine(), "broken");
  reg::MarkHiveChanged(reg::kLocalMachine);  // an edit outside the registry layer
  // A broken hive makes the write fail with 1 and leaves the file untouched.
  EXPECT_EQ(run("write 'HKLM\\A' v x", &out), 1);
  EXPECT_EQ(testsupport::ReadFile(Machine()), "broken");
}

}  // namespace
