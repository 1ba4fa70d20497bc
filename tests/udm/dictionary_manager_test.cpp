// UserDictionaryManager in process: every result code of the managing calls, the folder
// and registry rules, and the edit that belongs to its dictionary.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "faulty_file_manager.h"
#include "osmira/init_record.h"
#include "platform/registry.h"
#include "platform/utf.h"
#include "shared/settings_win.h"
#include "support/temp_dir.h"
#include "udm/dictionary_manager.h"
#include "udm/udm_codes.h"

namespace udm::testing {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::TempRegistry;
using testsupport::WriteFile;

// Drives UserDictionaryManager in process against a temporary registry and data folder, with its
// file manager supplied by a factory whose failures are switched through one shared Faults object.
// Make builds a manager for any data root, and Started also runs Init with the default record and
// language 1. The registry helpers read or seed the value that holds the current dictionary's
// name, so a test can check what the manager persists or prepare what it finds at start-up. The
// tests cover result codes before and after Init, name rules, create, change and remove, edits and
// lookups, and failed writes.
constexpr char16_t kAppId[] = u"{12345678-1234-1234-1234-123456789ABC}";
constexpr std::int32_t kLanguage = 1;

// string_view::copy writes at most kApplicationIdField units and no terminator, so a shorter id
// stays terminated only because record{} zero-fills the field; the 38-unit kAppId leaves every
// later unit zero.
Osmira4::InitRecord Record(std::u16string_view id = kAppId) {
  Osmira4::InitRecord record{};
  record.apiVersion = 0x04000000;
  id.copy(record.applicationId, Osmira4::kApplicationIdField);
  return record;
}

// Maps null to "<null>" so an assertion can tell a null return from an empty string.
std::u16string Str(const platform::wchar* text) { return text ? std::u16string(text) : u"<null>"; }

class Manager : public ::testing::Test {
 protected:
  // One Faults object per test, captured by every file manager Make creates, so setting a flag
  // also affects managers that already exist.
  Manager() : faults_(std::make_shared<Faults>()) {}

  // Each call of the factory returns a new FaultyFileManager, and every one of them shares
  // faults_.
  std::unique_ptr<UserDictionaryManager> Make(std::string appData) {
    auto faults = faults_;
    return std::make_unique<UserDictionaryManager>(ManagerEnvironment{
        [appData] { return appData; },
        [faults]() -> IFileManager* { return new FaultyFileManager(faults); }});
  }
  // EXPECT rather than ASSERT, so a failed Init is reported but the manager is still returned.
  std::unique_ptr<UserDictionaryManager> Started() {
    auto manager = Make(data_.path());
    EXPECT_EQ(manager->Init(&record_, kLanguage), kOk);
    return manager;
  }
  // Expected dictionary folder for kAppId under the data root; its last part is the language
  // number 1.
  std::string Folder() const { return data_ / "CantavisApi4/{12345678-1234-1234-1234-123456789ABC}/UDIC/1"; }
  // The buffer starts zeroed and the read is limited to 256 units, so the result is always
  // terminated, and an unread value comes back empty.
  std::u16string RegistryName() {
    Osmira4::CSettings_Win* settings = new Osmira4::CSettings_Win();
    platform::wchar buffer[257] = {};
    settings->ReadString(1, CurrentNameKey(kAppId, kLanguage).c_str(), u"UserDictionary",
                         buffer, 256);
    settings->Release();
    return buffer;
  }
  // The key is created before writing, and the write must report 1.
  void SetRegistryName(const std::u16string& name) {
    Osmira4::CSettings_Win* settings = new Osmira4::CSettings_Win();
    const std::u16string key = CurrentNameKey(kAppId, kLanguage);
    settings->CreateKey(1, key.c_str());
    ASSERT_EQ(settings->WriteString(1, key.c_str(), u"UserDictionary", name.c_str()), 1);
    settings->Release();
  }

