// WordTable: keys, replacement, the cursor, the .udc reader and the atomic writer.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "faulty_file_manager.h"
#include "platform/utf.h"
#include "support/allocation_counter.h"
#include "support/temp_dir.h"
#include "udm/udm_codes.h"
#include "udm/word_key.h"
#include "udm/word_table.h"

namespace udm::testing {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Converts UTF-8 literals and generated names to UTF-16 leniently, for paths and words.
std::u16string Wide(const std::string& utf8) { return platform::Utf8ToUtf16Lenient(utf8); }

// Renders each entry as "spelling=pronunciation;" in the order entries() yields them; the stored
// spellings appear, not the normalised keys.
std::string EntryText(const WordTable& table) {
  std::string out;
  for (const auto& [key, entry] : table.entries()) {
    out += platform::Utf16ToUtf8Lenient(entry.syllabicatedWord) + "=" +
           platform::Utf16ToUtf8Lenient(entry.pronunciation) + ";";
  }
  return out;
}

// Keys drop every hyphen and lower only A to Z; a null word gives an empty key.
TEST(WordKey, DropsHyphensAndFoldsAsciiOnly) {
  EXPECT_EQ(NormalizeWordKey(u"Hel-LO"), u"hello");
  EXPECT_EQ(NormalizeWordKey(u"--I-"), u"i");
  EXPECT_EQ(NormalizeWordKey(u"\u00C9T\u00C9"), u"\u00C9t\u00C9");  // only A-Z fold
  EXPECT_EQ(NormalizeWordKey(nullptr), u"");
}

// Both spellings normalise to "hello", so the second Add replaces the first, keeping one entry
// with the later spelling and pronunciation.
TEST(WordTable, AddReplacesByKeyAndFindsAnySpelling) {
  WordTable table;
  EXPECT_EQ(table.Add(u"hello", u"h @ l @U_1"), kOk);
  EXPECT_EQ(table.Add(u"hel-lo", u"h e l @U_1"), kOk);
  ASSERT_EQ(table.size(), 1u);
  WordEntry entry;
  for (const char16_t* query : {u"HELLO", u"he-l-lo", u"hello"}) {
    ASSERT_EQ(table.Find(query, &entry), kOk);
    EXPECT_EQ(entry.syllabicatedWord, u"hel-lo");
    EXPECT_EQ(entry.pronunciation, u"h e l @U_1");
  }
  // "hell" is a different key; there is no prefix matching.
  EXPECT_EQ(table.Find(u"hell", &entry), kWordNotFound);
}

// Null or empty texts, and texts holding a tab, line feed, carriage return or another control unit
// below 0x20, are refused and nothing is added.
TEST(WordTable, RefusesBadTexts) {
  WordTable table;
  const struct {
    const char16_t* word;
    const char16_t* pronunciation;
  } cases[] = {{nullptr, u"a"}, {u"a", nullptr}, {u"", u"a"},      {u"a", u""},
               {u"a\tb", u"a"}, {u"a", u"a\nb"}, {u"a\rb", u"a"}, {u"a", u"\x1f"}};
  for (const auto& c : cases) EXPECT_EQ(table.Add(c.word, c.pronunciation), kInvalidArgument);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.Remove(nullptr), kInvalidArgument);
  EXPECT_EQ(table.Remove(u""), kInvalidArgument);
  EXPECT_EQ(table.Remove(u"a\tb"), kInvalidArgument);
  // A well-formed word that is not present gives kWordNotFound rather than kInvalidArgument.
  EXPECT_EQ(table.Remove(u"absent"), kWordNotFound);
}

TEST(WordTable, CursorWalksInKeyOrderAndReportsSmallBuffers) {
  WordTable table;
  // "A" comes out first because its key "a" orders before "bee".
  ASSERT_EQ(table.Add(u"b-ee", u"b i:"), kOk);
  ASSERT_EQ(table.Add(u"A", u"eI"), kOk);
  char16_t word[8], pronunciation[8];
  // The first entry is "A" (key "a"); a word buffer exactly as long as "A" is too small.
  EXPECT_EQ(table.Next(word, 1, pronunciation, 8), kBufferTooSmall);
  // The refused call left the cursor on "A": a length of 2 holds the word and its terminating
  // zero.
  EXPECT_EQ(table.Next(word, 2, pronunciation, 8), kOk);
  EXPECT_EQ(std::u16string(word), u"A");
  EXPECT_EQ(table.Next(word, 8, pronunciation, 8), kOk);
  EXPECT_EQ(std::u16string(word), u"b-ee");
  EXPECT_EQ(std::u16string(pronunciation), u"b i:");
  // Past the last entry Next keeps answering kNoFurtherEntry until SeekToBegin resets the cursor.
  EXPECT_EQ(table.Next(word, 8, pronunciation, 8), kNoFurtherEntry);
  table.SeekToBegin();
  EXPECT_EQ(table.Next(word, 8, pronunciation, 8), kOk);
  EXPECT_EQ(std::u16string(word), u"A");
}

