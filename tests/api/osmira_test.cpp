// IOsmira and the module wrappers it hands out, over fake modules.
#include <gtest/gtest.h>

#include <cstring>

#include "api_harness.h"
#include "osmira/osmira_exports.h"
#include "r2er/protocol.h"

using namespace apitest;
using namespace Osmira4;

namespace {

// Each test starts with the standard runtime, the voice database fake configured, and the API
// loaded but not initialised; Start performs the initialisation.
class OsmiraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.InstallStandardRuntime();
    // The rows are B then A, and the table keeps that order. The 300-character name tests the cut
    // to 260. The uvoice fields are bank|program|name|voiceLibId, as the record test shows.
    h.Configure(kDbmFile,
                "voicelib=B|Beta|/voices/beta|1\n"
                "voicelib=A|" + std::string(300, 'n') + "|/voices/alpha|0\n"
                "uvoice=0|7|Seven|A\n");
    h.LoadApi();
  }
  // The Release comes first, so the singleton's count can reach zero before Terminate.
  void TearDown() override {
    if (osmira) osmira->Release();
    h.Terminate();
  }
  void Start() {
    ASSERT_EQ(h.Initialize(), 0u);
    osmira = h.CreateOsmira();
    ASSERT_NE(osmira, nullptr);
  }
  ApiHarness h;
  IOsmira* osmira = nullptr;
};

// Before Initialize, each getter fails and records its own code. A call that succeeds, such as
// CreateSettings, resets the last error to 0 with an empty message.
TEST_F(OsmiraTest, GettersBeforeInitializeFailWithTheirCodes) {
  osmira = h.CreateOsmira();
  ASSERT_NE(osmira, nullptr);
  EXPECT_EQ(osmira->GetDOZModule(), nullptr);
  EXPECT_EQ(osmira->GetLastErrorCode(), 0x83100302u);
  EXPECT_EQ(Narrow(osmira->GetLastErrorMessage()), "Cannot load DOZ module.");
  ISettings* settings = osmira->CreateSettings();
  ASSERT_NE(settings, nullptr);
  settings->Release();
  EXPECT_EQ(osmira->GetLastErrorCode(), 0u);
  EXPECT_EQ(Narrow(osmira->GetLastErrorMessage()), "");

  struct Getter {
    const char* what;
    bool (*call)(IOsmira*);
    std::uint32_t code;
  };
  // Each call overwrites the last error, so each code is checked right after its own getter.
  const Getter getters[] = {
      {"GetDBMModule", [](IOsmira* o) { return o->GetDBMModule() == nullptr; }, 0x83100402},
      {"GetDBMModule2", [](IOsmira* o) { return o->GetDBMModule2() == nullptr; }, 0x83100402},
      {"GetR2ERModule", [](IOsmira* o) { return o->GetR2ERModule(0) == nullptr; }, 0x83100102},
      {"CreateR2ERConverter", [](IOsmira* o) { return o->CreateR2ERConverter(0) == nullptr; },
       0x83100102},
      {"GetUDMModule", [](IOsmira* o) { return o->GetUDMModule(1) == nullptr; }, 0x83100202},
      {"GetMutableUDMModule", [](IOsmira* o) { return o->GetMutableUDMModule(1) == nullptr; },
       0x83100202},
  };
  for (const Getter& g : getters) {
    EXPECT_TRUE(g.call(osmira)) << g.what;
    EXPECT_EQ(osmira->GetLastErrorCode(), g.code) << g.what;
  }
  // The message of any code, without touching the last error.
  EXPECT_EQ(Narrow(osmira->GetErrorMessage(0x83100102)), "Specified R2ER module is not installed.");
  EXPECT_EQ(osmira->GetLastErrorCode(), 0x83100202u);
  // Only called, to show these entries can be reached without crashing; nothing is checked.
  osmira->Reserved4();
  osmira->Reserved5();
}

// CreateOsmira returns the same object while any reference is held. Releasing one reference leaves
// it usable. Once both are released, a later call returns an object whose last error is 0.
TEST_F(OsmiraTest, SingletonCounting) {
  IOsmira* first = h.CreateOsmira();
  IOsmira* second = h.CreateOsmira();
  EXPECT_EQ(first, second);
  first->Release();
  EXPECT_EQ(second->GetDOZModule(), nullptr);  // still alive
  second->Release();
  IOsmira* third = h.CreateOsmira();
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->GetLastErrorCode(), 0u);
  third->Release();
}

