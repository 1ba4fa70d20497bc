// The lyric converter over a fake lyric module that lags, fails at the Nth put and
// overfills its records.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api_harness.h"

using namespace apitest;
using namespace Osmira4;

namespace {

std::vector<std::string> Strings(IStringList* list) {
  std::vector<std::string> out;
  // A null list gives an empty vector, so a failed conversion fails the comparison instead of
  // crashing.
  for (std::uint32_t i = 0; list && i < list->GetCount(); ++i) out.push_back(Narrow(list->GetString(i)));
  return out;
}

struct Delivery {
  std::vector<std::string> calls;
};

// Callback for PutLyric. user1 carries the Delivery pointer, and user2 is a tag written into each
// entry as lyric=phonemes#tag; for example, tag 1 for lyric "a" gives "a=a#1".
std::int32_t Record(IPhoneme* phoneme, std::uint64_t user1, std::uint64_t user2) {
  auto* delivery = reinterpret_cast<Delivery*>(user1);
  delivery->calls.push_back(Narrow(phoneme->GetLyric()) + "=" + Narrow(phoneme->GetPhonemes()) +
                            "#" + std::to_string(user2));
  return 0;
}

class ConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a fresh runtime and a fresh load of the library. converter serves language 0,
    // whose lyric module is kJpnFile.
    h.InstallStandardRuntime();
    h.LoadApi();
    ASSERT_EQ(h.Initialize(), 0u);
    osmira = h.CreateOsmira();
    // A converter is created only after Initialize has returned 0, the code of the "OK" row.
    converter = osmira->CreateR2ERConverter(0);
    ASSERT_NE(converter, nullptr);
  }
  void TearDown() override {
    // converter may already be null when a test released it itself.
    if (converter) converter->Release();
    osmira->Release();
    h.Terminate();
  }
  // Replaces the fake's configuration and clears its log, so later log checks see only the calls
  // made after this point.
  void UseModule(const std::string& config) {
    h.Configure(kJpnFile, config);
    h.ClearLog(kJpnFile);
  }
  ApiHarness h;
  IOsmira* osmira = nullptr;
  IG2PAConverter* converter = nullptr;
};

TEST_F(ConverterTest, SyllablesCutWordsAndLongPieces) {
  UseModule("");
  // A 45-character word. The expected result splits it into a piece of 30 'a' sent with last=0 and
  // a piece of 15 'b' sent with last=1.
  const std::string longWord = std::string(30, 'a') + std::string(15, 'b');
  // Dots, tab, U+3000, space and LF separate pieces, but the CR stays attached to "na", as the
  // expected list shows.
  const platform::wstring text = u"ka.ta\t\u3000na\r \n" + Wide(longWord);
  IStringList* list = converter->ConvertToSyllables(text.c_str());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(Strings(list), (std::vector<std::string>{"ka", "ta", "na\r", std::string(30, 'a'),
                                                     std::string(15, 'b')}));
  const auto log = h.Log(kJpnFile);
  // A batch call ends by deleting its module instance.
  EXPECT_EQ(log.back(), "delete 0");
  EXPECT_NE(std::find(log.begin(), log.end(), "syllable " + std::string(30, 'a') + " last=0"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "syllable " + std::string(15, 'b') + " last=1"),
            log.end());

  // Blank-only input gives 0x83100110 ("No lyrics."), null gives 0x83100009, and dots-only input
  // gives 0x83100111 ("No syllables.").
  EXPECT_EQ(converter->ConvertToSyllables(u" \t \u3000 "), nullptr);
  EXPECT_EQ(converter->GetLastErrorCode(), 0x83100110u);
  EXPECT_EQ(converter->ConvertToSyllables(nullptr), nullptr);
  EXPECT_EQ(converter->GetLastErrorCode(), 0x83100009u);
  EXPECT_EQ(converter->ConvertToSyllables(u"..."), nullptr);
  EXPECT_EQ(converter->GetLastErrorCode(), 0x83100111u);
}

TEST_F(ConverterTest, PhonemesPairWithSyllablesInOrder) {
  UseModule("");
  IPhonemeList* list = converter->ConvertToPhonemes(u"ka.ta na");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 3u);
  const char* expected[][2] = {{"ka", "k a"}, {"ta", "t a"}, {"na", "n a"}};
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Narrow(list->GetPhoneme(i)->GetLyric()), expected[i][0]);
    EXPECT_EQ(Narrow(list->GetPhoneme(i)->GetPhonemes()), expected[i][1]);
    EXPECT_EQ(list->GetPhoneme(i)->IsConverted(), 1u);
  }
  EXPECT_EQ(list->GetPhoneme(3), nullptr);
  const auto log = h.Log(kJpnFile);
  // The last six log lines are one batch: the create, one put per syllable, a null put as the end
  // mark, then the delete.
  const std::vector<std::string> tail(log.end() - 6, log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"create flags=0 udm=0", "put ka", "put ta", "put na",
                                            "put null", "delete 0"}));
}

