// Directory listing, positional reads, atomic writes and the INI reader.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>

#include "platform/filesystem.h"
#include "platform/ini.h"
#include "support/temp_dir.h"

namespace {

using ScratchDir = testsupport::TempDir;

// Writes in binary mode so no newline translation alters the bytes; the temporary stream is closed
// at the end of the statement, so the file is complete before the next line reads it, and any
// earlier content is truncated.
void Put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Joins names into one string, each followed by a space, with directories marked by a trailing
// slash; a directory "sub" and a file "a" give "sub/ a ", so a whole listing compares as one
// value.
std::string Names(const std::vector<platform::DirEntry>& entries) {
  std::string joined;
  for (const auto& e : entries) joined += e.name + (e.isDirectory ? "/ " : " ");
  return joined;
}

TEST(ListDirectory, SortedCaseInsensitiveThenOrdinalWithDots) {
  ScratchDir dir;
  for (const char* name : {"b", "Z", "a10", "B", "_x", "A"}) Put(dir / name, "");
  ASSERT_TRUE(platform::MakeDirectory(dir / "sub"));
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(dir.path(), &entries));
  // "_x" comes before the letters, which matches comparing letters in lower case, since '_' is
  // below 'a'. "A" precedes "a10" as a prefix. "B" and "b" are equal apart from case, so byte
  // order decides and the upper case comes first.
  EXPECT_EQ(Names(entries), "./ ../ _x A a10 B b sub/ Z ");
}

TEST(ListDirectory, PatternAndErrors) {
  ScratchDir dir;
  for (const char* name : {"x.txt", "y.TXT", "zz.txt", "w.dat", "noext"}) Put(dir / name, "");
  std::vector<platform::DirEntry> entries;
  // The pattern ignores case, so "y.TXT" matches.
  ASSERT_TRUE(platform::ListDirectory(dir.path(), &entries, "*.txt"));
  EXPECT_EQ(Names(entries), "x.txt y.TXT zz.txt ");
  // '?' stands for exactly one character, so "zz.txt" is left out.
  ASSERT_TRUE(platform::ListDirectory(dir.path(), &entries, "?.Txt"));
  EXPECT_EQ(Names(entries), "x.txt y.TXT ");
  ASSERT_TRUE(platform::ListDirectory(dir.path(), &entries, "*.*"));
  // The seven entries are the five files plus "." and "..".
  EXPECT_EQ(entries.size(), 7u);  // "*.*" also matches names without a dot
  // The star cannot stop at the first "ab": that leaves '?' on 'c' with "abd" unread. The matcher
  // must let the star take "abc" so that "ab?" meets "abd".
  EXPECT_TRUE(platform::MatchesPattern("abcabd", "*ab?"));
  EXPECT_FALSE(platform::MatchesPattern("abc", "a*d"));

  EXPECT_FALSE(platform::ListDirectory(dir / "missing", &entries));
  // The vector still held seven entries from the last call, so this shows a failed listing clears
  // it instead of leaving stale entries.
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(platform::ListDirectory(dir / "x.txt", &entries));
}

TEST(FileTests, DirectoriesAndFiles) {
  ScratchDir dir;
  Put(dir / "f", "1");
  EXPECT_TRUE(platform::IsRegularFile(dir / "f"));
  EXPECT_FALSE(platform::IsDirectory(dir / "f"));
  EXPECT_TRUE(platform::IsDirectory(dir.path()));
  EXPECT_FALSE(platform::IsRegularFile(dir.path()));
  EXPECT_FALSE(platform::IsRegularFile(dir / "none"));
  EXPECT_TRUE(platform::MakeDirectory(dir / "d"));
  EXPECT_TRUE(platform::MakeDirectory(dir / "d"));   // already there
  EXPECT_FALSE(platform::MakeDirectory(dir / "f"));  // a file is in the way
  // The parent "no" does not exist and is not created, so the call fails.
  EXPECT_FALSE(platform::MakeDirectory(dir / "no/such"));
  EXPECT_TRUE(platform::RemoveDirectory(dir / "d"));
  EXPECT_FALSE(platform::RemoveDirectory(dir / "d"));
  // Backslashes become slashes, the drive prefix is kept, and the non-ASCII character comes out as
  // its UTF-8 bytes.
  EXPECT_EQ(platform::ToNative(u"C:\\x\\\u00E9.txt"), "C:/x/\xC3\xA9.txt");
  EXPECT_EQ(platform::ToNative(nullptr), "");
}

