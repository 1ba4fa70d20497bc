// UserDictionaryManager: initialisation, the dictionary list, dictionary changes, edits
// and look-ups of the user dictionary module.
#include "udm/dictionary_manager.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/shell_folders.h"
#include "platform/utf.h"
#include "shared/file_manager_win.h"
#include "shared/settings_win.h"
#include "udm/plain_name.h"
#include "udm/symbol_samples.h"
#include "udm/udm_codes.h"

namespace udm {
namespace {

// Registry value, under nameKey_, that holds the name of the current dictionary.
constexpr platform::wchar kValueName[] = u"UserDictionary";
constexpr platform::wchar kExtension[] = u".udc";
// Units of the registry value read (the buffer holds one more for the terminator).
constexpr std::uint32_t kNameUnits = 256;

// The id is read only up to the field's fixed size, as WcsNLen measures it, so a field without a
// terminator does not run past its end.
platform::wstring ApplicationId(const Osmira4::InitRecord& record) {
  return platform::wstring(record.applicationId,
                           platform::WcsNLen(record.applicationId, Osmira4::kApplicationIdField));
}

}  // namespace

// Production environment: the per-user application data folder, and a new file access object on
// each request; whoever calls makeFileManager owns what it returns.
ManagerEnvironment ManagerEnvironment::Default() {
  return ManagerEnvironment{[] { return platform::AppDataFolder(); },
                            []() -> IFileManager* { return new CFileManager_Win(); }};
}

// Joins the data folder, a fixed module folder, the application id, UDIC and the language id as
// text. An empty data folder yields an empty path, which Init reports as a folder it cannot make.
platform::wstring DictionaryFolder(const std::string& appData, platform::wstring_view appId,
                                   std::int32_t languageId) {
  if (appData.empty()) return platform::wstring();
  // Trailing slashes are dropped before the fixed part is appended, but a lone "/" is kept:
  // "/data//" becomes "/data", then "/data/..." follows.
  platform::wstring folder = platform::Utf8ToUtf16Lenient(appData);
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  folder += u"/CantavisApi4/";
  folder += appId;
  folder += u"/UDIC/";
  folder += platform::ToWide(languageId);
  return folder;
}

// Settings key under the current-user root; each application and language pair keeps its own
// current name.
platform::wstring CurrentNameKey(platform::wstring_view appId, std::int32_t languageId) {
  platform::wstring key = u"Software\\CantavisApi4\\";
  key += appId;
  key += u"\\UDM\\";
  key += platform::ToWide(languageId);
  return key;
}

UserDictionaryManager::UserDictionaryManager()
    : UserDictionaryManager(ManagerEnvironment::Default()) {}

UserDictionaryManager::UserDictionaryManager(ManagerEnvironment environment)
    : environment_(std::move(environment)) {}

UserDictionaryManager::~UserDictionaryManager() { Release(); }

// Each table gets its own file access object, because a table releases the one it holds.
std::unique_ptr<WordTable> UserDictionaryManager::NewTable() const {
  return std::make_unique<WordTable>(environment_.makeFileManager());
}

// The name plus the exact lower-case extension. Callers pass only listed or plain names, so the
// path stays inside folder_.
platform::wstring UserDictionaryManager::DictionaryPath(const platform::wstring& name) const {
  return folder_ + u"/" + name + kExtension;
}

std::int32_t UserDictionaryManager::Init(const Osmira4::InitRecord* record,
                                         std::int32_t languageId) {
  // A second Init does nothing and answers success, even with other arguments. Release must run
  // first to initialise again.
  if (initialised_) return kOk;
  if (record == nullptr) return kInvalidArgument;
  const platform::wstring appId = ApplicationId(*record);
  // The id names a folder and a registry key: it must be one plain path component.
  if (appId.size() != Osmira4::kApplicationIdLength || !IsPlainName(appId)) {
    return kInvalidArgument;
  }
  // The cast turns a negative id into a huge one: -1 becomes 4294967295 and is refused, so only 0
  // to 127 pass.
  if (static_cast<std::uint32_t>(languageId) > 127) return kLanguageOutOfRange;

  // From here on every failure path calls Release, so no half-built state survives.
  current_ = NewTable();
  settings_ = new Osmira4::CSettings_Win();
  files_ = environment_.makeFileManager();
  nameKey_ = CurrentNameKey(appId, languageId);

  folder_ = DictionaryFolder(environment_.appDataFolder(), appId, languageId);
  if (folder_.empty() || !files_->CreateDirectories(folder_.c_str())) {
    Release();
    return kFolderNotMade;
  }
  // The list is built before the stored name is read, so it holds the files present at this point.
  EnumDictionaries();

  // One unit more than a name may have, to tell an over-long stored name from a full one.
  platform::wchar stored[kNameUnits + 2] = {};
  // The read's result is not checked. A missing key or value leaves stored empty, IsPlainName
  // refuses the empty name, and the module starts with no current dictionary.
  settings_->ReadString(Osmira4::kSettingsCurrentUser, nameKey_.c_str(), kValueName, stored,
                        kNameUnits + 1);
  const platform::wstring name(stored);
  // A stored name longer than kNameUnits units is never opened; the report shows only its first 32
  // units.
  if (name.size() > kNameUnits) {
    ReportUnusableCurrent(name.substr(0, 32) + u"...", "the stored name is too long");
  } else if (IsPlainName(name)) {
    // A name that is not one plain file name counts as no current dictionary.
    const platform::wstring path = DictionaryPath(name);
    // When the stored name's file is gone, an empty read-only file is made so that it loads as an
    // empty dictionary. A folder of that name is left alone, and Load then fails below.
    if (!files_->IsFile(path.c_str()) && !files_->IsDirectory(path.c_str())) {
      files_->CreateTextFile(path.c_str(), kFilePermissionRead);
    }
    const std::int32_t loaded = current_->Load(path.c_str());
    if (loaded == kOk) {
      currentName_ = name;
    } else {
      // One unreadable user file must not stop the module (and with it the runtime): the
      // module starts without a current dictionary and the file is left as it is.
      current_ = NewTable();
      // The stored name stays in the settings, so the same report follows at the next Init.
      ReportUnusableCurrent(path, "it cannot be read (code " + std::to_string(loaded) + ")");
    }
  }
  initialised_ = true;
  return kOk;
}

void UserDictionaryManager::ReportUnusableCurrent(const platform::wstring& what,
                                                  const std::string& why) {
  // Only writes a line to standard error; Init's answer does not depend on it.
  const std::string name = platform::Utf16ToUtf8Lenient(what);
  std::fprintf(stderr, "cx_udm4: user dictionary \"%s\" is not used: %s\n", name.c_str(),
               why.c_str());
}

// Can run repeatedly and before Init: every pointer is nulled after its release, and the
// destructor relies on this.
void UserDictionaryManager::Release() {
  initialised_ = false;
  // Tables are reset first; each releases its own file access object, separate from files_.
  current_.reset();
  edit_.reset();
  names_.clear();
  namePointers_.clear();
  // nameList_ pointed into namePointers_, so it is reset together with the vectors.
  nameList_ = Osmira4::UDicNameList{0, nullptr};
  currentName_.clear();
  folder_.clear();
  nameKey_.clear();
  if (settings_) settings_->Release();
  settings_ = nullptr;
  if (files_) files_->Release();
  files_ = nullptr;
}

// Rebuilds names_, then the pointer array, then the published list. A list that NameList returned
// earlier is stale afterwards.
void UserDictionaryManager::EnumDictionaries() {
  names_.clear();
  std::vector<platform::wstring> files, folders;
  files_->ListDirectory(folder_.c_str(), &files, &folders);
  platform::wstring extension, title;
  for (const platform::wstring& file : files) {
    const platform::wstring path = folder_ + u"/" + file;
    if (!files_->IsFile(path.c_str())) continue;
    if (!files_->GetExtension(path.c_str(), &extension) || extension != kExtension) continue;
    // Only names that open again: the module builds a dictionary's path as name + ".udc",
    // so a file whose extension differs in case (Upper.UDC) cannot be changed to, removed
    // or recreated by its listed name.
    if (!platform::wstring_view(file).ends_with(kExtension)) continue;
    // The title must itself be a plain name, so every listed name can go through DictionaryPath.
    if (!files_->GetFileTitle(path.c_str(), &title) || !IsPlainName(title)) continue;
    names_.push_back(title);
  }
  // Pointers are taken only once names_ is complete, because push_back can move the strings and
  // would leave earlier pointers dangling.
  namePointers_.clear();
  for (const platform::wstring& name : names_) namePointers_.push_back(name.c_str());
  // An empty folder publishes a count of 0 with a null array.
  nameList_ = Osmira4::UDicNameList{static_cast<std::uint32_t>(names_.size()),
                                    namePointers_.empty() ? nullptr : namePointers_.data()};
}

// Exact, case-sensitive comparison of units against the last enumeration.
bool UserDictionaryManager::IsListed(const platform::wchar* name) const {
  return std::find(names_.begin(), names_.end(), platform::View(name)) != names_.end();
}

// Stores the name that the next Init opens; the empty string means no current dictionary.
std::int32_t UserDictionaryManager::WriteCurrentName(const platform::wchar* name) {
  if (name == nullptr) return kInvalidArgument;
  // The result of creating the key is ignored; only the write decides between 0 and 1.
  settings_->CreateKey(Osmira4::kSettingsCurrentUser, nameKey_.c_str());
  return settings_->WriteString(Osmira4::kSettingsCurrentUser, nameKey_.c_str(), kValueName, name)
             ? kOk
             : kRegistryWriteFailed;
}

// Any edit in progress is dropped, because its copy was taken from the table being replaced.
void UserDictionaryManager::MakeCurrent(std::unique_ptr<WordTable> table,
                                        const platform::wstring& name) {
  current_ = std::move(table);
  currentName_ = name;
  edit_.reset();
}

// Shared body of both look-ups; pronunciation selects the field that is copied.
std::int32_t UserDictionaryManager::CopyEntry(const platform::wchar* word, platform::wchar* out,
                                              std::int32_t length, bool pronunciation) const {
  if (!initialised_ || word == nullptr || out == nullptr || length <= 0) {
    return kLookupBadArguments;
  }
  // The whole buffer is zeroed first, so a miss or an over-long text leaves an empty, terminated
  // string.
  std::fill_n(out, static_cast<std::size_t>(length), platform::wchar{0});
  const WordEntry* entry = current_->Lookup(word);
  if (entry == nullptr) return 0;
  const platform::wstring& text = pronunciation ? entry->pronunciation : entry->syllabicatedWord;
  // The text must fit with its terminator. With length 5, "hello" (5 units) answers 0; with length
  // 6 it is copied and the answer is 5.
  if (text.size() >= static_cast<std::size_t>(length)) return 0;
  std::copy(text.begin(), text.end(), out);
  return static_cast<std::int32_t>(text.size());
}

std::int32_t UserDictionaryManager::ConvertWordToPronunciation(const platform::wchar* word,
                                                               platform::wchar* out,
                                                               std::int32_t length) const {
  return CopyEntry(word, out, length, true);
}

std::int32_t UserDictionaryManager::ConvertWordToSyllabicatedWord(const platform::wchar* word,
                                                                  platform::wchar* out,
                                                                  std::int32_t length) const {
  return CopyEntry(word, out, length, false);
}

// Before Init this does nothing, and there is no result to report.
void UserDictionaryManager::SeekToBeginWordPronunciation() {
  if (initialised_) current_->SeekToBegin();
}

std::int32_t UserDictionaryManager::GetNextWordPronunciation(platform::wchar* word,
                                                             std::int32_t wordLength,
                                                             platform::wchar* pronunciation,
                                                             std::int32_t pronunciationLength) {
  if (!initialised_) return kNotInitialized;
  return current_->Next(word, wordLength, pronunciation, pronunciationLength);
}

// The pointer stays valid until the next enumeration or Release.
const Osmira4::UDicNameList* UserDictionaryManager::NameList() const {
  return initialised_ ? &nameList_ : nullptr;
}

const Osmira4::PronunciationSymbolSamples* UserDictionaryManager::SymbolSamples() const {
  return initialised_ ? &udm::SymbolSamples() : nullptr;
}

std::int32_t UserDictionaryManager::ChangeDictionary(const platform::wchar* name) {
  if (!initialised_) return kNotInitialized;
  if (name == nullptr) return kInvalidArgument;
  // The current name answers success without a reload, even when it is not in the list.
  if (platform::View(name) == currentName_) return kOk;
  if (!IsListed(name)) return kNoSuchDictionary;
  const platform::wstring newName(name);
  std::unique_ptr<WordTable> table = NewTable();
  // The file loads into a separate table first, and the name is stored only after that. The swap
  // happens only when both succeed, so any failure leaves the current table, its name and the
  // stored name as they were.
  std::int32_t result = table->Load(DictionaryPath(newName).c_str());
  if (result == kOk) result = WriteCurrentName(name);
  if (result != kOk) return result;
  MakeCurrent(std::move(table), newName);
  return kOk;
}

std::int32_t UserDictionaryManager::CreateDictionary(const platform::wchar* name) {
  if (!initialised_) return kNotInitialized;
  if (name == nullptr || name[0] == 0) return kInvalidArgument;
  platform::wstring title;
  // Only the title that GetFileTitle derives from the name is used, and that title must be a plain
  // name.
  if (!files_->GetFileTitle(name, &title) || !IsPlainName(title)) return kInvalidArgument;
  const platform::wstring path = DictionaryPath(title);
  // The name is refused if it is already listed, or if a file or folder already sits at its path.
  if (IsListed(title.c_str()) || files_->IsFile(path.c_str()) ||
      files_->IsDirectory(path.c_str())) {
    return kDictionaryExists;
  }
  // The new file is read-only. Save can still replace it, because it renames a temporary file over
  // it.
  if (!files_->CreateTextFile(path.c_str(), kFilePermissionRead)) return kFileNotCreated;
  std::unique_ptr<WordTable> table = NewTable();
  std::int32_t result = table->Load(path.c_str());
  if (result == kOk) result = WriteCurrentName(title.c_str());
  // On failure the new file is removed again, so no unlisted empty dictionary is left behind and
  // the current dictionary stays as it was.
  if (result != kOk) {
    files_->RemoveFile(path.c_str());
    return result;
  }
  MakeCurrent(std::move(table), title);
  // Listing again puts the new name where IsListed and NameList find it.
  EnumDictionaries();
  return kOk;
}

std::int32_t UserDictionaryManager::RemoveDictionary(const platform::wchar* name) {
  if (!initialised_) return kNotInitialized;
  if (name == nullptr || name[0] == 0) return kInvalidArgument;
  const platform::wstring removed(name);
  const platform::wstring path = DictionaryPath(removed);
  // The name is used as given, without GetFileTitle, and must match a listed name exactly.
  if (!IsListed(name) || !files_->IsFile(path.c_str())) return kNoSuchDictionary;
  if (!files_->RemoveFile(path.c_str())) return kFileNotRemoved;
  EnumDictionaries();
  // Removing a dictionary other than the current one leaves the current table and any edit
  // untouched.
  if (removed != currentName_) return kOk;
  MakeCurrent(NewTable(), platform::wstring());
  // The current dictionary becomes an empty, unnamed table. The answer is that of storing the
  // empty name, since the file is already gone.
  return WriteCurrentName(u"");
}

// Edits work on a copy of the current table. A second call replaces the copy and drops its
// uncommitted changes.
std::int32_t UserDictionaryManager::BeginEdit() {
  if (!initialised_) return kNotInitialized;
  // A named current dictionary is required: after an Init without one, or after removing it,
  // editing is refused.
  if (currentName_.empty()) return kNoCurrentDictionary;
  edit_ = NewTable();
  const std::int32_t result = edit_->CopyFrom(current_.get());
  if (result != kOk) edit_.reset();
  return result;
}

// A nonzero commit copies the edit into the current table; save takes effect only together with
// commit.
std::int32_t UserDictionaryManager::FinishEdit(std::int32_t commit, std::int32_t save) {
  if (!initialised_) return kNotInitialized;
  if (!edit_) return kNoEditInProgress;
  std::int32_t result = kOk;
  if (commit) {
    result = current_->CopyFrom(edit_.get());
    if (result == kOk && save) result = current_->Save(DictionaryPath(currentName_).c_str());
  }
  // The edit ends whatever the result. A failed save leaves the committed entries in memory and
  // the file as it was, and further changes need a new BeginEdit.
  edit_.reset();
  return result;
}

// Changes go only to the copy; look-ups and iteration keep reading the current table until
// FinishEdit commits.
std::int32_t UserDictionaryManager::AddWordPronunciation(const platform::wchar* word,
                                                         const platform::wchar* pronunciation) {
  if (!initialised_) return kNotInitialized;
  if (!edit_) return kNoEditInProgress;
  return edit_->Add(word, pronunciation);
}

// Like AddWordPronunciation, this touches only the edit copy.
std::int32_t UserDictionaryManager::DeleteWordPronunciation(const platform::wchar* word) {
  if (!initialised_) return kNotInitialized;
  if (!edit_) return kNoEditInProgress;
  return edit_->Remove(word);
}

}  // namespace udm
