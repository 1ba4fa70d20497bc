/*
 * Builds the diagnostic lines the host prints when the runtime fails to start, from the
 * local-machine registry the platform layer selects and from checks on the file system.
 * DescribeStartupFailure chooses by result code. A user dictionary module failure goes to
 * UserDictionaryFolderLines. The environment, voice database manager and no-voice-library codes
 * start with the hive path and the runtime folder named by ROOT_PATH, then add the manager's
 * module file or the registered libraries. Any other code gives no lines. Nothing is cached: each
 * call reads the registry and checks the paths afresh.
 */
#include "startup_report.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "host_session.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/utf.h"
#include "shared/result_codes.h"

namespace host {

namespace {

namespace reg = platform::reg;

// Holds ROOT_PATH, the runtime folder that DescribeStartupFailure reports and in which it looks
// for the manager module.
constexpr const platform::wchar* kCommonKey = u"SOFTWARE\\CantavisApi4\\COMMON";
// One subkey per language id; a "udm" value names the language's user dictionary module.
constexpr const platform::wchar* kLanguageKey = u"SOFTWARE\\CantavisApi4\\COMMON\\LANGUAGE";
// The keys an installation registers its voice libraries under (one subkey per library
// with INSTALLED, PATH and, in the first, ORGID).
constexpr const platform::wchar* kVoiceLibraryKeys[] = {
    u"SOFTWARE\\Wow6432Node\\CANTAVIS3\\DATABASE\\VOICE2",
    u"SOFTWARE\\Wow6432Node\\CANTAVIS3\\DATABASE\\VOICE3",
    u"SOFTWARE\\Wow6432Node\\CANTAVIS4\\DATABASE",
    u"SOFTWARE\\Wow6432Node\\CANTAVIS4\\DATABASE41",
};

// Registry text is UTF-16 while every line built here is UTF-8, so each name and value read from a
// key passes through this first.
std::string Utf8(const platform::wstring& text) { return platform::Utf16ToUtf8Lenient(text); }

// A registry path value as a folder: UTF-8, without trailing separators.
std::string Folder(const platform::wstring& value) {
  std::string folder = Utf8(value);
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder;
}

bool Exists(const std::string& path) {
  // With the error_code overload, a path that cannot be checked counts as missing and nothing is
  // thrown.
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// "the registry /etc/osmira4/machine.reg" (and that it is missing).
std::string RegistryLine() {
  const std::string hive = reg::HivePath(reg::kLocalMachine);
  std::string line = "registry: " + hive;
  if (!Exists(hive)) line += " (no such file; OSMIRA_REGISTRY_DIR selects the registry folder)";
  return line;
}

// Each library registered under the voice library keys: "SYNTH1 in /x/voices/SYNTH1".
std::vector<std::string> RegisteredLibraries() {
  std::vector<std::string> lines;
  // A voice library key this installation lacks is skipped; each key that opens is enumerated
  // until EnumKey stops succeeding.
  for (const platform::wchar* keyPath : kVoiceLibraryKeys) {
    reg::Key key;
    if (reg::OpenKey(reg::kLocalMachine, keyPath, reg::View::kDefault, &key) != reg::kSuccess) continue;
    platform::wchar name[256];
    for (std::uint32_t i = 0;; ++i) {
      // Reset to the buffer's capacity on each pass, because EnumKey takes it in and may overwrite
      // it.
      std::uint32_t units = 256;
      if (reg::EnumKey(key, i, name, &units) != reg::kSuccess) break;
      const platform::wstring subkey = platform::wstring(keyPath) + u"\\" + name;
      std::uint32_t installed = 0;
      // The id starts as the subkey name and ORGID replaces it when present. The read results are
      // not checked, so a missing INSTALLED stays 0 and a missing PATH leaves the folder empty.
      platform::wstring folder, id = name;
      reg::ReadDword(reg::kLocalMachine, subkey.c_str(), reg::View::kDefault, u"INSTALLED", &installed);
      reg::ReadString(reg::kLocalMachine, subkey.c_str(), reg::View::kDefault, u"PATH", &folder);
      reg::ReadString(reg::kLocalMachine, subkey.c_str(), reg::View::kDefault, u"ORGID", &id);
      // The library folder is PATH joined with the id: PATH "/x/voices/" and id "SYNTH1" give
      // "/x/voices/SYNTH1". An empty PATH gives "/SYNTH1".
      const std::string path = Folder(folder) + "/" + Utf8(id);
      std::string line = "  " + Utf8(id) + " in " + path;
      if (installed == 0) line += " (not marked INSTALLED)";
      if (!Exists(path)) line += " (no such folder)";
      lines.push_back(line);
    }
  }
  return lines;
}

// Why the folder `folder` cannot be made, from the nearest of its ancestors that exists.
std::string WhyNoFolder(const std::string& folder) {
  // When the folder itself exists, the report is about it: a file of that name, missing
  // permissions, or ready.
  struct stat st {};
  if (stat(folder.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) return "it is not a folder";
    // Adding entries inside a folder needs both write and search permission, hence W_OK | X_OK.
    if (access(folder.c_str(), W_OK | X_OK) != 0) return "it is not writable (" + std::string(std::strerror(errno)) + ")";
    return "it is there and writable";
  }
  // Otherwise climb one component at a time to the nearest ancestor that exists; whether the
  // folder can be made depends on that ancestor being a writable folder. Example: for
  // ".../share/CantavisApi4/app/UDIC/0" with only ".../share" present, the missing levels are
  // passed over and ".../share" is tested.
  std::string at = folder;
  while (at.size() > 1) {
    const std::size_t slash = at.rfind('/');
    // A relative path runs out of slashes here without finding an existing ancestor.
    if (slash == std::string::npos) return "cannot be made";
    // A slash at position 0 means the parent is "/". "/" has size 1, so the loop ends after that
    // check.
    at = slash == 0 ? "/" : at.substr(0, slash);
    if (stat(at.c_str(), &st) != 0) {
      // A missing folder, or a file where a folder should be (found further up).
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return "cannot be made: " + at + ": " + std::strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return "cannot be made: " + at + " is not a folder";
    if (access(at.c_str(), W_OK | X_OK) != 0) {
      return "cannot be made: " + at + " is not writable (" + std::strerror(errno) + ")";
    }
    return "it can be made now";
  }
  // Reached when the climb gets to "/" and even that could not be found.
  return "cannot be made";
}

// The user dictionary module makes a folder for each language's user dictionaries in the
// user data folder, <data>/CantavisApi4/<application id>/UDIC/<language id>, at start-up:
// each such folder, and why it cannot be made.
std::vector<std::string> UserDictionaryFolderLines() {
  std::string data = platform::AppDataFolder();
  // The report needs a user data folder; without one, this single line is all it gives.
  if (data.empty()) return {"user data folder: none (XDG_DATA_HOME is not set and there is no home folder)"};
  while (data.size() > 1 && data.back() == '/') data.pop_back();
  // The parent of each language's folder, which is also reported when no language lists a module.
  const std::string base = data + "/CantavisApi4/" + kApplicationId + "/UDIC";
  std::vector<std::string> lines;
  reg::Key key;
  // Only languages whose subkey holds a udm value get a line; the others are skipped.
  if (reg::OpenKey(reg::kLocalMachine, kLanguageKey, reg::View::kDefault, &key) == reg::kSuccess) {
    platform::wchar name[256];
    for (std::uint32_t i = 0;; ++i) {
      std::uint32_t units = 256;
      if (reg::EnumKey(key, i, name, &units) != reg::kSuccess) break;
      platform::wstring module;
      const platform::wstring subkey = platform::wstring(kLanguageKey) + u"\\" + name;
      if (reg::ReadString(reg::kLocalMachine, subkey.c_str(), reg::View::kDefault, u"udm", &module) != reg::kSuccess) {
        continue;
      }
      // The folder is named by the language's subkey name: language "0" gives ".../UDIC/0".
      const std::string folder = base + "/" + Utf8(name);
      lines.push_back("user dictionary folder of language " + Utf8(name) + ": " + folder + " (" + WhyNoFolder(folder) +
                      ")");
    }
  }
  // With no language key or no udm value, the common UDIC folder is reported instead, so the
  // report always names a folder.
  if (lines.empty()) lines.push_back("user dictionary folder: " + base + " (" + WhyNoFolder(base) + ")");
  lines.push_back("user data folder: " + data + " (XDG_DATA_HOME, else ~/.local/share)");
  return lines;
}

}  // namespace

std::vector<std::string> DescribeStartupFailure(std::uint32_t code) {
  // A user dictionary failure gets its own report, without the registry and runtime lines.
  if (code == Osmira4::kResultUdmInitFailed) return UserDictionaryFolderLines();
  // Any code other than these four returns no lines, so the host adds nothing to the runtime's
  // message.
  if (code != Osmira4::kResultInvalidEnvironment && code != Osmira4::kResultCannotLoadDbmModule &&
      code != Osmira4::kResultCannotLoadDbmModule2 && code != Osmira4::kResultNoVoiceLibraries) {
    return {};
  }
  // The hive path comes first for each of these codes, since every later line is read from it.
  std::vector<std::string> lines{RegistryLine()};
  platform::wstring root;
  // Without ROOT_PATH nothing else can be located, so the report stops at two lines.
  if (reg::ReadString(reg::kLocalMachine, kCommonKey, reg::View::kDefault, u"ROOT_PATH", &root) != reg::kSuccess) {
    lines.push_back("runtime folder: none (no ROOT_PATH under HKEY_LOCAL_MACHINE\\SOFTWARE\\CantavisApi4\\COMMON)");
    return lines;
  }
  const std::string folder = Folder(root);
  lines.push_back("runtime folder: " + folder + (Exists(folder) ? "" : " (no such folder)"));
  if (code == Osmira4::kResultCannotLoadDbmModule || code == Osmira4::kResultCannotLoadDbmModule2) {
    const std::string module = folder + "/cx_DUV4.so";
    // If the module file is there, the failure lay in loading it; otherwise the file is missing.
    lines.push_back("voice database manager: " + module + (Exists(module) ? " (it does not load)" : " (no such file)"));
  }
  if (code == Osmira4::kResultNoVoiceLibraries) {
    std::vector<std::string> libraries = RegisteredLibraries();
    lines.push_back(libraries.empty() ? "voice libraries: none registered"
                                      : "voice libraries registered (each folder holds a .ddi, a .ddb and a .uvd file):");
    lines.insert(lines.end(), libraries.begin(), libraries.end());
  }
  return lines;
}

}  // namespace host
