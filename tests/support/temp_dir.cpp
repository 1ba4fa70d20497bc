/*
 * Test helpers for temporary state. TempDir creates a unique folder with mkdtemp under the system
 * temporary directory and removes it recursively when destroyed. ScopedEnv sets or unsets an
 * environment variable and restores its previous state afterwards. TempRegistry combines the two,
 * pointing OSMIRA_REGISTRY_DIR at its folder and resetting the registry cache on entry and exit.
 * WriteFile and ReadFile move whole files as binary.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/registry.h"

namespace testsupport {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "osmira-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and folders are removed too (tests run as root, but be safe).
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // The old value is copied before setenv, because setenv can invalidate the pointer returned by
  // getenv.
  if (const char* old = std::getenv(name)) {
    hadOld_ = true;
    old_ = old;
  }
  if (value) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (hadOld_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
}

// dir_ is declared before env_, so the folder exists before the variable points at it. Destruction
// restores the variable first, then removes the folder.
TempRegistry::TempRegistry() : env_("OSMIRA_REGISTRY_DIR", dir_.path().c_str()) {
  platform::reg::ResetCacheForTesting();
}

// The destructor body runs before the members are destroyed, so this reset happens while the
// variable still names the temporary folder.
TempRegistry::~TempRegistry() { platform::reg::ResetCacheForTesting(); }

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (!f) throw std::runtime_error("cannot write " + path);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty string rather than an exception.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace testsupport
