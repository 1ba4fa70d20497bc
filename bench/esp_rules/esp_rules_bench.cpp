// Cost of the Spanish transcription: a set of ordinary words, words of growing length (the
// time per letter should stay flat), and the largest rule list applied alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "rule_list.h"
#include "spanish_converter.h"
#include "transcription.h"

namespace {

using namespace r2er::esp;

const std::vector<std::string> kWords = {
    "casa", "chico", "guerra", "llama", "escuela", "extraordinario", "ciudad", "murcielago",
    "desarrollo", "paraguas", "hoy", "antiguedad", "anochecer", "rey", "transatlantico"};

void BM_TranscribeWords(benchmark::State& state) {
  const SpanishConverter& converter = SharedSpanishConverter();
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(TranscribeLyric(converter, kWords[i++ % kWords.size()]));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TranscribeWords);

// One long word of repeated syllables ("pa" n times): time per letter.
void BM_TranscribeLongWord(benchmark::State& state) {
  const SpanishConverter& converter = SharedSpanishConverter();
  std::string word;
  for (std::int64_t i = 0; i < state.range(0); ++i) word += "pa";
  for (auto _ : state) benchmark::DoNotOptimize(TranscribeLyric(converter, word));
  state.SetComplexityN(state.range(0));
  state.counters["letters"] = static_cast<double>(word.size());
}
BENCHMARK(BM_TranscribeLongWord)->RangeMultiplier(4)->Range(16, 16384)->Complexity();

void BM_AllophoneList(benchmark::State& state) {
  const SpanishConverter& converter = SharedSpanishConverter();
  std::string word = "_";
  for (std::int64_t i = 0; i < state.range(0); ++i) word += "bas-";
  word += "_";
  for (auto _ : state) {
    LetterCounts counts(word.size(), 1);
    benchmark::DoNotOptimize(ApplyRuleList(converter.rules.allophone, word, counts));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AllophoneList)->RangeMultiplier(4)->Range(16, 16384)->Complexity();

}  // namespace

BENCHMARK_MAIN();
