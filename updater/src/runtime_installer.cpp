/*
 * Recognizes runtime installer file names with a regular expression and turns a match into a
 * package record holding the platform, a four-part version and the file name.
 * select_runtime_updater_ applies this to the last component of a path that exists, logging either
 * the parsed details or an invalid-name error.
 */
#include "updater/runtime_installer.h"

#include <sys/stat.h>

#include <boost/xpressive/xpressive.hpp>

namespace updater {
namespace {

namespace xp = boost::xpressive;

const xp::sregex& InstallerRule() {
  static const xp::sregex rule = xp::sregex::compile(
      "CANTAVISApi4_Runtime_(Win32|x64|Mac)_([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)\\."
      "(exe|msi|dmg)");
  return rule;
}

}  // namespace

std::optional<RuntimeInstallerPackage> match_runtime_installer_name(const std::string& name) {
  xp::smatch match;
  if (!xp::regex_search(name, match, InstallerRule())) return std::nullopt;
  RuntimeInstallerPackage package;
  const std::string text = match[2].str() + "." + match[3].str() + "." + match[4].str() + "." +
                           match[5].str();
  parse_version_(package.version, text);
  package.platform = match[1].str();
  package.file_name = name;
  return package;
}

std::optional<RuntimeInstallerPackage> select_runtime_updater_(const std::string& path,
                                                               updater_utility::tiny_logger& log) {
  struct stat st{};
  // An empty path or a failed lstat returns nothing without logging; since lstat is used, a
  // dangling link still counts as existing.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto package = match_runtime_installer_name(name);
  if (!package) {
    log.write(updater_utility::log_error, "selected CANTAVISApi updater filename is invalid");
    return std::nullopt;
  }
  log.write(updater_utility::log_info,
            "CANTAVISApi updater information : " + path + "\tversion = " +
                version_text_(package->version, package->version.part_count) + "\tplatform = " +
                package->platform);
  return package;
}

// Only "Win32" is renamed, to "x86"; every other platform passes through unchanged.
std::string updater_platform_of(const std::string& installer_platform) {
  return installer_platform == "Win32" ? "x86" : installer_platform;
}

}  // namespace updater
