// The built cx_udm4_ENG.so through its eighteen exports, bound by name as the API binds them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "osmira/udm_exports.h"
#include "platform/module.h"
#include "support/temp_dir.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;
using testsupport::TempRegistry;

// The application identifier copied into every init record; the second-start test expects it as a
// folder name under the data directory.
constexpr char16_t kAppId[] = u"{12345678-1234-1234-1234-123456789ABC}";

// One function pointer per export, filled in SetUp; x_{} zero-initialises them, which lets
// TearDown skip destroy when that symbol was not found.
struct Exports {
  PFN_udmInit init;
  PFN_udmDelete destroy;
  PFN_udmConvertWord toPronunciation, toSyllabicated;
  PFN_udmSeekToBeginWordPronunciation seek;
  PFN_udmGetNextWordPronunciation next;
  PFN_udmGetText langName, langEnName, currentName;
  PFN_udmEnumUDicName enumNames;
  PFN_udmGetPronunciationSymbolSamples samples;
  PFN_udmNameCall change, create, remove;
  PFN_udmBeginEdit beginEdit;
  PFN_udmFinishEdit finishEdit;
  PFN_udmAddWordPronunciation add;
  PFN_udmDeleteWordPronunciation erase;
};

class UdmModule : public ::testing::Test {
 protected:
  // The module is loaded once for the whole suite and freed after the last test; a failed load
  // reports the loader's error text.
  static void SetUpTestSuite() {
    std::string error;
    handle_ = platform::LoadModule(std::string(UDM_MODULE_PATH), &error);
    ASSERT_NE(handle_, nullptr) << error;
  }
  static void TearDownTestSuite() { platform::FreeModule(handle_); }

  // Every name in both export lists must resolve; a missing one is reported by name but binding
  // continues, leaving that pointer null.
  void SetUp() override {
    ASSERT_NE(handle_, nullptr);
    for (const char* name : Osmira4::kUdmReadingExports) {
      EXPECT_NE(platform::FindSymbol(handle_, name), nullptr) << name;
    }
    for (const char* name : Osmira4::kUdmEditingExports) {
      EXPECT_NE(platform::FindSymbol(handle_, name), nullptr) << name;
    }
    // The lambda takes the target type from the field's own declaration, so each pointer is cast
    // to its exact function type.
    auto bind = [](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(platform::FindSymbol(handle_, name));
    };
    bind(x_.init, "udmInit");
    bind(x_.destroy, "udmDelete");
    bind(x_.toPronunciation, "udmConvertWordToPronunciation");
    bind(x_.toSyllabicated, "udmConvertWordToSyllabicatedWord");
    bind(x_.seek, "udmSeekToBeginWordPronunciation");
    bind(x_.next, "udmGetNextWordPronunciation");
    bind(x_.langName, "udmGetSupportedLangName");
    bind(x_.langEnName, "udmGetSupportedLangEnName");
    bind(x_.currentName, "udmGetCurrentUDicName");
    bind(x_.enumNames, "udmEnumUDicName");
    bind(x_.samples, "udmGetPronunciationSymbolSamples");
    bind(x_.change, "udmChangeDictionary");
    bind(x_.create, "udmCreateDictionary");
    bind(x_.remove, "udmRemoveDictionary");
    bind(x_.beginEdit, "udmBeginEdit");
    bind(x_.finishEdit, "udmFinishEdit");
    bind(x_.add, "udmAddWordPronunciation");
    bind(x_.erase, "udmDeleteWordPronunciation");
  }
  void TearDown() override {
    // Each test ends by releasing the module state, so the next test starts uninitialised, as
    // AnswersTwoOrNullBeforeInit relies on.
    if (x_.destroy) x_.destroy();
  }
  // Builds an init record with the API version and the identifier; copy writes at most
  // kApplicationIdField units into the zeroed field.
  Osmira4::InitRecord Record() const {
    Osmira4::InitRecord record{};
    record.apiVersion = 0x04000000;
    std::u16string_view(kAppId).copy(record.applicationId, Osmira4::kApplicationIdField);
    return record;
  }

  static inline platform::ModuleHandle handle_ = nullptr;
  Exports x_{};
  TempRegistry registry_;
  TempDir data_;
  // xdg_ is initialised from data_'s path, which works only because data_ is declared, and so
  // constructed, before it.
  ScopedEnv xdg_{"XDG_DATA_HOME", data_.path().c_str()};
};