TEST(WordTable, NextRefusesBadLengthsAndNeverWritesPastThem) {
  WordTable table;
  ASSERT_EQ(table.Add(u"word", u"w @r d"), kOk);
  char16_t word[6], pronunciation[6];
  // A zero or negative length for either buffer, or a null buffer, is refused before anything is
  // written.
  for (const std::int32_t bad : {0, -1, -100000}) {
    std::fill(std::begin(word), std::end(word), u'#');
    EXPECT_EQ(table.Next(word, bad, pronunciation, 6), kInvalidArgument);
    EXPECT_EQ(table.Next(word, 6, pronunciation, bad), kInvalidArgument);
    EXPECT_EQ(word[0], u'#') << "nothing cleared";
  }
  EXPECT_EQ(table.Next(nullptr, 6, pronunciation, 6), kInvalidArgument);
  std::fill(std::begin(word), std::end(word), u'#');
  // "word" needs 5 units with its terminator; with length 3 the call reports too small, sets
  // word[2] to zero and leaves word[3] untouched.
  EXPECT_EQ(table.Next(word, 3, pronunciation, 6), kBufferTooSmall);
  EXPECT_EQ(word[2], 0);
  EXPECT_EQ(word[3], u'#') << "cleared only over the given length";
}

TEST(WordTable, CopyFromReplacesEverything) {
  WordTable source, target;
  ASSERT_EQ(source.Add(u"one", u"w V n"), kOk);
  ASSERT_EQ(target.Add(u"two", u"t u:"), kOk);
  // Null and the target itself are both refused with kRegistryWriteFailed; a real source then
  // replaces the target's "two" entirely.
  EXPECT_EQ(target.CopyFrom(nullptr), kRegistryWriteFailed);
  EXPECT_EQ(target.CopyFrom(&target), kRegistryWriteFailed);
  EXPECT_EQ(target.CopyFrom(&source), kOk);
  EXPECT_EQ(EntryText(target), "one=w V n;");
}

class UdcFile : public ::testing::Test {
 protected:
  // Builds a UTF-16 path inside the test's temporary folder.
  std::u16string Path(const std::string& name) { return Wide(dir_ / name); }
  TempDir dir_;
};

TEST_F(UdcFile, LoadsAByteFixture) {
  // Written byte by byte: mark, CR LF lines, a blank line, a LF-only line, a line with a
  // second TAB, a line without TAB, a refused line with an empty word, a repeated key.
  const std::u16string text =
      u"hel-lo\th @ l @U_1\r\n"
      u"\r\n"
      u"world\tw @r l d\n"
      u"two\tt u:\tignored\r\n"
      u"notab\r\n"
      u"\tx\r\n"
      u"HELLO\th e l @U_1\r\n"
      u"last\tl Q s t";
  WriteFile(dir_ / "fixture.udc", UdcBytes(text));
  WordTable table;
  // Text after a second tab is dropped, lines without a tab or with an empty word are skipped,
  // HELLO replaces hel-lo under the key "hello", and the last line loads without a line end; the
  // output is in key order.
  ASSERT_EQ(table.Load(Path("fixture.udc").c_str()), kOk);
  EXPECT_EQ(EntryText(table), "HELLO=h e l @U_1;last=l Q s t;two=t u:;world=w @r l d;");
}

TEST_F(UdcFile, BlankLinesDoNotEndTheFile) {
  // Runs of CR LF and of bare LF blank lines are skipped, and all three entries after them still
  // load.
  WriteFile(dir_ / "blank.udc", UdcBytes(u"a\tV\r\n\r\n\r\n\r\nb\tb i:\r\n\n\nc\ts i:\r\n"));
  WordTable table;
  ASSERT_EQ(table.Load(Path("blank.udc").c_str()), kOk);
  EXPECT_EQ(table.size(), 3u);
}

