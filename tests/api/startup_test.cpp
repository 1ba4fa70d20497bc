// Start-up and shut-down of Osmira4 over fake modules in a temporary runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "api_harness.h"
#include "osmira/osmira_exports.h"

using namespace apitest;
using Osmira4::InitRecord;

namespace {

// Exact whole-line match, unlike FirstIndex, which matches a prefix.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Every test starts with the standard runtime and the API loaded. TearDown requires all five
// modules to be unloaded, so a test must release any IOsmira it created.
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.InstallStandardRuntime();
    h.LoadApi();
  }
  void TearDown() override {
    h.Terminate();
    for (const std::string& f : {kDbmFile, kEngineFile, kJpnFile, kEngFile, kUdmFile}) {
      EXPECT_FALSE(h.IsLoaded(f)) << f << " still loaded after Terminate";
    }
  }
  bool AnyLoaded() const {
    for (const std::string& f : {kDbmFile, kEngineFile, kJpnFile, kEngFile, kUdmFile}) {
      if (h.IsLoaded(f)) return true;
    }
    return false;
  }
  ApiHarness h;
};

// After Initialize, all five modules must be loaded and their logs must show the start-up calls in
// order.
TEST_F(StartupTest, FullStartUpLoadsEveryModuleInOrderAndTerminateUnloadsThem) {
  ASSERT_EQ(h.Initialize(), 0u);
  for (const std::string& f : {kDbmFile, kEngineFile, kJpnFile, kEngFile, kUdmFile}) {
    EXPECT_TRUE(h.IsLoaded(f)) << f;
  }
  const auto dbm = h.Log(kDbmFile);
  ASSERT_GE(dbm.size(), 2u);
  // The record passed to Initialize reaches the voice database manager first. The API's CreateDBM
  // then holds one reference.
  EXPECT_EQ(dbm[0], "Initialize version=0x04020004 app={6A1C2E3F-0B4D-4E5F-8A9B-0C1D2E3F4A5B}");
  EXPECT_EQ(dbm[1], "CreateDBM refs=1");
  EXPECT_EQ(h.Log(kUdmFile),
            std::vector<std::string>{
                "udmInit lang=1 version=0x04020004 app={6A1C2E3F-0B4D-4E5F-8A9B-0C1D2E3F4A5B}"});
  // The engine receives the live voice database object, then the exchange and the probe.
  EXPECT_EQ(h.Log(kEngineFile),
            (std::vector<std::string>{
                "DOZInitialize dbm=0x04020001", "DOZGetVersion check=20240.871337890625",
                "DOZCreate access=0x07000104",
                "DOZSetStaticSetting 0 rate=44100 block=256 path='' values=0,1 mode=0 "
                "reserved=null",
                "DOZDelete 0"}));
  // During start-up the engine gets a probe: slot 0 is created, given a 44100 setting filled like
  // the wrapper's, and deleted again.
  EXPECT_TRUE(h.Log(kJpnFile).empty());  // no lyric export is called at start-up

  h.Terminate();
  EXPECT_FALSE(AnyLoaded());
  const auto after = h.Log(kDbmFile);
  // The API's reference goes back before the module's Terminate.
  EXPECT_EQ(after[after.size() - 2], "Release DBM refs=0");
  EXPECT_EQ(after.back(), "Terminate");
  EXPECT_EQ(h.Log(kEngineFile).back(), "DOZTerminate");
  EXPECT_TRUE(Contains(h.Log(kUdmFile), "udmInit lang=1 version=0x04020004 "
                                        "app={6A1C2E3F-0B4D-4E5F-8A9B-0C1D2E3F4A5B}"));
  // Terminate never calls udmDelete on the dictionary.
  EXPECT_FALSE(Contains(h.Log(kUdmFile), "udmDelete"));

  // A new Initialize starts everything again.
  EXPECT_EQ(h.Initialize(), 0u);
  // The start-up is repeated, and TearDown unloads everything again.
  EXPECT_TRUE(h.IsLoaded(kEngineFile));
}

// Index of the first line of the shared call log that starts with `prefix`, or -1.
int FirstIndex(const std::vector<std::string>& lines, const std::string& prefix) {
  // rfind with position 0 matches only at the start, so this is a prefix test; the first match
  // wins.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
  }
  return -1;
}