TEST_F(ConverterTest, LaggingModuleStillPairsResults) {
  // With lag=1, as the checks below show, the fake returns each lyric's result one put late, so
  // the converter has to pair the outputs with the inputs by their order.
  UseModule("lag=1\n");
  IPhonemeList* list = converter->ConvertToPhonemes(u"a.b.c");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 3u);
  EXPECT_EQ(Narrow(list->GetPhoneme(2)->GetLyric()), "c");
  EXPECT_EQ(Narrow(list->GetPhoneme(2)->GetPhonemes()), "c");

  Delivery delivery;
  ASSERT_EQ(converter->BeginConversion(), 1);
  // The user2 values 1 and 2 come back as the #1 and #2 tags in Record's entries.
  IPhoneme* a = converter->PutLyric(u"a", &Record, reinterpret_cast<std::uint64_t>(&delivery), 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->IsConverted(), 0u);
  IPhoneme* b = converter->PutLyric(u"b", &Record, reinterpret_cast<std::uint64_t>(&delivery), 2);
  // "a" is converted, and its callback runs, only when the put of "b" arrives. "b" waits for the
  // flush that EndConversion performs.
  EXPECT_EQ(a->IsConverted(), 1u);
  EXPECT_EQ(delivery.calls, std::vector<std::string>{"a=a#1"});
  EXPECT_EQ(b->IsConverted(), 0u);
  EXPECT_EQ(converter->EndConversion(), 1);
  EXPECT_EQ(Narrow(b->GetPhonemes()), "b");
  EXPECT_EQ(delivery.calls, (std::vector<std::string>{"a=a#1", "b=b#2"}));
  EXPECT_EQ(h.Log(kJpnFile).back(), "delete 0");
}

