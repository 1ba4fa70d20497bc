// Scoped ownership of the shared utilities' file manager, and the look-up of a library
// folder's files by extension.
#pragma once

#include <memory>
#include <vector>

#include "shared/file_manager_win.h"

namespace Osmira4 {

struct FileManagerReleaser {
  void operator()(IFileManager* files) const { files->Release(); }
};
using FileManagerHolder = std::unique_ptr<IFileManager, FileManagerReleaser>;

inline FileManagerHolder MakeFileManager() { return FileManagerHolder(new CFileManager_Win); }

// The first of `names` (in list order) whose extension is `extension` (lower case, with
// its dot, e.g. u".ddb"), or null. Names whose extension cannot be read are skipped.
inline const platform::wstring* FindFirstWithExtension(IFileManager* files,
                                                       const std::vector<platform::wstring>& names,
                                                       const platform::wchar* extension) {
  for (const platform::wstring& name : names) {
    platform::wstring found;
    if (files->GetExtension(name.c_str(), &found) != 0 && found == extension) return &name;
  }
  return nullptr;
}

}  // namespace Osmira4
