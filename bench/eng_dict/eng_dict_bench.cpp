// Load time and memory of the English built-in dictionary, and the cost of a look-up
// (a found word, a missing word, and the syllabicated spelling).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "pronunciation_dictionary.h"

namespace {

using r2er::eng::PronunciationDictionary;

void BM_Load(benchmark::State& state) {
  PronunciationDictionary dictionary;
  for (auto _ : state) {
    if (!dictionary.Load(ENG_DICTIONARY)) {
      state.SkipWithError("cannot read the dictionary");
      return;
    }
    benchmark::DoNotOptimize(dictionary.size());
  }
  state.counters["entries"] = static_cast<double>(dictionary.size());
  state.counters["memory_MiB"] = static_cast<double>(dictionary.MemoryBytes()) / (1 << 20);
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

// The module's way: the indexed image is already in memory (linked into its read-only
// data) and the dictionary is pointed at it; one look-up shows it answers.
void BM_AttachImage(benchmark::State& state) {
  PronunciationDictionary parsed;
  if (!parsed.Load(ENG_DICTIONARY)) {
    state.SkipWithError("cannot read the dictionary");
    return;
  }
  const std::string bytes = parsed.Image();
  std::vector<std::uint32_t> image((bytes.size() + 3) / 4);
  std::memcpy(image.data(), bytes.data(), bytes.size());
  PronunciationDictionary dictionary;
  for (auto _ : state) {
    dictionary.AttachImage(image.data(), bytes.size());
    benchmark::DoNotOptimize(dictionary.Pronunciation("HELLO"));
  }
  state.counters["image_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
}
BENCHMARK(BM_AttachImage);

const PronunciationDictionary& Loaded() {
  static PronunciationDictionary dictionary = [] {
    PronunciationDictionary d;
    d.Load(ENG_DICTIONARY);
    return d;
  }();
  return dictionary;
}

void LookUp(benchmark::State& state, const std::vector<std::string>& words, bool spelling) {
  const PronunciationDictionary& dictionary = Loaded();
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& word = words[i++ % words.size()];
    benchmark::DoNotOptimize(spelling ? dictionary.Syllabication(word)
                                      : dictionary.Pronunciation(word));
  }
}

const std::vector<std::string> kFound = {"HELLO", "LOVE", "BEAUTIFUL", "TOGETHER", "WORLD",
                                         "SUNSHINE", "I'M", "DON'T", "A", "EXTRAORDINARY"};
const std::vector<std::string> kMissing = {"ZZXQ", "HELLOO", "QWERTYUIOP", "X-Y", "ABCDEFGHIJ"};

void BM_LookUpFound(benchmark::State& state) { LookUp(state, kFound, false); }
void BM_LookUpMissing(benchmark::State& state) { LookUp(state, kMissing, false); }
void BM_Syllabication(benchmark::State& state) { LookUp(state, kFound, true); }
BENCHMARK(BM_LookUpFound);
BENCHMARK(BM_LookUpMissing);
BENCHMARK(BM_Syllabication);

}  // namespace

BENCHMARK_MAIN();
