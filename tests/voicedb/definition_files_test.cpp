// Voice database definition files: a three-file fixture (singer definition, database
// definition, note definition) read into parameter records, the line rules, and a hostile
// sweep of cut and oversized files.
#include <gtest/gtest.h>

#include <string>

#include "support/temp_dir.h"
#include "voicedb/db_params.h"
#include "voicedb/definition_files.h"

namespace {

using testsupport::WriteFile;

struct Expected {
  std::uint32_t kind;
  int value, key1, key2;
  const char* name;
  const char* folder;
  const char* path;
};

void ExpectRecords(const CDBParamsArray& array, const std::vector<Expected>& expected) {
  ASSERT_EQ(array.GetCount(), static_cast<std::int32_t>(expected.size()));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const CDBParams* r = array.At(static_cast<std::int32_t>(i));
    const Expected& e = expected[i];
    EXPECT_EQ(r->GetKind(), e.kind);
    EXPECT_EQ(r->value, e.value);
    EXPECT_EQ(r->key1, e.key1);
    EXPECT_EQ(r->key2, e.key2);
    EXPECT_STREQ(r->Name(), e.name);
    EXPECT_STREQ(r->FolderName(), e.folder);
    EXPECT_STREQ(r->Path(), e.path);
  }
}

// The fixture: a singer definition naming one database and one note definition.
void WriteFixture(const testsupport::TempDir& dir) {
  WriteFile(dir / "singer.def",
            "; singer definition\n"
            "[SingerDB]\n"
            "1,2,lib\n"
            "3,4,second.def\n"  // named with its extension: cut at the point
            "\n"
            "[Common]\n"
            "MusicalDB=notes\n"
            "Title=none\n"      // neither key: nothing added
            "PelvoDB = pelvo\n"
            "\n");
  WriteFile(dir / "lib.def",
            "[Other]\n"
            "SingerName=Ignored\n"
            "\n"
            "[Common]\r\n"
            "SingerName=Alto\r\n"
            "FolderName=alto_db\r\n"
            "\r\n"
            "SingerName=AfterTheSection\n");
  WriteFile(dir / "second.def", "[Common]\nFolderName=second_db\n");
  WriteFile(dir / "notes.def",
            "[NoteAttack]\n"
            "0,64,100,Soft\n"
            "1,65,101,Hard\n"
            "\n"
            "[NoteTransition]\n"
            "; comment\n"
            "2,10,20,Legato\n"
            "\n"
            "[NoteRelease]\n"
            "3,300,-1,Fade\n"   // bytes keep the low 8 bits
            "\n"
            "[Vibrato]\n"
            "4,50,55,Normal\n"
            "x\n"               // malformed: a record with zero values
            "\n");
}

TEST(DefinitionFiles, ThreeFileFixtureLoadsIntoRecordKinds) {
  testsupport::TempDir dir;
  WriteFixture(dir);
  CDBParamsArray array(1);
  DefinitionFileReader reader((dir / "singer.def").c_str(), DefinitionFileReader::kSingerDefinition);
  ASSERT_EQ(reader.ReadSingerDefinition(&array), 0u);
  ExpectRecords(array, {
                           {3, 0, 1, 2, "Alto", "alto_db", "lib.def"},
                           {3, 0, 3, 4, nullptr, "second_db", "second.def"},
                           {4, 0, 0, 0, nullptr, nullptr, "notes.def"},
                           {5, 0, 0, 0, nullptr, nullptr, "pelvo.def"},
                           {6, 0, 64, 100, "Soft", nullptr, nullptr},
                           {6, 1, 65, 101, "Hard", nullptr, nullptr},
                           {7, 2, 10, 20, "Legato", nullptr, nullptr},
                           {8, 3, 44, 255, "Fade", nullptr, nullptr},
                           {9, 4, 50, 55, "Normal", nullptr, nullptr},
                           {9, 0, 0, 0, nullptr, nullptr, nullptr},
                       });
  ASSERT_EQ(array.GetSingerEntryCount(), 2);
  EXPECT_EQ(array.GetSingerEntry(0), 0);
  EXPECT_EQ(array.GetSingerEntry(1), 1);
  EXPECT_EQ(array.GetSingerEntry(2), -1);
  EXPECT_EQ(array.SetSingerEntryIndex(1, 7), 0u);
  EXPECT_EQ(array.GetSingerEntry(1), 7);
  EXPECT_EQ(array.SetSingerEntryIndex(2, 7), 1u);
}

