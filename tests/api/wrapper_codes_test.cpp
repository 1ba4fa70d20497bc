// The module wrappers' own load and unload answers, which a correct start-up never
// reaches: null paths, second loads, unloads of nothing, missing exports, unbound calls.
#include <gtest/gtest.h>

#include <atomic>

#include "api_harness.h"
#include "dbm_module_win.h"
#include "dse_module_win.h"
#include "g2pa_module_win.h"
#include "shared/result_codes.h"
#include "udm_module_win.h"

using namespace apitest;
using namespace Osmira4;

namespace {

class WrapperCodesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.InstallStandardRuntime();
    folder = Wide(h.Runtime());
  }
  platform::wstring File(const std::string& relative) const { return Wide(h.Runtime() + "/" + relative); }
  ApiHarness h;
  platform::wstring folder;
};

TEST_F(WrapperCodesTest, VoiceDatabaseAndEngineWrappers) {
  const InitRecord record = ValidRecord();
  CDBMModule_Win dbm;
  // Unloading before any load gives the same code as the second unload at the end of the test. A
  // successful unload gives 0 instead.
  EXPECT_EQ(dbm.Unload(), 0x83100406u);
  EXPECT_EQ(dbm.Load(nullptr, &record), 0x83100401u);
  // A null folder is reported before a null record. Only with both valid does the load succeed. A
  // second load with the same arguments is refused, and the first load stays in place.
  EXPECT_EQ(dbm.Load(folder.c_str(), nullptr), 0x83100422u);
  ASSERT_EQ(dbm.Load(folder.c_str(), &record), 0u);
  EXPECT_EQ(dbm.Load(folder.c_str(), &record), 0x83100404u);

  // The engine wrapper is built from an atomic holding the record's apiVersion, not from the
  // record itself.
  const std::atomic<std::uint32_t> apiVersion{record.apiVersion};
  CDSEModule_Win engine(apiVersion);
  // GetState answers -2 both before Load and after Unload, so the unload leaves the wrapper with
  // no export bound.
  EXPECT_EQ(engine.GetState(0), -2);  // no export bound yet
  EXPECT_EQ(engine.Unload(), 0x83100306u);
  // The engine is loaded against a database object from the loaded manager. That object is
  // released only after the engine has unloaded.
  IDBM* object = dbm.CreateDBM();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(engine.Load(nullptr, object), 0x83100301u);
  ASSERT_EQ(engine.Load(folder.c_str(), object), 0u);
  EXPECT_EQ(engine.Load(folder.c_str(), object), 0x83100304u);
  EXPECT_EQ(engine.Unload(), 0u);
  EXPECT_EQ(engine.Unload(), 0x83100306u);
  EXPECT_EQ(engine.GetState(0), -2);  // unbound again after the unload
  object->Release();

  // A voice database manager that hands out no database object gives no table.
  h.Configure(kDbmFile, "create_null=1\n");
  // With the fake manager set to hand out no object, the table is null. Clearing the setting makes
  // the same loaded wrapper give a table again, without a reload.
  EXPECT_EQ(dbm.GetVoiceLibTable(), nullptr);
  h.Configure(kDbmFile, "");
  EXPECT_NE(dbm.GetVoiceLibTable(), nullptr);
  EXPECT_EQ(dbm.Unload(), 0u);
  EXPECT_EQ(dbm.Unload(), 0x83100406u);
}

TEST_F(WrapperCodesTest, LyricAndDictionaryWrappers) {
  // Per wrapper the order is: unload of nothing, null path, missing file, a fake library it
  // refuses, success, second load. The lyric and dictionary codes are separate sets.
  CG2PAModule_Win lyric(0);
  EXPECT_EQ(lyric.Unload(), 0x83100107u);
  EXPECT_EQ(lyric.Load(nullptr), 0x83100103u);
  EXPECT_EQ(lyric.Load(File("r2er/missing.so").c_str()), 0x83100104u);
  h.InstallFake("fake_r2er_six.so", "r2er/six.so");
  EXPECT_EQ(lyric.Load(File("r2er/six.so").c_str()), 0x83100106u);
  // A refused library is not left loaded.
  EXPECT_FALSE(h.IsLoaded("r2er/six.so"));
  ASSERT_EQ(lyric.Load(File(kJpnFile).c_str()), 0u);
  EXPECT_EQ(lyric.Load(File(kJpnFile).c_str()), 0x83100105u);
  EXPECT_EQ(lyric.Unload(), 0u);
  EXPECT_EQ(lyric.Unload(), 0x83100107u);

  const InitRecord record = ValidRecord();
  CMutableUDMModule_Win udm(&record, 1);
  EXPECT_EQ(udm.Unload(), 0x83100207u);
  EXPECT_EQ(udm.Load(nullptr), 0x83100203u);
  EXPECT_EQ(udm.Load(File("udm/missing.so").c_str()), 0x83100204u);
  h.InstallFake("fake_udm_no_edit.so", "udm/no_edit.so");
  // The fake installed as udm/no_edit.so is refused by the mutable wrapper and is not left loaded.
  EXPECT_EQ(udm.Load(File("udm/no_edit.so").c_str()), 0x83100206u);
  EXPECT_FALSE(h.IsLoaded("udm/no_edit.so"));
  ASSERT_EQ(udm.Load(File(kUdmFile).c_str()), 0u);
  EXPECT_EQ(udm.Load(File(kUdmFile).c_str()), 0x83100205u);
  EXPECT_EQ(udm.Unload(), 0u);
  EXPECT_EQ(udm.Unload(), 0x83100207u);
}

}  // namespace
