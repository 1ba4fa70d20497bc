// Debian's Spanish word list (package wspanish) through the built module in the API's
// calling order: syllables first, then one note per syllable. Every word must give one
// result per note, and at least 99.8 % of the words must sing their transcription (not the
// fall-back). Skipped when the list is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lyric_module_driver.h"
#include "platform/codepage.h"
#include "platform/utf.h"
#include "transcription.h"

namespace r2er::esp::testing {
namespace {

constexpr const char* kWordList = "/usr/share/dict/spanish";

// The phonemes of each syllable as the engine transcribes the word, or nothing when the
// engine refuses it.
std::vector<std::u16string> EngineSyllables(const std::u16string& word) {
  std::vector<std::u16string> out;
  try {
    const Transcription t = TranscribeLyric(SharedSpanishConverter(), platform::WideToWestern(word));
    for (const std::string& w : SplitBracketedSyllables(t.text)) {
      for (const std::string& s : SplitTranscriptionSyllables(w, true)) {
        out.push_back(platform::WesternToWide(s));
      }
    }
  } catch (const EngineError&) {
    out.clear();
  }
  return out;
}

TEST(SpanishCorpus, NearlyEveryWordIsTranscribedAndEveryNoteGetsOneResult) {
  if (!std::filesystem::exists(kWordList)) GTEST_SKIP() << kWordList << " (wspanish) not installed";
  std::string error;
  auto module = r2er::testing::LyricModule::Load(R2ER_ESP_MODULE, &error);
  ASSERT_NE(module, nullptr) << error;

  std::ifstream in(kWordList);
  std::size_t words = 0, transcribed = 0, pairingFaults = 0;
  std::vector<std::string> untranscribed;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    ++words;
    const std::u16string word = platform::Utf8ToUtf16Lenient(line);
    const r2er::testing::PhonemeRun run = r2er::testing::ConvertToPhonemes(*module, word);
    if (!run.violations.empty() || run.results.size() != run.syllables.size()) {
      if (++pairingFaults <= 10) ADD_FAILURE() << line << ": results do not pair with notes";
      continue;
    }
    std::vector<std::u16string> sung;
    for (const r2er::testing::NoteResult& r : run.results) sung.push_back(r.phonemes);
    // The fall-back sings "a" on every note; a word whose own syllables are all "a" is told
    // apart by the engine's transcription.
    const bool allDefault =
        std::all_of(sung.begin(), sung.end(), [](const std::u16string& p) { return p == u"a"; });
    if (!sung.empty() && (!allDefault || sung == EngineSyllables(word))) {
      ++transcribed;
    } else if (untranscribed.size() < 20) {
      untranscribed.push_back(line);
    }
  }
  ASSERT_GT(words, 50000u) << "the word list looks truncated";
  EXPECT_EQ(pairingFaults, 0u);
  const double share = static_cast<double>(transcribed) / static_cast<double>(words);
  std::string examples;
  for (const std::string& w : untranscribed) examples += " " + w;
  EXPECT_GE(share, 0.998) << transcribed << " of " << words << "; e.g." << examples;
  RecordProperty("transcribed", std::to_string(transcribed) + "/" + std::to_string(words));
}

}  // namespace
}  // namespace r2er::esp::testing
