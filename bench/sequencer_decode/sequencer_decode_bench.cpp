// Decoding cost of the score event stream: a streamed score of notes and curves, decoded
// step by step, and a worst-case step that carries 50 notes at once. The note renderer is a
// no-op, so this measures the decoder alone. Each run counts heap allocations made while
// timing (the "allocs" counter must stay 0) and fails the benchmark when there is any.
#include <benchmark/benchmark.h>

#include <vector>

#include "sequencer/syn_sequencer.h"
#include "support/allocation_counter.h"
#include "score_writer/score_writer.h"
#include "timeline/syn_timeline.h"

namespace {

class NullRenderer : public SynNoteRenderer {
 public:
  void RenderNote(CSynSequencer&, std::int32_t, SynNoteMessage&, SynNoteMessage&) override { ++notes; }
  std::int64_t notes = 0;
};

struct Engine {
  CSynTimeline timeline;
  CSynSequencer sequencer;
  NullRenderer renderer;
  Engine() {
    timeline.Init(220500, 1331820, 256);
    timeline.SetMode(false);
    sequencer.SetRenderer(&renderer);
    sequencer.ApplyStaticSetting(SynSequencerEngine{}, &timeline);
  }
  void Restart() {
    timeline.Reset();
    sequencer.Start();
  }
};

// 500 notes of three symbols, 40 frames apart, with dynamics, vibrato and bend points.
scorewriter::ScoreWriter& Score() {
  static scorewriter::ScoreWriter* w = [] {
    auto* writer = new scorewriter::ScoreWriter(86);
    for (int i = 0; i < 500; ++i) {
      scorewriter::ScoreNote n;
      n.startFrame = 10 + 40 * i;
      n.lengthFrames = 36;
      n.noteNumber = 55 + i % 12;
      n.phonemes = {"k", "a", "N"};
      writer->AddNote(n);
      writer->AddCurve(scorewriter::ScoreCurve::kDynamics, 12 + 40 * i, 60 + i % 40);
      writer->AddCurve(scorewriter::ScoreCurve::kVibratoDepth, 30 + 40 * i, 50);
      writer->AddBendCents(20 + 40 * i, 10.0f * (i % 5), 200.0f);
    }
    return writer;
  }();
  return *w;
}

void ReportAllocations(benchmark::State& state, std::uint64_t before) {
  const std::uint64_t made = testsupport::ProcessAllocations() - before;
  state.counters["allocs"] = static_cast<double>(made);
  if (made != 0) state.SkipWithError("heap allocation while decoding");
}

void BM_DecodeStreamedScore(benchmark::State& state) {
  scorewriter::ScoreWriter& score = Score();
  const std::int32_t steps = score.StepCount();
  std::vector<DOZEventBlock> blocks;
  for (std::int32_t s = 0; s < steps; ++s) blocks.push_back(score.BlockForStep(s));
  Engine engine;
  const std::uint64_t before = testsupport::ProcessAllocations();
  for (auto _ : state) {
    for (std::int32_t s = 0; s < steps; ++s) engine.sequencer.DecodeEvents(s, blocks[static_cast<std::size_t>(s)]);
    state.PauseTiming();
    engine.Restart();
    state.ResumeTiming();
  }
  ReportAllocations(state, before);
  state.counters["steps"] = benchmark::Counter(static_cast<double>(steps) * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DecodeStreamedScore)->Unit(benchmark::kMillisecond);

void BM_DecodeFiftyNotesInOneStep(benchmark::State& state) {
  scorewriter::ScoreWriter w;
  for (int i = 0; i < 50; ++i) {
    scorewriter::ScoreNote n;
    n.startFrame = 50 * i;
    n.lengthFrames = 50;
    n.phonemes = {"s", "a", "k", "u"};
    w.AddNote(n);
  }
  const std::vector<DOZEvent> events = w.EventsAllInStep(0);
  const DOZEventBlock block{static_cast<std::int32_t>(events.size()), events.data()};
  Engine engine;
  const std::uint64_t before = testsupport::ProcessAllocations();
  for (auto _ : state) {
    engine.sequencer.DecodeEvents(0, block);
    state.PauseTiming();
    engine.Restart();
    state.ResumeTiming();
  }
  ReportAllocations(state, before);
  state.counters["events"] = static_cast<double>(events.size());
}
BENCHMARK(BM_DecodeFiftyNotesInOneStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
