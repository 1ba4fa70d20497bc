// Scoped ownership of the shared utilities' settings object.
#pragma once

#include <memory>

#include "shared/settings_win.h"

namespace Osmira4 {

struct SettingsReleaser {
  void operator()(ISettings* settings) const { settings->Release(); }
};
using SettingsHolder = std::unique_ptr<ISettings, SettingsReleaser>;

inline SettingsHolder MakeSettings() { return SettingsHolder(new CSettings_Win); }

}  // namespace Osmira4
