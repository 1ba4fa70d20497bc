// The score compiler over a whole 30-second score (240 syllables "ka", "sa", "a" at changing
// pitches, every transition recorded with `per` samples), and one real-time note-on plus
// note-off, which runs inside an audio step (5.805 ms at 44,100 Hz).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "contour/note_contour.h"
#include "memory_singer.h"
#include "sequencer/realtime_renderer.h"
#include "sequencer/score_compiler.h"
#include "sequencer/syn_sequencer.h"
#include "timeline/syn_timeline.h"

namespace {

// Rig holds everything one benchmark needs: an in-memory singer, its voice source, a timeline and
// a sequencer wired to both, with a note contour built over the same timeline.
struct Rig {
  seqtest::MemorySinger singer;
  seqtest::MemoryVoiceSource voices;
  CSynTimeline timeline;
  CSynSequencer seq;

  // per is how many samples each phoneme pair gets; realtime is passed straight to
  // timeline.SetMode.
  Rig(int per, bool realtime) {
    int n = 0;
    for (const auto& p : std::vector<std::vector<std::string>>{
             {"Sil", "k"}, {"k", "a"}, {"a", "k"}, {"Sil", "s"}, {"s", "a"}, {"a", "s"}, {"a", "Sil"}, {"Sil", "a"}}) {
      // n counts samples across all pairs, so pitch and level keep changing between them: pitch
      // runs -1200 + 100 * (n % 13), from -1200 to 0, and level 0.4 + 0.05 * (n % 5), from 0.4 to
      // 0.6; n = 14 gives -1100 and 0.6.
      for (int i = 0; i < per; ++i, ++n) {
        seqtest::PartSpec s = seqtest::Spec(-1200.0f + 100.0f * static_cast<float>(n % 13), 0.4f + 0.05f * static_cast<float>(n % 5));
        s.regions = {{0, 8, 1, 7}, {8, 20, 9, 18}};
        singer.AddArticulation(p, s);
      }
    }
    singer.AddStationary("a", seqtest::Spec(-700.0f, 0.6f, 0.0f, 60));
    voices.Add(0, 0, singer.singer());
    timeline.Init(220500, 1331820, 256);
    timeline.SetMode(realtime);
    SynSequencerEngine e;
    e.voices = &voices;
    seq.ApplyStaticSetting(e, &timeline);
    // The contour is made from the engine's frame period and owned by the sequencer through
    // SynMakeOwned.
    seq.contour = SynMakeOwned(new CSynNoteContour(e.framePeriod, &timeline));
  }
};

// state.range(0) is the per-pair sample count. Note i starts at 0.1 + 0.12 * i and lasts 0.12, so
// note 239 ends at 28.9.
void BM_CompileThirtySeconds(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)), false);
  std::vector<SynScoreNote> notes;
  std::vector<SynScorePoint> points;
  const char* syllables[] = {"k", "a", "s", "a"};
  for (int i = 0; i < 240; ++i) {
    SynScoreNote n;
    n.start = 0.1f + 0.12f * static_cast<float>(i);
    n.duration = 0.12f;
    // Syllables cycle k, a, s, a.
    std::strcpy(n.phoneme, syllables[i % 4]);
    notes.push_back(n);
    // Each note gets one point at its start whose last value cycles from 5700 to 6250 in steps of
    // 50.
    points.push_back({n.start, 10, 5700.0f + 50.0f * static_cast<float>(i % 12)});
  }
  SynScoreRecord score;
  score.noteCount = static_cast<std::int32_t>(notes.size());
  // The record only points into the two vectors, which stay alive for the whole benchmark.
  score.notes = notes.data();
  score.pointCount = static_cast<std::int32_t>(points.size());
  score.points = points.data();
  // Every iteration compiles the same score into the same rig; reading the end frame keeps the
  // result from being optimised away.
  for (auto _ : state) {
    synseq::CompileScore(rig.seq, &score);
    benchmark::DoNotOptimize(rig.timeline.GetEndFrame());
  }
  // These counters come from the last compile only.
  state.counters["frames"] = rig.timeline.GetEndFrame();
  state.counters["notes"] = rig.timeline.notes().count();
}
BENCHMARK(BM_CompileThirtySeconds)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// The lyric "k a" is set once; each iteration then sends a message with dynamics 0.8 and one with
// dynamics 0.0.
void BM_RealtimeNote(benchmark::State& state) {
  Rig rig(static_cast<int>(state.range(0)), true);
  SynLyricEntry ka;
  ka.phonemeCount = 2;
  std::strcpy(ka.names[0], "k");
  std::strcpy(ka.names[1], "a");
  rig.timeline.SetLyricBlock(&ka, 1, 0, 0);
  std::int32_t t = 0;
  for (auto _ : state) {
    for (float dynamics : {0.8f, 0.0f}) {
      SynNoteMessage& m = rig.seq.CurrentMessage();
      m.Reset();
      m.startFrame = t;
      m.durationFrames = 40;
      m.pitchCents = -700.0f;
      m.dynamics = dynamics;
      m.velocity = 0.5f;
      // Render, AdvanceMessage and NextPlan run in this order for every message.
      synseq::RenderNoteRealtime(rig.seq, t, m, rig.seq.OtherMessage());
      rig.seq.AdvanceMessage();
      rig.seq.NextPlan();
      // The next message starts at the frame where this render left the timeline, so the timeline
      // grows across iterations.
      t = rig.timeline.GetEndFrame();
    }
  }
}
BENCHMARK(BM_RealtimeNote)->Arg(8)->Arg(128)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
