// Known folders after the XDG base-directory and user-directory rules.
#include "platform/shell_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/filesystem.h"

namespace platform {
namespace {

// An environment value that is set and absolute (the XDG rules ignore relative ones).
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  // getenv gives null when the variable is unset; a null, empty or relative value all come back as
  // an empty string, which every caller reads as "not set" and falls back from.
  if (!value || value[0] != '/') return std::string();
  return value;
}

// Uses XDG_CONFIG_HOME when it is absolute, else $HOME/.config; for example with HOME=/home/u and
// XDG_CONFIG_HOME=cfg the result is /home/u/.config, and it is empty only when no home folder is
// found.
std::string ConfigFolder() {
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  if (!config.empty()) return config;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.config";
}

// The documents folder named in user-dirs.dirs: a line XDG_DOCUMENTS_DIR="$HOME/..." or
// XDG_DOCUMENTS_DIR="/absolute/path". Empty when the file or the line is missing.
std::string DocumentsFromUserDirs(const std::string& home) {
  const std::string config = ConfigFolder();
  std::string text;
  if (config.empty() || !ReadWholeFile(config + "/user-dirs.dirs", &text)) return std::string();
  const std::string key = "XDG_DOCUMENTS_DIR=\"";
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // On the last line end equals text.size(), so pos moves one past the end and the loop stops.
    pos = end + 1;
    const std::size_t start = line.find_first_not_of(" \t");
    // Leading spaces and tabs are allowed before the key; blank lines, comment lines and other
    // keys are skipped.
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) continue;
    const std::size_t valueStart = start + key.size();
    const std::size_t close = line.find('"', valueStart);
    // A line with no closing quote is skipped and later lines are still searched.
    if (close == std::string::npos) continue;
    std::string value = line.substr(valueStart, close - valueStart);
    // Only a leading "$HOME" is replaced: "$HOME/Docs" with home /home/u becomes /home/u/Docs,
    // since substr(5) drops the five characters of "$HOME".
    if (value.rfind("$HOME", 0) == 0) {
      value = home + value.substr(5);
    }
    // The first absolute value wins; a relative or empty value is skipped so a later line can
    // still match.
    if (!value.empty() && value[0] == '/') return value;
  }
  return std::string();
}

}  // namespace

// A nonempty HOME is returned as is, even if relative; only an unset or empty HOME falls through
// to the password database for the current user.
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0]) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when the system states no limit, so a 16384-byte buffer is used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r can return 0 with found left null when the user has no entry, so both are checked.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0]) {
    return found->pw_dir;
  }
  return std::string();
}

// Uses XDG_DATA_HOME when it is absolute, else $HOME/.local/share, and is empty when no home
// folder is found.
std::string AppDataFolder() {
  std::string data = AbsoluteEnv("XDG_DATA_HOME");
  if (!data.empty()) return data;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : home + "/.local/share";
}

std::string DocumentsFolder() {
  // An absolute XDG_DOCUMENTS_DIR in the environment takes priority over user-dirs.dirs.
  std::string documents = AbsoluteEnv("XDG_DOCUMENTS_DIR");
  if (!documents.empty()) return documents;
  const std::string home = HomeFolder();
  if (home.empty()) return std::string();
  documents = DocumentsFromUserDirs(home);
  // Without a usable user-dirs.dirs entry the result is $HOME/Documents, which may not exist.
  return documents.empty() ? home + "/Documents" : documents;
}

}  // namespace platform
