// Through the API: Initialize starts the real user dictionary module, and an English lyric
// converts with a user entry taking precedence over the built-in dictionary's.
#include <gtest/gtest.h>

#include <filesystem>

#include "api_harness.h"
#include "osmira/g2pa_converter.h"
#include "osmira/osmira.h"
#include "osmira/phoneme.h"
#include "osmira/udm_module.h"
#include "platform/wide.h"

namespace {

using apitest::ApiHarness;
using apitest::BuildRuntimeDir;
using apitest::Narrow;

// Points XDG_DATA_HOME at a temporary folder so the module's dictionary files land there, installs
// the runtime with the English and user-dictionary modules, then loads and initializes the API.
// The user's entry "hel-lo" is committed and saved with FinishEdit(1, 1). Converting "Hello love"
// then yields three phonemes: the hyphen splits the user's word into two syllables, and the lyric
// "Hel-" keeps the input's casing. Deleting "hello", unhyphenated, finds the stored "hel-lo".
// Committing without saving is enough for the next conversion to fall back to the built-in two
// syllables. The converter is released before the object that made it, and Terminate comes last.
TEST(ApiWithRealDictionaries, UserEntryComesBeforeTheBuiltInOne) {
  testsupport::TempDir data;
  testsupport::ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
  ApiHarness h;
  h.InstallStandardRuntime();
  h.Install(BuildRuntimeDir() + "/" + apitest::kEngFile, apitest::kEngFile);
  h.Install(BuildRuntimeDir() + "/" + apitest::kUdmFile, apitest::kUdmFile);
  h.LoadApi();
  ASSERT_EQ(h.Initialize(), 0u);
  Osmira4::IOsmira* osmira = h.CreateOsmira();
  ASSERT_NE(osmira, nullptr);

  Osmira4::IMutableUDMModule* udm = osmira->GetMutableUDMModule(1);
  ASSERT_NE(udm, nullptr);
  EXPECT_EQ(Narrow(udm->GetSupportedLangEnName()), "English") << "udmInit ran";
  ASSERT_EQ(udm->CreateDictionary(u"Songs"), 0);
  ASSERT_EQ(udm->BeginEdit(), 0);
  ASSERT_EQ(udm->AddWordPronunciation(u"hel-lo", u"h e l @U_1"), 0);
  ASSERT_EQ(udm->FinishEdit(1, 1), 0);

  Osmira4::IG2PAConverter* converter = osmira->CreateR2ERConverter(1);
  ASSERT_NE(converter, nullptr);
  Osmira4::IPhonemeList* list = converter->ConvertToPhonemes(u"Hello love");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 3u);
  EXPECT_EQ(Narrow(list->GetPhoneme(0)->GetPhonemes()), "h e");   // the user's entry
  EXPECT_EQ(Narrow(list->GetPhoneme(1)->GetPhonemes()), "l @U");
  EXPECT_EQ(Narrow(list->GetPhoneme(2)->GetPhonemes()), "l0 V v");  // built in
  EXPECT_EQ(Narrow(list->GetPhoneme(0)->GetLyric()), "Hel-");

  // Without the user's entry the built-in pronunciation is sung.
  ASSERT_EQ(udm->BeginEdit(), 0);
  ASSERT_EQ(udm->DeleteWordPronunciation(u"hello"), 0);
  ASSERT_EQ(udm->FinishEdit(1, 0), 0);
  list = converter->ConvertToPhonemes(u"Hello");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 2u);
  EXPECT_EQ(Narrow(list->GetPhoneme(0)->GetPhonemes()), "h @");
  EXPECT_EQ(Narrow(list->GetPhoneme(1)->GetPhonemes()), "l0 @U");

  converter->Release();
  osmira->Release();
  h.Terminate();
}

}  // namespace
