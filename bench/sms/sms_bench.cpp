// Frame blending and spectral-envelope evaluation per synthesised frame. Each benchmark
// reports the heap allocations per iteration after a warm-up; any is an error.
#include <benchmark/benchmark.h>

#include "support/allocation_counter.h"
#include "frame_fixtures.h"
#include "sms/resonance_response.h"

namespace {

void Interpolate(benchmark::State& state) {
  auto a = smstest::MakeRichFrame(1.0f);
  auto b = smstest::MakeRichFrame(2.0f);
  // Correspondence envelopes with inner points make the magnitude envelopes blend warped.
  for (CSMSFrame* f : {a.get(), b.get()}) {
    // Inner points map k / 6 to k for k = 1 to 5, so 0.5 maps to 3.
    for (int k = 1; k < 6; ++k) f->warpEnvelope->SetValue(k / 6.0, static_cast<float>(k));
  }
  CSMSFrame out;
  // Four warm-up calls come before the allocation scope, so any first-use growth of out is not
  // counted.
  for (int i = 0; i < 4; ++i) CSMSFrame::Interpolate(*a, *b, out, kFrameFullMask, 0.3f, 3, 44100, 128, 1.0f, 0, nullptr);
  testsupport::ProcessAllocationScope scope;
  float w = 0.0f;
  for (auto _ : state) {
    // Each call raises the weight by 0.05 and wraps it back to 0.05 once it passes 0.95, so every
    // call blends a different mix.
    w = w > 0.95f ? 0.05f : w + 0.05f;
    CSMSFrame::Interpolate(*a, *b, out, kFrameFullMask, w, 3, 44100, 128, 1.0f, 0, nullptr);
    benchmark::DoNotOptimize(out.magnitudes.data());
  }
  const double allocations = static_cast<double>(scope.Count());
  state.counters["allocs_per_iter"] = allocations / static_cast<double>(state.iterations());
  // Any allocation at all after warm-up marks the run as an error.
  if (allocations > 0) state.SkipWithError("Interpolate allocated in steady state");
}
BENCHMARK(Interpolate);

void EvalSpectralEnvelopeFrame(benchmark::State& state) {
  CSMSFrame f;
  SMSFrameRequest r;
  r.mask = kResonanceDataMask;
  r.resonanceCount = 8;
  r.excitationResonanceCount = 1;
  f.Allocate(r, 1);
  // Resonance i sits at 600 + 1100 * i, from 600 to 8300, with gains from -6 down to -20 and third
  // values from 80 to 220.
  for (int i = 0; i < 8; ++i) f.resonances[i]->Set(600.0 + 1100.0 * i, -6.0 - 2.0 * i, 80.0 + 20.0 * i);
  f.excitationGain = -3.0f;
  f.excitationSlopeDepth = 8.0f;
  f.excitationSlope = -0.0002f;
  f.excitationResonances[0]->Set(150.0, -10.0, 200.0);
  // Both tables are touched before the scope opens, so their first-use setup is not counted.
  ResonanceAmplitudeTable();
  ResonancePhaseTable();
  // The 100th harmonic of 220 is 22,000, just under the 22,050 passed to each call.
  const int sinusoids = 100;  // a 220 Hz voice up to 22 kHz
  testsupport::ProcessAllocationScope scope;
  for (auto _ : state) {
    for (int k = 1; k <= sinusoids; ++k) {
      float level = 0.0f, phase = 0.0f;
      f.EvalSpectralEnvelope(220.0f * k, 22050.0f, &level, &phase, 0, nullptr, 1, 2);
      benchmark::DoNotOptimize(level);
      benchmark::DoNotOptimize(phase);
    }
  }
  const double allocations = static_cast<double>(scope.Count());
  state.counters["allocs_per_iter"] = allocations / static_cast<double>(state.iterations());
  if (allocations > 0) state.SkipWithError("EvalSpectralEnvelope allocated");
}
BENCHMARK(EvalSpectralEnvelopeFrame);

}  // namespace

BENCHMARK_MAIN();
