// Conversion of one very long lyric ("ん" repeated n times) by the Japanese lyric module,
// loaded from its built library: the time per unit should not grow with n.
#include <benchmark/benchmark.h>

#include <string>

#include "lyric_module_driver.h"

namespace {

void BM_LongJapaneseLyric(benchmark::State& state) {
  std::string error;
  auto module = r2er::testing::LyricModule::Load(R2ER_JPN_MODULE, &error);
  if (module == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::u16string text(static_cast<std::size_t>(state.range(0)), u'ん');
  for (auto _ : state) {
    const r2er::testing::PhonemeRun run = r2er::testing::ConvertToPhonemes(*module, text);
    if (run.results.size() != text.size()) {
      state.SkipWithError("not every unit was converted");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_LongJapaneseLyric)->RangeMultiplier(4)->Range(6250, 100000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