  // Scoped to each test, so registry values and dictionary files left by one test never reach the
  // next.
  TempRegistry registry_;
  TempDir data_;
  Osmira4::InitRecord record_ = Record();
  std::shared_ptr<Faults> faults_;
};

// Before Init the managing calls answer kNotInitialized, but both lookups answer
// kLookupBadArguments, the list getters return null, and the name getters return empty strings
// rather than null.
TEST_F(Manager, EveryCallAnswersTwoBeforeInit) {
  auto m = Make(data_.path());
  char16_t out[8] = {};
  EXPECT_EQ(m->ChangeDictionary(u"a"), kNotInitialized);
  EXPECT_EQ(m->CreateDictionary(u"a"), kNotInitialized);
  EXPECT_EQ(m->RemoveDictionary(u"a"), kNotInitialized);
  EXPECT_EQ(m->BeginEdit(), kNotInitialized);
  EXPECT_EQ(m->FinishEdit(1, 1), kNotInitialized);
  EXPECT_EQ(m->AddWordPronunciation(u"a", u"V"), kNotInitialized);
  EXPECT_EQ(m->DeleteWordPronunciation(u"a"), kNotInitialized);
  EXPECT_EQ(m->GetNextWordPronunciation(out, 8, out, 8), kNotInitialized);
  EXPECT_EQ(m->ConvertWordToPronunciation(u"a", out, 8), kLookupBadArguments);
  EXPECT_EQ(m->ConvertWordToSyllabicatedWord(u"a", out, 8), kLookupBadArguments);
  EXPECT_EQ(m->NameList(), nullptr);
  EXPECT_EQ(m->SymbolSamples(), nullptr);
  EXPECT_EQ(Str(m->CurrentName()), u"");
  EXPECT_EQ(Str(m->LanguageName()), u"");
}

// The id must be exactly 38 units with no slash, backslash or control character; language 127 is
// accepted while 128 and -1 are refused.
TEST_F(Manager, InitChecksTheRecordAndTheLanguage) {
  const struct {
    const char* what;
    std::u16string id;
    std::int32_t language;
    std::int32_t code;
  } cases[] = {
      {"37 characters", std::u16string(kAppId).substr(0, 37), 1, kInvalidArgument},
      {"39 characters", std::u16string(kAppId) + u"x", 1, kInvalidArgument},
      {"a slash", u"{12345678/1234-1234-1234-123456789ABC}", 1, kInvalidArgument},
      {"a backslash", u"{12345678\\1234-1234-1234-123456789ABC}", 1, kInvalidArgument},
      {"a control character", u"{12345678\x01" u"1234-1234-1234-123456789ABC}", 1, kInvalidArgument},
      {"language 128", kAppId, 128, kLanguageOutOfRange},
      {"language -1", kAppId, -1, kLanguageOutOfRange},
      {"language 127", kAppId, 127, kOk},
  };
  // A fresh manager for each case, since a started manager keeps its first state.
  for (const auto& c : cases) {
    auto m = Make(data_.path());
    const Osmira4::InitRecord record = Record(c.id);
    EXPECT_EQ(m->Init(&record, c.language), c.code) << c.what;
    // initialised() becomes true only when Init returns kOk.
    EXPECT_EQ(m->initialised(), c.code == kOk) << c.what;
  }
  auto m = Make(data_.path());
  EXPECT_EQ(m->Init(nullptr, 1), kInvalidArgument);
  // A field with no terminator within its 40 units.
  Osmira4::InitRecord full{};
  std::fill(std::begin(full.applicationId), std::end(full.applicationId), u'x');
  // All 40 units are 'x' with no terminator, so the id has no end within the field; the next check
  // confirms no folder was made from it.
  EXPECT_EQ(m->Init(&full, 1), kInvalidArgument);
  EXPECT_FALSE(std::filesystem::exists(data_ / "CantavisApi4/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"));
}

TEST_F(Manager, InitTwiceKeepsTheFirstState) {
  auto m = Started();
  const Osmira4::InitRecord other = Record(u"{AAAAAAAA-1234-1234-1234-123456789ABC}");
  // A second Init with another id and language returns kOk yet changes nothing: folder, language
  // names and the 53 symbol samples stay those of the first call.
  EXPECT_EQ(m->Init(&other, 5), kOk);
  EXPECT_EQ(m->folder(), platform::Utf8ToUtf16Lenient(Folder()));
  EXPECT_EQ(Str(m->LanguageName()), u"English");
  EXPECT_EQ(Str(m->LanguageEnglishName()), u"English");
  ASSERT_NE(m->SymbolSamples(), nullptr);
  EXPECT_EQ(m->SymbolSamples()->count, 53u);
}

TEST_F(Manager, AFolderThatCannotBeMadeAnswersSeven) {
  WriteFile(data_ / "file", "x");
  // Both an empty data root and a root that is a plain file give kFolderNotMade and leave the
  // manager unstarted.
  for (const std::string& appData : {std::string(), data_ / "file"}) {
    auto m = Make(appData);
    EXPECT_EQ(m->Init(&record_, kLanguage), kFolderNotMade) << appData;
    EXPECT_FALSE(m->initialised());
    EXPECT_EQ(Str(m->LanguageName()), u"");
  }
  // The empty root must not resolve to a folder at the filesystem root; DictionaryFolder itself
  // returns empty for it.
  EXPECT_FALSE(std::filesystem::exists("/CantavisApi4")) << "never the filesystem root";
  EXPECT_EQ(DictionaryFolder("", kAppId, 1), u"");
}

// A registry name with no file behind it: Init creates an empty Songs.udc and makes it current.
// The name list stays at 0 until a later create or remove lists the folder again.
TEST_F(Manager, RegistryNameOfAMissingFileCreatesItEmpty) {
  SetRegistryName(u"Songs");
  auto m = Started();
  EXPECT_EQ(Str(m->CurrentName()), u"Songs");
  EXPECT_TRUE(std::filesystem::is_regular_file(Folder() + "/Songs.udc"));
  EXPECT_EQ(m->NameList()->count, 0u) << "not listed until the next create or remove";
  EXPECT_EQ(m->BeginEdit(), kOk);
}

TEST_F(Manager, RegistryNamesThatAreNoPlainNameMeanNoDictionary) {
  // Names with path separators, dot names or a control character leave no current dictionary. The
  // last check confirms "../escape" wrote nothing outside the language folder.
  for (const std::u16string name : {u"../escape", u"a/b", u"a\\b", u"..", u".", u"x\x01y"}) {
    SetRegistryName(name);
    auto m = Started();
    EXPECT_EQ(Str(m->CurrentName()), u"") << platform::Utf16ToUtf8Lenient(name);
    EXPECT_EQ(m->BeginEdit(), kNoCurrentDictionary);
  }
  EXPECT_FALSE(std::filesystem::exists(data_ / "CantavisApi4/{12345678-1234-1234-1234-123456789ABC}/UDIC/escape.udc"));
}

TEST_F(Manager, ACurrentDictionaryThatCannotBeUsedLeavesTheModuleStartedWithoutOne) {
  std::filesystem::create_directories(Folder());
  struct Case {
    const char* what;
    std::u16string name;
    std::string bytes;  // the file's contents; "<dir>" makes a folder of that name
  };
  // Each case makes Init succeed but leave no current dictionary, and leaves the file's bytes
  // untouched.
  const Case cases[] = {
      {"empty file", u"Empty", ""},
      {"no byte-order mark", u"Bad", "no mark"},
      {"a folder", u"Dir", "<dir>"},
      {"over-long stored name", std::u16string(300, u'n'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = Folder() + "/" + platform::Utf16ToUtf8Lenient(c.name) + ".udc";
    // The 300-unit name exists only in the registry; no file is made for it.
    if (c.name.size() < 200) {
      if (c.bytes == "<dir>") {
        std::filesystem::create_directories(file);
      } else {
        WriteFile(file, c.bytes);
      }
    }
    SetRegistryName(c.name);
    auto m = Make(data_.path());
    EXPECT_EQ(m->Init(&record_, kLanguage), kOk);
    EXPECT_TRUE(m->initialised());
    EXPECT_EQ(Str(m->CurrentName()), u"");
    EXPECT_EQ(m->BeginEdit(), kNoCurrentDictionary);
    if (c.name.size() < 200 && c.bytes != "<dir>") {
      EXPECT_EQ(ReadFile(file), c.bytes) << "left untouched";
    }
    // Another dictionary can still be made current.
    EXPECT_EQ(m->CreateDictionary(u"Fresh"), kOk);
    EXPECT_EQ(Str(m->CurrentName()), u"Fresh");
    m->Release();
    // Removing Fresh.udc lets the next case's create succeed again instead of answering
    // kDictionaryExists.
    std::filesystem::remove(Folder() + "/Fresh.udc");
  }
}

// CreateDictionary keeps only the title of its argument: "Songs.txt" becomes Songs and
// "../up/Other.udc" becomes Other, while "dir/" has no title and is refused. A .udc file or folder
// of that name answers kDictionaryExists. A successful create makes the dictionary current and
// writes its name to the registry.
TEST_F(Manager, CreateChangeAndRemove) {
  auto m = Started();
  EXPECT_EQ(m->CreateDictionary(nullptr), kInvalidArgument);
  EXPECT_EQ(m->CreateDictionary(u""), kInvalidArgument);
  EXPECT_EQ(m->CreateDictionary(u"dir/"), kInvalidArgument) << "no title";
  EXPECT_EQ(m->CreateDictionary(u"Songs.txt"), kOk);
  EXPECT_EQ(Str(m->CurrentName()), u"Songs");
  EXPECT_EQ(RegistryName(), u"Songs");
  EXPECT_TRUE(std::filesystem::is_regular_file(Folder() + "/Songs.udc"));
  EXPECT_EQ(m->CreateDictionary(u"Songs"), kDictionaryExists);
  std::filesystem::create_directory(Folder() + "/Taken.udc");
  EXPECT_EQ(m->CreateDictionary(u"Taken"), kDictionaryExists);
  EXPECT_EQ(m->CreateDictionary(u"../up/Other.udc"), kOk) << "reduced to its title";
  EXPECT_TRUE(std::filesystem::is_regular_file(Folder() + "/Other.udc"));
  ASSERT_EQ(m->NameList()->count, 2u);
  EXPECT_EQ(Str(m->NameList()->names[0]), u"Other");
  EXPECT_EQ(Str(m->NameList()->names[1]), u"Songs");

  // Changing to the current dictionary is kOk with nothing to do, and names are matched
  // case-sensitively.
  EXPECT_EQ(m->ChangeDictionary(nullptr), kInvalidArgument);
  EXPECT_EQ(m->ChangeDictionary(u"Other"), kOk) << "the current one: nothing to do";
  EXPECT_EQ(m->ChangeDictionary(u"songs"), kNoSuchDictionary) << "names are case-sensitive";
  EXPECT_EQ(m->ChangeDictionary(u"Songs"), kOk);
  EXPECT_EQ(RegistryName(), u"Songs");

  // Removing a dictionary that is not current keeps the current one. Removing the current one
  // clears the current name and the registry value, and BeginEdit then answers
  // kNoCurrentDictionary.
  EXPECT_EQ(m->RemoveDictionary(nullptr), kInvalidArgument);
  EXPECT_EQ(m->RemoveDictionary(u""), kInvalidArgument);
  EXPECT_EQ(m->RemoveDictionary(u"Nope"), kNoSuchDictionary);
  EXPECT_EQ(m->RemoveDictionary(u"Other"), kOk);
  EXPECT_EQ(Str(m->CurrentName()), u"Songs");
  EXPECT_EQ(m->RemoveDictionary(u"Songs"), kOk);
  EXPECT_EQ(Str(m->CurrentName()), u"");
  EXPECT_EQ(RegistryName(), u"");
  EXPECT_EQ(m->NameList()->count, 0u);
  EXPECT_EQ(m->BeginEdit(), kNoCurrentDictionary);
}

TEST_F(Manager, ListsOnlyNamesItCanOpenAgain) {
  auto m = Started();
  // None of these files is listed. Only a name ending in lowercase ".udc" counts, and a bare "udc"
  // has no title.
  for (const char* file : {"Upper.UDC", "Mixed.Udc", "plain.txt", "udc"}) {
    WriteFile(Folder() + "/" + file, "");
  }
  ASSERT_EQ(m->CreateDictionary(u"good"), kOk);  // lists the folder again
  ASSERT_EQ(m->NameList()->count, 1u);
  EXPECT_EQ(Str(m->NameList()->names[0]), u"good");
  EXPECT_EQ(m->ChangeDictionary(u"Upper"), kNoSuchDictionary);
  EXPECT_EQ(m->RemoveDictionary(u"Upper"), kNoSuchDictionary);
  EXPECT_TRUE(std::filesystem::exists(Folder() + "/Upper.UDC")) << "left alone";
  // Creating Upper writes Upper.udc, which is listed apart from the unlisted Upper.UDC; removing
  // it deletes only Upper.udc.
  EXPECT_EQ(m->CreateDictionary(u"Upper"), kOk) << "Upper.udc is a name of its own";
  ASSERT_EQ(m->NameList()->count, 2u);
  EXPECT_EQ(m->ChangeDictionary(u"good"), kOk);
  EXPECT_EQ(m->RemoveDictionary(u"Upper"), kOk);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/Upper.udc"));
}

TEST_F(Manager, FileAndRegistryFailures) {
  auto m = Started();
  ASSERT_EQ(m->CreateDictionary(u"First"), kOk);
  ASSERT_EQ(m->CreateDictionary(u"Second"), kOk);

  // The next registry write fails. A failed change keeps Second current, and a failed create
  // deletes the file it had just made.
  platform::reg::FailNthWriteForTesting(1);
  EXPECT_EQ(m->ChangeDictionary(u"First"), kRegistryWriteFailed);
  EXPECT_EQ(Str(m->CurrentName()), u"Second") << "a failed change keeps the old one";
  platform::reg::FailNthWriteForTesting(1);
  EXPECT_EQ(m->CreateDictionary(u"Third"), kRegistryWriteFailed);
  EXPECT_FALSE(std::filesystem::exists(Folder() + "/Third.udc")) << "the new file is removed";
  platform::reg::FailNthWriteForTesting(0);

  // Each fault flag is set around a single call, mapping to kFileNotRemoved and kFileNotCreated.
  faults_->failRemoveFile = true;
  EXPECT_EQ(m->RemoveDictionary(u"First"), kFileNotRemoved);
  faults_->failRemoveFile = false;
  faults_->failCreateTextFile = true;
  EXPECT_EQ(m->CreateDictionary(u"Fourth"), kFileNotCreated);
  faults_->failCreateTextFile = false;

  // A listed dictionary whose file was replaced by one without the mark.
  std::filesystem::remove(Folder() + "/First.udc");
  WriteFile(Folder() + "/First.udc", "xx");
  // A listed name whose file lacks the mark answers kFileNotOpened. Once the file is gone, change
  // and remove both answer kNoSuchDictionary even though the list still holds the name.
  EXPECT_EQ(m->ChangeDictionary(u"First"), kFileNotOpened);
  std::filesystem::remove(Folder() + "/First.udc");
  EXPECT_EQ(m->ChangeDictionary(u"First"), kNoSuchDictionary);
  EXPECT_EQ(m->RemoveDictionary(u"First"), kNoSuchDictionary) << "listed, but not a file";
  EXPECT_EQ(Str(m->CurrentName()), u"Second");
}

TEST_F(Manager, EditsCommitSaveAndLookUps) {
  auto m = Started();
  EXPECT_EQ(m->BeginEdit(), kNoCurrentDictionary);
  ASSERT_EQ(m->CreateDictionary(u"Mine"), kOk);
  // Edit calls made outside BeginEdit answer kNoEditInProgress.
  EXPECT_EQ(m->AddWordPronunciation(u"hel-lo", u"h @ l @U_1"), kNoEditInProgress);
  EXPECT_EQ(m->DeleteWordPronunciation(u"hello"), kNoEditInProgress);
  EXPECT_EQ(m->FinishEdit(1, 1), kNoEditInProgress);

  ASSERT_EQ(m->BeginEdit(), kOk);
  EXPECT_EQ(m->AddWordPronunciation(u"hel-lo", u"h @ l @U_1"), kOk);
  // A tab inside the word is refused, and deleting an absent word gives kWordNotFound.
  EXPECT_EQ(m->AddWordPronunciation(u"bad\tword", u"x"), kInvalidArgument);
  EXPECT_EQ(m->DeleteWordPronunciation(u"absent"), kWordNotFound);
  char16_t out[32];
  // Lookups see only committed entries, so an open edit returns 0 here.
  EXPECT_EQ(m->ConvertWordToPronunciation(u"hello", out, 32), 0) << "not before commit";
  // FinishEdit(0, 1) discards the edit, so the file keeps only UdcBytes of the empty text.
  EXPECT_EQ(m->FinishEdit(0, 1), kOk) << "no commit: discarded, nothing written";
  EXPECT_EQ(ReadFile(Folder() + "/Mine.udc"), UdcBytes(u""));

  ASSERT_EQ(m->BeginEdit(), kOk);
  ASSERT_EQ(m->AddWordPronunciation(u"hel-lo", u"h @ l @U_1"), kOk);
  // "t e n 1234" is 10 units, used below to probe the terminator: a 10-unit buffer has no room for
  // it and returns 0 with an empty string, while 11 units returns 10.
  ASSERT_EQ(m->AddWordPronunciation(u"ten", u"t e n 1234"), kOk);  // 10 units
  // Committing without saving updates lookups but leaves the file as it was.
  EXPECT_EQ(m->FinishEdit(1, 0), kOk);
  EXPECT_EQ(ReadFile(Folder() + "/Mine.udc"), UdcBytes(u"")) << "commit without save";
  // Lookups ignore case and hyphens: "Hel-lo" and "HELLO" both find "hel-lo". The results are the
  // pronunciation's 10 units and the stored word's 6.
  EXPECT_EQ(m->ConvertWordToPronunciation(u"Hel-lo", out, 32), 10);
  EXPECT_EQ(std::u16string(out), u"h @ l @U_1");
  EXPECT_EQ(m->ConvertWordToSyllabicatedWord(u"HELLO", out, 32), 6);
  EXPECT_EQ(std::u16string(out), u"hel-lo");
  EXPECT_EQ(m->ConvertWordToPronunciation(u"ten", out, 10), 0) << "does not fit";
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(m->ConvertWordToPronunciation(u"ten", out, 11), 10);
  EXPECT_EQ(m->ConvertWordToPronunciation(u"nothing", out, 11), 0);

  ASSERT_EQ(m->BeginEdit(), kOk);
  EXPECT_EQ(m->DeleteWordPronunciation(u"TEN"), kOk);
  EXPECT_EQ(m->FinishEdit(1, 1), kOk);
  // The saved file holds one line per entry, word, tab, pronunciation and CRLF, wrapped as
  // UdcBytes builds it.
  EXPECT_EQ(ReadFile(Folder() + "/Mine.udc"), UdcBytes(u"hel-lo\th @ l @U_1\r\n"));

  // Iteration starts at the seek and answers kNoFurtherEntry after the single entry; a zero-length
  // word buffer gives kInvalidArgument.
  m->SeekToBeginWordPronunciation();
  char16_t word[16], pronunciation[16];
  EXPECT_EQ(m->GetNextWordPronunciation(word, 16, pronunciation, 16), kOk);
  EXPECT_EQ(std::u16string(word), u"hel-lo");
  EXPECT_EQ(m->GetNextWordPronunciation(word, 16, pronunciation, 16), kNoFurtherEntry);
  EXPECT_EQ(m->GetNextWordPronunciation(word, 0, pronunciation, 16), kInvalidArgument);
}

TEST_F(Manager, LookUpsRefuseBadLengthsAndWriteOnlyWithinThem) {
  auto m = Started();
  ASSERT_EQ(m->CreateDictionary(u"Mine"), kOk);
  ASSERT_EQ(m->BeginEdit(), kOk);
  ASSERT_EQ(m->AddWordPronunciation(u"word", u"w @r d"), kOk);
  ASSERT_EQ(m->FinishEdit(1, 0), kOk);
  char16_t out[8];
  // Lengths 0, -1 and INT32_MIN, and null pointers, give kLookupBadArguments and leave out
  // untouched.
  for (const std::int32_t bad : {0, -1, INT32_MIN}) {
    std::fill(std::begin(out), std::end(out), u'#');
    EXPECT_EQ(m->ConvertWordToPronunciation(u"word", out, bad), kLookupBadArguments);
    EXPECT_EQ(m->ConvertWordToSyllabicatedWord(u"word", out, bad), kLookupBadArguments);
    EXPECT_EQ(out[0], u'#');
  }
  EXPECT_EQ(m->ConvertWordToPronunciation(nullptr, out, 8), kLookupBadArguments);
  EXPECT_EQ(m->ConvertWordToPronunciation(u"word", nullptr, 8), kLookupBadArguments);
  std::fill(std::begin(out), std::end(out), u'#');
  // "w @r d" needs 7 units and 3 are given, so the call returns 0. It writes only within those 3
  // units, ending with a terminator at out[2], and out[3] keeps its '#'.
  EXPECT_EQ(m->ConvertWordToPronunciation(u"word", out, 3), 0);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[3], u'#');
}

// An open edit on B ends whenever the current dictionary changes: switching to A, creating C, or
// removing B. It survives a no-op change, a failed change, or removing A.
TEST_F(Manager, AnEditBelongsToItsDictionary) {
  auto m = Started();
  ASSERT_EQ(m->CreateDictionary(u"A"), kOk);
  ASSERT_EQ(m->CreateDictionary(u"B"), kOk);
  const struct {
    const char* what;
    std::int32_t (*change)(UserDictionaryManager&);
    bool discards;
  } cases[] = {
      {"change to another", [](UserDictionaryManager& x) { return x.ChangeDictionary(u"A"); }, true},
      {"change to the same", [](UserDictionaryManager& x) { return x.ChangeDictionary(u"B"); }, false},
      {"failed change", [](UserDictionaryManager& x) { return x.ChangeDictionary(u"Z") == kNoSuchDictionary ? 0 : 1; }, false},
      {"create", [](UserDictionaryManager& x) { return x.CreateDictionary(u"C"); }, true},
      {"remove another", [](UserDictionaryManager& x) { return x.RemoveDictionary(u"A"); }, false},
      {"remove the current", [](UserDictionaryManager& x) { return x.RemoveDictionary(u"B"); }, true},
  };
  for (const auto& c : cases) {
    // Start every case with A and B present and B current.
    for (const char16_t* name : {u"A", u"B"}) {
      // ChangeDictionary serves as an existence probe: a missing A or B, removed by an earlier
      // case, is created again.
      if (m->ChangeDictionary(name) == kNoSuchDictionary) {
        ASSERT_EQ(m->CreateDictionary(name), kOk);
      }
    }
    ASSERT_EQ(m->ChangeDictionary(u"B"), kOk);
    ASSERT_EQ(m->BeginEdit(), kOk) << c.what;
    ASSERT_EQ(m->AddWordPronunciation(u"edited", u"e d I t I d"), kOk);
    ASSERT_EQ(c.change(*m), kOk) << c.what;
    EXPECT_EQ(m->editing(), !c.discards) << c.what;
    EXPECT_EQ(m->FinishEdit(1, 1), c.discards ? kNoEditInProgress : kOk) << c.what;
    // A kept edit was committed and saved, so the word is deleted again to return B's file to
    // empty for the next case.
    if (!c.discards) {
      ASSERT_EQ(m->BeginEdit(), kOk);
      ASSERT_EQ(m->DeleteWordPronunciation(u"edited"), kOk);
      ASSERT_EQ(m->FinishEdit(1, 1), kOk);
    }
  }
  // Nothing of a discarded edit reached another dictionary's file.
  for (const char* name : {"A.udc", "C.udc"}) {
    // A and C are checked only if they exist; any that does must still hold no entries.
    if (std::filesystem::exists(Folder() + "/" + name)) {
      EXPECT_EQ(ReadFile(Folder() + "/" + name), UdcBytes(u"")) << name;
    }
  }
}

TEST_F(Manager, AFailedSaveKeepsTheFileAndReportsTwelve) {
  auto m = Started();
  ASSERT_EQ(m->CreateDictionary(u"Mine"), kOk);
  ASSERT_EQ(m->BeginEdit(), kOk);
  ASSERT_EQ(m->AddWordPronunciation(u"one", u"w V n"), kOk);
  ASSERT_EQ(m->FinishEdit(1, 1), kOk);
  const std::string before = ReadFile(Folder() + "/Mine.udc");
  ASSERT_EQ(m->BeginEdit(), kOk);
  ASSERT_EQ(m->AddWordPronunciation(u"two", u"t u:"), kOk);
  // One line is written before the write fails. FinishEdit answers kLineNotWritten, the file keeps
  // its earlier bytes and the edit ends; -1 turns the fault off.
  faults_->writeLinesBeforeFailure = 1;
  EXPECT_EQ(m->FinishEdit(1, 1), kLineNotWritten);
  EXPECT_EQ(ReadFile(Folder() + "/Mine.udc"), before);
  EXPECT_FALSE(m->editing());
  faults_->writeLinesBeforeFailure = -1;
  // A fresh manager reads the old file whole.
  auto again = Started();
  char16_t out[16];
  EXPECT_EQ(again->ConvertWordToPronunciation(u"one", out, 16), 5);
  EXPECT_EQ(again->ConvertWordToPronunciation(u"two", out, 16), 0);
}

}  // namespace
}  // namespace udm::testing
