// Per-frame work of the timeline and the pulse bank: one frame's curve and record reads,
// and one FillPulseSpectrum. Each run counts heap allocations made while timing (the
// "allocs" counter must stay 0) and fails the benchmark when there is any.
#include <benchmark/benchmark.h>

#include <vector>

#include "support/allocation_counter.h"
#include "timeline/pulse_spectrum_bank.h"
#include "timeline/syn_timeline.h"

namespace {

void ReportAllocations(benchmark::State& state, std::uint64_t before) {
  const std::uint64_t made = testsupport::ProcessAllocations() - before;
  state.counters["allocs"] = static_cast<double>(made);
  if (made != 0) state.SkipWithError("heap allocation on the per-frame path");
}

// A timeline at the real sizing, with a busy score: dense curves and many notes.
CSynTimeline& BusyTimeline() {
  static CSynTimeline* t = [] {
    auto* timeline = new CSynTimeline();
    timeline->Init(220500, 1331820, 256);
    timeline->SetMode(false);
    for (std::int32_t f = 0; f < 12000; ++f) {
      for (std::int32_t id = 0; id < kSynCurveCount; ++id) {
        if ((f + id) % 3 == 0) timeline->SetCurvePoint(id, f, static_cast<float>(f % 128) / 127.0f);
      }
      if (f % 20 == 0) timeline->AppendNote(20);
    }
    return timeline;
  }();
  return *t;
}

void BM_FrameCurveReads(benchmark::State& state) {
  CSynTimeline& t = BusyTimeline();
  std::int32_t frame = 0;
  const std::uint64_t before = testsupport::ProcessAllocations();
  for (auto _ : state) {
    float sum = 0.0f;
    for (std::int32_t id = 0; id < kSynCurveCount; ++id) sum += t.GetCurveValue(id, frame);
    const SynFrameRecord& r = t.GetFrame(frame);
    const SynControlRecord& c = t.GetControl(frame);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(r.note);
    benchmark::DoNotOptimize(c[SynControlRecord::kUnitWeight]);
    frame = (frame + 97) % 12000;
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_FrameCurveReads);

void BM_AppendNoteAndCurveWrite(benchmark::State& state) {
  CSynTimeline t;
  t.Init(220500, 1331820, 256);
  t.SetMode(false);
  std::int32_t frame = 0;
  const std::uint64_t before = testsupport::ProcessAllocations();
  for (auto _ : state) {
    t.AppendNote(1);
    t.SetCurvePoint(CurveDynamics, frame++, 0.5f);
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_AppendNoteAndCurveWrite);

void BM_FillPulseSpectrum(benchmark::State& state) {
  const std::int32_t bins = static_cast<std::int32_t>(state.range(0));
  const std::int32_t harmonics = static_cast<std::int32_t>(state.range(1));
  CPulseSpectrumBank bank;
  std::vector<float> hz, db, re(bins), im(bins);
  for (std::int32_t h = 1; h <= harmonics; ++h) {
    hz.push_back(220.0f * h);
    db.push_back(-10.0f - 0.5f * h);
  }
  PulseFrameView frame{harmonics, hz.data(), db.data(), bins, re.data(), im.data()};
  bank.FillPulseSpectrum(&frame, 0.8f);  // warm-up: the shared spectra are built once
  const std::uint64_t before = testsupport::ProcessAllocations();
  for (auto _ : state) {
    bank.FillPulseSpectrum(&frame, 0.8f);
    benchmark::DoNotOptimize(re.data());
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_FillPulseSpectrum)->Args({1025, 100})->Args({512, 50});

}  // namespace

// A fresh timeline at the engine's sizing (part of every instance's start): its rings,
// note records and their work blocks.
void BM_InitFreshTimeline(benchmark::State& state) {
  for (auto _ : state) {
    CSynTimeline t;
    t.Init(220500, 1331820, 256);
    benchmark::DoNotOptimize(t.frameCapacity());
  }
}
BENCHMARK(BM_InitFreshTimeline)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
