// The expression library: found under ROOT_PATH, checked and read at start-up.
#include <vector>

#include "dbm/dbm_app.h"
#include "dbm/exp_lib_reader.h"
#include "dbm/registry_paths.h"
#include "file_manager_holder.h"
#include "settings_holder.h"
#include "shared/string_utils.h"

namespace Osmira4 {

using platform::wchar;
using platform::wstring;

// Resetting first means a failed load leaves no expression library, so GetExpLib returns null. The
// folder is found, then read, and the library object is built only when neither step was fatal.
ResultCode CDBMApp::LoadExpLib() {
  expLib_.reset();
  ExpLibRecord record;
  ResultCode result = FindExpLibDir(&record);
  if (!IsFatalResult(result)) result = ReadExpLib(&record);
  if (!IsFatalResult(result)) expLib_ = std::make_unique<CExpLib>(record);
  return result;
}

ResultCode CDBMApp::FindExpLibDir(ExpLibRecord* record) {
  *record = ExpLibRecord();
  SettingsHolder settings = MakeSettings();
  wstring root;
  // ROOT_PATH comes from the local-machine common settings; without it there is no expression
  // library.
  if (!ReadSettingsText(settings.get(), kSettingsLocalMachine, kCommonKey, u"ROOT_PATH",
                        kMaxPathUnits, &root)) {
    return kResultNoExpressionLibrary;
  }
  // Backslashes become forward slashes in the folder path.
  record->folder = ReplaceChar(JoinPath(root.c_str(), kExpLibSubfolder).c_str(), u'\\', u'/');
  return kResultOk;
}

ResultCode CDBMApp::ReadExpLib(ExpLibRecord* record) {
  FileManagerHolder files = MakeFileManager();
  const wchar* folder = record->folder.c_str();
  std::vector<wstring> names, folders;
  // A missing, unlistable or file-less folder counts as no expression library.
  if (files->IsDirectory(folder) == 0 || files->ListDirectory(folder, &names, &folders) == 0 ||
      names.empty()) {
    return kResultNoExpressionLibrary;
  }
  const wstring* ddb = FindFirstWithExtension(files.get(), names, u".ddb");
  const wstring* ved = FindFirstWithExtension(files.get(), names, u".ved");
  // A .ddb, a .ved and a .ddi file must all be present; the .ddi is only checked for, never read.
  if (ddb == nullptr || ved == nullptr ||
      FindFirstWithExtension(files.get(), names, u".ddi") == nullptr) {
    return kResultNoExpressionLibrary;
  }
  // The first .ddb found becomes the library path, and the first .ved is read as the index that
  // fills the record.
  record->path = files->ToForwardSlashes(JoinPath(folder, ddb->c_str()).c_str());
  const wstring index = files->ToForwardSlashes(JoinPath(folder, ved->c_str()).c_str());
  if (ReadExpLibIndex(index.c_str(), record) == 0) return kResultNoExpressionLibrary;
  return kResultOk;
}

}  // namespace Osmira4
