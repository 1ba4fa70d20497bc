// The built module cx_DUV4.so, loaded as the API loads it: its four exports on the minimal
// installation.
#include <dlfcn.h>

#include "dbm_test_env.h"
#include "osmira/dbm_exports.h"

namespace dbmtest {
namespace {

using namespace Osmira4;

TEST_F(DbmTest, ModuleServesTheMinimalInstallation) {
  InstallMinimal();
  const std::string path = std::string(OSMIRA_RUNTIME_DIR) + "/cx_DUV4.so";
  // Loading with RTLD_NOW makes dlopen fail at once on any unresolved symbol, before the four
  // exports are looked up by name.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto initialize = reinterpret_cast<PFN_DBMInitialize>(dlsym(module, "Initialize"));
  auto createDbm = reinterpret_cast<PFN_DBMCreateDBM>(dlsym(module, "CreateDBM"));
  auto createDbm2 = reinterpret_cast<PFN_DBMCreateDBM2>(dlsym(module, "CreateDBM2"));
  auto terminate = reinterpret_cast<PFN_DBMTerminate>(dlsym(module, "Terminate"));
  ASSERT_TRUE(initialize && createDbm && createDbm2 && terminate);

  // A null record is refused before the real initialisation.
  EXPECT_EQ(initialize(nullptr), kResultInvalidParameters);
  const InitRecord record = MakeRecord();
  ASSERT_EQ(initialize(&record), 0u);
  IMutableDBM* dbm = createDbm();
  IMutableDBM2* dbm2 = createDbm2();
  ASSERT_NE(dbm, nullptr);
  ASSERT_NE(dbm2, nullptr);
  IVoiceLibIter* libs = dbm->CreateVoiceLibIterator();
  ASSERT_EQ(libs->GetCount(), 1);
  EXPECT_EQ(Utf8(libs->Next()->GetName()), "Aria");
  libs->Release();
  IUVoice* uvoice = dbm->GetUVoice(0, 0);
  ASSERT_NE(uvoice, nullptr);
  EXPECT_EQ(uvoice->IsDefault(), 1);
  IExpVibratoIter* vibratos = dbm->GetExpLib()->CreateVibratoIterator();
  ASSERT_EQ(vibratos->GetCount(), 1);
  EXPECT_EQ(Utf8(vibratos->Next()->GetName()), "Normal");
  vibratos->Release();
  IUVoiceEditor2* editor = dbm2->CreateUVoiceEditor();
  ASSERT_NE(editor, nullptr);
  // Renames through the module's own editor and commits. Both the live item and the stored
  // configuration must then show the new name.
  editor->SetUVoiceName(editor->GetUVoiceList()->GetUVoice(0), u"Renamed");
  editor->EndEdit(1);
  EXPECT_EQ(editor->GetLastErrorCode(), 0u);
  editor->Release();
  EXPECT_EQ(Utf8(dbm->GetUVoice(0, 0)->GetName()), "Renamed");
  EXPECT_NE(ConfDump().find("UVOICE_NAME = \"Renamed\""), std::string::npos);
  dbm2->Release();
  // The reference Terminate takes is the API's own; the module then answers 0x83100421.
  ASSERT_EQ(createDbm(), dbm);  // the API's own reference, which Terminate takes
  terminate();
  // After terminate, the old DBM still answers: null results and kResultDbmNotInitialized.
  EXPECT_EQ(dbm->GetDefaultUVoice(), nullptr);
  EXPECT_EQ(dbm->GetLastErrorCode(), kResultDbmNotInitialized);
  dbm->Release();
  // The module is unloaded only after every object from it has been released.
  dlclose(module);
}

}  // namespace
}  // namespace dbmtest