TEST_F(StartupTest, ModulesLoadInStartUpOrder) {
  h.ClearOrderLog();
  ASSERT_EQ(h.Initialize(), 0u);
  const auto order = h.OrderLog();
  // Voice database manager, lyric modules, user dictionaries and their udmInit, engine.
  const std::vector<std::string> steps = {
      "cx_DUV4: load",      "cx_DUV4: Initialize",     "cx_z2av4_JPN: load",
      "cx_z2av4_ENG: load", "cx_udm4_ENG: load",       "cx_udm4_ENG: udmInit",
      "cx_ZAD4: load",      "cx_ZAD4: DOZInitialize"};
  // Each step must appear strictly after the one before it. A missing step gives -1, which fails,
  // because even the first step must be greater than -1.
  int previous = -1;
  for (const std::string& step : steps) {
    const int at = FirstIndex(order, step);
    EXPECT_GT(at, previous) << step;
    previous = at;
  }
}

// With udmInit answering 7, Initialize returns the dictionary failure code. udmInit was called,
// but no engine line appears in the order log, and everything loaded before is unloaded again.
TEST_F(StartupTest, FailingUdmInitNeverLoadsTheEngine) {
  h.Configure(kUdmFile, "init=7\n");
  h.ClearOrderLog();
  EXPECT_EQ(h.Initialize(), 0x83100208u);
  const auto order = h.OrderLog();
  EXPECT_GE(FirstIndex(order, "cx_udm4_ENG: udmInit"), 0);
  EXPECT_EQ(FirstIndex(order, "cx_ZAD4:"), -1);
  EXPECT_FALSE(AnyLoaded());
}

TEST_F(StartupTest, RecordValidation) {
  struct Case {
    const char* what;
    std::uint32_t version;
    int idLength;  // -1: the field is full, with no terminator
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"version too high", 0x04020005, 38, 0x8310000A},
      {"version too low", 0x03FFFFFF, 38, 0x8310000A},
      {"37 characters", 0x04020004, 37, 0x8310000B},
      {"39 characters", 0x04020004, 39, 0x8310000B},
      {"no terminator in the field", 0x04020004, -1, 0x8310000B},
  };
  // A null record is refused before any module loads.
  EXPECT_EQ(h.Initialize(nullptr), 0x83100009u);
  for (const Case& c : cases) {
    InitRecord record = ValidRecord(c.version);
    // -1 fills all 40 units, leaving no terminator. Otherwise the first idLength units are 'X' and
    // the rest are zero, so only 38 characters pass.
    const int length = c.idLength < 0 ? 40 : c.idLength;
    for (int i = 0; i < 40; ++i) record.applicationId[i] = i < length ? u'X' : 0;
    EXPECT_EQ(h.Initialize(&record), c.expected) << c.what;
    EXPECT_FALSE(AnyLoaded()) << c.what;
  }
  // Both ends of the version range pass.
  InitRecord lowest = ValidRecord(0x04000000);
  EXPECT_EQ(h.Initialize(&lowest), 0u);
  // Terminate between the two checks is needed, because a second Initialize would only check the
  // record and not start again.
  h.Terminate();
  InitRecord highest = ValidRecord(0x04020004);
  EXPECT_EQ(h.Initialize(&highest), 0u);
}

// The first Initialize starts everything at version 0x04000001. Later calls only check the record:
// a null record is still refused, and a valid one can raise the version but not lower it.
TEST_F(StartupTest, SecondInitializeOnlyChecksTheRecordAndRaisesTheVersion) {
  InitRecord first = ValidRecord(0x04000001);
  ASSERT_EQ(h.Initialize(&first), 0u);
  EXPECT_EQ(h.Initialize(nullptr), 0x83100009u);
  Osmira4::IOsmira* osmira = h.CreateOsmira();
  Osmira4::IDSEModule2* engine = osmira->GetDOZModule();
  ASSERT_NE(engine, nullptr);
  DOZEventBlock events{0, nullptr};
  DOZExportValues values{};
  const std::int32_t slot = engine->Create();
  ASSERT_GE(slot, 0);
  EXPECT_EQ(engine->DoExportScore(slot, &events, &values), -1);  // version below 0x04000007
  InitRecord raised = ValidRecord(0x04000007);
  EXPECT_EQ(h.Initialize(&raised), 0u);
  EXPECT_EQ(engine->DoExportScore(slot, &events, &values), 0);
  // A lower version is accepted, but the version stays at 0x04000007.
  InitRecord lower = ValidRecord(0x04000002);
  EXPECT_EQ(h.Initialize(&lower), 0u);
  EXPECT_EQ(engine->DoExportScore(slot, &events, &values), 0);  // stays raised
  // Only one start-up happened.
  const auto dbmLog = h.Log(kDbmFile);
  // The voice database manager saw exactly one Initialize, with the first version.
  EXPECT_EQ(std::count(dbmLog.begin(), dbmLog.end(),
                       "Initialize version=0x04000001 app={6A1C2E3F-0B4D-4E5F-8A9B-0C1D2E3F4A5B}"),
            1);
  osmira->Release();
}

