/*
 * Exercises CFileManager_Win through IFileManager on a fresh temporary folder per test. Text files
 * are UTF-16 little-endian behind an FF FE mark, and expected bytes are built by Le rather than by
 * the code under test. Reading is driven by the ReadLine-until-IsEndOfFile loop in ReadAll, over
 * mixed line endings, odd trailing bytes and every truncation point. Writing, permissions, path
 * tests, directory creation, deletion and listing, and title, extension and component splitting
 * are each checked, including their answers to null, missing and over-long input.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/utf.h"
#include "shared/file_manager_win.h"
#include "support/temp_dir.h"

namespace {

using std::u16string;
using Lines = std::vector<std::pair<int, u16string>>;

u16string Wide(const std::string& utf8) { return platform::Utf8ToUtf16Lenient(utf8); }

// Little-endian bytes of UTF-16 units, written independently of the code under test.
std::string Le(const u16string& units) {
  // Low byte first, so u'a' (0x61) gives "\x61\x00", and a character outside the BMP, stored as
  // two units, gives four bytes.
  std::string bytes;
  for (char16_t u : units) {
    bytes.push_back(static_cast<char>(u & 0xFF));
    bytes.push_back(static_cast<char>(u >> 8));
  }
  return bytes;
}
// OpenFile for reading refuses a file that does not start with these two bytes.
const std::string kMark = "\xFF\xFE";

class FileManagerTest : public ::testing::Test {
 protected:
  // The manager is made with new for each test and handed back through Release, not delete.
  void TearDown() override { files_->Release(); }

  u16string Path(const std::string& name) const { return Wide(dir_ / name); }

  // Reads a whole file with the reader loop the callers use: ReadLine until IsEndOfFile.
  Lines ReadAll(const std::string& content) {
    testsupport::WriteFile(dir_ / "in.txt", content);
    std::FILE* f = files_->OpenFile(Path("in.txt").c_str(), kOpenFileRead);
    EXPECT_NE(f, nullptr);
    Lines lines;
    if (f == nullptr) return lines;
    for (int guard = 0; guard < 10000; ++guard) {
      // Seeded with junk so each expectation also proves ReadLine overwrites the line rather than
      // appending to it.
      u16string line = u"junk";
      const int result = files_->ReadLine(f, &line);
      // Only a 0 result together with end of file stops the loop; a 0 result before the end is an
      // empty line and is kept.
      if (result == 0 && files_->IsEndOfFile(f)) {
        EXPECT_TRUE(line.empty());
        break;
      }
      lines.emplace_back(result, line);
    }
    files_->CloseFile(&f);
    // CloseFile also clears the caller's pointer.
    EXPECT_EQ(f, nullptr);
    return lines;
  }

  testsupport::TempDir dir_;
  IFileManager* files_ = new CFileManager_Win;
};

TEST_F(FileManagerTest, ReadLineEndings) {
  struct Case {
    u16string content;
    Lines lines;
  };
  // Result 1 means a line with text and 0 an empty line. Two line-end units in a row (CR LF, LF
  // CR, CR CR or LF LF) end a single line. So "a\r\r\rb" gives a, then an empty line from the lone
  // third CR, then b.
  const Case cases[] = {
      {u"abc", {{1, u"abc"}}},
      {u"", {}},
      {u"x\r\n\r\ny", {{1, u"x"}, {0, u""}, {1, u"y"}}},
      {u"a\n\nb", {{1, u"a"}, {1, u"b"}}},
      {u"a\n\rb\r\rc\r\nd\nE", {{1, u"a"}, {1, u"b"}, {1, u"c"}, {1, u"d"}, {1, u"E"}}},
      {u"a\r\r\rb", {{1, u"a"}, {0, u""}, {1, u"b"}}},
      {u"a\r\n", {{1, u"a"}}},
      // An empty last line reads like the end of the file: nothing is lost.
      {u"\r\n\r\n\r\n", {{0, u""}, {0, u""}}},
      {u"\nlead", {{0, u""}, {1, u"lead"}}},
      {u"tab\there\u6B4C\U0001F3B5\r\n", {{1, u"tab\there\u6B4C\U0001F3B5"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAll(kMark + Le(c.content)), c.lines) << platform::Utf16ToUtf8Lenient(c.content);
  }
}

// A byte that cannot complete a 16-bit unit ends reading before it, so a mark followed by one byte
// reads as no lines.
TEST_F(FileManagerTest, ReadLineStopsAtAnOddTrailingByte) {
  EXPECT_EQ(ReadAll(kMark + Le(u"ab\r\ncd") + "x"), (Lines{{1, u"ab"}, {1, u"cd"}}));
  EXPECT_EQ(ReadAll(kMark + Le(u"ab\r") + "x"), (Lines{{1, u"ab"}}));
  EXPECT_EQ(ReadAll(kMark + "x"), Lines{});
}

TEST_F(FileManagerTest, ReadLineOnTruncatedFiles) {
  // Every cut point of a file: the reader ends, and it returns exactly the complete units
  // before the cut that are not line ends.
  const u16string content = u"first\r\nsecond\n\rthird\r\r\r\nfourth\u00E9\n\n\nend";
  const std::string full = kMark + Le(content);
  for (std::size_t cut = 0; cut <= full.size(); ++cut) {
    testsupport::WriteFile(dir_ / "cut.txt", full.substr(0, cut));
    std::FILE* f = files_->OpenFile(Path("cut.txt").c_str(), kOpenFileRead);
    // Fewer than two bytes leave the mark incomplete, so the file does not open.
    if (cut < 2) {
      EXPECT_EQ(f, nullptr) << cut;
      continue;
    }
    ASSERT_NE(f, nullptr) << cut;
    u16string seen, line;
    int calls = 0;
    while (calls++ < 100) {
      if (!files_->ReadLine(f, &line) && files_->IsEndOfFile(f)) break;
      seen += line;
    }
    files_->CloseFile(&f);
    u16string expected;
    // The whole units after the mark: a cut at 7 bytes leaves (7 - 2) / 2 = 2 units, "fi".
    for (char16_t u : content.substr(0, (cut - 2) / 2)) {
      if (u != u'\r' && u != u'\n') expected.push_back(u);
    }
    EXPECT_EQ(seen, expected) << cut;
    // Fewer than 100 calls proves the reader reaches the end at every cut instead of looping.
    EXPECT_LT(calls, 100) << cut;
  }
}

// A null file clears the output and returns 0, and IsEndOfFile returns 1, so a reader loop on null
// stops at once; CloseFile accepts both a null pointer and a pointer to null.
TEST_F(FileManagerTest, ReadLineAndWriteLineRejectNulls) {
  u16string out = u"x";
  EXPECT_EQ(files_->ReadLine(nullptr, &out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(files_->WriteLine(nullptr, u"x"), 0);
  EXPECT_EQ(files_->IsEndOfFile(nullptr), 1);
  std::FILE* none = nullptr;
  files_->CloseFile(&none);
  files_->CloseFile(nullptr);
}

TEST_F(FileManagerTest, CreateWriteAndReadBack) {
  const u16string path = Path("dict.udc");
  // A new text file holds only the mark.
  ASSERT_EQ(files_->CreateTextFile(path.c_str(), kFilePermissionRead | kFilePermissionWrite), 1);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "dict.udc"), kMark);
  std::FILE* f = files_->OpenFile(path.c_str(), kOpenFileAppend);
  ASSERT_NE(f, nullptr);
  // Each written line is followed by CR LF, and a null line returns 0 and writes nothing, as the
  // byte check below shows.
  EXPECT_EQ(files_->WriteLine(f, u"hel-lo\thh ax l ow"), 1);
  EXPECT_EQ(files_->WriteLine(f, u""), 1);
  EXPECT_EQ(files_->WriteLine(f, u"\U0001F3B5"), 1);
  EXPECT_EQ(files_->WriteLine(f, nullptr), 0);
  files_->CloseFile(&f);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "dict.udc"),
            kMark + Le(u"hel-lo\thh ax l ow\r\n\r\n\U0001F3B5\r\n"));

  // Creating again truncates to the mark.
  ASSERT_EQ(files_->CreateTextFile(path.c_str(), 3), 1);
  EXPECT_EQ(testsupport::ReadFile(dir_ / "dict.udc"), kMark);
}

// Only reading needs the FF FE mark: the reversed mark, a lone byte, an empty file and a missing
// file all fail, while append mode opens the unmarked file.
TEST_F(FileManagerTest, OpenFileChecksTheMarkOnlyForReading) {
  testsupport::WriteFile(dir_ / "plain.txt", "no mark");
  testsupport::WriteFile(dir_ / "be.txt", "\xFE\xFF");
  testsupport::WriteFile(dir_ / "short.txt", "\xFF");
  testsupport::WriteFile(dir_ / "empty.txt", "");
  for (const char* name : {"plain.txt", "be.txt", "short.txt", "empty.txt", "missing.txt"}) {
    EXPECT_EQ(files_->OpenFile(Path(name).c_str(), kOpenFileRead), nullptr) << name;
  }
  std::FILE* f = files_->OpenFile(Path("plain.txt").c_str(), kOpenFileAppend | 1);
  ASSERT_NE(f, nullptr);
  files_->CloseFile(&f);
  EXPECT_EQ(files_->OpenFile(nullptr, kOpenFileRead), nullptr);
  EXPECT_EQ(files_->OpenFile(Wide(dir_.path()).c_str(), kOpenFileRead), nullptr);  // a folder
}

TEST_F(FileManagerTest, PermissionsAndRemoval) {
  const u16string path = Path("ro.txt");
  ASSERT_EQ(files_->CreateTextFile(path.c_str(), kFilePermissionRead), 1);
  struct stat st;
  ASSERT_EQ(::stat((dir_ / "ro.txt").c_str(), &st), 0);
  // Read-only permission clears every write bit of the mode, leaving user read set.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_NE(st.st_mode & S_IRUSR, 0u);
  EXPECT_EQ(files_->SetPermission(path.c_str(), kFilePermissionRead | kFilePermissionWrite), 1);
  ASSERT_EQ(::stat((dir_ / "ro.txt").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IWUSR, 0u);
  // Permission 0 clears both user read and user write.
  EXPECT_EQ(files_->SetPermission(path.c_str(), 0), 1);
  ASSERT_EQ(::stat((dir_ / "ro.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & (S_IRUSR | S_IWUSR), 0u);

  EXPECT_EQ(files_->RemoveFile(path.c_str()), 1);  // read-only files go too
  EXPECT_EQ(files_->IsFile(path.c_str()), 0);
  // A missing file can be neither removed nor changed, and RemoveFile refuses a folder.
  EXPECT_EQ(files_->RemoveFile(path.c_str()), 0);
  EXPECT_EQ(files_->SetPermission(path.c_str(), 3), 0);
  EXPECT_EQ(files_->RemoveFile(Wide(dir_.path()).c_str()), 0);  // not a folder
  EXPECT_EQ(files_->IsDirectory(Wide(dir_.path()).c_str()), 1);
}

TEST_F(FileManagerTest, TestsOfPaths) {
  testsupport::WriteFile(dir_ / "f.txt", "");
  const std::string backslashed = dir_.path() + "\\f.txt";
  struct Case {
    u16string path;
    int isFile, isDir;
  };
  // A separator followed by an unpaired high surrogate, then the terminator; both tests give 0 for
  // it, and CreateTextFile fails on it.
  const char16_t lone[] = {u'/', 0xD800, 0};
  const Case cases[] = {
      {Path("f.txt"), 1, 0}, {Wide(backslashed), 1, 0}, {Wide(dir_.path()), 0, 1},
      {Path("nope"), 0, 0},  {u"", 0, 0},               {lone, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files_->IsFile(c.path.c_str()), c.isFile) << platform::Utf16ToUtf8Lenient(c.path);
    EXPECT_EQ(files_->IsDirectory(c.path.c_str()), c.isDir) << platform::Utf16ToUtf8Lenient(c.path);
  }
  EXPECT_EQ(files_->IsFile(nullptr), 0);
  EXPECT_EQ(files_->IsDirectory(nullptr), 0);
  EXPECT_EQ(files_->CreateTextFile(lone, 3), 0);
}

TEST_F(FileManagerTest, CreateAndDeleteDirectories) {
  // Mixed separators and a trailing separator; every missing level is created, and an existing
  // path also returns 1.
  const std::string deep = dir_.path() + "\\p\\q/r\\";
  EXPECT_EQ(files_->CreateDirectories(Wide(deep).c_str()), 1);
  EXPECT_EQ(files_->IsDirectory(Path("p/q/r").c_str()), 1);
  EXPECT_EQ(files_->CreateDirectories(Path("p/q").c_str()), 1);  // already there

  // A relative path creates nothing; a file in the way fails.
  EXPECT_EQ(files_->CreateDirectories(u"osmira-relative-dir-that-must-not-exist/x"), 0);
  EXPECT_EQ(files_->IsDirectory(u"osmira-relative-dir-that-must-not-exist"), 0);
  testsupport::WriteFile(dir_ / "file", "");
  EXPECT_EQ(files_->CreateDirectories(Path("file/sub").c_str()), 0);
  EXPECT_EQ(files_->CreateDirectories(nullptr), 0);

  // DeleteDirectory removes only an empty folder, and never a file.
  EXPECT_EQ(files_->DeleteDirectory(Path("p/q").c_str()), 0);  // not empty
  EXPECT_EQ(files_->DeleteDirectory(Path("p/q/r").c_str()), 1);
  EXPECT_EQ(files_->IsDirectory(Path("p/q/r").c_str()), 0);
  EXPECT_EQ(files_->DeleteDirectory(Path("file").c_str()), 0);
  EXPECT_EQ(files_->DeleteDirectory(nullptr), 0);
}

TEST_F(FileManagerTest, ListDirectory) {
  // Seeded with stale entries to show ListDirectory clears both lists first.
  std::vector<u16string> files{u"stale"}, dirs{u"stale"};
  ASSERT_EQ(files_->CreateDirectories(Path("empty").c_str()), 1);
  EXPECT_EQ(files_->ListDirectory(Path("empty").c_str(), &files, &dirs), 1);
  EXPECT_TRUE(files.empty());
  // "." and ".." are listed among the folders even when the folder is empty.
  EXPECT_EQ(dirs, (std::vector<u16string>{u".", u".."}));

  ASSERT_EQ(files_->CreateDirectories(Path("full/Sub").c_str()), 1);
  for (const char* name : {"b.udc", "A.udc", "c.txt", "\xC3\xA9t\xC3\xA9.udc"}) {
    testsupport::WriteFile(dir_ / ("full/" + std::string(name)), "");
  }
  for (const char16_t* trailing : {u"", u"/", u"\\"}) {
    const u16string path = Path("full") + trailing;
    EXPECT_EQ(files_->ListDirectory(path.c_str(), &files, &dirs), 1);
    EXPECT_EQ(dirs, (std::vector<u16string>{u".", u"..", u"Sub"}));
    // The order shown puts A before b and the accented name after c.txt, whichever trailing
    // separator the path carries.
    EXPECT_EQ(files, (std::vector<u16string>{u"A.udc", u"b.udc", u"c.txt", u"\u00E9t\u00E9.udc"}));
  }

  files = {u"stale"};
  dirs = {u"stale"};
  EXPECT_EQ(files_->ListDirectory(Path("missing").c_str(), &files, &dirs), 0);
  // On failure both lists are left empty, not stale.
  EXPECT_TRUE(files.empty() && dirs.empty());
  EXPECT_EQ(files_->ListDirectory(nullptr, &files, &dirs), 0);
  EXPECT_EQ(files_->ListDirectory(Path("full").c_str(), nullptr, &dirs), 0);
}

TEST_F(FileManagerTest, TitleExtensionAndSlashes) {
  struct Case {
    u16string path;
    int result;
    u16string title, ext;
  };
  // The title drops only the last extension, and the extension keeps its dot and is lowercased. A
  // title of 255 units passes and one of 256 fails; an extension of a dot and 255 units also
  // fails; any failure empties both outputs.
  const Case cases[] = {
      {u"C:\\x\\Voice.UVD", 1, u"Voice", u".uvd"},
      {u"/a/b/noext", 1, u"noext", u""},
      {u"/a/b.d/name.tar.GZ", 1, u"name.tar", u".gz"},
      {u"/a/.Hidden", 1, u"", u".hidden"},
      {u"/a/b/", 1, u"", u""},
      {u"", 1, u"", u""},
      {u"/a/" + u16string(256, u'n') + u".x", 0, u"", u""},
      {u"/a/" + u16string(255, u'n') + u".x", 1, u16string(255, u'n'), u".x"},
      {u"/a/n." + u16string(255, u'E'), 0, u"", u""},
  };
  for (const Case& c : cases) {
    u16string title = u"junk", ext = u"junk";
    EXPECT_EQ(files_->GetFileTitle(c.path.c_str(), &title), c.result);
    EXPECT_EQ(files_->GetExtension(c.path.c_str(), &ext), c.result);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(ext, c.ext);
  }
  u16string out = u"junk";
  EXPECT_EQ(files_->GetFileTitle(nullptr, &out), 0);
  EXPECT_TRUE(out.empty());
  // Every backslash becomes a forward slash, and a null path gives an empty string.
  EXPECT_EQ(files_->ToForwardSlashes(u"C:\\a\\b/c"), u"C:/a/b/c");
  EXPECT_EQ(files_->ToForwardSlashes(nullptr), u"");
}

TEST(SplitPathComponents, Table) {
  struct Case {
    u16string path;
    int result;
    std::vector<u16string> components;
  };
  // Only a path starting with a separator splits. Runs of separators collapse and a trailing one
  // adds no empty part, while a failure leaves the parts empty. The folder part "/" + 4093 units +
  // "/" is 4095 units and passes; one more unit fails.
  const Case cases[] = {
      {u"/a/b/c.txt", 1, {u"a", u"b", u"c.txt"}},
      {u"\\a\\b\\c.txt", 1, {u"a", u"b", u"c.txt"}},
      {u"\\a\\b\\", 1, {u"a", u"b"}},
      {u"//a//b", 1, {u"a", u"b"}},
      {u"/", 1, {}},
      {u"a/b", 0, {}},
      {u"file", 0, {}},
      {u"", 0, {}},
      // The folder part (separators included) holds at most 4,095 units.
      {u"/" + u16string(4093, u'd') + u"/f", 1, {u16string(4093, u'd'), u"f"}},
      {u"/" + u16string(4094, u'd') + u"/f", 0, {}},
  };
  for (const Case& c : cases) {
    u16string drive = u"junk";
    std::vector<u16string> parts{u"junk"};
    EXPECT_EQ(SplitPathComponents(c.path.c_str(), &drive, &parts), c.result)
        << platform::Utf16ToUtf8Lenient(c.path.substr(0, 40));
    EXPECT_EQ(parts, c.components);
    // None of these paths fills the drive, and it is cleared even on failure.
    EXPECT_TRUE(drive.empty());
  }
  u16string drive;
  std::vector<u16string> parts;
  EXPECT_EQ(SplitPathComponents(nullptr, &drive, &parts), 0);
}

}  // namespace