TEST_F(UdcFile, LoadFailuresLeaveTheTableEmpty) {
  WriteFile(dir_ / "nomark.udc", UdcBytes(u"a\tV\r\n", false));
  std::filesystem::create_directory(dir_ / "folder.udc");
  WordTable table;
  struct {
    std::u16string path;
    std::int32_t code;
  } cases[] = {{Path("nomark.udc"), kFileNotOpened},
               {Path("missing.udc"), kNoSuchDictionary},
               {Path("folder.udc"), kNoSuchDictionary}};
  // Each case first adds an entry, so a size of 0 afterwards shows that a failed load also clears
  // the table.
  for (const auto& c : cases) {
    ASSERT_EQ(table.Add(u"x", u"V"), kOk);
    EXPECT_EQ(table.Load(c.path.c_str()), c.code);
    EXPECT_EQ(table.size(), 0u);
  }
  EXPECT_EQ(table.Load(nullptr), kBadPath);
}

// Keys compare by UTF-16 code unit, so the key starting with 0xE9 sorts after "zeta"; each line is
// spelling, tab, pronunciation, CR LF after the mark.
TEST_F(UdcFile, SaveWritesOrdinalKeyOrderAndRoundTrips) {
  WordTable table;
  ASSERT_EQ(table.Add(u"zeta", u"z i: t @"), kOk);
  ASSERT_EQ(table.Add(u"Al-pha", u"{ l f @"), kOk);
  ASSERT_EQ(table.Add(u"\u00E9t\u00E9", u"eI t eI"), kOk);  // sorts after ASCII
  ASSERT_EQ(table.Add(u"b-b", u"b i:"), kOk);
  const std::u16string path = Path("out.udc");
  ASSERT_EQ(table.Save(path.c_str()), kOk);
  EXPECT_EQ(ReadFile(dir_ / "out.udc"),
            UdcBytes(u"Al-pha\t{ l f @\r\nb-b\tb i:\r\nzeta\tz i: t @\r\n\u00E9t\u00E9\teI t eI\r\n"));
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "out.udc").c_str(), &st), 0);
  // 0200 is the owner write bit, which must be clear after a save.
  EXPECT_EQ(st.st_mode & 0200, 0u) << "read-only after the write";
  // The save writes through a sibling ".tmp" file, which must be gone afterwards.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.udc.tmp"));

  WordTable loaded;
  ASSERT_EQ(loaded.Load(path.c_str()), kOk);
  EXPECT_EQ(EntryText(loaded), EntryText(table));
  // Saving again replaces the read-only file.
  ASSERT_EQ(loaded.Add(u"new", u"n u:"), kOk);
  // The second save must succeed even though the existing file is read-only.
  EXPECT_EQ(loaded.Save(path.c_str()), kOk);
  WordTable again;
  ASSERT_EQ(again.Load(path.c_str()), kOk);
  EXPECT_EQ(again.size(), 5u);
}

// Each case arms one fault on a fresh manager; the save must return the matching code, leave
// keep.udc byte-identical and leave no ".tmp" file.
TEST_F(UdcFile, AFailedSaveLeavesTheOldFileWhole) {
  const std::u16string path = Path("keep.udc");
  {
    WordTable table;
    ASSERT_EQ(table.Add(u"old", u"@U l d"), kOk);
    ASSERT_EQ(table.Save(path.c_str()), kOk);
  }
  const std::string before = ReadFile(dir_ / "keep.udc");
  struct Case {
    const char* name;
    std::int32_t code;
    void (*arm)(Faults&);
  } cases[] = {
      {"first line", kLineNotWritten, [](Faults& f) { f.writeLinesBeforeFailure = 0; }},
      {"second line", kLineNotWritten, [](Faults& f) { f.writeLinesBeforeFailure = 1; }},
      {"create", kFileNotCreated, [](Faults& f) { f.failCreateTextFile = true; }},
      {"open", kFileNotOpened, [](Faults& f) { f.failOpenForAppend = true; }},
  };
  for (const Case& c : cases) {
    auto faults = std::make_shared<Faults>();
    c.arm(*faults);
    WordTable table(new FaultyFileManager(faults));
    ASSERT_EQ(table.Add(u"new-one", u"n u: w V n"), kOk);
    ASSERT_EQ(table.Add(u"new-two", u"n u: t u:"), kOk);
    EXPECT_EQ(table.Save(path.c_str()), c.code) << c.name;
    EXPECT_EQ(ReadFile(dir_ / "keep.udc"), before) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir_ / "keep.udc.tmp")) << c.name;
  }
}

