// A 30-second score ("ka sa mi a i" syllables of 250 to 500 ms over an octave, short gaps
// and legato runs) sung by one engine instance through the engine library's exports at
// each output rate. Counters:
//   realtime_x     seconds of audio per second of rendering, one instance
//   worst_step_ms  the slowest single step in CPU time of the stepping thread (a step that
//                  plans a note carries the spike; CPU time leaves out the time the thread
//                  waits for a busy machine)
//   worst_budget   worst_step_ms / 5.805 ms (one step's real-time budget)
//   mean_step_ms   the mean step (CPU time)
//   rms            the level of the whole render (full scale 1)
//   alloc_steps    steps that made any malloc-family call (per render)
//   allocs         malloc-family calls made inside steps (per render): the first notes
//                  grow the instance's boundary frames, the first use of a recording
//                  computes its segment levels
//   allocs_after_10s  the same after the first 10 seconds, once every unit has been met
//                  (the boundary frames may still grow toward the largest frame they hold)
// BM_StartedInstanceMemory starts N instances (static setting and Start, then one silent
// step each) and reports the growth of the process's resident memory per instance
// ("mb_per_instance") and its ratio to the goal of 5 MB ("goal_ratio", at most 1 meets it).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "engine_exports.h"
#include "engine_rig.h"
#include "osmira/doz_records.h"
#include "osmira/startup_exchange.h"
#include "support/allocation_counter.h"
#include "score_writer/score_writer.h"
#include "support/temp_dir.h"

namespace {

// Steps after which the instance has met every unit of the score at least once.
constexpr std::int32_t kWarmSteps = 1723;  // 10 s
constexpr double kStepBudgetMs = 256.0 * 1000.0 / 44100.0;

scorewriter::ScoreWriter& Score30s() {
  static scorewriter::ScoreWriter* writer = [] {
    auto* w = new scorewriter::ScoreWriter();
    const std::vector<std::vector<std::string>> syllables{{"k", "a"}, {"s", "a"}, {"m", "a"}, {"a"}, {"i"},
                                                          {"k", "a"}, {"s", "a"}};
    const int melody[] = {60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62};
    double t = 200.0;
    int i = 0;
    while (t < 29500.0) {
      scorewriter::ScoreNote n;
      const double len = (i % 3 == 0) ? 500.0 : 250.0;
      n.startFrame = scorewriter::ScoreWriter::MsToFrame(t);
      n.lengthFrames = scorewriter::ScoreWriter::MsToFrame(t + len) - n.startFrame;
      n.noteNumber = melody[i % 14];
      n.phonemes = syllables[static_cast<std::size_t>(i % 7)];
      w->AddNote(n);
      t += len + ((i % 4 == 3) ? 200.0 : 0.0);  // a gap after every fourth note
      ++i;
    }
    return w;
  }();
  return *writer;
}

using benchsupport::Library;
using benchsupport::Lib;

// CPU time of the calling thread, in milliseconds.
double ThreadMilliseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return 1e3 * static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_nsec);
}

// Resident memory of the process in bytes (from /proc/self/statm).
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

void BM_Sing30s(benchmark::State& state) {
  Library& lib = Lib();
  if (lib.handle == nullptr) {
    state.SkipWithError("cx_ZAD4.so not loaded");
    return;
  }
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  scorewriter::ScoreWriter& w = Score30s();
  const std::int32_t steps = w.EndFrame() + 100;
  std::vector<std::int16_t> buffer(4096);
  double worst = 0.0, total = 0.0, audio = 0.0, energy = 0.0;
  std::int64_t stepCount = 0;
  std::uint64_t allocations = 0, allocatingSteps = 0, lateAllocations = 0, renders = 0;
  for (auto _ : state) {
    const int slot = lib.create(osmira::startup::kEngineAccessValue);
    const DOZStaticSetting s{rate, 256, "", 0, 1, 1, nullptr};
    if (slot < 0 || lib.setStatic(slot, &s) != 0 || lib.start(slot) != 0) {
      state.SkipWithError("no instance");
      return;
    }
    std::int64_t samples = 0;
    for (std::int32_t k = 0; k < steps; ++k) {
      const DOZEventBlock block = w.BlockForStep(k);
      DOZOutputBuffer out{rate == 44100 ? 256 : static_cast<std::int32_t>(buffer.size()), buffer.data()};
      const std::uint64_t before = testsupport::ProcessAllocations();
      const double t0 = ThreadMilliseconds();
      lib.step(slot, &block, &out);
      const double ms = ThreadMilliseconds() - t0;
      const std::uint64_t made = testsupport::ProcessAllocations() - before;
      allocations += made;
      allocatingSteps += made > 0 ? 1 : 0;
      if (k >= kWarmSteps) lateAllocations += made;
      worst = std::max(worst, ms);
      total += ms;
      samples += out.count;
      for (std::int32_t i = 0; i < out.count; ++i) energy += double(buffer[i]) * buffer[i];
    }
    stepCount += steps;
    ++renders;
    audio += static_cast<double>(samples) / rate;
    lib.del(slot);
  }
  state.counters["realtime_x"] = total > 0 ? audio / (total / 1000.0) : 0.0;
  state.counters["worst_step_ms"] = worst;
  state.counters["worst_budget"] = worst / kStepBudgetMs;
  // The level of the whole render (full scale 1), to show the score is sung.
  state.counters["rms"] = audio > 0 ? std::sqrt(energy / (audio * rate)) / 32768.0 : 0.0;
  state.counters["mean_step_ms"] = stepCount > 0 ? total / stepCount : 0.0;
  state.counters["alloc_steps"] = renders > 0 ? double(allocatingSteps) / renders : 0.0;
  state.counters["allocs"] = renders > 0 ? double(allocations) / renders : 0.0;
  state.counters["allocs_after_10s"] = renders > 0 ? double(lateAllocations) / renders : 0.0;
}
BENCHMARK(BM_Sing30s)->Arg(44100)->Arg(48000)->Arg(96000)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_StartedInstanceMemory(benchmark::State& state) {
  Library& lib = Lib();
  if (lib.handle == nullptr) {
    state.SkipWithError("cx_ZAD4.so not loaded");
    return;
  }
  const auto count = static_cast<std::int32_t>(state.range(0));
  std::vector<std::int16_t> buffer(256);
  const DOZEventBlock silence{0, nullptr};
  // One instance first, so that what every process loads once (the singer, the DFT plans
  // of the sizes in use) is not counted per instance.
  auto startOne = [&]() {
    const int slot = lib.create(osmira::startup::kEngineAccessValue);
    const DOZStaticSetting s{44100, 256, "", 0, 1, 1, nullptr};
    if (slot < 0 || lib.setStatic(slot, &s) != 0 || lib.start(slot) != 0) return -1;
    DOZOutputBuffer out{256, buffer.data()};
    lib.step(slot, &silence, &out);
    return slot;
  };
  double perInstance = 0.0;
  for (auto _ : state) {
    std::vector<int> slots{startOne()};
    const double before = ResidentBytes();
    for (std::int32_t i = 0; i < count; ++i) slots.push_back(startOne());
    perInstance = (ResidentBytes() - before) / count;
    const bool failed = std::count(slots.begin(), slots.end(), -1) > 0;
    for (int slot : slots) {
      if (slot >= 0) lib.del(slot);
    }
    if (failed) {
      state.SkipWithError("no instance");
      return;
    }
  }
  state.counters["mb_per_instance"] = perInstance / 1e6;
  state.counters["goal_ratio"] = perInstance / 5e6;
}
BENCHMARK(BM_StartedInstanceMemory)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
