// Start-up of the voice database: the minimal installation, the start-up record checks,
// repeated and failed start-ups.
#include <memory>

#include "dbm/dbm_app.h"
#include "dbm_test_env.h"
#include "osmira/dbm_exports.h"

namespace dbmtest {
namespace {

using namespace Osmira4;

TEST_F(DbmTest, MinimalInstallationWritesExactlyTheExpectedUserHive) {
  InstallMinimal();
  // The user hive starts empty, so every row in the dump compared below was written by this first
  // start-up.
  ASSERT_EQ(UserDump(), "");
  ASSERT_EQ(Init(), 0u);
  const std::string app = dbmkit::UserAppKey();
  const std::string conf = app + "\\UVOICE_UCONF";
  // With only ARIA installed, one UVoice is created at bank 0, program 0, and DEFAULT names that
  // same address; each key line comes before its own value lines, and the secondary id ID2 is
  // stored empty.
  const std::string expected =
      "Software\n"
      "Software\\CantavisApi4\n" +
      app + "\n" + conf + "\n" +
      conf + "\\DEFAULT\n" +
      conf + "\\DEFAULT : VBS = \"0\"\n" +
      conf + "\\DEFAULT : VPC = \"0\"\n" +
      conf + "\\UVOICE_1\n" +
      conf + "\\UVOICE_1 : ID = \"ARIA\"\n" +
      conf + "\\UVOICE_1 : ID2 = \"\"\n" +
      conf + "\\UVOICE_1 : UVOICE_NAME = \"Aria\"\n" +
      conf + "\\UVOICE_1 : VBS = \"0\"\n" +
      conf + "\\UVOICE_1 : VPC = \"0\"\n" +
      conf + "\\UVOICE_1\\vPrm\n" +
      conf + "\\UVOICE_1\\vPrm : BRE = \"1\"\n" +
      conf + "\\UVOICE_1\\vPrm : BRI = \"2\"\n" +
      conf + "\\UVOICE_1\\vPrm : CLE = \"3\"\n" +
      conf + "\\UVOICE_1\\vPrm : GEN = \"4\"\n" +
      conf + "\\UVOICE_1\\vPrm2\n" +
      conf + "\\UVOICE_1\\vPrm2 : BRE = \"0\"\n" +
      conf + "\\UVOICE_1\\vPrm2 : BRI = \"0\"\n" +
      conf + "\\UVOICE_1\\vPrm2 : CLE = \"0\"\n" +
      conf + "\\UVOICE_1\\vPrm2 : GEN = \"0\"\n" +
      conf + "\\UVOICE_1\\vPrm2 : VOL = \"0\"\n";
  EXPECT_EQ(UserDump(), expected);

  DbmHolder dbm(DbmCreateDBM());
  ASSERT_NE(dbm, nullptr);
  IUVoice* uvoice = dbm->GetDefaultUVoice();
  ASSERT_NE(uvoice, nullptr);
  EXPECT_EQ(uvoice->GetBankSelect(), 0);
  EXPECT_EQ(uvoice->GetProgramChange(), 0);
  EXPECT_EQ(Utf8(uvoice->GetName()), "Aria");
  EXPECT_EQ(Utf8(uvoice->GetVoiceLibID()), "ARIA");
  // Opening comes from the .uvd for a new UVoice.
  EXPECT_EQ(uvoice->GetParameter(4), 5);
  IExpLib* expLib = dbm->GetExpLib();
  ASSERT_NE(expLib, nullptr);
  EXPECT_EQ(Utf8(expLib->GetName()), "Expression");
  // The expression library is found under Root() while the voice library sits under Voices(), so
  // the two are located from different directories.
  EXPECT_EQ(Utf8(expLib->GetPath()), Root() + "/expdbdir/vexp1/exp.ddb");
  IVoiceLib* lib = dbm->GetVoiceLib(u"ARIA");
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(Utf8(lib->GetPath()), Voices() + "/ARIA/voice.ddb");
  EXPECT_EQ(lib->GetGeneration(), 4u);
  EXPECT_EQ(Utf8(lib->GetDRP()), "DRP001");
}

TEST_F(DbmTest, SecondStartUpReadsNothingAndKeepsTheFirstRecord) {
  InstallMinimal();
  ASSERT_EQ(Init(), 0u);
  const std::string before = UserDump();
  // The second call passes a different but well-formed id and still succeeds, yet the hive is not
  // touched and the application id from the first call is kept, so a repeated start-up changes
  // nothing.
  EXPECT_EQ(Init("{FFFFFFFF-4E5F-4A6B-8C7D-9E0F1A2B3C4D}"), 0u);
  EXPECT_EQ(UserDump(), before);
  EXPECT_EQ(Utf8(CDBMApp::Instance().ApplicationId().c_str()), dbmkit::kTestApplicationId);
}

TEST_F(DbmTest, StartUpRecordIsChecked) {
  InstallMinimal();
  // A null record is refused with its own result, before any id check runs.
  EXPECT_EQ(DbmInitialize(nullptr), kResultInvalidParameters);
  struct Case {
    const char* id;
    std::uint32_t expected;
  } cases[] = {
      {"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4}", kResultInvalidApiVersion},    // 37
      {"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4DE}", kResultInvalidApiVersion},  // 39
      {"{0A1B2C3D\\4E5F-4A6B-8C7D-9E0F1A2B3C4D}", kResultInvalidApiVersion},  // '\'
      {"{0A1B2C3D\t4E5F-4A6B-8C7D-9E0F1A2B3C4D}", kResultInvalidApiVersion},  // control
      {"", kResultInvalidApiVersion},
  };
  // A well-formed id has 38 characters: two braces, 32 hex digits and four hyphens; these cases
  // fail on length (37, 39), on a backslash where a hyphen belongs, on a tab and on emptiness, and
  // none of them leaves the module started.
  for (const Case& c : cases) {
    EXPECT_EQ(Init(c.id), c.expected) << c.id;
    EXPECT_FALSE(CDBMApp::Instance().IsInitialised());
  }
  // An id that fills the whole field without a terminator is counted within the field.
  InitRecord full{};
  for (auto& unit : full.applicationId) unit = u'A';
  EXPECT_EQ(DbmInitialize(&full), kResultInvalidApiVersion);
  // A DBM object can still be created after a failed start-up; its calls fail with the
  // not-initialised code and message, while GetVersion answers regardless.
  DbmHolder dbm(DbmCreateDBM());
  EXPECT_EQ(dbm->GetDefaultUVoice(), nullptr);
  EXPECT_EQ(dbm->GetLastErrorCode(), kResultDbmNotInitialized);
  EXPECT_EQ(Utf8(dbm->GetLastErrorMessage()), "DBM module has not been initialized.");
  EXPECT_EQ(dbm->GetVersion(), 0x04020001u);
  // No failed attempt wrote anything into the user hive.
  EXPECT_EQ(UserDump(), "");
}

TEST_F(DbmTest, FatalStepsLeaveNothingBehind) {
  // No library at all.
  InstallExpLib();
  // Only the expression library is installed, so start-up stops at the voice-library scan.
  EXPECT_EQ(Init(), kResultNoVoiceLibraries);
  EXPECT_FALSE(CDBMApp::Instance().IsInitialised());
  // A library but no expression library index.
  Install(Library("ARIA"));
  dbmkit::ExpLibSpec noIndex = dbmkit::DefaultExpLib();
  noIndex.ved = false;
  testsupport::TempDir other;
  dbmkit::InstallExpressionLibrary(other.path(), noIndex);
  // A voice library now exists, so start-up gets past that step and fails later with a different
  // code.
  EXPECT_EQ(Init(), kResultNoExpressionLibrary);
  // This object is created while the module is not started and is used again after the successful
  // start-up below, which shows it answers once Init succeeds.
  DbmHolder dbm(DbmCreateDBM());
  EXPECT_EQ(dbm->CreateVoiceLibIterator(), nullptr);
  EXPECT_EQ(dbm->GetLastErrorCode(), kResultDbmNotInitialized);
  // Repaired installation starts.
  InstallExpLib();
  EXPECT_EQ(Init(), 0u);
  EXPECT_NE(dbm->GetVoiceLib(u"ARIA"), nullptr);
}

TEST_F(DbmTest, TerminateThenInitializeScansAgain) {
  InstallMinimal();
  ASSERT_EQ(Init(), 0u);
  // BETA is installed after the first start-up, so the running module does not see it yet.
  Install(Library("BETA", 1));
  {
    DbmHolder dbm(DbmCreateDBM());
    EXPECT_EQ(dbm->GetVoiceLib(u"BETA"), nullptr);
  }
  // Restart rescans the installation; BETA is then found and its UVoice sits at bank 1, program 0.
  ASSERT_EQ(Restart(), 0u);
  DbmHolder dbm(DbmCreateDBM());
  ASSERT_NE(dbm->GetVoiceLib(u"BETA"), nullptr);
  IUVoice* beta = dbm->GetUVoice(1, 0);
  ASSERT_NE(beta, nullptr);
  EXPECT_EQ(Utf8(beta->GetVoiceLibID()), "BETA");
}

}  // namespace
}  // namespace dbmtest
