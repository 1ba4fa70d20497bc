// The voice library scan: registry keys of three generations, then the folder checks.
#include <vector>

#include "dbm/dbm_app.h"
#include "dbm/registry_paths.h"
#include "dbm/uvoice_definition.h"
#include "file_manager_holder.h"
#include "settings_holder.h"
#include "shared/string_utils.h"

namespace Osmira4 {

using platform::wchar;
using platform::wstring;

namespace {

// Reads one library subkey into a record; false when the subkey is skipped.
bool ReadLibrarySubkey(ISettings* settings, IFileManager* files, const VoiceLibraryKey& key,
                       const wstring& subkeyName, VoiceLibRecord* record) {
  // A subkey counts only if INSTALLED reads and is nonzero.
  const wstring path = wstring(key.path) + u"\\" + subkeyName;
  std::uint32_t installed = 0;
  if (settings->ReadDWORD(kSettingsLocalMachine, path.c_str(), u"INSTALLED", &installed) == 0 ||
      installed == 0) {
    return false;
  }
  // Generation 2 libraries take their id from ORGID; the other generations use the subkey name
  // itself.
  if (key.generation == 2) {
    // One unit more than an id may have, so that a longer id is seen and skipped.
    if (!ReadSettingsText(settings, kSettingsLocalMachine, path, u"ORGID", kMaxIdUnits + 1, &record->id)) {
      return false;
    }
  } else {
    record->id = subkeyName;
  }
  // The same limit applies to subkey names used as ids, so an overlong name is skipped as well.
  if (record->id.size() > kMaxIdUnits) return false;
  wstring folder;
  if (!ReadSettingsText(settings, kSettingsLocalMachine, path, u"DRP", kMaxDrpUnits, &record->drp) ||
      !ReadSettingsText(settings, kSettingsLocalMachine, path, u"PATH", kMaxPathUnits, &folder)) {
    return false;
  }
  // The folder is stored without a trailing separator and with forward slashes, ready for JoinPath
  // in CheckVoiceLibraryFiles.
  record->folder = files->ToForwardSlashes(StripTrailingSeparator(folder.c_str()).c_str());
  record->generation = key.generation;
  // The language id is the library's own LANGID value (0 when absent); a library whose
  // language id cannot be a bank select is not listed.
  std::uint32_t languageId = 0;
  settings->ReadDWORD(kSettingsLocalMachine, path.c_str(), u"LANGID", &languageId);
  if (languageId > static_cast<std::uint32_t>(kMaxBankSelect)) return false;
  record->languageId = languageId;
  return true;
}

}  // namespace

// The key scan and the file check run in order. Libraries are published only when at least one
// passes both; otherwise the result is kResultNoVoiceLibraries and voiceLibs_ stays empty.
ResultCode CDBMApp::LoadVoiceLibraries() {
  voiceLibs_.clear();
  VoiceLibRecordMap records;
  ResultCode result = static_cast<ResultCode>(ScanVoiceLibraryKeys(&records));
  if (!IsFatalResult(result)) result = static_cast<ResultCode>(CheckVoiceLibraryFiles(&records));
  if (IsFatalResult(result)) return result;
  if (records.empty()) return kResultNoVoiceLibraries;
  return PublishVoiceLibraries(records);
}

std::int32_t CDBMApp::ScanVoiceLibraryKeys(VoiceLibRecordMap* records) {
  records->clear();
  libraryPresets_.clear();
  SettingsHolder settings = MakeSettings();
  FileManagerHolder files = MakeFileManager();
  // Keys are visited in kVoiceLibraryKeys order and emplace keeps the first record for an id, so
  // an id found under an earlier key hides the same id under later keys.
  for (const VoiceLibraryKey& key : kVoiceLibraryKeys) {
    IStringList* subkeys = settings->EnumSubKeys(kSettingsLocalMachine, key.path);
    if (subkeys == nullptr) continue;
    for (std::uint32_t i = 0; i < subkeys->GetCount(); ++i) {
      const wstring subkeyName = subkeys->GetString(i);
      VoiceLibRecord record;
      if (!ReadLibrarySubkey(settings.get(), files.get(), key, subkeyName, &record)) continue;
      const wstring id = record.id;
      if (!records->emplace(id, std::move(record)).second) continue;
      // Presets are read only for generation 4 libraries and kept only when non-empty.
      // libraryPresets_ is cleared at the start of every scan.
      if (key.generation == 4) {
        VoiceLibPresetMap presets;
        ReadVoiceLibPresets(key.path, id, &presets);
        if (!presets.empty()) libraryPresets_[id] = std::move(presets);
      }
    }
  }
  return 0;
}

// A library passes only if the directory named by its folder and id can be listed and holds a
// .ddb, a .uvd and a .ddi file, and its .uvd definition reads. Failing records are dropped
// silently. The first .ddb found becomes the database path.
std::int32_t CDBMApp::CheckVoiceLibraryFiles(VoiceLibRecordMap* records) {
  FileManagerHolder files = MakeFileManager();
  VoiceLibRecordMap passed;
  for (auto& [id, record] : *records) {
    const wstring dir = JoinPath(record.folder.c_str(), id.c_str());
    std::vector<wstring> names, folders;
    if (files->IsDirectory(dir.c_str()) == 0 ||
        files->ListDirectory(dir.c_str(), &names, &folders) == 0) {
      continue;
    }
    const wstring* ddb = FindFirstWithExtension(files.get(), names, u".ddb");
    const wstring* uvd = FindFirstWithExtension(files.get(), names, u".uvd");
    if (ddb == nullptr || uvd == nullptr ||
        FindFirstWithExtension(files.get(), names, u".ddi") == nullptr) {
      continue;
    }
    record.databasePath = files->ToForwardSlashes(JoinPath(dir.c_str(), ddb->c_str()).c_str());
    const wstring uvdPath = files->ToForwardSlashes(JoinPath(dir.c_str(), uvd->c_str()).c_str());
    // A record whose .uvd definition cannot be read is dropped even though all three files exist.
    if (ReadUVoiceDefinition(uvdPath.c_str(), &record) == 0) continue;
    passed.emplace(id, std::move(record));
  }
  *records = std::move(passed);
  return 0;
}

ResultCode CDBMApp::PublishVoiceLibraries(const VoiceLibRecordMap& records) {
  voiceLibs_.clear();
  if (records.empty()) return kResultNoVoiceLibraries;
  for (const auto& [id, record] : records) {
    // The find check keeps the first item for an id, so voiceLibs_ never holds two items with the
    // same id.
    if (voiceLibs_.find(id) == voiceLibs_.end()) {
      voiceLibs_.emplace(id, std::make_unique<CVoiceLib>(record));
    }
  }
  return kResultOk;
}

}  // namespace Osmira4
