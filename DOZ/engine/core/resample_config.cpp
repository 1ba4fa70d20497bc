/*
 * Finds resampling_conf.ini through the registry's root path and reads two settings from it, each
 * clamped to 0..2. ReadResampleConfig chains ResampleConfigPath and ReadResampleConfigFile, and
 * quality is read only when revision ends up 2.
 */
#include "resample_config.h"

#include <algorithm>
#include <cstdio>

#include "platform/filesystem.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "platform/wide.h"

namespace {

constexpr const platform::wchar* kKeyPath = u"SOFTWARE\\Wow6432Node\\CANTAVIS3\\COMMON";
constexpr const platform::wchar* kRootValue = u"ROOT_PATH";
constexpr std::size_t kValueBytes = 260;  // the value buffer, terminator included
constexpr const char* kFileName = "resampling_conf.ini";
constexpr const char* kSection = "Resampling";

// One key as a clamped number; a missing key keeps `current`.
std::uint32_t ReadClampedKey(const std::string& file, const char* key, std::uint32_t current) {
  char defaultText[16];
  // The current value, as text, is the profile default, so a missing key parses back to `current`.
  std::snprintf(defaultText, sizeof defaultText, "%u", current);
  char text[kValueBytes];
  platform::GetPrivateProfileString(kSection, key, defaultText, text, sizeof text, file);
  const std::int32_t value = platform::Atoi(text);
  // Clamped as a signed value: -5 becomes 0 and 7 becomes 2.
  return static_cast<std::uint32_t>(std::clamp(value, 0, 2));
}

}  // namespace

std::string ResampleConfigPath() {
  platform::wstring root;
  if (platform::reg::ReadString(platform::reg::kLocalMachine, kKeyPath,
                                platform::reg::View::kDefault, kRootValue,
                                &root) != platform::reg::kSuccess) {
    return {};
  }
  std::string folder = platform::ToNative(root.c_str());
  // A root of 260 bytes or more gives an empty path, just as a missing one does.
  if (folder.empty() || folder.size() >= kValueBytes) return {};
  // Ensures exactly one '/' before the file name, e.g. "C:/x" gives "C:/x/resampling_conf.ini".
  if (folder.back() != '/') folder += '/';
  return folder + kFileName;
}

ResampleConfig ReadResampleConfigFile(const std::string& path) {
  ResampleConfig config;
  if (!platform::IsRegularFile(path)) return config;
  config.revision = ReadClampedKey(path, "revision", config.revision);
  // This test uses the already clamped revision, so a file value of 9 (clamped to 2) still reads
  // quality.
  if (config.revision == 2) config.quality = ReadClampedKey(path, "quality", config.quality);
  return config;
}

ResampleConfig ReadResampleConfig() {
  const std::string path = ResampleConfigPath();
  if (path.empty()) return {};
  return ReadResampleConfigFile(path);
}
