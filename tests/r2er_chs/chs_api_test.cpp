// Through the API library: Mandarin lines convert with the real module, and a result whose
// phoneme string runs past phoneme slot 0 ("ts\_h y{_n", 10 units) is read back whole.
#include <gtest/gtest.h>

#include "api_harness.h"
#include "osmira/g2pa_converter.h"
#include "osmira/osmira.h"
#include "osmira/phoneme.h"
#include "platform/wide.h"

namespace {

using apitest::ApiHarness;
using apitest::BuildRuntimeDir;
using apitest::Narrow;

const std::string kChsFile = "r2er/cx_z2av4_CHS.so";

TEST(ApiWithMandarinModule, RunOnResultsReadBackWhole) {
  ApiHarness h;
  h.InstallStandardRuntime();
  h.Install(BuildRuntimeDir() + "/" + kChsFile, kChsFile);
  h.SetLanguage("5", kChsFile, "");
  h.LoadApi();
  ASSERT_EQ(h.Initialize(), 0u);
  Osmira4::IOsmira* osmira = h.CreateOsmira();
  ASSERT_NE(osmira, nullptr);
  Osmira4::IG2PAConverter* converter = osmira->CreateR2ERConverter(5);
  ASSERT_NE(converter, nullptr);

  Osmira4::IPhonemeList* list = converter->ConvertToPhonemes(u"quan ㄒㄩㄥ ma");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 3u);
  EXPECT_EQ(Narrow(list->GetPhoneme(0)->GetPhonemes()), "ts\\_h y{_n");
  EXPECT_EQ(Narrow(list->GetPhoneme(0)->GetLyric()), "quan");
  EXPECT_EQ(Narrow(list->GetPhoneme(1)->GetPhonemes()), "s\\ iUN");
  EXPECT_EQ(Narrow(list->GetPhoneme(2)->GetPhonemes()), "m a");

  // Streaming: each note's phonemes arrive with its put.
  ASSERT_EQ(converter->BeginConversion(), 1);
  Osmira4::IPhoneme* note = converter->PutLyric(u"chuang", nullptr, 0, 0);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->IsConverted(), 1u);
  EXPECT_EQ(Narrow(note->GetPhonemes()), "ts`_h uAN");
  EXPECT_EQ(converter->EndConversion(), 1);

  converter->Release();
  osmira->Release();
  h.Terminate();
}

}  // namespace
