// The protocol table run over every lyric module of this build: defaults, claiming the
// instance twice, bad handles, get before put, the end of input, one result per note,
// null pointers and a hostile record sweep.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lyric_module_driver.h"

namespace r2er::testing {
namespace {

// What differs between the modules.
struct Expectations {
  // Both strings are compared whole against what defaultLyric() and defaultPhoneme() return, so
  // any extra or missing unit fails DefaultsNeedNoInstance.
  std::u16string defaultLyric, defaultPhoneme;
  std::int32_t endAnswer;     // r2erGet once the input ended and everything was delivered
  bool countZeroOnNotReady;   // r2erGet sets count 0 instead of leaving the list as passed
};

// Keyed by the name the loaded module reports, not by its path, so SetUp fails for any listed
// module that has no entry here. The map is a function-local static and is built on the first
// call.
const std::map<std::string, Expectations>& KnownModules() {
  static const std::map<std::string, Expectations> known = {
      {"cx_z2av4_JPN", {u"a", u"a", kEndOfInput, false}},
      {"cx_z2av4_CHS", {u"a", u"a", kEndOfInput, false}},
      {"cx_z2av4_KOR", {u"\uC544", u"a", kNotReady, false}},
      {"cx_z2av4_ENG", {u"Ooh", u"u:", kNotReady, false}},
      {"cx_z2av4_ESP", {u"a", u"a", kNotReady, true}},
  };
  return known;
}

// Reads one module path per line from the file named by R2ER_MODULE_LIST and skips empty lines. If
// the file cannot be opened, getline fails at once and the list is empty, so no test instances are
// generated.
std::vector<std::string> ModulePaths() {
  std::vector<std::string> paths;
  std::ifstream in(R2ER_MODULE_LIST);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) paths.push_back(line);
  }
  return paths;
}

// Each test parameter is one module path, so every TEST_P below runs once per path from
// ModulePaths.
class LyricProtocol : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string error;
    // On failure Load leaves the module null and fills error, which the assertion prints.
    module_ = LyricModule::Load(GetParam(), &error);
    ASSERT_NE(module_, nullptr) << error;
    const auto known = KnownModules().find(module_->name());
    ASSERT_NE(known, KnownModules().end()) << "no expectations for " << module_->name();
    expect_ = known->second;
  }
  void TearDown() override {
    // The return value is ignored: after a passing test the instance is already released and
    // destroy answers kBadHandle, as ClaimsItsOneInstanceOnce checks.
    if (module_) module_->destroy(kHandle);  // in case a failed check left it claimed
  }
  // Allocates the list on the heap with every byte set to fill. Tests compare against the fill
  // pattern to see which bytes the module wrote; for example, fill 0x5A makes count read
  // 0x5A5A5A5A until something writes it.
  static std::unique_ptr<R2erPhonemeList> List(unsigned char fill = 0) {
    auto list = std::make_unique<R2erPhonemeList>();
    std::memset(list.get(), fill, sizeof(R2erPhonemeList));
    return list;
  }

  std::unique_ptr<LyricModule> module_;
  Expectations expect_;
};

// No create call comes first, so the defaults must be available without a claimed instance.
TEST_P(LyricProtocol, DefaultsNeedNoInstance) {
  ASSERT_NE(module_->defaultLyric(), nullptr);
  ASSERT_NE(module_->defaultPhoneme(), nullptr);
  EXPECT_EQ(std::u16string(module_->defaultLyric()), expect_.defaultLyric);
  EXPECT_EQ(std::u16string(module_->defaultPhoneme()), expect_.defaultPhoneme);
}

// The second create must fail while the instance is claimed, and the second destroy must fail once
// it is released. The closing create and destroy then show that the claim can be taken again.
TEST_P(LyricProtocol, ClaimsItsOneInstanceOnce) {
  EXPECT_EQ(module_->create(0, nullptr), kHandle);
  EXPECT_EQ(module_->create(0, nullptr), kFailed);
  EXPECT_EQ(module_->destroy(kHandle), kOk);
  EXPECT_EQ(module_->destroy(kHandle), kBadHandle) << "no longer claimed";
  EXPECT_EQ(module_->create(0, nullptr), kHandle);
  EXPECT_EQ(module_->destroy(kHandle), kOk);
}

TEST_P(LyricProtocol, RefusesBadHandles) {
  const R2erLyricRecord record = MakeRecord(expect_.defaultLyric);
  auto list = List();
  // The instance is claimed during each round, so a refusal can only come from the handle value
  // and not from an unclaimed state.
  for (const std::int32_t handle : {1, -1, 7}) {
    ASSERT_EQ(module_->create(0, nullptr), kHandle);
    EXPECT_EQ(module_->put(handle, &record), kBadHandle) << handle;
    EXPECT_EQ(module_->get(handle, list.get()), kBadHandle) << handle;
    EXPECT_EQ(module_->getSyllable(handle, &record, list.get(), 1), kBadHandle) << handle;
    EXPECT_EQ(module_->destroy(handle), kBadHandle) << handle;
    // This is ASSERT rather than EXPECT, so a failed release stops the test before the next
    // round's create meets a claimed instance.
    ASSERT_EQ(module_->destroy(kHandle), kOk);
  }
  // Handle 0 while the instance is not claimed.
  EXPECT_EQ(module_->put(kHandle, &record), kBadHandle);
  EXPECT_EQ(module_->get(kHandle, list.get()), kBadHandle);
  EXPECT_EQ(module_->getSyllable(kHandle, &record, list.get(), 1), kBadHandle);
}

