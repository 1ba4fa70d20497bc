// UserDictionaryManager: the module's one manager of the user's English pronunciation
// dictionaries for one host application and language id. Named dictionaries are .udc
// files in <application data>/CantavisApi4/<host application id>/UDIC/<language id>/;
// the current one is named by the registry value "UserDictionary" under
// HKEY_CURRENT_USER\Software\CantavisApi4\<host application id>\UDM\<language id>.
//
// Every operation mirrors one export of cx_udm4_ENG and answers its codes (udm_codes.h).
// An open edit belongs to the dictionary it was opened on: a change, creation or removal
// that replaces the current dictionary discards it.
//
// Ownership: texts and records returned stay owned by the manager: names until the next
// call that changes them, the name list until the next enumeration.
// Thread safety: none; the callers serialise every call (registry calls take the library's
// registry lock).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "osmira/init_record.h"
#include "osmira/udm_records.h"
#include "platform/wide.h"
#include "shared/file_manager.h"
#include "shared/settings.h"
#include "udm/word_table.h"

namespace udm {

// Where the manager finds the world; tests replace parts of it.
struct ManagerEnvironment {
  // The user's application-data folder (UTF-8); empty when there is none.
  std::function<std::string()> appDataFolder;
  // A new file access object for the manager or one of its word tables (owned by it).
  std::function<IFileManager*()> makeFileManager;

  static ManagerEnvironment Default();
};

// The dictionary folder under an application-data folder, or "" when that is empty.
platform::wstring DictionaryFolder(const std::string& appData, platform::wstring_view appId,
                                   std::int32_t languageId);
// The registry key (under HKEY_CURRENT_USER) that holds the current dictionary's name.
platform::wstring CurrentNameKey(platform::wstring_view appId, std::int32_t languageId);

class UserDictionaryManager {
 public:
  UserDictionaryManager();
  explicit UserDictionaryManager(ManagerEnvironment environment);
  ~UserDictionaryManager();
  UserDictionaryManager(const UserDictionaryManager&) = delete;
  UserDictionaryManager& operator=(const UserDictionaryManager&) = delete;

  std::int32_t Init(const Osmira4::InitRecord* record, std::int32_t languageId);
  void Release();

  std::int32_t ConvertWordToPronunciation(const platform::wchar* word, platform::wchar* out,
                                          std::int32_t length) const;
  std::int32_t ConvertWordToSyllabicatedWord(const platform::wchar* word, platform::wchar* out,
                                             std::int32_t length) const;
  void SeekToBeginWordPronunciation();
  std::int32_t GetNextWordPronunciation(platform::wchar* word, std::int32_t wordLength,
                                        platform::wchar* pronunciation,
                                        std::int32_t pronunciationLength);
  // The supported language's name ("English" in either form); "" before initialisation.
  const platform::wchar* LanguageName() const { return initialised_ ? u"English" : u""; }
  const platform::wchar* LanguageEnglishName() const { return LanguageName(); }
  const platform::wchar* CurrentName() const { return currentName_.c_str(); }
  const Osmira4::UDicNameList* NameList() const;
  const Osmira4::PronunciationSymbolSamples* SymbolSamples() const;

  std::int32_t ChangeDictionary(const platform::wchar* name);
  std::int32_t CreateDictionary(const platform::wchar* name);
  std::int32_t RemoveDictionary(const platform::wchar* name);
  std::int32_t BeginEdit();
  std::int32_t FinishEdit(std::int32_t commit, std::int32_t save);
  std::int32_t AddWordPronunciation(const platform::wchar* word,
                                    const platform::wchar* pronunciation);
  std::int32_t DeleteWordPronunciation(const platform::wchar* word);

  bool initialised() const { return initialised_; }
  bool editing() const { return edit_ != nullptr; }
  const platform::wstring& folder() const { return folder_; }

 private:
  std::unique_ptr<WordTable> NewTable() const;
  platform::wstring DictionaryPath(const platform::wstring& name) const;
  bool IsListed(const platform::wchar* name) const;
  void EnumDictionaries();
  std::int32_t WriteCurrentName(const platform::wchar* name);
  std::int32_t CopyEntry(const platform::wchar* word, platform::wchar* out, std::int32_t length,
                         bool pronunciation) const;
  // Makes `table` current under `name` and drops any open edit of the old dictionary.
  void MakeCurrent(std::unique_ptr<WordTable> table, const platform::wstring& name);
  // Writes to standard error why the stored current dictionary is not used.
  static void ReportUnusableCurrent(const platform::wstring& what, const std::string& why);

  ManagerEnvironment environment_;
  bool initialised_ = false;
  platform::wstring nameKey_;  // CurrentNameKey of the host application and language
  std::unique_ptr<WordTable> current_;
  std::unique_ptr<WordTable> edit_;
  platform::wstring currentName_;
  std::vector<platform::wstring> names_;
  std::vector<const platform::wchar*> namePointers_;
  Osmira4::UDicNameList nameList_{0, nullptr};
  platform::wstring folder_;
  Osmira4::ISettings* settings_ = nullptr;
  IFileManager* files_ = nullptr;
};

}  // namespace udm
