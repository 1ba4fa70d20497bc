// Engine instances side by side, through the engine library's exports (each instance on
// its own thread, as a host drives its tracks).
//
// BM_ParallelRender/N: N instances each sing the same 60-second score at once. Counters:
//   speedup        N x (one instance's render time, measured alone in the same run)
//                  / (wall time of the N renders at once); ideal: min(N, cores)
//   wall_s         wall time of the N renders at once
//   alone_s        one instance's render time alone
//   realtime_x     seconds of audio rendered per second of wall time, all instances
// BM_HeavyBeside: three light instances sing a 10-second score in real time (one step every
// 5.805 ms, as a host) while a fourth receives 10,000 notes in one step after 2 seconds.
// Counters:
//   heavy_step_ms       the heavy instance's step that takes the 10,000 notes
//   light_worst_ms      the slowest step of any light instance during that heavy step
//   light_worst_all_ms  the slowest step of any light instance over the whole render
//   budget_ms           one step's real-time budget (256 samples at 44.1 kHz, 5.805 ms)
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine_exports.h"
#include "engine_rig.h"
#include "osmira/doz_records.h"
#include "osmira/startup_exchange.h"
#include "score_writer/score_writer.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using scorewriter::ScoreNote;
using scorewriter::ScoreWriter;