// The expected list is filled the same way, and only count is patched for modules that zero it.
// Any other write by get therefore shows up in the memcmp.
TEST_P(LyricProtocol, GetBeforePutLeavesTheListAlone) {
  ASSERT_EQ(module_->create(0, nullptr), kHandle);
  auto list = List(0x5A);
  EXPECT_EQ(module_->get(kHandle, list.get()), kNotReady);
  auto expected = List(0x5A);
  if (expect_.countZeroOnNotReady) expected->count = 0;
  EXPECT_EQ(std::memcmp(list.get(), expected.get(), sizeof(R2erPhonemeList)), 0);
}

// A put with a null record marks the end of input. The repeated get checks that the end answer
// stays the same rather than changing on a later call.
TEST_P(LyricProtocol, EndOfInputWithNothingQueued) {
  ASSERT_EQ(module_->create(0, nullptr), kHandle);
  ASSERT_EQ(module_->put(kHandle, nullptr), kOk);
  auto list = List();
  EXPECT_EQ(module_->get(kHandle, list.get()), expect_.endAnswer);
  EXPECT_EQ(module_->get(kHandle, list.get()), expect_.endAnswer);
}

// The list is filled with 0x5A so that the count check below catches a write from either failing
// call, including the one given a null record.
TEST_P(LyricProtocol, NullPointersInGetSyllable) {
  ASSERT_EQ(module_->create(0, nullptr), kHandle);
  const R2erLyricRecord record = MakeRecord(expect_.defaultLyric);
  auto list = List(0x5A);
  EXPECT_EQ(module_->getSyllable(kHandle, nullptr, list.get(), 1), kFailed);
  EXPECT_EQ(module_->getSyllable(kHandle, &record, nullptr, 1), kFailed);
  EXPECT_EQ(list->count, 0x5A5A5A5A) << "nothing written";
}

// Three calling orders are covered: ConvertNotes with three notes gives three results;
// ConvertToPhonemes gives one result per syllable it split; and streaming two puts plus End
// delivers two results in total, whichever call hands them over.
TEST_P(LyricProtocol, OneResultPerNoteInEveryCallingOrder) {
  const std::u16string lyric = expect_.defaultLyric;
  const PhonemeRun notes = ConvertNotes(*module_, {lyric, lyric, lyric});
  // front() is only evaluated when the expectation fails, which means violations is not empty.
  EXPECT_TRUE(notes.violations.empty()) << notes.violations.front();
  EXPECT_EQ(notes.results.size(), 3u);

  const PhonemeRun text = ConvertToPhonemes(*module_, lyric + u" " + lyric);
  EXPECT_TRUE(text.violations.empty()) << text.violations.front();
  EXPECT_EQ(text.results.size(), text.syllables.size());
  EXPECT_FALSE(text.syllables.empty());

  StreamingConversion stream(*module_);
  std::size_t delivered = stream.Put(lyric).size();
  delivered += stream.Put(lyric).size();
  delivered += stream.End().size();
  EXPECT_EQ(delivered, 2u);
  EXPECT_TRUE(stream.violations().empty());
}

// The lyrics cover a field filled with no terminator, long runs, lone surrogates and separator
// characters. Three rounds pass lastPiece as round % 2, that is 0, 1 and 0, so the held-back
// syllable path is exercised between records.
TEST_P(LyricProtocol, HostileRecordsStayInBounds) {
  const std::u16string lyrics[] = {
      std::u16string(32, u'a'),  // no terminator in the field
      std::u16string(31, u'-'),  std::u16string(31, u'\u3042'), u"\xd800", u"a\xdc00" u"b",
      u"-",                      u"/",                          u"a-",     std::u16string(31, u'/'),
  };
  ASSERT_EQ(module_->create(0, nullptr), kHandle);
  for (int round = 0; round < 3; ++round) {
    for (const std::u16string& lyric : lyrics) {
      auto record = std::make_unique<R2erLyricRecord>();
      std::memset(record.get(), 0, sizeof(R2erLyricRecord));
      // At most kLyricUnits units are copied. Because the record was zeroed just before, shorter
      // lyrics stay terminated.
      lyric.copy(record->lyric, kLyricUnits);
      auto list = List();
      const std::int32_t split = module_->getSyllable(kHandle, record.get(), list.get(), round % 2);
      EXPECT_GE(split, 0);
      EXPECT_LE(list->count, 32);
      const std::int32_t put = module_->put(kHandle, record.get());
      EXPECT_TRUE(put == kOk || put == kFailed) << put;
      // Draining stops at the first answer other than kOk and is capped at 100 gets, so a module
      // that keeps answering kOk cannot hang the test.
      for (int i = 0; i < 100; ++i) {
        auto out = List();
        if (module_->get(kHandle, out.get()) != kOk) break;
        EXPECT_GE(out->count, 0);
        EXPECT_LE(out->count, 32);
      }
    }
  }
  // End of input must still be accepted after the whole sweep, whatever state the hostile records
  // left.
  EXPECT_EQ(module_->put(kHandle, nullptr), kOk);
}

// Turns a path into a test name: keep the part after the last '/', cut at the first '.', and
// replace every non-alphanumeric character with '_'. For example, "r2er/cx_z2av4_CHS.so" becomes
// "cx_z2av4_CHS". With no '/', npos + 1 wraps to 0 and the whole string is kept.
std::string ModuleName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param.substr(info.param.find_last_of('/') + 1);
  name = name.substr(0, name.find('.'));
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// ModulePaths is read when the suite is instantiated, so an empty list produces no test instances
// at all.
INSTANTIATE_TEST_SUITE_P(BuiltModules, LyricProtocol, ::testing::ValuesIn(ModulePaths()),
                         ModuleName);

}  // namespace
}  // namespace r2er::testing
