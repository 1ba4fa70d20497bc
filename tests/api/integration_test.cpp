// Osmira4 with the real modules of this build, where they were built: the Japanese lyric
// module and the engine (the voice database manager stays a fake here).
#include <gtest/gtest.h>

#include <filesystem>

#include "api_harness.h"
#include "library_writer.h"
#include "support/temp_dir.h"
#include "voicedb/voice_model_registry.h"

using namespace apitest;
using namespace Osmira4;

namespace {

// Looks for the file under the build's runtime directory, so a test can skip, not fail, when a
// real module was not built.
bool Built(const std::string& relative) {
  return std::filesystem::exists(BuildRuntimeDir() + "/" + relative);
}

class IntegrationTest : public ::testing::Test {
 protected:
  // Releases the IOsmira before Terminate. The start-up tests show that Terminate keeps modules
  // loaded while an IOsmira is outstanding, and the three unload checks below depend on that
  // release happening first.
  void TearDown() override {
    if (osmira) osmira->Release();
    h.Terminate();
    EXPECT_FALSE(h.IsLoaded(kJpnFile));
    EXPECT_FALSE(h.IsLoaded(kEngineFile));
    EXPECT_FALSE(h.IsLoaded("cx_ZAD4_DFT.so"));
  }
  // Install calls must come before Start, because modules are loaded during Initialize. An ASSERT
  // failure here returns only from Start; it does not return from the test body.
  void Start() {
    h.LoadApi();
    ASSERT_EQ(h.Initialize(), 0u);
    osmira = h.CreateOsmira();
  }
  ApiHarness h;
  IOsmira* osmira = nullptr;
};

TEST_F(IntegrationTest, JapaneseModuleConvertsThroughTheConverter) {
  if (!Built(kJpnFile)) GTEST_SKIP() << "cx_z2av4_JPN.so is not built";
  h.InstallStandardRuntime();
  // Installed after the standard runtime, so the real module takes the kJpnFile place that the
  // standard install filled.
  h.Install(BuildRuntimeDir() + "/" + kJpnFile, kJpnFile);
  Start();
  IG2PAConverter* converter = osmira->CreateR2ERConverter(0);
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(Narrow(converter->GetDefaultLyric()), "a");

  // Three kana give three syllables; index 1 is the middle one.
  IStringList* syllables = converter->ConvertToSyllables(u"\u304B\u304D\u304F");  // かきく
  ASSERT_NE(syllables, nullptr);
  ASSERT_EQ(syllables->GetCount(), 3u);
  EXPECT_EQ(platform::wstring(syllables->GetString(1)), u"\u304D");

  IPhonemeList* phonemes = converter->ConvertToPhonemes(u"\u304B\u304D\u304F");
  ASSERT_NE(phonemes, nullptr);
  ASSERT_EQ(phonemes->GetCount(), 3u);
  EXPECT_EQ(Narrow(phonemes->GetPhoneme(0)->GetPhonemes()), "k a");
  EXPECT_EQ(Narrow(phonemes->GetPhoneme(1)->GetPhonemes()), "k' i");
  EXPECT_EQ(platform::wstring(phonemes->GetPhoneme(2)->GetLyric()), u"\u304F");

  // ん waits for the following note before its phoneme is known.
  ASSERT_EQ(converter->BeginConversion(), 1);
  // The returned phoneme stays owned by the converter and is read again after the next PutLyric.
  // This shows that an earlier result is updated in place once the following lyric arrives.
  IPhoneme* n = converter->PutLyric(u"\u3093", nullptr, 0, 0);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->IsConverted(), 0u);
  IPhoneme* ki = converter->PutLyric(u"\u304D", nullptr, 0, 0);
  EXPECT_EQ(Narrow(n->GetPhonemes()), "N'");
  // EndConversion also returns 1, and the き put after ん keeps its phonemes once conversion ends.
  EXPECT_EQ(converter->EndConversion(), 1);
  EXPECT_EQ(Narrow(ki->GetPhonemes()), "k' i");
  converter->Release();
}

TEST_F(IntegrationTest, RealEngineStartsUpAndSynthesises) {
  if (!Built(kEngineFile) || !Built("cx_ZAD4_DFT.so")) GTEST_SKIP() << "cx_ZAD4.so is not built";
  h.InstallStandardRuntime();
  h.Install(BuildRuntimeDir() + "/" + kEngineFile, kEngineFile);
  h.Install(BuildRuntimeDir() + "/cx_ZAD4_DFT.so", "cx_ZAD4_DFT.so");
  // The engine's static setting needs a voice library and an expression library it can
  // read: the synthetic singer and expression library, written for the test.
  testsupport::TempDir libraries;
  RegisterAllVoiceLibraryChunkClasses();
  ASSERT_EQ(voicelib::WriteSyntheticSinger(libraries.path(), "voice"), 0u);
  ASSERT_EQ(voicelib::WriteExpressionLibrary(libraries.path(), "exp"), 0u);
  // The voicelib fields are id|name|path|language, as the fake-based table test shows. Here they
  // point at the library files just written into the temporary directory.
  h.Configure(kDbmFile, "voicelib=V1|Voice One|" + (libraries / "voice.ddb") + "|0\nexplib=" +
                            (libraries / "exp.ddb") + "\n");
  Start();
  IDSEModule2* engine = osmira->GetDOZModule();
  ASSERT_NE(engine, nullptr);
  // The helper module is installed but not checked until start-up, and TearDown expects it to be
  // unloaded again after Terminate.
  EXPECT_TRUE(h.IsLoaded("cx_ZAD4_DFT.so"));
  const std::int32_t slot = engine->Create();
  ASSERT_GE(slot, 0);
  EXPECT_EQ(engine->GetState(slot), kDOZStateCreated);
  // Only sampleRate is set. The fake-based test shows that the wrapper overwrites the other fields
  // during SetStaticSetting.
  DOZStaticSetting setting{};
  setting.sampleRate = 44100;
  ASSERT_EQ(engine->SetStaticSetting(slot, &setting), 0);
  ASSERT_EQ(engine->Start(slot), 0);
  // A 256-sample buffer with no events. The step must report all 256 samples back through
  // out.count.
  std::int16_t samples[256] = {};
  DOZOutputBuffer out{256, samples};
  DOZEventBlock events{0, nullptr};
  EXPECT_EQ(engine->DoStepSynthesis(slot, &events, &out), 0);
  EXPECT_EQ(out.count, 256);
  EXPECT_EQ(engine->Stop(slot), 0);
  EXPECT_EQ(engine->Delete(slot), 0);
  // After Delete the slot returns to the free state.
  EXPECT_EQ(engine->GetState(slot), kDOZStateFree);
}

}  // namespace