TEST_F(ConverterTest, StreamingStateErrors) {
  UseModule("");
  // Streaming calls made before BeginConversion fail with 0x83100109.
  EXPECT_EQ(converter->PutLyric(u"a", nullptr, 0, 0), nullptr);
  EXPECT_EQ(converter->GetLastErrorCode(), 0x83100109u);
  EXPECT_EQ(Narrow(converter->GetLastErrorMessage()), "R2ER instance does not exist.");
  EXPECT_EQ(converter->EndConversion(), 0);
  EXPECT_EQ(converter->GetLastErrorCode(), 0x83100109u);
  ASSERT_EQ(converter->BeginConversion(), 1);
  // While a stream is open, a second BeginConversion and a batch call both fail with 0x8310010A.
  EXPECT_EQ(converter->BeginConversion(), 0);
  EXPECT_EQ(converter->GetLastErrorCode(), 0x8310010Au);
  EXPECT_EQ(converter->ConvertToSyllables(u"a"), nullptr);
  EXPECT_EQ(converter->GetLastErrorCode(), 0x8310010Au);
  EXPECT_EQ(converter->PutLyric(nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(converter->GetLastErrorCode(), 0x83100009u);
  // Blank-only input to PutLyric has no syllable and fails with 0x83100111.
  EXPECT_EQ(converter->PutLyric(u"  ", nullptr, 0, 0), nullptr);
  EXPECT_EQ(converter->GetLastErrorCode(), 0x83100111u);
  IPhoneme* ka = converter->PutLyric(u"ka ta", nullptr, 0, 0);  // only the first word
  ASSERT_NE(ka, nullptr);
  EXPECT_EQ(Narrow(ka->GetLyric()), "ka");
  EXPECT_EQ(Narrow(ka->GetPhonemes()), "k a");
  // A successful put resets the last error code to 0.
  EXPECT_EQ(converter->GetLastErrorCode(), 0u);
  EXPECT_EQ(converter->EndConversion(), 1);

  // A second converter of the language cannot open while the module's instance is taken.
  IG2PAConverter* other = osmira->CreateR2ERConverter(0);
  ASSERT_EQ(converter->BeginConversion(), 1);
  EXPECT_EQ(other->BeginConversion(), 0);
  EXPECT_EQ(other->GetLastErrorCode(), 0x83100108u);
  other->Release();
  EXPECT_EQ(converter->EndConversion(), 1);
}

TEST_F(ConverterTest, FailedPutLeavesLaterResultsPaired) {
  // The second put fails. With the one-put lag, the converter must not move a later result onto
  // the failed lyric.
  UseModule("lag=1\nfail_put_at=2\n");
  ASSERT_EQ(converter->BeginConversion(), 1);
  IPhoneme* a = converter->PutLyric(u"a", nullptr, 0, 0);
  EXPECT_EQ(converter->PutLyric(u"b", nullptr, 0, 0), nullptr);
  EXPECT_EQ(converter->GetLastErrorCode(), 0x83100113u);
  IPhoneme* c = converter->PutLyric(u"c", nullptr, 0, 0);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Narrow(a->GetPhonemes()), "a");
  EXPECT_EQ(converter->EndConversion(), 1);
  EXPECT_EQ(Narrow(c->GetPhonemes()), "c");  // not shifted onto b
}

TEST_F(ConverterTest, FailedBatchClosesItsInstance) {
  UseModule("fail_put_at=2\n");
  // A failed batch must still close its instance, as the delete line and the next successful batch
  // show.
  EXPECT_EQ(converter->ConvertToPhonemes(u"a.b.c"), nullptr);
  EXPECT_EQ(converter->GetLastErrorCode(), 0x83100113u);
  EXPECT_EQ(h.Log(kJpnFile).back(), "delete 0");
  UseModule("");
  EXPECT_NE(converter->ConvertToPhonemes(u"a"), nullptr);  // the instance is free again

  // create=-1 makes creating the instance fail, which is reported as 0x83100108.
  UseModule("create=-1\n");
  EXPECT_EQ(converter->ConvertToSyllables(u"a"), nullptr);
  EXPECT_EQ(converter->GetLastErrorCode(), 0x83100108u);
  // Here the only put of the stream is the end mark, so fail_put_at=1 hits EndConversion.
  UseModule("fail_put_at=1\n");
  ASSERT_EQ(converter->BeginConversion(), 1);
  EXPECT_EQ(converter->EndConversion(), 0);  // the end mark is refused: still streaming
  EXPECT_EQ(converter->GetLastErrorCode(), 0x83100113u);
  UseModule("");
  EXPECT_EQ(converter->EndConversion(), 1);
}

TEST_F(ConverterTest, ReleasingWhileStreamingClosesTheInstance) {
  UseModule("lag=1\n");
  ASSERT_EQ(converter->BeginConversion(), 1);
  ASSERT_NE(converter->PutLyric(u"a", nullptr, 0, 0), nullptr);
  // Releasing the converter mid-stream must delete the module instance; the next converter's
  // successful BeginConversion proves the instance was freed.
  converter->Release();
  converter = nullptr;
  EXPECT_EQ(h.Log(kJpnFile).back(), "delete 0");
  IG2PAConverter* next = osmira->CreateR2ERConverter(0);
  EXPECT_EQ(next->BeginConversion(), 1);
  next->Release();
}

TEST_F(ConverterTest, OverfilledRecordsAreReadWithinBounds) {
  UseModule("overfill=1\n");
  IStringList* syllables = converter->ConvertToSyllables(u"a");
  ASSERT_NE(syllables, nullptr);
  // overfill=1 fills every record. The converter reads 32 syllable slots, and each comes back as
  // at most 32 units.
  ASSERT_EQ(syllables->GetCount(), 32u);
  EXPECT_EQ(Narrow(syllables->GetString(31)), std::string(32, 's'));

  ASSERT_EQ(converter->BeginConversion(), 1);
  IPhoneme* phoneme = converter->PutLyric(u"a", nullptr, 0, 0);
  ASSERT_NE(phoneme, nullptr);
  // Slot 0 runs to the end of the phoneme area; each further slot gives its 8 units.
  std::string expected(256, 'p');
  // The expected text is 256 units from slot 0 plus 31 slots of 8 units, each after a space: 256 +
  // 31 * 9 = 535 characters.
  for (int i = 1; i < 32; ++i) expected += " " + std::string(8, 'p');
  EXPECT_EQ(Narrow(phoneme->GetPhonemes()), expected);
  EXPECT_EQ(converter->EndConversion(), 1);

  UseModule("long_slot0=1\n");
  IPhonemeList* list = converter->ConvertToPhonemes(u"ka");
  ASSERT_NE(list, nullptr);
  // With long_slot0=1, slot 0 must come through whole as the 14-character "long-ka-symbol".
  EXPECT_EQ(Narrow(list->GetPhoneme(0)->GetPhonemes()), "long-ka-symbol");
}

TEST_F(ConverterTest, DictionaryOfTheLanguageReachesTheModule) {
  IG2PAConverter* english = osmira->CreateR2ERConverter(1);
  // Both fakes are configured after the converter exists. The first line of the log shows that the
  // English instance was created with udm=1 during the batch call.
  h.Configure(kEngFile, "use_udm=1\n");
  h.Configure(kUdmFile, "pron=hi|h aI\n");
  IPhonemeList* list = english->ConvertToPhonemes(u"hi");
  ASSERT_NE(list, nullptr);
  // The phonemes come from the dictionary's "hi|h aI" entry.
  EXPECT_EQ(Narrow(list->GetPhoneme(0)->GetPhonemes()), "h aI");
  EXPECT_EQ(h.Log(kEngFile).front(), "create flags=0 udm=1");
  english->Release();
  // Default lyric and phoneme checks on the language 0 converter, made after the English converter
  // has been released.
  EXPECT_EQ(Narrow(converter->GetDefaultLyric()), "la");
  EXPECT_EQ(Narrow(converter->GetDefaultPhoneme()), "l a");
}

}  // namespace
