// A temporary runtime for the API library: a temporary registry, a runtime folder holding
// copies of the fake (or real) modules with their configuration files, and Osmira4.so
// loaded with dlopen the way a host loads it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "osmira/osmira_exports.h"
#include "platform/wide.h"
#include "support/temp_dir.h"

namespace apitest {

// The folder of the built fakes and of the build's runtime.
std::string FakeDir();
std::string BuildRuntimeDir();

// A valid start-up record (38-character application id).
Osmira4::InitRecord ValidRecord(std::uint32_t apiVersion = 0x04020004);

// UTF-16 <-> UTF-8 for assertions.
std::string Narrow(const platform::wchar* text);
platform::wstring Wide(const std::string& text);

class ApiHarness {
 public:
  ApiHarness();
  ~ApiHarness();
  ApiHarness(const ApiHarness&) = delete;
  ApiHarness& operator=(const ApiHarness&) = delete;

  const std::string& Runtime() const { return runtime_; }

  // Copies a file into the runtime folder under `relative` (folders are made).
  void Install(const std::string& source, const std::string& relative);
  // Installs a fake by its built file name ("fake_engine.so") as `relative`.
  void InstallFake(const std::string& fake, const std::string& relative) {
    Install(FakeDir() + "/" + fake, relative);
  }
  // The configuration file of an installed fake (replaced as a whole).
  void Configure(const std::string& relative, const std::string& text);
  // The call log of an installed fake, one entry per line ("" when it logged nothing).
  std::vector<std::string> Log(const std::string& relative) const;
  void ClearLog(const std::string& relative);
  // The log every fake shares ("<file name>: load", "<file name>: <call>", "<file name>:
  // unload"), in the order things happened across modules.
  std::vector<std::string> OrderLog() const;
  void ClearOrderLog();
  // True while the module at runtime/relative is loaded in the process.
  bool IsLoaded(const std::string& relative) const;

  // Registry: ROOT_PATH (the runtime folder, with a trailing '/'), language subkeys.
  void SetRootPath(bool present = true);
  void SetLanguage(const std::string& subkey, const std::string& r2er, const std::string& udm);
  void WriteRegistry();

  // The standard runtime of fakes: voice database manager, engine, a lyric module for
  // language 0 and a lyric module plus user dictionary for language 1, all registered.
  void InstallStandardRuntime();

  // Osmira4.so, loaded from the build's runtime folder.
  void LoadApi();
  void UnloadApi();
  std::uint32_t Initialize(const Osmira4::InitRecord* record) { return initialize_(record); }
  std::uint32_t Initialize() {
    const Osmira4::InitRecord record = ValidRecord();
    return initialize_(&record);
  }
  Osmira4::IOsmira* CreateOsmira() { return createOsmira_(); }
  void Terminate() {
    if (terminate_) terminate_();
  }

 private:
  testsupport::TempRegistry registry_;
  testsupport::TempDir dir_;
  std::string runtime_;
  bool rootPath_ = false;
  std::map<std::string, std::pair<std::string, std::string>> languages_;
  void* api_ = nullptr;
  PFN_OsmiraInitialize initialize_ = nullptr;
  PFN_OsmiraCreateOsmira createOsmira_ = nullptr;
  PFN_OsmiraTerminate terminate_ = nullptr;
};

// Module file names inside the runtime folder.
inline const std::string kDbmFile = "cx_DUV4.so";
inline const std::string kEngineFile = "cx_ZAD4.so";
inline const std::string kJpnFile = "r2er/cx_z2av4_JPN.so";
inline const std::string kEngFile = "r2er/cx_z2av4_ENG.so";
inline const std::string kUdmFile = "udm/cx_udm4_ENG.so";

}  // namespace apitest