TEST_F(OsmiraTest, EveryGetterAfterStartUp) {
  Start();
  // A successful getter resets the last error to 0, as the next check shows.
  EXPECT_NE(osmira->GetDOZModule(), nullptr);
  EXPECT_EQ(osmira->GetLastErrorCode(), 0u);
  EXPECT_EQ(Narrow(osmira->GetDOZModule()->GetModulePath()), h.Runtime() + "/" + kEngineFile);
  IDBMModule* dbm = osmira->GetDBMModule();
  ASSERT_NE(dbm, nullptr);
  // Both voice database getters hand out the same object.
  EXPECT_EQ(static_cast<IDBMModule*>(osmira->GetDBMModule2()), dbm);
  EXPECT_EQ(Narrow(dbm->GetModulePath()), h.Runtime() + "/" + kDbmFile);
  IG2PAModule* jpn = osmira->GetR2ERModule(0);
  ASSERT_NE(jpn, nullptr);
  // The standard runtime has lyric modules for languages 0 and 1 only, so 5 fails with the
  // lyric-module code.
  EXPECT_EQ(jpn->GetLanguageID(), 0);
  EXPECT_EQ(Narrow(jpn->GetDefaultLyric()), "la");
  EXPECT_EQ(Narrow(jpn->GetDefaultPhoneme()), "l a");
  EXPECT_EQ(osmira->GetR2ERModule(5), nullptr);
  EXPECT_EQ(osmira->GetLastErrorCode(), 0x83100102u);
  // Only language 1 has a user dictionary; both UDM getters return the same wrapper, and language
  // 0 fails with the dictionary code.
  IMutableUDMModule* udm = osmira->GetMutableUDMModule(1);
  ASSERT_NE(udm, nullptr);
  EXPECT_EQ(static_cast<IUDMModule*>(udm), osmira->GetUDMModule(1));
  EXPECT_EQ(osmira->GetUDMModule(0), nullptr);
  EXPECT_EQ(osmira->GetLastErrorCode(), 0x83100202u);
  IG2PAConverter* converter = osmira->CreateR2ERConverter(1);
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(converter->GetLanguageID(), 1);
  converter->Release();
}

TEST_F(OsmiraTest, EngineWrapperFillsTheStaticSettingAndRefusesNullRecords) {
  Start();
  IDSEModule2* engine = osmira->GetDOZModule();
  // The log is cleared so that only this test's calls are compared at the end.
  h.ClearLog(kEngineFile);
  const std::int32_t slot = engine->Create();
  ASSERT_EQ(slot, 0);
  const char* hostPath = "host path";
  // Rate 22050 is refused with -1. The record stays as the caller set it, and the log shows the
  // call never reached the engine. At 48000 the wrapper overwrites every other field with fixed
  // values, whatever the caller passed.
  DOZStaticSetting setting{22050, 7, hostPath, 5, 6, 2, &setting};
  EXPECT_EQ(engine->SetStaticSetting(slot, &setting), -1);
  EXPECT_EQ(setting.blockSize, 7u);  // unchanged
  EXPECT_EQ(setting.singerPath, hostPath);
  setting.sampleRate = 48000;
  EXPECT_EQ(engine->SetStaticSetting(slot, &setting), 0);
  EXPECT_EQ(setting.blockSize, 256u);
  EXPECT_STREQ(setting.singerPath, "");
  EXPECT_EQ(setting.firstValue, 0u);
  EXPECT_EQ(setting.secondValue, 1u);
  EXPECT_EQ(setting.synthesisMode, 0u);
  EXPECT_EQ(setting.reserved, nullptr);
  // A null setting is refused before the engine.
  EXPECT_EQ(engine->SetStaticSetting(slot, nullptr), -1);
  EXPECT_EQ(engine->Start(slot), 0);
  std::int16_t samples[8] = {};
  DOZOutputBuffer out{8, samples};
  DOZEventBlock events{0, nullptr};
  DOZExportValues values{};
  // A null event block, output buffer or value record is refused with -1; none of these calls
  // appears in the log.
  EXPECT_EQ(engine->DoStepSynthesis(slot, nullptr, &out), -1);
  EXPECT_EQ(engine->DoStepSynthesis(slot, &events, nullptr), -1);
  EXPECT_EQ(engine->DoExportScore(slot, nullptr, &values), -1);
  EXPECT_EQ(engine->DoExportScore(slot, &events, nullptr), -1);
  EXPECT_EQ(engine->DoStepSynthesis(slot, &events, &out), 0);
  // The last of the 8 samples holds 7, the value written by the fake engine.
  EXPECT_EQ(samples[7], 7);
  EXPECT_EQ(engine->DoExportScore(slot, &events, &values), 0);
  DSEUVoiceTable table{0, nullptr};
  EXPECT_EQ(engine->SetUVoiceTable(&table), 0);
  EXPECT_EQ(engine->SetUVoiceTableV4(&table), 0);
  EXPECT_EQ(engine->GetState(slot), kDOZStateRunning);
  // Reset returns the slot number it was given.
  EXPECT_EQ(engine->Reset(slot, 0), slot);
  EXPECT_EQ(engine->Stop(slot), 0);
  EXPECT_EQ(engine->Delete(slot), 0);
  EXPECT_EQ(engine->GetState(slot), kDOZStateFree);
  // Only well-formed calls reached the engine, with the access value of the exchange.
  EXPECT_EQ(h.Log(kEngineFile),
            (std::vector<std::string>{
                "DOZCreate access=0x07000104",
                "DOZSetStaticSetting 0 rate=48000 block=256 path='' values=0,1 mode=0 "
                "reserved=null",
                "DOZStart 0", "DOZDoStepSynthesis 0 events=0", "DOZDoExportScore 0 events=0",
                "DOZSetUVoiceTable access=0x07000104 rows=0",
                "DOZSetUVoiceTableV4 access=0x07000104 rows=0", "DOZReset 0 0", "DOZStop 0",
                "DOZDelete 0"}));
}

