// The API library over a complete installation of the real modules, driven in process the
// way a host drives it: Initialize, CreateOsmira, the module wrappers, Terminate.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "osmira/doz_records.h"
#include "osmira/osmira.h"
#include "real_installation.h"

namespace integration {
namespace {

using apitest::Narrow;
using namespace Osmira4;

std::string Text(const platform::wchar* text) { return Narrow(text); }

class RealRuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = MissingFromBuild();
    if (!missing.empty()) GTEST_SKIP() << missing << " is not built";
    install_ = std::make_unique<RealInstallation>();
  }
  void TearDown() override {
    if (!install_) return;
    Stop();
    EXPECT_EQ(install_->LoadedModules(), std::vector<std::string>{}) << "Terminate unloads";
  }
  apitest::ApiHarness& H() { return install_->Harness(); }
  void Start() {
    if (!loaded_) H().LoadApi();
    loaded_ = true;
    ASSERT_EQ(H().Initialize(), 0u);
    osmira_ = H().CreateOsmira();
    ASSERT_NE(osmira_, nullptr);
  }
  void Stop() {
    if (osmira_) osmira_->Release();
    osmira_ = nullptr;
    H().Terminate();
  }

  std::unique_ptr<RealInstallation> install_;
  IOsmira* osmira_ = nullptr;
  bool loaded_ = false;
};

TEST_F(RealRuntimeTest, InitializeLoadsEveryModuleAndTerminateUnloadsThemAll) {
  for (int cycle = 0; cycle < 2; ++cycle) {
    SCOPED_TRACE(cycle);
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_EQ(install_->LoadedModules(), RuntimeModules());
    const std::string runtime = install_->Runtime();
    ASSERT_NE(osmira_->GetDBMModule(), nullptr);
    EXPECT_EQ(Text(osmira_->GetDBMModule()->GetModulePath()), runtime + "/cx_DUV4.so");
    ASSERT_NE(osmira_->GetDOZModule(), nullptr);
    EXPECT_EQ(Text(osmira_->GetDOZModule()->GetModulePath()), runtime + "/cx_ZAD4.so");
    ASSERT_NE(osmira_->GetR2ERModule(0), nullptr);
    EXPECT_EQ(Text(osmira_->GetR2ERModule(0)->GetModulePath()), runtime + "/r2er/cx_z2av4_JPN.so");
    ASSERT_NE(osmira_->GetR2ERModule(1), nullptr);
    EXPECT_EQ(Text(osmira_->GetR2ERModule(1)->GetModulePath()), runtime + "/r2er/cx_z2av4_ENG.so");
    EXPECT_EQ(osmira_->GetUDMModule(0), nullptr);
    ASSERT_NE(osmira_->GetUDMModule(1), nullptr);
    EXPECT_EQ(Text(osmira_->GetUDMModule(1)->GetSupportedLangEnName()), "English");
    // Each start-up, the second after a Terminate too, finds the installed voice data.
    const VoiceLibTable* table = osmira_->GetDBMModule()->GetVoiceLibTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->count, InstalledLibraries().size());
    Stop();
    EXPECT_EQ(install_->LoadedModules(), std::vector<std::string>{});
  }
}