TEST(ReadAt, PositionalReads) {
  ScratchDir dir;
  Put(dir / "data", "0123456789");
  const int fd = open((dir / "data").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  char buffer[8] = {};
  // Reads 4 bytes at offset 3 of "0123456789", giving "3456".
  EXPECT_EQ(platform::ReadAt(fd, buffer, 4, 3), 4);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  EXPECT_EQ(platform::ReadAt(fd, buffer, 8, 8), 2);  // short at the end of the file
  EXPECT_EQ(std::string(buffer, 2), "89");
  // An offset equal to the size is the end of the file, not an error.
  EXPECT_EQ(platform::ReadAt(fd, buffer, 8, 10), 0);
  // Had the offset been cut to 32 bits, 1 << 40 would become 0 and the call would return 8 bytes.
  EXPECT_EQ(platform::ReadAt(fd, buffer, 8, std::uint64_t{1} << 40), 0);  // far beyond 4 GiB
  // The all-ones value does not fit a signed file offset, so it is refused.
  EXPECT_EQ(platform::ReadAt(fd, buffer, 8, ~std::uint64_t{0}), -1);     // not an offset
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 0);  // the shared position never moved
  EXPECT_EQ(platform::FileSize(fd), 10);
  close(fd);
  EXPECT_EQ(platform::ReadAt(-1, buffer, 1, 0), -1);
  EXPECT_EQ(platform::FileSize(-1), -1);
}

