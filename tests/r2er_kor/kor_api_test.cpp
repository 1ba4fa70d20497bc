// Through the API library: Korean lines convert with the real module, in a batch and
// streamed note by note (results arrive at the end of the phrase).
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

// The same relative path names the installed copy and the module given to SetLanguage.
const std::string kKorFile = "r2er/cx_z2av4_KOR.so";

TEST(ApiWithKoreanModule, PhrasesConvertInBatchAndStreaming) {
  ApiHarness h;
  h.InstallStandardRuntime();
  h.Install(BuildRuntimeDir() + "/" + kKorFile, kKorFile);
  // The language id "4" set here is the one CreateR2ERConverter asks for below.
  h.SetLanguage("4", kKorFile, "");
  h.LoadApi();
  ASSERT_EQ(h.Initialize(), 0u);
  Osmira4::IOsmira* osmira = h.CreateOsmira();
  ASSERT_NE(osmira, nullptr);
  Osmira4::IG2PAConverter* converter = osmira->CreateR2ERConverter(4);
  ASSERT_NE(converter, nullptr);
  EXPECT_EQ(std::u16string(converter->GetDefaultLyric()), u"\uC544");

  // The blank between words gives no entry, so two words of two and one syllables make three
  // phonemes.
  Osmira4::IPhonemeList* list = converter->ConvertToPhonemes(u"학교 꽥");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 3u);
  EXPECT_EQ(Narrow(list->GetPhoneme(0)->GetPhonemes()), "h a gp");
  EXPECT_EQ(Narrow(list->GetPhoneme(1)->GetPhonemes()), "g' jo");
  EXPECT_EQ(Narrow(list->GetPhoneme(2)->GetPhonemes()), "g' ue gp");  // past slot 0

  // Notes put between BeginConversion and EndConversion come back as objects that stay unconverted
  // until the phrase ends. Only then is 같's final consonant carried onto 이 as "ch".
  ASSERT_EQ(converter->BeginConversion(), 1);
  Osmira4::IPhoneme* first = converter->PutLyric(u"같", nullptr, 0, 0);
  Osmira4::IPhoneme* second = converter->PutLyric(u"이", nullptr, 0, 0);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->IsConverted(), 0u) << "the phrase converts at its end";
  EXPECT_EQ(converter->EndConversion(), 1);
  EXPECT_EQ(Narrow(first->GetPhonemes()), "g a");
  EXPECT_EQ(Narrow(second->GetPhonemes()), "ch i");

  // The converter is released before the object that created it, and Terminate comes last.
  converter->Release();
  osmira->Release();
  h.Terminate();
}

}  // namespace
