// Objects a host still holds when Terminate unloads the modules: every one of them may be
// used (answering an error) and released afterwards without reaching a module.
#include <gtest/gtest.h>

#include "api_harness.h"
#include "shared/result_codes.h"

using namespace apitest;
using namespace Osmira4;

namespace {

std::int32_t Ignore(IPhoneme*, std::uint64_t, std::uint64_t) { return 0; }

TEST(TerminateTest, HeldObjectsOutliveTheModulesSafely) {
  ApiHarness h;
  h.InstallStandardRuntime();
  h.LoadApi();
  ASSERT_EQ(h.Initialize(), 0u);
  IOsmira* osmira = h.CreateOsmira();
  ASSERT_NE(osmira, nullptr);

  // A converter in the middle of streaming, one holding batch results, a settings object
  // with a string list it handed out.
  IG2PAConverter* streaming = osmira->CreateR2ERConverter(0);
  ASSERT_NE(streaming, nullptr);
  ASSERT_EQ(streaming->BeginConversion(), 1);
  IPhoneme* waiting = streaming->PutLyric(u"ka", Ignore, 0, 0);
  ASSERT_NE(waiting, nullptr);
  IG2PAConverter* batch = osmira->CreateR2ERConverter(1);
  ASSERT_NE(batch, nullptr);
  IPhonemeList* phonemes = batch->ConvertToPhonemes(u"ka sa");
  ASSERT_NE(phonemes, nullptr);
  ASSERT_GT(phonemes->GetCount(), 0u);
  IStringList* syllables = batch->ConvertToSyllables(u"ka sa");
  ASSERT_NE(syllables, nullptr);
  // Released straight after Terminate, before any other call could notice the unload.
  IG2PAConverter* releasedFirst = osmira->CreateR2ERConverter(1);
  ASSERT_NE(releasedFirst, nullptr);
  ASSERT_EQ(releasedFirst->BeginConversion(), 1);
  ISettings* settings = osmira->CreateSettings();
  ASSERT_NE(settings, nullptr);
  IStringList* keys = settings->EnumSubKeys(kSettingsLocalMachine, u"SOFTWARE");

  osmira->Release();
  h.Terminate();
  for (const std::string& f : {kDbmFile, kEngineFile, kJpnFile, kEngFile, kUdmFile}) {
    ASSERT_FALSE(h.IsLoaded(f)) << f;
  }
  releasedFirst->Release();

  // Every operation of a converter answers "not installed" and never calls the module.
  EXPECT_EQ(streaming->PutLyric(u"sa", Ignore, 0, 0), nullptr);
  EXPECT_EQ(streaming->GetLastErrorCode(), kResultR2erModuleNotInstalled);
  EXPECT_EQ(streaming->EndConversion(), 0);
  EXPECT_EQ(streaming->GetLastErrorCode(), kResultR2erModuleNotInstalled);
  EXPECT_EQ(streaming->BeginConversion(), 0);
  EXPECT_EQ(streaming->GetLanguageID(), -1);
  EXPECT_EQ(batch->GetDefaultLyric(), nullptr);
  EXPECT_EQ(batch->GetDefaultPhoneme(), nullptr);
  EXPECT_EQ(batch->ConvertToPhonemes(u"ka"), nullptr);
  EXPECT_EQ(batch->ConvertToSyllables(u"ka"), nullptr);
  EXPECT_EQ(batch->GetLastErrorCode(), kResultR2erModuleNotInstalled);

  // Results handed out before Terminate stay readable until their owner is released.
  EXPECT_NE(phonemes->GetPhoneme(0), nullptr);
  EXPECT_GT(syllables->GetCount(), 0u);
  EXPECT_NE(waiting->GetLyric(), nullptr);

  // Releasing afterwards is harmless (AddressSanitizer checks the wrappers are not reached).
  (void)keys;
  settings->Release();
  streaming->Release();
  batch->Release();

  // A new start-up gives working converters again.
  ASSERT_EQ(h.Initialize(), 0u);
  osmira = h.CreateOsmira();
  IG2PAConverter* fresh = osmira->CreateR2ERConverter(0);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetLanguageID(), 0);
  fresh->Release();
  osmira->Release();
  h.Terminate();
}

}  // namespace
