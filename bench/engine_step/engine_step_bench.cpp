// One frame step (DOZDoStepSynthesis's work at 44.1 kHz) of a started engine instance over
// a sustained "a" of the synthetic singer: BM_EngineStep holds the part's last frame (the
// note outlasts its part), BM_EngineStepMovingFrame reads a new unit frame at every step. Reports microseconds of CPU time per step, the
// share of the real-time budget of one frame (256 samples at 44,100 Hz = 5.805 ms; goal:
// at most 1 %), the heap allocations per step once the instance has reached its steady
// state, and the step as a multiple of the FFT floor of one frame ("floor_ratio"; goal: at
// most 3): the transforms a frame cannot do without, two 4,096-point real forward
// transforms and one 2,048-point real inverse, out of place with FFTW's measured plans,
// timed in the same run.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <time.h>

#include <algorithm>
#include <cmath>

#include "engine_rig.h"
#include "step/frame_step.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"
#include "support/allocation_counter.h"

namespace {

constexpr double kBudgetMicroseconds = 256.0 / 44100.0 * 1e6;

// CPU time of the calling thread: a loaded machine stretches wall time, not this.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Microseconds of CPU time of the FFT floor of one frame (the fastest of five rounds).
double FftFloorMicroseconds() {
  float* in = fftwf_alloc_real(4096);
  fftwf_complex* spectrum = fftwf_alloc_complex(2049);
  float* out = fftwf_alloc_real(2048);
  const fftwf_plan forward = fftwf_plan_dft_r2c_1d(4096, in, spectrum, FFTW_MEASURE);
  const fftwf_plan backward = fftwf_plan_dft_c2r_1d(2048, spectrum, out, FFTW_MEASURE);
  for (int i = 0; i < 4096; ++i) in[i] = static_cast<float>(std::sin(0.01 * i));
  constexpr int kRounds = 2000;
  double best = 1e30;
  for (int round = 0; round < 5; ++round) {
    const double begin = ThreadSeconds();
    for (int i = 0; i < kRounds; ++i) {
      fftwf_execute_dft_r2c(forward, in, spectrum);
      fftwf_execute_dft_r2c(forward, in, spectrum);
      // The inverse may overwrite the spectrum; the values do not matter for the timing.
      fftwf_execute_dft_c2r(backward, spectrum, out);
      benchmark::DoNotOptimize(out[0]);
    }
    best = std::min(best, (ThreadSeconds() - begin) * 1e6 / kRounds);
  }
  fftwf_destroy_plan(forward);
  fftwf_destroy_plan(backward);
  fftwf_free(in);
  fftwf_free(spectrum);
  fftwf_free(out);
  return best;
}

// Steps the sustained note and reports the counters. With `moving`, the note's unit frame
// moves on at every step and loops over the part's frames (2 .. count - 2), as the frames
// of a long note do; without it the note outlasts its part and, once past the last frame,
// reads that frame at every step.
void RunSteps(benchmark::State& state, bool moving) {
  enginetest::EngineRig rig;
  SynTimelineNote& note = rig.PlaceSustainedA(12000);
  const std::int32_t first = 2;
  const std::int32_t last = std::max(first, note.unitRecord.part->frameCount - 2);
  std::int64_t frame = 0;  // the timeline frame of the next step
  auto step = [&](const DOZEventBlock& events, DOZSlotOutput* out) {
    // The unit frame a step reads is offset - start + frame.
    if (moving && note.unitFrameOffset - note.startFrame + frame > last) note.unitFrameOffset -= last - first + 1;
    rig.engine().StepSynthesis(events, out);
    ++frame;
  };
  DOZSlotOutput out;
  const DOZEventBlock events{0, nullptr};
  for (int i = 0; i < 64; ++i) step(events, &out);  // steady state
  testsupport::AllocationScope scope;
  std::int64_t steps = 0;
  const double begin = ThreadSeconds();
  for (auto _ : state) {
    step(events, &out);
    benchmark::DoNotOptimize(out.samples[0]);
    ++steps;
  }
  const double seconds = ThreadSeconds() - begin;
  const testsupport::AllocationCounts counts = scope.Stop();
  const double perStep = steps > 0 ? seconds * 1e6 / static_cast<double>(steps) : 0.0;
  const double floor = FftFloorMicroseconds();
  state.counters["us_per_step"] = perStep;
  state.counters["fft_floor_us"] = floor;
  state.counters["floor_ratio"] = floor > 0.0 ? perStep / floor : 0.0;
  state.counters["budget_share_pct"] = perStep / kBudgetMicroseconds * 100.0;
  // 1 when the sustained note's frames take the voiced path.
  state.counters["voiced"] = rig.engine().frameStep()->lastVoiced() ? 1.0 : 0.0;
  state.counters["allocs_per_step"] =
      steps > 0 ? static_cast<double>(counts.count) / static_cast<double>(steps) : 0.0;
}

void BM_EngineStep(benchmark::State& state) { RunSteps(state, false); }
void BM_EngineStepMovingFrame(benchmark::State& state) { RunSteps(state, true); }

// 10,000 steps stay inside the 12,000-frame note.
BENCHMARK(BM_EngineStep)->Unit(benchmark::kMicrosecond)->Iterations(10000)->Repetitions(3);
BENCHMARK(BM_EngineStepMovingFrame)->Unit(benchmark::kMicrosecond)->Iterations(10000)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
