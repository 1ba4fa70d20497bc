// One frame step (DOZDoStepSynthesis's work at 44.1 kHz) of a started engine instance over
// a sustained "a" of the synthetic singer. Reports microseconds per step, the share of the
// real-time budget of one frame (256 samples at 44,100 Hz = 5.805 ms; goal: at most 1 %)
// and the heap allocations per step once the instance has reached its steady state.
#include <benchmark/benchmark.h>

#include <chrono>

#include "engine_rig.h"
#include "step/frame_step.h"
#include "support/allocation_counter.h"

namespace {

constexpr double kBudgetMicroseconds = 256.0 / 44100.0 * 1e6;

void BM_EngineStep(benchmark::State& state) {
  enginetest::EngineRig rig;
  rig.PlaceSustainedA(12000);
  DOZSlotOutput out;
  const DOZEventBlock events{0, nullptr};
  for (int i = 0; i < 64; ++i) rig.engine().StepSynthesis(events, &out);  // steady state
  testsupport::AllocationScope scope;
  std::int64_t steps = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    rig.engine().StepSynthesis(events, &out);
    benchmark::DoNotOptimize(out.samples[0]);
    ++steps;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const testsupport::AllocationCounts counts = scope.Stop();
  const double perStep = steps > 0 ? seconds * 1e6 / static_cast<double>(steps) : 0.0;
  state.counters["us_per_step"] = perStep;
  state.counters["budget_share_pct"] = perStep / kBudgetMicroseconds * 100.0;
  // 1 when the sustained note's frames take the voiced path.
  state.counters["voiced"] = rig.engine().frameStep()->lastVoiced() ? 1.0 : 0.0;
  state.counters["allocs_per_step"] =
      steps > 0 ? static_cast<double>(counts.count) / static_cast<double>(steps) : 0.0;
}
// 10,000 steps stay inside the 12,000-frame note.
BENCHMARK(BM_EngineStep)->Unit(benchmark::kMicrosecond)->Iterations(10000)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
