// An IUDMModule for tests: a map from upper-case words to a pronunciation and a
// syllabicated spelling, answering as the user dictionary module does.
#pragma once

#include <map>
#include <string>

#include "osmira/udm_module.h"
#include "platform/wide.h"

namespace r2er::eng::testing {

// Answer looks a word up by its exact key, with no case folding, so an entry is found only when
// the module passes the word already upper-cased.
class FakeUserDictionary final : public Osmira4::IUDMModule {
 public:
  struct Entry {
    std::u16string pronunciation, syllabicated;
  };
  std::map<std::u16string, Entry> words;  // keyed by the upper-case word
  // Counts every call to either conversion, including calls with bad arguments and misses, so a
  // test can check that the module asked the user dictionary at all.
  int lookups = 0;

  std::int32_t Init() override { return 0; }
  void Delete() override {}
  std::int32_t ConvertWordToPronunciation(const platform::wchar* word, platform::wchar* out,
                                          std::int32_t length) override {
    return Answer(word, out, length, true);
  }
  std::int32_t ConvertWordToSyllabicatedWord(const platform::wchar* word, platform::wchar* out,
                                             std::int32_t length) override {
    return Answer(word, out, length, false);
  }
  void SeekToBeginWordPronunciation() override {}
  std::int32_t GetNextWordPronunciation(platform::wchar*, std::int32_t, platform::wchar*,
                                        std::int32_t) override {
    return 5;
  }
  const platform::wchar* GetSupportedLangName() override { return u"English"; }
  const platform::wchar* GetSupportedLangEnName() override { return u"English"; }
  const platform::wchar* GetCurrentUDicName() override { return u"Test"; }
  const Osmira4::UDicNameList* EnumUDicName() override { return nullptr; }
  const Osmira4::PronunciationSymbolSamples* GetPronunciationSymbolSamples() override {
    return nullptr;
  }
  std::int32_t GetLanguageID() override { return 1; }
  const platform::wchar* GetModulePath() override { return u""; }

 private:
  std::int32_t Answer(const platform::wchar* word, platform::wchar* out, std::int32_t length,
                      bool pronunciation) {
    ++lookups;
    // A null word or buffer, or a length of zero or less, gives -1 before the buffer is touched.
    if (!word || !out || length <= 0) return -1;
    // The whole buffer is cleared first, so a miss or an entry that does not fit leaves an empty,
    // terminated string.
    std::fill(out, out + length, u'\0');
    const auto found = words.find(word);
    if (found == words.end()) return 0;
    const std::u16string& text =
        pronunciation ? found->second.pronunciation : found->second.syllabicated;
    // The text must leave room for the terminator: with length 8, a 7-unit entry is copied and 7
    // returned, while an 8-unit entry returns 0 like a miss.
    if (text.size() >= static_cast<std::size_t>(length)) return 0;
    // copy writes no terminator; the fill above supplies it.
    text.copy(out, text.size());
    return static_cast<std::int32_t>(text.size());
  }
};

}  // namespace r2er::eng::testing