// The table comes from the configuration in SetUp, rows in their configured order.
TEST_F(OsmiraTest, VoiceLibraryTableAndUVoiceRecord) {
  Start();
  IDBMModule* dbm = osmira->GetDBMModule();
  const VoiceLibTable* table = dbm->GetVoiceLibTable();
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->count, 2u);
  EXPECT_EQ(table->rows[0].languageId, 1u);
  EXPECT_EQ(Narrow(table->rows[0].id), "B");
  EXPECT_EQ(Narrow(table->rows[0].name), "Beta");
  EXPECT_EQ(Narrow(table->rows[0].path), "/voices/beta");
  EXPECT_EQ(Narrow(table->rows[1].name), std::string(260, 'n'));  // cut, terminated
  // A second call returns the same table pointer.
  EXPECT_EQ(dbm->GetVoiceLibTable(), table);

  UVoiceParamRecord record;
  // Filling with 0xAB shows which fields the call writes.
  std::memset(&record, 0xAB, sizeof record);
  EXPECT_EQ(dbm->GetUVoiceParam(0, 7, &record), 0);
  EXPECT_EQ(record.bankSelect, 0);
  EXPECT_EQ(record.programChange, 7);
  EXPECT_EQ(record.parameter[4], 5);
  EXPECT_EQ(Narrow(record.name), "Seven");
  EXPECT_EQ(Narrow(record.voiceLibId), "A");
  std::memset(&record, 0xAB, sizeof record);
  // An unknown bank and program return 3 and zero the whole record, padding included, as the byte
  // comparison shows. A null record returns 2.
  EXPECT_EQ(dbm->GetUVoiceParam(3, 3, &record), 3);
  const UVoiceParamRecord zero{};
  EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
  EXPECT_EQ(dbm->GetUVoiceParam(0, 7, nullptr), 2);

  // Every voice database reference taken for these calls was given back.
  const auto log = h.Log(kDbmFile);
  // The one reference still held is the API's own from start-up; the start-up test sees it
  // released, refs=0, only at Terminate.
  EXPECT_EQ(log.back(), "Release DBM refs=1");

  IDBM2* dbm2 = osmira->GetDBMModule2()->CreateDBM2();
  ASSERT_NE(dbm2, nullptr);
  // The same value is logged as the dbm the engine receives at start-up.
  EXPECT_EQ(dbm2->GetVersion(), 0x04020001u);
  dbm2->Release();
  IMutableDBM* mutableDbm = dbm->CreateMutableDBM();
  ASSERT_NE(mutableDbm, nullptr);
  mutableDbm->Release();
}

