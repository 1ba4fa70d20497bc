/*
 * Reads where the runtime and its language modules are registered in machine-wide settings.
 * ReadRuntimeFolder returns ROOT_PATH without its trailing separator. CollectLanguageModules walks
 * the per-language subkeys and joins each subkey's named relative path onto ROOT_PATH. Both open
 * their own settings object through ScopedSettings and read ROOT_PATH first, returning
 * kResultInvalidEnvironment when it cannot be read. Every value goes through ReadPathValue's
 * fixed-size buffer.
 */
#include "module_discovery.h"

#include <vector>

#include "shared/settings_win.h"
#include "shared/string_utils.h"

namespace Osmira4 {
namespace {

constexpr std::uint32_t kPathUnits = 4096;

// A CSettings_Win for one operation, released at scope end.
class ScopedSettings {
 public:
  ScopedSettings() : settings_(new CSettings_Win()) {}
  ~ScopedSettings() { settings_->Release(); }
  ScopedSettings(const ScopedSettings&) = delete;
  ScopedSettings& operator=(const ScopedSettings&) = delete;
  ISettings* operator->() const { return settings_; }
  ISettings* get() const { return settings_; }

 private:
  ISettings* settings_;
};

// Reads a text value of at most 4096 units; false when it cannot be read.
bool ReadPathValue(ISettings* settings, const platform::wchar* key,
                   const platform::wchar* name, platform::wstring* out) {
  // One unit more than the limit handed to ReadString, so the terminator written at index
  // kPathUnits never overwrites value data.
  std::vector<platform::wchar> buffer(kPathUnits + 1, 0);
  if (!settings->ReadString(kSettingsLocalMachine, key, name, buffer.data(), kPathUnits)) {
    return false;
  }
  // Terminates whether or not ReadString did, so a value filling all 4096 units still ends there.
  buffer[kPathUnits] = 0;
  *out = buffer.data();
  return true;
}

}  // namespace

ResultCode ReadRuntimeFolder(platform::wstring* folder) {
  ScopedSettings settings;
  platform::wstring rootPath;
  if (!ReadPathValue(settings.get(), kCommonKey, kRootPathValue, &rootPath)) {
    return kResultInvalidEnvironment;
  }
  *folder = StripTrailingSeparator(rootPath.c_str());
  return kResultOk;
}

ResultCode CollectLanguageModules(const platform::wchar* valueName,
                                  std::map<std::int32_t, platform::wstring>* paths) {
  // Cleared first, so the map is also empty on the missing-ROOT_PATH failure.
  paths->clear();
  ScopedSettings settings;
  platform::wstring rootPath;
  if (!ReadPathValue(settings.get(), kCommonKey, kRootPathValue, &rootPath)) {
    return kResultInvalidEnvironment;
  }
  IStringList* names = settings->EnumSubKeys(kSettingsLocalMachine, kLanguageKey);
  // A null list counts as zero subkeys, giving an empty map and kResultOk.
  const std::uint32_t count = names ? names->GetCount() : 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const platform::wchar* name = names->GetString(i);
    if (!name) continue;
    // Example: subkeys "1041" and "01041" both give id 1041; of those two, only the first that
    // holds the value is kept.
    const std::int32_t languageId = platform::Wtoi(name);
    platform::wstring key(kLanguageKey);
    key += u"\\";
    key += name;
    platform::wstring relative;
    if (!ReadPathValue(settings.get(), key.c_str(), valueName, &relative)) continue;
    if (paths->count(languageId)) continue;  // the first subkey seen for an id wins
    // Paths keep '/' as the separator; JoinPath turns any '\' into '/'.
    (*paths)[languageId] = JoinPath(rootPath.c_str(), relative.c_str());
  }
  return kResultOk;
}

}  // namespace Osmira4