TEST_F(UdcFile, SaveRefusesFoldersAndReportsAFailedReplace) {
  std::filesystem::create_directory(dir_ / "folder.udc");
  WordTable table;
  ASSERT_EQ(table.Add(u"a", u"V"), kOk);
  // A null path or a path that is an existing folder gives kBadPath.
  EXPECT_EQ(table.Save(nullptr), kBadPath);
  EXPECT_EQ(table.Save(Path("folder.udc").c_str()), kBadPath);
  // A folder that the writer does not see as one: the rename over it fails.
  std::filesystem::create_directory(dir_ / "folder.udc/inside");
  auto faults = std::make_shared<Faults>();
  faults->hideDirectories = true;
  // With hideDirectories IsDirectory answers 0, so Save passes its folder check and fails only at
  // the replace, returning kFileNotRemoved while the folder and its contents survive.
  WordTable blind(new FaultyFileManager(faults));
  ASSERT_EQ(blind.Add(u"a", u"V"), kOk);
  EXPECT_EQ(blind.Save(Path("folder.udc").c_str()), kFileNotRemoved);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "folder.udc/inside"));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "folder.udc.tmp"));
}

TEST_F(UdcFile, HostileBytesLoadWithoutHarm) {
  // Seed: a plain line, a line with a second tab, a blank line, a tabs-only line and a line with a
  // 500-unit pronunciation, so at most w, x and long can load.
  std::string seed = UdcBytes(u"w\tV\r\nx\ty\tz\r\n\r\n\t\t\r\nlong\t" + std::u16string(500, u'a') + u"\r\n");
  seed.push_back('\x41');  // an odd trailing byte
  // Cuts every 7 bytes; cut 0 writes an empty file with no mark, and odd cuts end in half a code
  // unit.
  for (std::size_t cut = 0; cut <= seed.size(); cut += 7) {
    WriteFile(dir_ / "h.udc", seed.substr(0, cut));
    WordTable table;
    const std::int32_t result = table.Load(Path("h.udc").c_str());
    EXPECT_TRUE(result == kOk || result == kFileNotOpened) << cut;
    EXPECT_LE(table.size(), 3u);
  }
}

// Random damage to a dictionary file (bit flips, cuts, long runs of one unit, a FIFO in
// its place): every load ends with a table or an error, within bounded memory.
TEST_F(UdcFile, RandomDamageNeverCrashesAndAllocationStaysBounded) {
  std::u16string text;
  // 60 lines, word0 to word59, whose pronunciations end in i modulo 7.
  for (int i = 0; i < 60; ++i) text += u"word" + Wide(std::to_string(i)) + u"\tw @r d " + Wide(std::to_string(i % 7)) + u"\r\n";
  const std::string clean = UdcBytes(text);
  // A fixed seed makes every round repeatable.
  std::mt19937 random(1214);
  // One table serves all rounds, so every load replaces whatever the previous round left.
  WordTable table;
  for (int round = 0; round < 200; ++round) {
    std::string damaged = clean;
    switch (round % 4) {
      case 0:
        // Flips four random bits anywhere, including in the mark.
        for (int i = 0; i < 4; ++i) damaged[random() % damaged.size()] ^= char(1u << (random() % 8));
        break;
      case 1:
        // Cuts the file to a random length shorter than the whole.
        damaged.resize(random() % damaged.size());
        break;
      case 2:
        // Inserting at 2 + 2k keeps the mark and code-unit boundaries; 40000 bytes of one
        // character from tab, CR, LF, hyphen or a give 20000 units of two equal bytes.
        damaged.insert(2 + 2 * (random() % (damaged.size() / 2 - 1)), 40000, "\t\r\n-a"[random() % 5]);
        break;
      default:
        damaged.insert(2 + 2 * (random() % (damaged.size() / 2 - 1)), std::string("\x00\xD8", 2));  // lone surrogate
        break;
    }
    WriteFile(dir_ / "damaged.udc", damaged);
    testsupport::AllocationScope scope;
    table.Load(Path("damaged.udc").c_str());
    // The largest single allocation during a load is bounded by 16 bytes per file byte plus 4096;
    // a 2000-byte file allows 36096.
    EXPECT_LE(scope.Stop().largest, 16 * damaged.size() + 4096) << "round " << round;
  }
  // A FIFO named like a dictionary must make Load return a code other than kOk.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.udc").c_str(), 0600), 0);
  EXPECT_NE(table.Load(Path("fifo.udc").c_str()), kOk);
}

}  // namespace
}  // namespace udm::testing
