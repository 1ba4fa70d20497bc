/*
 * Builds a complete temporary runtime installation for integration tests, and runs programs as
 * child processes. The constructor first points HOME and the XDG folders into the object's
 * temporary folder. It then copies each module in RuntimeModules into the harness runtime folder,
 * writes the expression library, registers the per-language modules in the hive, and installs each
 * library into the voices folder. RuntimeModules also drives LoadedModules, so tests compare the
 * two directly.
 */
#include "real_installation.h"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "dbmkit/hive_table.h"
#include "dbmkit/installation.h"

namespace integration {

namespace {

// Language modules are filed under this key plus a language subkey, 0 or 1, appended by the
// constructor.
constexpr char kLanguageKey[] = "SOFTWARE\\CantavisApi4\\COMMON\\LANGUAGE";

std::string MakeFolder(const std::string& path) {
  std::filesystem::create_directories(path);
  return path;
}

dbmkit::LibrarySpec SpecOf(const InstalledLibrary& library) {
  dbmkit::LibrarySpec spec;
  spec.id = library.id;
  spec.languageId = library.languageId;
  spec.name = library.name;
  for (int i = 0; i < 5; ++i) spec.defaults[i] = library.defaults[i];
  return spec;
}

}  // namespace

const std::vector<InstalledLibrary>& InstalledLibraries() {
  // Tests index table rows by position and expect the default UVoice from the first entry, so this
  // order matters.
  static const std::vector<InstalledLibrary> libraries{
      {"ARIA", 0, "Aria", {10, -20, 30, -40, 50}},
      {"BRIO", 1, "Brio Voice", {-1, 2, -3, 4, -5}},
  };
  return libraries;
}

const std::vector<std::string>& RuntimeModules() {
  static const std::vector<std::string> modules{
      apitest::kDbmFile, apitest::kEngineFile, "cx_ZAD4_DFT.so",
      apitest::kJpnFile, apitest::kEngFile,    apitest::kUdmFile,
  };
  return modules;
}

// Osmira4.so is checked as well because RunHost loads it from the build folder; the first missing
// name in list order is returned.
std::string MissingFromBuild() {
  std::vector<std::string> needed = RuntimeModules();
  needed.push_back("Osmira4.so");
  for (const std::string& file : needed) {
    if (!std::filesystem::exists(apitest::BuildRuntimeDir() + "/" + file)) return file;
  }
  return "";
}

// Each MakeFolder call needs home_ already built, which holds because home_ is declared before the
// ScopedEnv members.
RealInstallation::RealInstallation()
    : homeEnv_("HOME", MakeFolder(home_ / "home").c_str()),
      config_("XDG_CONFIG_HOME", MakeFolder(home_ / "home/config").c_str()),
      data_("XDG_DATA_HOME", MakeFolder(home_ / "home/data").c_str()),
      documents_("XDG_DOCUMENTS_DIR", MakeFolder(home_ / "home/Documents").c_str()) {
  for (const std::string& file : RuntimeModules()) {
    harness_.Install(apitest::BuildRuntimeDir() + "/" + file, file);
  }
  // ROOT_PATH is written as an installer writes it, with a trailing separator.
  dbmkit::InstallExpressionLibrary(Runtime() + "/", dbmkit::DefaultExpLib());
  // Language 0 gets no user dictionary module, which is why the runtime test expects a null UDM
  // module for it.
  dbmkit::FillHive({
      dbmkit::Text(0, std::string(kLanguageKey) + "\\0", "r2er", apitest::kJpnFile),
      dbmkit::Text(0, std::string(kLanguageKey) + "\\1", "r2er", apitest::kEngFile),
      dbmkit::Text(0, std::string(kLanguageKey) + "\\1", "udm", apitest::kUdmFile),
  });
  for (const InstalledLibrary& library : InstalledLibraries()) {
    dbmkit::InstallLibrary(SpecOf(library), Voices());
  }
}

std::vector<std::string> RealInstallation::LoadedModules() const {
  std::vector<std::string> loaded;
  for (const std::string& file : RuntimeModules()) {
    if (harness_.IsLoaded(file)) loaded.push_back(file);
  }
  return loaded;
}

std::string HostPath() { return std::string(OSMIRA_BINARY_DIR) + "/bin/osmira-host"; }

HostRun RunHost(const std::string& arguments) {
  return RunCommand(HostPath() + " --runtime " + apitest::BuildRuntimeDir() + "/Osmira4.so " + arguments);
}

HostRun RunCommand(const std::string& commandLine) {
  testsupport::TempDir scratch;
  // popen gives only one stream, so the shell sends standard error to this file, which is read
  // after the child ends.
  const std::string errFile = scratch / "stderr";
  const std::string command = commandLine + " 2>" + errFile;
  HostRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.out += buffer;
  const int raw = pclose(pipe);
  // A child ended by a signal reports -1, the same as a failed start.
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.err = testsupport::ReadFile(errFile);
  return run;
}

}  // namespace integration