// Without the root path nothing loads. Once the path is restored, the same API instance starts
// normally.
TEST_F(StartupTest, MissingRootPathFailsThenStartsOnceAdded) {
  h.SetRootPath(false);
  EXPECT_EQ(h.Initialize(), 0x83100004u);
  EXPECT_FALSE(AnyLoaded());
  h.SetRootPath(true);
  EXPECT_EQ(h.Initialize(), 0u);
  EXPECT_TRUE(h.IsLoaded(kDbmFile));
}

// The first Terminate leaves the modules loaded and the engine usable while the IOsmira is held.
// After Release, a second Terminate unloads them.
TEST_F(StartupTest, TerminateWithOutstandingOsmiraKeepsModulesLoaded) {
  ASSERT_EQ(h.Initialize(), 0u);
  Osmira4::IOsmira* osmira = h.CreateOsmira();
  ASSERT_NE(osmira, nullptr);
  h.Terminate();
  EXPECT_TRUE(h.IsLoaded(kEngineFile));
  EXPECT_NE(osmira->GetDOZModule(), nullptr);
  osmira->Release();
  h.Terminate();
  EXPECT_FALSE(AnyLoaded());
}

// Each row: how the runtime is broken, the result of Initialize, and whether the voice
// database manager had been loaded (and must be unloaded again).
struct FailureCase {
  const char* what;
  void (*breakRuntime)(ApiHarness&);
  // The code Initialize must return for this case.
  std::uint32_t expected;
};

// Each lambda breaks a freshly reinstalled runtime in one way. In every case nothing may stay
// loaded after the failed Initialize.
const FailureCase kFailures[] = {
    {"voice database manager missing",
     [](ApiHarness& h) { std::filesystem::remove(h.Runtime() + "/" + kDbmFile); }, 0x83100402},
    {"voice database manager lacks an export",
     [](ApiHarness& h) { h.InstallFake("fake_dbm_no_dbm2.so", kDbmFile); }, 0x83100405},
    {"voice database manager refuses to start",
     [](ApiHarness& h) { h.Configure(kDbmFile, "init=0x83100411\n"); }, 0x83100411},
    {"every lyric module fails to load",
     [](ApiHarness& h) {
       h.InstallFake("fake_r2er_six.so", kJpnFile);
       h.InstallFake("fake_r2er_six.so", kEngFile);
     },
     0x83100102},
    {"no lyric module registered",
     [](ApiHarness& h) {
       h.SetLanguage("0", "", "");
       h.SetLanguage("1", "", kUdmFile);
     },
     0x83100102},
    {"lyric module paths point nowhere",
     [](ApiHarness& h) {
       h.SetLanguage("0", "r2er/missing.so", "");
       h.SetLanguage("1", "r2er/missing.so", kUdmFile);
     },
     0x83100102},
    {"no user dictionary registered", [](ApiHarness& h) { h.SetLanguage("1", kEngFile, ""); },
     0x83100202},
    {"user dictionary lacks an editing export",
     [](ApiHarness& h) { h.InstallFake("fake_udm_no_edit.so", kUdmFile); }, 0x83100202},
    {"udmInit fails", [](ApiHarness& h) { h.Configure(kUdmFile, "init=7\n"); }, 0x83100208},
    {"no voice database object for the engine",
     [](ApiHarness& h) { h.Configure(kDbmFile, "create_null=1\n"); }, 0x83100309},
    {"engine missing",
     [](ApiHarness& h) { std::filesystem::remove(h.Runtime() + "/" + kEngineFile); },
     0x83100302},
    {"engine lacks a required export",
     [](ApiHarness& h) { h.InstallFake("fake_engine_v3.so", kEngineFile); }, 0x83100305},
    {"DOZInitialize fails", [](ApiHarness& h) { h.Configure(kEngineFile, "init=-1\n"); },
     0x83100303},
    {"start-up exchange refused", [](ApiHarness& h) { h.Configure(kEngineFile, "version=-1\n"); },
     0x83100307},
};