TEST(WriteFileAtomic, ReplacesWholeAndKeepsMode) {
  ScratchDir dir;
  const std::string path = dir / "hive.reg";
  ASSERT_TRUE(platform::WriteFileAtomic(path, "first", 5));
  std::string content;
  ASSERT_TRUE(platform::ReadWholeFile(path, &content));
  EXPECT_EQ(content, "first");
  // With the mode changed before the second write, the check after it shows the replacement copies
  // the old file's mode instead of taking a fresh default.
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  ASSERT_TRUE(platform::WriteFileAtomic(path, "second!", 7));
  ASSERT_TRUE(platform::ReadWholeFile(path, &content));
  EXPECT_EQ(content, "second!");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A null buffer with length zero writes an empty file.
  ASSERT_TRUE(platform::WriteFileAtomic(path, nullptr, 0));
  ASSERT_TRUE(platform::ReadWholeFile(path, &content));
  EXPECT_EQ(content, "");

  ASSERT_TRUE(platform::WriteFileAtomicWithMode(dir / "private", "x", 1, 0600));
  ASSERT_EQ(stat((dir / "private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_FALSE(platform::WriteFileAtomic(dir / "no/such/file", "x", 1));
  EXPECT_FALSE(platform::WriteFileAtomic(dir.path(), "x", 1));  // a folder is not replaced
  std::vector<platform::DirEntry> entries;
  ASSERT_TRUE(platform::ListDirectory(dir.path(), &entries));
  // Only the two written files remain, so no write, failed ones included, left an extra file in
  // the folder.
  EXPECT_EQ(Names(entries), "./ ../ hive.reg private ");  // no temporary file left
  EXPECT_FALSE(platform::ReadWholeFile(dir / "none", &content));
}

class IniReader : public ::testing::Test {
 protected:
  // Runs before each test. Lines end in CR LF, LF and lone CR, so all three separators are
  // exercised. A second section differs from the first only in case, and the last value has an
  // unmatched quote.
  void SetUp() override {
    Put(file_, "\xEF\xBB\xBF; revision=7\r\n"
               "[ Resampling ]\r\n"
               "revision = 2\r\n"
               "  quality=  \"1\"  \r\n"
               "empty=\r\n"
               "spaced = a b ; not a comment\r\n"
               "[resampling]\n"
               "revision=9\n"
               "late=1\n"
               "[Other]\r"
               "quoted='x y'\r"
               "half=\"x\r");
  }
  // The buffer is filled with '#' rather than zeros, so a missing terminator is not hidden. The
  // check requires the returned count to equal the terminated length.
  std::string Get(const char* section, const char* key, const char* def = "dflt",
                  std::size_t capacity = 64) {
    std::vector<char> out(capacity + 1, '#');
    const std::size_t n =
        platform::GetPrivateProfileString(section, key, def, out.data(), capacity, file_);
    EXPECT_EQ(n, std::strlen(out.data()));
    return std::string(out.data(), n);
  }
  ScratchDir dir_;
  // Initialised after dir_ because members are initialised in declaration order.
  std::string file_ = dir_ / "resampling_conf.ini";
};

TEST_F(IniReader, LookupRules) {
  // The section header's inner blanks are trimmed and names ignore case. The "9" under
  // "[resampling]" is never seen.
  EXPECT_EQ(Get("RESAMPLING", "REVISION"), "2");  // first matching section and key
  EXPECT_EQ(Get("Resampling", "quality"), "1");   // blanks trimmed, quotes removed
  EXPECT_EQ(Get("Resampling", "empty"), "");      // present but empty: not the default
  EXPECT_EQ(Get("Resampling", "spaced"), "a b ; not a comment");
  EXPECT_EQ(Get("Resampling", "late"), "dflt");   // only in the second, duplicate section
  // A line starting with ';' is a comment, not a key.
  EXPECT_EQ(Get("Resampling", "; revision"), "dflt");
  EXPECT_EQ(Get("other", "quoted"), "x y");
  // The value starts with a quote but has no closing one before the lone CR.
  EXPECT_EQ(Get("other", "half"), "\"x");         // unmatched quote stays
  EXPECT_EQ(Get("Missing", "revision"), "dflt");
  EXPECT_EQ(Get("Resampling", "missing", "d  "), "d");  // trailing blanks of the default
  EXPECT_EQ(Get("Resampling", "missing", nullptr), "");
}

TEST_F(IniReader, BuffersAndMissingFile) {
  // A capacity of 4 holds three characters plus the terminator.
  EXPECT_EQ(Get("Resampling", "spaced", "", 4), "a b");
  // A capacity of 1 leaves room only for the terminator.
  EXPECT_EQ(Get("Resampling", "revision", "", 1), "");
  char out[2] = {'#', '#'};
  // With capacity 0 nothing is written, not even a terminator.
  EXPECT_EQ(platform::GetPrivateProfileString("Resampling", "revision", "", out, 0, file_), 0u);
  EXPECT_EQ(out[0], '#');
  EXPECT_EQ(platform::GetPrivateProfileString("a", "b", "c", nullptr, 10, file_), 0u);
  EXPECT_EQ(platform::ReadIniString(dir_ / "none.ini", "Resampling", "revision", "2"), "2");
  EXPECT_EQ(platform::ReadIniString(file_, "Resampling", "quality", "0"), "1");
  const std::string longValue(10000, 'v');
  Put(file_, "[s]\nk=" + longValue + "\n");
  // The full 10000-character value comes back, so ReadIniString has no cap like the 64 used by
  // Get.
  EXPECT_EQ(platform::ReadIniString(file_, "s", "k", ""), longValue);
}

TEST_F(IniReader, Enumerations) {
  char out[64];
  std::size_t n = platform::GetPrivateProfileString(nullptr, nullptr, "", out, sizeof out, file_);
  // A null section lists section names as written, each ended by NUL, with one more NUL at the
  // end. The sizes are 11 + 11 + 6 + 1 = 29 bytes, and the count 28 excludes the final NUL.
  EXPECT_EQ(std::string(out, n + 1), std::string("Resampling\0resampling\0Other\0\0", 29));
  n = platform::GetPrivateProfileString("other", nullptr, "", out, sizeof out, file_);
  // "quoted\0half\0\0" is 13 bytes, so the count is 12.
  EXPECT_EQ(std::string(out, n + 1), std::string("quoted\0half\0\0", 13));
  // With 8 bytes, "quoted\0" takes 7 and the closing NUL takes the last one. "half" is dropped and
  // the count is 6.
  n = platform::GetPrivateProfileString("other", nullptr, "", out, 8, file_);
  EXPECT_EQ(n, 6u);  // cut, still ended by two NULs
  EXPECT_EQ(std::string(out, 8), std::string("quoted\0\0", 8));
}

TEST_F(IniReader, HostileBytesNeverCrash) {
  // A fixed seed makes every round repeat exactly.
  std::mt19937 rng(11);
  const char alphabet[] = "[]=;\"' \t\r\nabK";
  char out[16];
  for (int round = 0; round < 100; ++round) {
    std::string bytes(rng() % 64, '\0');
    // About two thirds of the bytes come from the INI punctuation alphabet, which makes broken
    // sections and keys likely. The rest are arbitrary bytes.
    for (char& b : bytes) b = rng() % 3 ? alphabet[rng() % (sizeof alphabet - 1)] : char(rng());
    Put(file_, bytes);
    const std::size_t n = platform::GetPrivateProfileString("a", "K", "", out, sizeof out, file_);
    // The count stays below the buffer size, leaving room for the terminator.
    ASSERT_LT(n, sizeof out);
    platform::GetPrivateProfileString(nullptr, nullptr, "", out, sizeof out, file_);
  }
}

}  // namespace
