// A complete temporary installation of the runtime built from this tree: the real modules
// copied into a temporary runtime folder (the folder ROOT_PATH names, which also holds the
// expression library), two voice libraries in a temporary voices folder, the lyric and user
// dictionary modules registered per language, and the per-user folders (home, data,
// documents, configuration) pointed into a temporary folder for the object's lifetime.
//
// The registry folder (OSMIRA_REGISTRY_DIR) is selected for child processes too, so the
// reference host run as a program sees the same installation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api_harness.h"
#include "support/temp_dir.h"

namespace integration {

// One installed voice library and the UVoice the voice database makes of it.
struct InstalledLibrary {
  std::string id;
  std::uint32_t languageId;
  std::string name;
  std::int32_t defaults[5];  // breathiness, brightness, clearness, gender factor, opening
};

// The two libraries every installation holds, in id order.
const std::vector<InstalledLibrary>& InstalledLibraries();

// The modules of a complete runtime, relative to the runtime folder.
const std::vector<std::string>& RuntimeModules();

// The first module (or data file) the build's runtime folder lacks; "" when all are built.
std::string MissingFromBuild();

class RealInstallation {
 public:
  RealInstallation();
  RealInstallation(const RealInstallation&) = delete;
  RealInstallation& operator=(const RealInstallation&) = delete;

  apitest::ApiHarness& Harness() { return harness_; }
  const std::string& Runtime() const { return harness_.Runtime(); }
  std::string Voices() const { return home_ / "voices"; }
  // The database path the voice database reports for a library.
  std::string LibraryPath(const InstalledLibrary& library) const {
    return Voices() + "/" + library.id + "/voice.ddb";
  }
  // The runtime modules currently loaded in this process.
  std::vector<std::string> LoadedModules() const;

 private:
  testsupport::TempDir home_;
  testsupport::ScopedEnv homeEnv_, config_, data_, documents_;
  apitest::ApiHarness harness_;
};

// The reference host program of the build.
std::string HostPath();

// What a run of the host (or of another program) printed and how it ended.
struct HostRun {
  int status = -1;  // exit status; -1 when it did not exit normally or could not start
  std::string out, err;
};

// Runs the host with the build's API library and `arguments` (a shell command line: the
// callers pass fixed words and test-made paths); the child inherits the installation's
// environment (registry folder and per-user folders).
HostRun RunHost(const std::string& arguments);

// Runs a shell command line (fixed words and test-made paths), capturing what it prints on
// standard output and standard error.
HostRun RunCommand(const std::string& commandLine);

}  // namespace integration