TEST_F(OsmiraTest, VoiceLibraryTableStopsAtAnIteratorThatEndsEarly) {
  // iter_extra makes the fake's iterator promise more rows than it gives. The table holds only the
  // row the iterator actually returned.
  h.Configure(kDbmFile, "voicelib=A|Alpha|/a|0\niter_extra=1000000\n");
  Start();
  const VoiceLibTable* table = osmira->GetDBMModule()->GetVoiceLibTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->count, 1u);
  EXPECT_EQ(Narrow(table->rows[0].id), "A");
  // With no voice libraries configured, the next call reports count 0 and a null rows pointer.
  h.Configure(kDbmFile, "");
  table = osmira->GetDBMModule()->GetVoiceLibTable();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->count, 0u);
  EXPECT_EQ(table->rows, nullptr);
}

TEST_F(OsmiraTest, UserDictionaryWrapperForwards) {
  h.Configure(kUdmFile, "pron=tomato|t @ m A: t oU\n");
  Start();
  IMutableUDMModule* udm = osmira->GetMutableUDMModule(1);
  ASSERT_NE(udm, nullptr);
  h.ClearLog(kUdmFile);
  platform::wchar out[64] = {};
  // 13 is the unit count of "t @ m A: t oU" without its terminator.
  EXPECT_EQ(udm->ConvertWordToPronunciation(u"tomato", out, 63), 13);
  EXPECT_EQ(Narrow(out), "t @ m A: t oU");
  // A null word or output pointer is refused with -1 by the wrapper. The log comparison below
  // shows that none of these calls reached the module.
  EXPECT_EQ(udm->ConvertWordToPronunciation(u"tomato", nullptr, 63), -1);
  EXPECT_EQ(udm->ConvertWordToPronunciation(nullptr, out, 63), -1);
  EXPECT_EQ(udm->ConvertWordToSyllabicatedWord(u"tomato", nullptr, 63), -1);
  EXPECT_EQ(udm->GetNextWordPronunciation(out, 63, out, 63), 5);
  EXPECT_EQ(Narrow(udm->GetSupportedLangEnName()), "English");
  EXPECT_EQ(Narrow(udm->GetCurrentUDicName()), "user");
  ASSERT_NE(udm->EnumUDicName(), nullptr);
  EXPECT_EQ(udm->EnumUDicName()->count, 2u);
  EXPECT_EQ(udm->GetPronunciationSymbolSamples()->count, 1u);
  EXPECT_EQ(udm->ChangeDictionary(u"none"), 13);
  EXPECT_EQ(udm->BeginEdit(), 0);
  EXPECT_EQ(udm->AddWordPronunciation(u"a", u"b"), 19);
  EXPECT_EQ(udm->FinishEdit(1, 0), 0);
  // The getters of fixed text and lists do not log in the fake, so only these six calls appear.
  EXPECT_EQ(h.Log(kUdmFile),
            (std::vector<std::string>{"udmConvertWordToPronunciation tomato 63",
                                      "udmGetNextWordPronunciation", "udmChangeDictionary none",
                                      "udmBeginEdit", "udmAddWordPronunciation a b",
                                      "udmFinishEdit 1 0"}));
}

TEST_F(OsmiraTest, LyricWrapperChecksHandlesAndPointers) {
  Start();
  IG2PAModule* module = osmira->GetR2ERModule(0);
  R2erPhonemeList list{};
  R2erLyricRecord record{};
  // A negative handle gives -2 and a null pointer gives -1. The empty log shows that all of these
  // are rejected before the module is called.
  EXPECT_EQ(module->Get(-1, &list), -2);
  EXPECT_EQ(module->Get(0, nullptr), -1);
  EXPECT_EQ(module->GetSyllable(-1, &record, &list, 1), -2);
  EXPECT_EQ(module->GetSyllable(0, nullptr, &list, 1), -1);
  EXPECT_EQ(module->Put(-1, &record), -2);
  EXPECT_EQ(module->Delete(-1), -2);
  EXPECT_TRUE(h.Log(kJpnFile).empty());
  // An empty lyric reaches the module as the end of input, like null.
  ASSERT_EQ(module->Create(nullptr), 0);
  EXPECT_EQ(module->Put(0, &record), 0);
  EXPECT_EQ(module->Put(0, nullptr), 0);
  EXPECT_EQ(module->Delete(0), 0);
  EXPECT_EQ(h.Log(kJpnFile), (std::vector<std::string>{"create flags=0 udm=0", "put null",
                                                      "put null", "delete 0"}));
}

}  // namespace