constexpr double kStepBudgetMs = 256.0 * 1000.0 / 44100.0;
constexpr std::int32_t kTailSteps = 100;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// "ka sa mi a i" syllables of 250 to 500 ms over an octave, with short gaps, up to `ms`.
std::unique_ptr<ScoreWriter> Score(double ms) {
  auto w = std::make_unique<ScoreWriter>();
  const std::vector<std::vector<std::string>> syllables{{"k", "a"}, {"s", "a"}, {"m", "i"}, {"a"}, {"i"}};
  const int melody[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
  double t = 200.0;
  for (int i = 0; t < ms - 600.0; ++i) {
    ScoreNote n;
    const double len = (i % 3 == 0) ? 500.0 : 250.0;
    n.startFrame = ScoreWriter::MsToFrame(t);
    n.lengthFrames = ScoreWriter::MsToFrame(t + len) - n.startFrame;
    n.noteNumber = melody[i % 14];
    n.phonemes = syllables[static_cast<std::size_t>(i) % syllables.size()];
    w->AddNote(n);
    t += len + ((i % 4 == 3) ? 200.0 : 0.0);
  }
  return w;
}

using benchsupport::Library;
using benchsupport::Lib;

// The score's events by step, built before any timing (the writer builds on first use).
struct Steps {
  explicit Steps(ScoreWriter& w) : count(w.EndFrame() + kTailSteps) {
    for (std::int32_t k = 0; k < count; ++k) blocks.push_back(w.BlockForStep(k));
  }
  std::int32_t count;
  std::vector<DOZEventBlock> blocks;
};

// Sings the steps on `slot`, as fast as it can or, `paced`, one step every 5.805 ms as a
// host in real time; the slowest step's time goes to `worst` when given, and the slowest
// step that began while `during` was set to `worstDuring`.
void Sing(const Library& lib, int slot, const Steps& steps, bool paced = false, double* worst = nullptr,
          const std::atomic<bool>* during = nullptr, double* worstDuring = nullptr) {
  std::vector<std::int16_t> buffer(256);
  const auto begin = Clock::now();
  for (std::int32_t k = 0; k < steps.count; ++k) {
    if (paced) {
      std::this_thread::sleep_until(begin + std::chrono::duration_cast<Clock::duration>(
                                                std::chrono::duration<double, std::milli>(k * kStepBudgetMs)));
    }
    DOZOutputBuffer out{256, buffer.data()};
    const bool inside = during != nullptr && during->load();
    const auto t0 = Clock::now();
    lib.step(slot, &steps.blocks[static_cast<std::size_t>(k)], &out);
    const double ms = Ms(Clock::now() - t0);
    if (worst != nullptr) *worst = std::max(*worst, ms);
    if (inside && worstDuring != nullptr) *worstDuring = std::max(*worstDuring, ms);
  }
}

void BM_ParallelRender(benchmark::State& state) {
  Library& lib = Lib();
  if (lib.handle == nullptr) {
    state.SkipWithError("cx_ZAD4.so not loaded");
    return;
  }
  static auto score = Score(60000.0);
  static const Steps steps(*score);
  const int n = static_cast<int>(state.range(0));
  double wall = 0.0, alone = 0.0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    // One instance alone.
    const int single = lib.Open();
    if (single < 0) {
      state.SkipWithError("no instance");
      return;
    }
    const auto a0 = Clock::now();
    Sing(lib, single, steps);
    alone += Seconds(Clock::now() - a0);
    lib.del(single);
    // N at once, each on its own thread; the clock runs from the common start.
    std::vector<int> slots;
    for (int i = 0; i < n; ++i) slots.push_back(lib.Open());
    if (std::find(slots.begin(), slots.end(), -1) != slots.end()) {
      state.SkipWithError("an instance was refused");
      return;
    }
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&, i] {
        ++ready;
        while (!go.load()) std::this_thread::yield();
        Sing(lib, slots[static_cast<std::size_t>(i)], steps);
      });
    }
    while (ready.load() < n) std::this_thread::yield();
    const auto w0 = Clock::now();
    go = true;
    for (auto& t : threads) t.join();
    wall += Seconds(Clock::now() - w0);
    for (int s : slots) lib.del(s);
    ++runs;
  }
  if (runs == 0) return;
  wall /= static_cast<double>(runs);
  alone /= static_cast<double>(runs);
  const double audio = static_cast<double>(steps.count) * 256.0 / 44100.0;
  state.counters["speedup"] = n * alone / wall;
  state.counters["wall_s"] = wall;
  state.counters["alone_s"] = alone;
  state.counters["realtime_x"] = n * audio / wall;
}
BENCHMARK(BM_ParallelRender)->Arg(1)->Arg(4)->Arg(8)->Arg(32)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_HeavyBeside(benchmark::State& state) {
  Library& lib = Lib();
  if (lib.handle == nullptr) {
    state.SkipWithError("cx_ZAD4.so not loaded");
    return;
  }
  static auto light = Score(10000.0);
  static const Steps steps(*light);
  static const std::vector<DOZEvent> heavyEvents = [] {
    ScoreWriter w;
    const std::vector<std::vector<std::string>> syllables{{"k", "a"}, {"s", "a"}, {"m", "i"}};
    // Long notes (about 11.6 s each), as a host pasting a long track at once.
    for (int i = 0; i < 10000; ++i) {
      ScoreNote n;
      n.startFrame = 1 + i * 2800 / 10000;
      n.lengthFrames = 2000;
      n.noteNumber = 55 + i % 12;
      n.phonemes = syllables[static_cast<std::size_t>(i) % syllables.size()];
      w.AddNote(n);
    }
    return w.EventsAllInStep(0);
  }();
  constexpr int kLight = 3;
  double heavyMs = 0.0, worstDuring = 0.0, worstAll = 0.0;
  for (auto _ : state) {
    const int heavy = lib.Open();
    std::vector<int> slots;
    for (int i = 0; i < kLight; ++i) slots.push_back(lib.Open());
    if (heavy < 0 || std::find(slots.begin(), slots.end(), -1) != slots.end()) {
      state.SkipWithError("an instance was refused");
      return;
    }
    std::atomic<bool> heavyStepping{false};
    std::atomic<bool> go{false};
    std::vector<double> worst(kLight, 0.0), during(kLight, 0.0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kLight; ++i) {
      threads.emplace_back([&, i] {
        while (!go.load()) std::this_thread::yield();
        Sing(lib, slots[static_cast<std::size_t>(i)], steps, true, &worst[static_cast<std::size_t>(i)], &heavyStepping,
             &during[static_cast<std::size_t>(i)]);
      });
    }
    go = true;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::vector<std::int16_t> buffer(256);
    DOZOutputBuffer out{256, buffer.data()};
    const DOZEventBlock block{static_cast<std::int32_t>(heavyEvents.size()), heavyEvents.data()};
    heavyStepping = true;
    const auto h0 = Clock::now();
    lib.step(heavy, &block, &out);
    heavyMs = std::max(heavyMs, Ms(Clock::now() - h0));
    heavyStepping = false;
    for (auto& t : threads) t.join();
    for (int i = 0; i < kLight; ++i) {
      worstDuring = std::max(worstDuring, during[static_cast<std::size_t>(i)]);
      worstAll = std::max(worstAll, worst[static_cast<std::size_t>(i)]);
    }
    lib.del(heavy);
    for (int s : slots) lib.del(s);
  }
  state.counters["heavy_step_ms"] = heavyMs;
  state.counters["light_worst_ms"] = worstDuring;
  state.counters["light_worst_all_ms"] = worstAll;
  state.counters["budget_ms"] = kStepBudgetMs;
}
BENCHMARK(BM_HeavyBeside)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