TEST_F(RealRuntimeTest, VoiceLibraryTableAndUVoiceRecordsComeFromTheInstallation) {
  ASSERT_NO_FATAL_FAILURE(Start());
  IDBMModule2* dbm = osmira_->GetDBMModule2();
  ASSERT_NE(dbm, nullptr);
  const std::vector<InstalledLibrary>& libraries = InstalledLibraries();

  const VoiceLibTable* table = dbm->GetVoiceLibTable();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->count, libraries.size());
  for (std::size_t i = 0; i < libraries.size(); ++i) {
    const InstalledLibrary& expected = libraries[i];
    const VoiceLibTableRow& row = table->rows[i];
    SCOPED_TRACE(expected.id);
    EXPECT_EQ(row.languageId, expected.languageId);
    EXPECT_EQ(Text(row.id), expected.id);
    EXPECT_EQ(Text(row.name), expected.name);
    EXPECT_EQ(Text(row.path), install_->LibraryPath(expected));
  }

  // Each library gives one UVoice, filed under its language id as bank select.
  for (const InstalledLibrary& expected : libraries) {
    SCOPED_TRACE(expected.id);
    UVoiceParamRecord record;
    std::memset(&record, 0x5A, sizeof record);
    const std::int32_t bank = static_cast<std::int32_t>(expected.languageId);
    ASSERT_EQ(dbm->GetUVoiceParam(bank, 0, &record), kUVoiceParamFilled);
    EXPECT_EQ(record.bankSelect, bank);
    EXPECT_EQ(record.programChange, 0);
    for (int p = 0; p < 5; ++p) EXPECT_EQ(record.parameter[p], expected.defaults[p]) << p;
    EXPECT_EQ(Text(record.name), expected.name);
    EXPECT_EQ(Text(record.voiceLibName), expected.name);
    EXPECT_EQ(Text(record.voiceLibId), expected.id);
    EXPECT_EQ(record.padding[0] | record.padding[1], 0) << "the record is zero-filled";
  }
  UVoiceParamRecord record;
  std::memset(&record, 0x5A, sizeof record);
  EXPECT_EQ(dbm->GetUVoiceParam(0, 1, &record), kUVoiceParamNoUVoice);
  EXPECT_EQ(record.name[0], 0);
  EXPECT_EQ(dbm->GetUVoiceParam(0, 0, nullptr), kUVoiceParamNoDatabase);

  // The expression library was found under ROOT_PATH, the folder the modules came from.
  IDBM2* dbm2 = dbm->CreateDBM2();
  ASSERT_NE(dbm2, nullptr);
  IExpLib* expLib = dbm2->GetExpLib();
  ASSERT_NE(expLib, nullptr);
  EXPECT_EQ(Text(expLib->GetName()), "Expression");
  EXPECT_EQ(Text(expLib->GetPath()), install_->Runtime() + "/expdbdir/vexp1/exp.ddb");
  IUVoice* uvoice = dbm2->GetDefaultUVoice();
  ASSERT_NE(uvoice, nullptr);
  EXPECT_EQ(Text(uvoice->GetVoiceLibID()), libraries[0].id);
  dbm2->Release();
}

TEST_F(RealRuntimeTest, EngineCompletedTheStartUpExchangeAndItsProbe) {
  // The engine sings only libraries whose files it can read (the installation's own hold
  // placeholders): the voice library builder adds the synthetic singer and replaces the
  // expression library's files.
  const std::string builder = std::string(OSMIRA_BINARY_DIR) + "/bin/voicelib_builder";
  if (!std::filesystem::exists(builder)) GTEST_SKIP() << "voicelib_builder is not built";
  ASSERT_EQ(std::system((builder + " " + install_->Runtime() + " >/dev/null").c_str()), 0);
  ASSERT_NO_FATAL_FAILURE(Start());
  IDSEModule2* engine = osmira_->GetDOZModule();
  ASSERT_NE(engine, nullptr);

  // Without the access value of the exchange the engine refuses to create an instance:
  // the wrapper's instances below exist only because the exchange took place.
  const std::string enginePath = install_->Runtime() + "/" + apitest::kEngineFile;
  void* handle = dlopen(enginePath.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  using CreateFn = std::int32_t (*)(std::uint32_t);
  auto create = reinterpret_cast<CreateFn>(dlsym(handle, "DOZCreate"));
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create(0), kDOZFailure);
  dlclose(handle);

  // The probe instance was created and deleted: every slot is free again, so the first
  // instance takes slot 0.
  EXPECT_EQ(engine->GetState(0), kDOZStateFree);
  const std::int32_t slot = engine->Create();
  ASSERT_EQ(slot, 0);
  EXPECT_EQ(engine->GetState(slot), kDOZStateCreated);
  DOZStaticSetting setting{};
  setting.sampleRate = 44100;
  ASSERT_EQ(engine->SetStaticSetting(slot, &setting), kDOZSuccess);
  EXPECT_EQ(engine->GetState(slot), kDOZStateConfigured);
  ASSERT_EQ(engine->Start(slot), kDOZSuccess);
  EXPECT_EQ(engine->GetState(slot), kDOZStateRunning);
  std::int16_t samples[256];
  DOZEventBlock events{0, nullptr};
  for (int block = 0; block < 4; ++block) {
    DOZOutputBuffer out{256, samples};
    ASSERT_EQ(engine->DoStepSynthesis(slot, &events, &out), kDOZSuccess) << block;
    EXPECT_EQ(out.count, 256) << block;
  }
  EXPECT_EQ(engine->Stop(slot), kDOZSuccess);
  EXPECT_EQ(engine->Delete(slot), kDOZSuccess);
  EXPECT_EQ(engine->GetState(slot), kDOZStateFree);
}

}  // namespace
}  // namespace integration