// Each case reinstalls the runtime and clears the configuration and log of all five modules, so no
// case sees another's settings. SCOPED_TRACE attaches the case name to any failure.
TEST_F(StartupTest, FailureTable) {
  for (const FailureCase& c : kFailures) {
    SCOPED_TRACE(c.what);
    h.InstallStandardRuntime();
    for (const std::string& f : {kDbmFile, kEngineFile, kJpnFile, kEngFile, kUdmFile}) {
      h.Configure(f, "");
      h.ClearLog(f);
    }
    c.breakRuntime(h);
    EXPECT_EQ(h.Initialize(), c.expected);
    EXPECT_FALSE(AnyLoaded());
    const auto dbm = h.Log(kDbmFile);
    // The check applies only when the voice database manager was actually started; then its log
    // must end with Terminate.
    if (!dbm.empty() && dbm[0].rfind("Initialize", 0) == 0) {
      // Whatever was started is shut down again, the API's reference given back first.
      EXPECT_EQ(dbm.back(), "Terminate");
    }
    // In the two cases that get as far as DOZInitialize, the engine must still be shut down with
    // DOZTerminate.
    if (c.expected == 0x83100307 || c.expected == 0x83100303) {
      EXPECT_EQ(h.Log(kEngineFile).back(), "DOZTerminate");
    }
  }
}

// An engine without the newer exports still starts for a record of version 0x04000006. Both calls
// that need those exports return -1.
TEST_F(StartupTest, EngineWithoutV4ExportsLoadsForOlderHosts) {
  h.InstallFake("fake_engine_v3.so", kEngineFile);
  InitRecord old = ValidRecord(0x04000006);
  ASSERT_EQ(h.Initialize(&old), 0u);
  Osmira4::IOsmira* osmira = h.CreateOsmira();
  Osmira4::IDSEModule2* engine = osmira->GetDOZModule();
  ASSERT_NE(engine, nullptr);
  DSEUVoiceTable table{0, nullptr};
  EXPECT_EQ(engine->SetUVoiceTableV4(&table), -1);  // unbound
  DOZEventBlock events{0, nullptr};
  DOZExportValues values{};
  EXPECT_EQ(engine->DoExportScore(0, &events, &values), -1);
  osmira->Release();
}

// 0x93100401 from the voice database manager does not stop start-up. The manager stays loaded, and
// the engine receives its object as usual.
TEST_F(StartupTest, WarningOfTheVoiceDatabaseManagerKeepsIt) {
  h.Configure(kDbmFile, "init=0x93100401\n");
  EXPECT_EQ(h.Initialize(), 0u);
  EXPECT_TRUE(h.IsLoaded(kDbmFile));
  Osmira4::IOsmira* osmira = h.CreateOsmira();
  EXPECT_NE(osmira->GetDBMModule(), nullptr);
  EXPECT_EQ(h.Log(kEngineFile).front(), "DOZInitialize dbm=0x04020001");
  osmira->Release();
}

TEST_F(StartupTest, LanguageSubkeysDuplicatesAndUdmWithoutR2er) {
  // "1" and "01" both name language 1: the registry enumerates "01" first, so it wins.
  h.InstallFake("fake_r2er.so", "r2er/first.so");
  h.SetLanguage("01", "r2er/first.so", "");
  // Language 3 has a dictionary and no lyric module; "x" reads as language 0 and loses to "0".
  h.InstallFake("fake_udm.so", "udm/three.so");
  h.SetLanguage("3", "", "udm/three.so");
  // "01" wins language 1 and "0" wins over "x". As a result, kEngFile is never loaded, even though
  // both "1" and "x" name it.
  h.SetLanguage("x", kEngFile, "");
  ASSERT_EQ(h.Initialize(), 0u);
  Osmira4::IOsmira* osmira = h.CreateOsmira();
  Osmira4::IG2PAModule* one = osmira->GetR2ERModule(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(Narrow(one->GetModulePath()), h.Runtime() + "/r2er/first.so");
  EXPECT_FALSE(h.IsLoaded(kEngFile));
  EXPECT_EQ(Narrow(osmira->GetR2ERModule(0)->GetModulePath()), h.Runtime() + "/" + kJpnFile);
  // Language 3 has no lyric module, so the getter fails with the lyric-module code. Its dictionary
  // still loads with language id 3.
  EXPECT_EQ(osmira->GetR2ERModule(3), nullptr);
  EXPECT_EQ(osmira->GetLastErrorCode(), 0x83100102u);
  EXPECT_NE(osmira->GetMutableUDMModule(3), nullptr);
  EXPECT_EQ(osmira->GetMutableUDMModule(3)->GetLanguageID(), 3);
  osmira->Release();
}

TEST_F(StartupTest, HugeLanguageSubkeySaturates) {
  h.SetLanguage("99999999999", kEngFile, "");
  ASSERT_EQ(h.Initialize(), 0u);
  Osmira4::IOsmira* osmira = h.CreateOsmira();
  // "99999999999" is beyond the 32-bit range and reads as 2147483647, the largest int32 value.
  EXPECT_NE(osmira->GetR2ERModule(2147483647), nullptr);
  osmira->Release();
}

}  // namespace