TEST(DefinitionFiles, LineRules) {
  DefinitionFileReader reader("unused", DefinitionFileReader::kSingerDefinition);
  CDBParamsArray array(1);
  EXPECT_EQ(reader.ParseDefinitionLine(nullptr, 1, "MusicalDB=x"), 4u);
  EXPECT_EQ(reader.ParseDefinitionLine(&array, 1, nullptr), 4u);
  EXPECT_EQ(reader.ParseDefinitionLine(&array, 1, "Nothing=here"), 3u);
  EXPECT_EQ(reader.ParseDefinitionLine(&array, 1, "MusicalDB"), 3u);  // no name follows
  EXPECT_EQ(reader.ParseDefinitionLine(&array, 1, "MusicalDB=a PelvoDB=b"), 0u);  // the last key wins
  EXPECT_EQ(reader.ParseDefinitionLine(&array, 2, "1,2,x"), 0u);  // another section: nothing
  EXPECT_EQ(reader.ParseNoteLine(&array, 9, nullptr), 4u);
  ASSERT_EQ(array.GetCount(), 1);
  EXPECT_EQ(array.At(0)->GetKind(), 5u);
  EXPECT_STREQ(array.At(0)->Path(), "b.def");

  CDBParamsArray fixed(0);  // not growable: nothing can be added
  EXPECT_EQ(reader.ParseNoteLine(&fixed, 6, "1,2,3,n"), 4u);

  EXPECT_EQ(SplitDefinitionFields("a.b,,c;d e=f\r\n"), (std::vector<std::string>{"a", "b", "c", "d", "e", "f"}));
}

TEST(DefinitionFiles, FailuresEndTheReading) {
  testsupport::TempDir dir;
  CDBParamsArray array(1);
  // Not a singer definition reader.
  DefinitionFileReader notes((dir / "singer.def").c_str(), 2);
  EXPECT_EQ(notes.ReadSingerDefinition(&array), 1u);
  // A missing singer definition; a path too long to hold.
  DefinitionFileReader missing((dir / "missing.def").c_str(), 1);
  EXPECT_EQ(missing.ReadSingerDefinition(&array), 1u);
  DefinitionFileReader tooLong((dir.path() + "/" + std::string(300, 'x')).c_str(), 1);
  EXPECT_EQ(tooLong.LoadFile(), 1u);

  // A database file that does not exist.
  WriteFile(dir / "singer.def", "[SingerDB]\n1,2,absent\n\n[Common]\nMusicalDB=notes\n");
  WriteFile(dir / "notes.def", "[Vibrato]\n1,2,3,v\n");
  CDBParamsArray a1(1);
  DefinitionFileReader r1((dir / "singer.def").c_str(), 1);
  EXPECT_EQ(r1.ReadSingerDefinition(&a1), 1u);

  // A database line without a name: a record without a path.
  WriteFile(dir / "singer.def", "[SingerDB]\n1,2\n");
  CDBParamsArray a2(1);
  DefinitionFileReader r2((dir / "singer.def").c_str(), 1);
  EXPECT_EQ(r2.ReadSingerDefinition(&a2), 1u);

  // No note definition at all.
  WriteFile(dir / "lib.def", "[Common]\nSingerName=S\n");
  WriteFile(dir / "singer.def", "[SingerDB]\n1,2,lib\n");
  CDBParamsArray a3(1);
  DefinitionFileReader r3((dir / "singer.def").c_str(), 1);
  EXPECT_EQ(r3.ReadSingerDefinition(&a3), 1u);
  ASSERT_EQ(a3.GetCount(), 1);
  EXPECT_STREQ(a3.At(0)->Name(), "S");
}

TEST(DefinitionFiles, HostileTextNeverFaults) {
  testsupport::TempDir dir;
  WriteFixture(dir);
  const std::string whole = testsupport::ReadFile(dir / "notes.def");
  const std::string singer = testsupport::ReadFile(dir / "singer.def");
  // Every cut of the singer and note definitions.
  for (std::size_t cut = 0; cut <= singer.size(); ++cut) {
    WriteFile(dir / "singer.def", singer.substr(0, cut));
    CDBParamsArray array(1);
    DefinitionFileReader reader((dir / "singer.def").c_str(), 1);
    reader.ReadSingerDefinition(&array);
  }
  WriteFile(dir / "singer.def", singer);
  for (std::size_t cut = 0; cut <= whole.size(); ++cut) {
    WriteFile(dir / "notes.def", whole.substr(0, cut));
    CDBParamsArray array(1);
    DefinitionFileReader reader((dir / "singer.def").c_str(), 1);
    reader.ReadSingerDefinition(&array);
    EXPECT_LE(array.GetCount(), 10);
  }
  // A file beyond 50,000 bytes is read up to that size; a 1,000-character line continues
  // as the next lines (255 characters each) and adds records with zero values.
  std::string big = "[Vibrato]\n" + std::string(1000, '7') + "\n";
  while (big.size() < 60000) big += "1,2,3,name\n";
  WriteFile(dir / "notes.def", big);
  CDBParamsArray array(1);
  DefinitionFileReader reader((dir / "singer.def").c_str(), 1);
  EXPECT_EQ(reader.ReadSingerDefinition(&array), 0u);
  EXPECT_EQ(std::string(reader.Text()).size(), DefinitionFileReader::kTextSize);
  // 4 singer-definition records, 4 pieces of the long line, then whole lines of 11 bytes
  // within the first 50,000 bytes.
  const std::int32_t lines = static_cast<std::int32_t>((DefinitionFileReader::kTextSize - 1011 + 10) / 11);
  EXPECT_EQ(array.GetCount(), 4 + 4 + lines);
  EXPECT_EQ(array.At(4)->value, static_cast<std::uint8_t>(0x7FFFFFFF & 0xFF));
}

}  // namespace
