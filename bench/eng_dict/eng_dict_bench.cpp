// Load time and memory of the English built-in dictionary, and the cost of a look-up
// (a found word, a missing word, and the syllabicated spelling).
#include <benchmark/benchmark.h>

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
