// The runtime installer's file-name rule: "CANTAVISApi4_Runtime_<platform>_<a>.<b>.<c>.<d>.<ext>"
// with platform "Win32", "x64" or "Mac", four runs of decimal digits and extension "exe",
// "msi" or "dmg", found anywhere in the name (case-sensitive; a prefix or suffix around it
// is accepted).
// Threads: the user-interface thread (it logs).
#pragma once

#include <optional>
#include <string>

#include "updater/version.h"
#include "updater_utility/tiny_logger.h"

namespace updater {

struct RuntimeInstallerPackage {
  version_record version;
  std::string platform;   // "Win32", "x64" or "Mac"
  std::string file_name;  // the name part of the examined path
};

// The rule applied to a file name alone (no file-system access, no log).
std::optional<RuntimeInstallerPackage> match_runtime_installer_name(const std::string& name);

// Nothing when nothing exists at the path (no log line). Otherwise the rule applied to the
// path's name part: no match logs "selected CANTAVISApi updater filename is invalid"
// (ERROR) and gives nothing; a match logs the path, version and platform (INFO).
std::optional<RuntimeInstallerPackage> select_runtime_updater_(const std::string& path,
                                                               updater_utility::tiny_logger& log);

// The updater platform an installer platform stands for: "Win32" is "x86", any other
// stands for itself.
std::string updater_platform_of(const std::string& installer_platform);

}  // namespace updater
