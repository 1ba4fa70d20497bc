// Parameter-set and singer-array queries that the voice table does not call: keys by
// value, the folder-name copy and the text pointers of a record, an entry's bank and
// program, and truncating a singer array.
#include <gtest/gtest.h>

#include <string>

#include "voicedb/db_params.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_singer_array.h"

// One namespace per file: the test program is compiled as one translation unit.
namespace params_and_singers_test {

void Add(CDBParamsArray& array, std::uint32_t kind, std::uint8_t value, std::uint8_t key1, std::uint8_t key2) {
  ASSERT_EQ(array.AddNew(), 0u);
  CDBParams* r = array.Current();
  r->SetKind(kind);
  r->value = value;
  r->key1 = key1;
  r->key2 = key2;
}

// The keys of the first record with that kind and value; 0 when none matches.
TEST(ParamsAndSingers, KeysByValue) {
  CDBParamsArray array(1);
  Add(array, 9, 7, 3, 4);
  Add(array, 9, 7, 30, 40);  // same kind and value: the first record wins
  Add(array, 4, 8, 10, 11);
  Add(array, 4, 7, 12, 13);
  Add(array, 0xFF, 2, 14, 15);
  struct Case {
    std::uint32_t kind;
    std::uint8_t value;
    std::uint8_t key1;
    std::uint8_t key2;
  } cases[] = {
      {9, 7, 3, 4},          {4, 8, 10, 11},    {4, 7, 12, 13},   {9, 8, 0, 0}, {5, 7, 0, 0},
      {9 + 256, 7, 3, 4},    // the kind compared as a signed byte
      {0xFFFFFFFFu, 2, 14, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + "/" + std::to_string(c.value));
    EXPECT_EQ(array.GetKey1ByValue(c.kind, c.value), c.key1);
    EXPECT_EQ(array.GetKey2ByValue(c.kind, c.value), c.key2);
  }
  CDBParamsArray empty(1);
  EXPECT_EQ(empty.GetKey1ByValue(9, 7), 0);
  EXPECT_EQ(empty.GetKey2ByValue(9, 7), 0);
}

TEST(ParamsAndSingers, FolderNameAndTextPointers) {
  CDBParams record;
  record.SetName("Name");
  record.SetFolderName("Folder");
  record.SetPath("/the/path");

  char buffer[16] = "xxxxxxxxxxxxxxx";
  ASSERT_EQ(record.GetFolderName(buffer, sizeof buffer), 0u);
  EXPECT_STREQ(buffer, "Folder");
  EXPECT_EQ(record.GetFolderName(buffer, 6), 1u);  // "Folder" and its NUL need 7
  EXPECT_EQ(record.GetFolderName(nullptr, 16), 1u);

  const char* folder = nullptr;
  const char* path = nullptr;
  EXPECT_EQ(record.GetFolderNamePointer(&folder), 0u);
  EXPECT_EQ(record.GetPathPointer(&path), 0u);
  ASSERT_NE(folder, nullptr);
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(folder, "Folder");
  EXPECT_STREQ(path, "/the/path");
  EXPECT_EQ(folder, record.FolderName());  // the record's own text, not a copy
  EXPECT_EQ(path, record.Path());

  // Unset texts: the copy gives an empty buffer, the pointers stay as they were; both 0.
  CDBParams bare;
  char filled[8] = "abc";
  EXPECT_EQ(bare.GetFolderName(filled, sizeof filled), 0u);
  EXPECT_STREQ(filled, "");
  const char* untouched = "keep";
  const char* untouchedPath = "keep too";
  EXPECT_EQ(bare.GetFolderNamePointer(&untouched), 0u);
  EXPECT_EQ(bare.GetPathPointer(&untouchedPath), 0u);
  EXPECT_STREQ(untouched, "keep");
  EXPECT_STREQ(untouchedPath, "keep too");
  EXPECT_EQ(bare.GetFolderNamePointer(nullptr), 0u);

  // A folder name longer than 256 characters is not copied.
  const std::string longName(257, 'f');
  bare.SetFolderName(longName.c_str());
  char big[400] = "old";
  EXPECT_EQ(bare.GetFolderName(big, sizeof big), 1u);
  EXPECT_STREQ(big, "old");
  bare.SetFolderName(longName.substr(0, 256).c_str());
  EXPECT_EQ(bare.GetFolderName(big, sizeof big), 0u);
  EXPECT_EQ(std::string(big), longName.substr(0, 256));
}

TEST(ParamsAndSingers, BankAndProgramOfAnEntry) {
  CDBSingerArray array(0, 3);
  ASSERT_EQ(array.SetEntry(0, 5, 9, 1, nullptr), 0u);
  ASSERT_EQ(array.SetEntry(1, -1, -1, 0, nullptr), 0u);
  struct Case {
    std::int32_t i;
    std::uint32_t status;
    std::int32_t bank;
    std::int32_t program;
  } cases[] = {{0, 0, 5, 9}, {1, 0, -1, -1}, {2, 2, 77, 77}, {3, 1, 77, 77}, {-1, 1, 77, 77}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.i);
    std::int32_t bank = 77, program = 77;
    EXPECT_EQ(array.GetBankProgram(c.i, &bank, &program), c.status);
    EXPECT_EQ(bank, c.bank);
    EXPECT_EQ(program, c.program);
  }
}