// Before init, status calls answer 2, conversions answer -1, list calls answer null and text calls
// give an empty but non-null string.
TEST_F(UdmModule, AnswersTwoOrNullBeforeInit) {
  char16_t out[8] = {};
  EXPECT_EQ(x_.change(u"a"), 2);
  EXPECT_EQ(x_.create(u"a"), 2);
  EXPECT_EQ(x_.remove(u"a"), 2);
  EXPECT_EQ(x_.beginEdit(), 2);
  EXPECT_EQ(x_.finishEdit(0, 0), 2);
  EXPECT_EQ(x_.add(u"a", u"V"), 2);
  EXPECT_EQ(x_.erase(u"a"), 2);
  EXPECT_EQ(x_.next(out, 8, out, 8), 2);
  EXPECT_EQ(x_.toPronunciation(u"a", out, 8), -1);
  EXPECT_EQ(x_.toSyllabicated(u"a", out, 8), -1);
  EXPECT_EQ(x_.enumNames(), nullptr);
  EXPECT_EQ(x_.samples(), nullptr);
  ASSERT_NE(x_.langName(), nullptr);
  EXPECT_EQ(std::u16string(x_.langName()), u"");
  EXPECT_EQ(std::u16string(x_.currentName()), u"");
  x_.seek();  // harmless
}

TEST_F(UdmModule, KeepsADictionaryAcrossASecondStart) {
  const Osmira4::InitRecord record = Record();
  // A length of 128 is refused with 3, while 0 here and 3 in the samples test are accepted.
  EXPECT_EQ(x_.init(&record, 128), 3);
  ASSERT_EQ(x_.init(&record, 0), 0);
  EXPECT_EQ(std::u16string(x_.langEnName()), u"English");
  ASSERT_EQ(x_.create(u"Lyrics"), 0);
  ASSERT_EQ(x_.beginEdit(), 0);
  ASSERT_EQ(x_.add(u"to-ma-to", u"t @ m eI t @U"), 0);
  ASSERT_EQ(x_.finishEdit(1, 1), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(
      data_ / "CantavisApi4/{12345678-1234-1234-1234-123456789ABC}/UDIC/0/Lyrics.udc"));

  // After destroy, conversions answer -1 as before init; the second init must find the dictionary
  // again from the file written under the data folder.
  x_.destroy();
  char16_t out[32];
  EXPECT_EQ(x_.toPronunciation(u"tomato", out, 32), -1) << "released";
  ASSERT_EQ(x_.init(&record, 0), 0);
  EXPECT_EQ(std::u16string(x_.currentName()), u"Lyrics");
  // Lookup folds case, so TOMATO finds the entry added as to-ma-to; 13 is the length of "t @ m eI
  // t @U" copied into out.
  EXPECT_EQ(x_.toPronunciation(u"TOMATO", out, 32), 13);
  EXPECT_EQ(std::u16string(out), u"t @ m eI t @U");
  // 8 is the length of the syllabicated spelling "to-ma-to".
  EXPECT_EQ(x_.toSyllabicated(u"tomato", out, 32), 8);
  EXPECT_EQ(std::u16string(out), u"to-ma-to");
  EXPECT_EQ(x_.toPronunciation(u"tomato", out, -5), -1);
  const Osmira4::UDicNameList* names = x_.enumNames();
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(names->count, 1u);
  EXPECT_EQ(std::u16string(names->names[0]), u"Lyrics");
  x_.seek();
  char16_t word[32], pronunciation[32];
  // The cursor yields the single entry with 0, then 5 once no entry is left.
  EXPECT_EQ(x_.next(word, 32, pronunciation, 32), 0);
  EXPECT_EQ(x_.next(word, 32, pronunciation, 32), 5);
}

// Texts hold count pairs of symbol then sample word, so pair i sits at indices 2i and 2i+1: pair
// 29 at 58 and 59, and the last pair, 52, at 104 and 105.
TEST_F(UdmModule, SymbolSamplesListFiftyThreePairs) {
  const Osmira4::InitRecord record = Record();
  ASSERT_EQ(x_.init(&record, 3), 0);
  const Osmira4::PronunciationSymbolSamples* samples = x_.samples();
  ASSERT_NE(samples, nullptr);
  ASSERT_EQ(samples->count, 53u);
  EXPECT_EQ(std::u16string(samples->texts[0]), u"@");
  EXPECT_EQ(std::u16string(samples->texts[1]), u"aline");
  EXPECT_EQ(std::u16string(samples->texts[2 * 29]), u"dz");
  EXPECT_EQ(std::u16string(samples->texts[2 * 29 + 1]), u"godzilla");
  EXPECT_EQ(std::u16string(samples->texts[104]), u"h");
  EXPECT_EQ(std::u16string(samples->texts[105]), u"hat");
  // All 106 texts must be non-null and non-empty.
  for (unsigned i = 0; i < 2 * samples->count; ++i) {
    ASSERT_NE(samples->texts[i], nullptr);
    EXPECT_NE(samples->texts[i][0], 0) << i;
  }
}

}  // namespace
