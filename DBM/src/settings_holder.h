// Scoped ownership of the shared utilities' settings object, and a text read into a
// string.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "shared/settings_win.h"

namespace Osmira4 {

struct SettingsReleaser {
  void operator()(ISettings* settings) const { settings->Release(); }
};
using SettingsHolder = std::unique_ptr<ISettings, SettingsReleaser>;

inline SettingsHolder MakeSettings() { return SettingsHolder(new CSettings_Win); }

// Reads a text value of at most maxUnits units (longer texts are cut); false when it
// cannot be read.
inline bool ReadSettingsText(ISettings* settings, SettingsRoot root, const platform::wstring& key,
                             const platform::wchar* name, std::uint32_t maxUnits,
                             platform::wstring* out) {
  std::vector<platform::wchar> buffer(maxUnits + 1, 0);
  if (settings->ReadString(root, key.c_str(), name, buffer.data(), maxUnits) == 0) return false;
  *out = buffer.data();
  return true;
}

}  // namespace Osmira4