// Truncate keeps the first n positions. The voice table's layout: library entries first
// (owning their singers), host entries after them sharing those singers. A dropped library
// entry's singer is deleted; a dropped host entry deletes nothing. The sanitizers check
// that nothing leaks and nothing is deleted twice.
TEST(ParamsAndSingers, TruncateKeepsTheFirstPositions) {
  auto singer = [](const char* name) { return new CDBSinger(nullptr, "/nonexistent", name, 44100.0f, 0); };
  CDBSingerArray array(1, 4);
  CDBSinger* a = singer("A");
  CDBSinger* b = singer("B");
  array.SetSinger(0, a);
  array.SetEntry(0, -1, -1, 0, nullptr);
  array.SetSinger(1, b);
  array.SetEntry(1, -1, -1, 0, nullptr);
  array.SetSinger(2, a);
  array.SetEntry(2, 0, 1, 1, nullptr);
  array.SetSinger(3, b);
  array.SetEntry(3, 0, 2, 1, nullptr);

  EXPECT_EQ(array.Truncate(5), 1u);
  EXPECT_EQ(array.Truncate(-1), 1u);
  EXPECT_EQ(array.GetCount(), 4);
  EXPECT_EQ(array.Truncate(4), 0u);  // n = count keeps everything
  EXPECT_EQ(array.GetCount(), 4);
  EXPECT_EQ(array.FindSinger(0, 2), b);

  // Drops the host entry of b; b stays with its library entry.
  ASSERT_EQ(array.Truncate(3), 0u);
  EXPECT_EQ(array.GetCount(), 3);
  EXPECT_EQ(array.FindSinger(0, 2), nullptr);
  EXPECT_EQ(array.FindSinger(0, 1), a);
  EXPECT_EQ(array.GetSinger(1), b);
  std::int32_t bank = 0, program = 0;
  EXPECT_EQ(array.GetBankProgram(3, &bank, &program), 1u);
  EXPECT_EQ(array.SetEntry(3, 0, 0, 0, nullptr), 1u);  // gone, not only hidden
  EXPECT_STREQ(b->GetName(), "/nonexistent/B");        // still alive

  // Drops b's library entry (b is deleted) and a's host entry (a stays).
  ASSERT_EQ(array.Truncate(1), 0u);
  EXPECT_EQ(array.GetCount(), 1);
  EXPECT_EQ(array.GetSinger(0), a);
  EXPECT_EQ(array.GetSinger(1), nullptr);
  EXPECT_EQ(array.FindSinger(0, 1), nullptr);
  EXPECT_EQ(array.GetFlag(0), 0);
  // The destructor deletes a once.
}

// An array cut to no positions has none left to cut.
TEST(ParamsAndSingers, TruncateToNothing) {
  CDBSingerArray array(1, 2);
  array.SetSinger(0, new CDBSinger(nullptr, "/nonexistent", "A", 44100.0f, 0));
  array.SetEntry(0, -1, -1, 0, nullptr);
  ASSERT_EQ(array.Truncate(0), 0u);  // deletes A; position 1 had nothing
  EXPECT_EQ(array.GetCount(), 0);
  EXPECT_EQ(array.GetSinger(0), nullptr);
  EXPECT_EQ(array.Truncate(0), 1u);
  EXPECT_EQ(array.Grow(), 0u);  // an owning array grows again from nothing
  EXPECT_EQ(array.GetCount(), 1);
}

}  // namespace params_and_singers_test
