/*
 * Builds a throwaway environment for tests of the API library. Fake modules are copied into a
 * runtime folder inside a temporary directory, each with its .cfg and .log next to it. A registry
 * export file lists the runtime folder and the module paths for each language. The library is
 * loaded with dlopen, and its three entry points are found with dlsym. The shared order log's path
 * is published through the FAKE_ORDER_LOG environment variable, which the constructor sets and the
 * destructor clears.
 */
#include "api_harness.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/module.h"
#include "platform/registry.h"

namespace apitest {

std::string FakeDir() { return OSMIRA_API_FAKE_DIR; }
std::string BuildRuntimeDir() { return OSMIRA_RUNTIME_DIR; }

Osmira4::InitRecord ValidRecord(std::uint32_t apiVersion) {
  Osmira4::InitRecord record{};
  record.apiVersion = apiVersion;
  const char* id = "{6A1C2E3F-0B4D-4E5F-8A9B-0C1D2E3F4A5B}";
  // The ASCII id is widened one unit at a time; the rest of applicationId stays zero from the
  // value-initialisation, which terminates it.
  for (std::size_t i = 0; id[i]; ++i) record.applicationId[i] = static_cast<platform::wchar>(id[i]);
  return record;
}

std::string Narrow(const platform::wchar* text) {
  std::string out;
  // Each unit below 0x80 becomes its ASCII character and any other unit becomes '?'. A null
  // pointer gives an empty string.
  for (const platform::wchar* p = text; p && *p; ++p) out.push_back(*p < 0x80 ? char(*p) : '?');
  return out;
}

platform::wstring Wide(const std::string& text) {
  platform::wstring out;
  // Widens byte by byte, so only ASCII input comes through intact; a multi-byte UTF-8 character
  // becomes several units.
  for (unsigned char c : text) out.push_back(c);
  return out;
}

namespace {

std::string Stem(const std::string& relative) {
  // Drops the last three characters, so "r2er/cx_z2av4_JPN.so" becomes "r2er/cx_z2av4_JPN". A name
  // of three characters or fewer is kept whole.
  return relative.size() > 3 ? relative.substr(0, relative.size() - 3) : relative;
}

}  // namespace

// runtime_ can be built from dir_ because dir_ is declared before it, and members are initialised
// in declaration order.
ApiHarness::ApiHarness() : runtime_(dir_ / "runtime") {
  std::filesystem::create_directories(runtime_);
  ::setenv("FAKE_ORDER_LOG", (dir_ / "order.log").c_str(), 1);
}

ApiHarness::~ApiHarness() {
  UnloadApi();
  ::unsetenv("FAKE_ORDER_LOG");
}

// A missing file reads as no lines, so the log is empty until something writes it or after
// ClearOrderLog.
std::vector<std::string> ApiHarness::OrderLog() const {
  std::ifstream in(dir_ / "order.log");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void ApiHarness::ClearOrderLog() { std::filesystem::remove(dir_ / "order.log"); }

void ApiHarness::Install(const std::string& source, const std::string& relative) {
  const std::filesystem::path target = runtime_ + "/" + relative;
  std::filesystem::create_directories(target.parent_path());
  // overwrite_existing lets a test install a module again over an earlier copy at the same place.
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
}

void ApiHarness::Configure(const std::string& relative, const std::string& text) {
  // Writes the file <stem>.cfg next to the module; for example, kJpnFile gives
  // runtime/r2er/cx_z2av4_JPN.cfg.
  testsupport::WriteFile(runtime_ + "/" + Stem(relative) + ".cfg", text);
}

std::vector<std::string> ApiHarness::Log(const std::string& relative) const {
  std::ifstream in(runtime_ + "/" + Stem(relative) + ".log");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void ApiHarness::ClearLog(const std::string& relative) {
  std::filesystem::remove(runtime_ + "/" + Stem(relative) + ".log");
}

bool ApiHarness::IsLoaded(const std::string& relative) const {
  return platform::IsModuleLoaded(runtime_ + "/" + relative);
}

void ApiHarness::SetRootPath(bool present) {
  // Each setter rewrites the whole registry file, so the file always reflects the current
  // rootPath_ and languages_.
  rootPath_ = present;
  WriteRegistry();
}

void ApiHarness::SetLanguage(const std::string& subkey, const std::string& r2er,
                             const std::string& udm) {
  languages_[subkey] = {r2er, udm};
  WriteRegistry();
}

// Written by hand in the export syntax: the registry must load such files.
void ApiHarness::WriteRegistry() {
  std::ostringstream out;
  out << "Windows Registry Editor Version 5.00\r\n\r\n";
  out << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\CantavisApi4\\COMMON]\r\n";
  if (rootPath_) out << "\"ROOT_PATH\"=\"" << runtime_ << "/\"\r\n";
  out << "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\CantavisApi4\\COMMON\\LANGUAGE]\r\n";
  for (const auto& [subkey, paths] : languages_) {
    out << "\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\CantavisApi4\\COMMON\\LANGUAGE\\" << subkey
        << "]\r\n";
    // An empty path leaves that value out; in the standard runtime, language 0 therefore has an
    // r2er entry but no udm entry.
    if (!paths.first.empty()) out << "\"r2er\"=\"" << paths.first << "\"\r\n";
    if (!paths.second.empty()) out << "\"udm\"=\"" << paths.second << "\"\r\n";
  }
  testsupport::WriteFile(registry_.path() + "/machine.reg", out.str());
  // Written by hand: the loaded modules' registry caches must look at the file again.
  platform::reg::MarkHiveChanged(platform::reg::kLocalMachine);
}

void ApiHarness::InstallStandardRuntime() {
  InstallFake("fake_dbm.so", kDbmFile);
  InstallFake("fake_engine.so", kEngineFile);
  InstallFake("fake_r2er.so", kJpnFile);
  InstallFake("fake_r2er.so", kEngFile);
  InstallFake("fake_udm.so", kUdmFile);
  // Fields are set directly so the registry file is written once, instead of once per setter call.
  rootPath_ = true;
  languages_["0"] = {kJpnFile, ""};
  languages_["1"] = {kEngFile, kUdmFile};
  WriteRegistry();
}

void ApiHarness::LoadApi() {
  // A failed ASSERT_* returns from LoadApi only. The calling test goes on unless it checks for a
  // fatal failure, which leaves the entry pointers null.
  ASSERT_EQ(api_, nullptr);
  const std::string path = BuildRuntimeDir() + "/Osmira4.so";
  // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here. RTLD_LOCAL
  // keeps the library's symbols out of the global lookup.
  api_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(api_, nullptr) << dlerror();
  initialize_ = reinterpret_cast<PFN_OsmiraInitialize>(dlsym(api_, "Initialize"));
  createOsmira_ = reinterpret_cast<PFN_OsmiraCreateOsmira>(dlsym(api_, "CreateOsmira"));
  terminate_ = reinterpret_cast<PFN_OsmiraTerminate>(dlsym(api_, "Terminate"));
  ASSERT_TRUE(initialize_ && createOsmira_ && terminate_);
}

void ApiHarness::UnloadApi() {
  if (!api_) return;
  dlclose(api_);
  // Clearing the pointers makes a second UnloadApi a no-op and makes Terminate() skip its call
  // once the library is gone.
  api_ = nullptr;
  initialize_ = nullptr;
  createOsmira_ = nullptr;
  terminate_ = nullptr;
}

}  // namespace apitest
