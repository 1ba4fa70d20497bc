// The unit choice of a syllable with nine slots (an onset of four consonants into the vowel,
// four transitions out of it), each pair recorded with `per` samples at different pitches and
// levels. One audio step at 44,100 Hz lasts 5.805 ms; the choice runs inside a step.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "memory_singer.h"
#include "sequencer/syn_note_plan.h"
#include "sequencer/syn_sequencer.h"
#include "sequencer/unit_choice.h"
#include "timeline/syn_timeline.h"

namespace {

using Pair = std::pair<std::string, std::string>;

struct NineSlots {
  seqtest::MemorySinger singer;
  seqtest::MemoryVoiceSource voices;
  seqtest::TablePowerProbe power;
  CSynTimeline timeline;
  CSynSequencer seq;
  SynNotePlan onset, main;

  explicit NineSlots(int per) {
    const std::vector<Pair> onsetPairs = {{"Sil", "s"}, {"s", "t"}, {"t", "r"}, {"r", "w"}, {"w", "a"}};
    const std::vector<Pair> mainPairs = {{"w", "a"}, {"a", "n"}, {"n", "t"}, {"t", "s"}, {"s", "Sil"}};
    int n = 0;
    for (const auto* list : {&onsetPairs, &mainPairs}) {
      for (const Pair& p : *list) {
        if (list == &mainPairs && p == mainPairs.front()) continue;  // shared with the onset
        for (int i = 0; i < per; ++i, ++n) {
          seqtest::PartSpec s = seqtest::Spec(-30.0f + 15.0f * static_cast<float>((n * 7) % 5), 0.55f + 0.02f * static_cast<float>(n % 4));
          s.regions = {{0, 8, 1, 7}, {8, 16, 9, 15}};
          singer.AddArticulation({p.first, p.second}, s);
        }
      }
    }
    voices.Add(0, 0, singer.singer());
    timeline.Init(44100, 44100, 256);
    timeline.SetMode(false);
    SynSequencerEngine e;
    e.voices = &voices;
    e.power = &power;
    seq.ApplyStaticSetting(e, &timeline);
    for (int f = 0; f < 200; ++f) {
      timeline.GetControl(f)[SynControlRecord::kPitch] = 10.0f + (f % 7);
      timeline.GetControl(f)[SynControlRecord::kLevel] = 0.58f;
    }
    auto make = [&](const std::vector<Pair>& pairs) {
      SynNotePlan plan;
      plan.dictionary = singer.dictionary();
      plan.voiceBank = plan.voiceProgram = 0;
      plan.unitCount = 0;
      for (const Pair& p : pairs) plan.InsertUnit(plan.unitCount, SynArticulationRange{}, p.first.c_str(), p.second.c_str(), 0, 0, 0);
      return plan;
    };
    onset = make(onsetPairs);
    onset.planFlagB = 1;
    main = make(mainPairs);
    main.sustainIndex = 1;
    main.hasSustain = 1;
    seq.ResolveArticulations(onset, 0, onset.unitCount, true, 0);
    seq.ResolveArticulations(main, 0, main.unitCount, true, 0);
  }
};

void BM_ChooseUnitsNineSlots(benchmark::State& state) {
  NineSlots rig(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const bool ok = rig.seq.ChooseUnits(0, 60, 200, rig.onset, rig.main, 0, true, false, true, true, false, 20);
    if (!ok) state.SkipWithError("no choice");
    benchmark::DoNotOptimize(ok);
  }
  std::int64_t combinations = 1;
  for (int s = 0; s < 9; ++s) combinations *= rig.seq.choiceWork->counts[s];
  state.counters["combinations"] = static_cast<double>(combinations);
  state.counters["step_ms"] = 256.0 / 44100.0 * 1000.0;
}
// 2 per pair: 512 combinations; 3 per pair: 19,683, trimmed to 3,888 (the budget is 4,096).
BENCHMARK(BM_ChooseUnitsNineSlots)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
