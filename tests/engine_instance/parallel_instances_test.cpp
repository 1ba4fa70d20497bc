// Engine instances on their own threads never wait for each other's work:
// - one instance receives 10,000 notes in one step while three others sing ordinary
//   scores; each of the three renders exactly what it renders alone, and none of their
//   steps takes the engine mutex (so none can wait on the heavy decoding);
// - 32 threads create, configure and start an instance each at the same moment, and
//   delete them again, 20 times over: no call is refused.
// Run under the ThreadSanitizer build (label tsan) this also shows the shared data they
// read race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine_api.h"
#include "engine_lock.h"
#include "engine_rig.h"
#include "osmira/startup_exchange.h"
#include "sequencer/engine_score_decoder.h"
#include "score_writer/score_writer.h"

namespace {

using osmira::startup::kEngineAccessValue;
using scorewriter::ScoreNote;
using scorewriter::ScoreWriter;

constexpr std::int32_t kTailSteps = 40;
constexpr int kHeavyNotes = 10000;

// The engine with the synthetic singer as UVoice 0/0, initialised once for the program.
void InitialiseEngine() {
  static const bool ready = enginetest::InitialiseEngineApi(enginetest::SyntheticManager());
  ASSERT_TRUE(ready);
}

const DOZStaticSetting kSetting{44100, 256, "", 0, 1, 0, nullptr};

// An ordinary phrase: `count` notes of 150 to 300 ms from `first` on, each syllable and
// pitch chosen by `seed`, so that the three light scores differ.
std::unique_ptr<ScoreWriter> Phrase(int seed, int count) {
  auto w = std::make_unique<ScoreWriter>();
  const std::vector<std::vector<std::string>> syllables{{"k", "a"}, {"s", "a"}, {"m", "i"}, {"a"}, {"i"}};
  double t = 60.0 + 20.0 * seed;
  for (int i = 0; i < count; ++i) {
    ScoreNote n;
    const double len = 150.0 + 50.0 * ((i + seed) % 4);
    n.startFrame = ScoreWriter::MsToFrame(t);
    n.lengthFrames = ScoreWriter::MsToFrame(t + len) - n.startFrame;
    n.noteNumber = 57 + (3 * i + 2 * seed) % 12;
    n.phonemes = syllables[static_cast<std::size_t>(i + seed) % syllables.size()];
    EXPECT_TRUE(w->AddNote(n));
    t += len + ((i % 3 == 2) ? 80.0 : 0.0);
  }
  return w;
}

// 10,000 short notes landing within the next 2,800 frames, all sent in one step.
std::vector<DOZEvent> HeavyBlock() {
  ScoreWriter w;
  const std::vector<std::vector<std::string>> syllables{{"k", "a"}, {"s", "a"}, {"m", "i"}};
  for (int i = 0; i < kHeavyNotes; ++i) {
    ScoreNote n;
    n.startFrame = 1 + static_cast<std::int32_t>(static_cast<std::int64_t>(i) * 2800 / kHeavyNotes);
    n.lengthFrames = 20;
    n.noteNumber = 55 + i % 12;
    n.phonemes = syllables[static_cast<std::size_t>(i) % syllables.size()];
    EXPECT_TRUE(w.AddNote(n));
  }
  return w.EventsAllInStep(0);
}

struct Render {
  std::vector<std::int16_t> samples;
  std::uint64_t lockTakes = 0;  // engine-mutex takes made inside the steps
  bool ok = true;
};

// Creates, configures and starts an instance and sings the score through it, counting the
// engine-mutex takes of this thread during the steps.
Render Sing(ScoreWriter& score) {
  Render r;
  const int slot = engine::api::Create(kEngineAccessValue);
  if (slot < 0 || engine::api::SetStaticSetting(slot, &kSetting) != 0 || engine::api::Start(slot) != 0) {
    r.ok = false;
    return r;
  }
  std::vector<std::int16_t> buffer(256);
  const std::int32_t steps = score.EndFrame() + kTailSteps;
  for (std::int32_t k = 0; k < steps; ++k) {
    const DOZEventBlock block = score.BlockForStep(k);
    DOZOutputBuffer out{256, buffer.data()};
    const std::uint64_t before = engine::ThreadEngineLockCounts().takes;
    r.ok = r.ok && engine::api::DoStepSynthesis(slot, &block, &out) == 0;
    r.lockTakes += engine::ThreadEngineLockCounts().takes - before;
    r.samples.insert(r.samples.end(), buffer.begin(), buffer.begin() + out.count);
  }
  r.ok = r.ok && engine::api::Delete(slot) == 0;
  return r;
}

TEST(ParallelInstances, HeavyEventsOnOneInstanceStallNoOther) {
  InitialiseEngine();
  std::vector<std::unique_ptr<ScoreWriter>> scores;
  for (int s = 0; s < 3; ++s) scores.push_back(Phrase(s, 6));
  // Each light score alone.
  std::vector<Render> alone;
  for (auto& score : scores) {
    alone.push_back(Sing(*score));
    ASSERT_TRUE(alone.back().ok);
    std::int64_t energy = 0;
    for (std::int16_t x : alone.back().samples) energy += x < 0 ? -x : x;
    ASSERT_GT(energy, 0);  // the score is sung
  }

  // The heavy instance is running before the light ones start; its 10,000 notes go in
  // one step while the light instances step.
  const std::vector<DOZEvent> heavyEvents = HeavyBlock();
  ASSERT_GT(heavyEvents.size(), static_cast<std::size_t>(kHeavyNotes));
  const int heavy = engine::api::Create(kEngineAccessValue);
  ASSERT_GE(heavy, 0);
  ASSERT_EQ(engine::api::SetStaticSetting(heavy, &kSetting), 0);
  ASSERT_EQ(engine::api::Start(heavy), 0);
  std::atomic<bool> heavyStepping{false};
  std::thread heavyThread([&] {
    std::vector<std::int16_t> buffer(256);
    const DOZEventBlock block{static_cast<std::int32_t>(heavyEvents.size()), heavyEvents.data()};
    DOZOutputBuffer out{256, buffer.data()};
    heavyStepping = true;
    EXPECT_EQ(engine::api::DoStepSynthesis(heavy, &block, &out), 0);
    const DOZEventBlock none{0, nullptr};
    for (int k = 0; k < 20; ++k) {
      out.count = 256;
      EXPECT_EQ(engine::api::DoStepSynthesis(heavy, &none, &out), 0);
    }
  });
  std::vector<Render> together(scores.size());
  std::vector<std::thread> light;
  for (std::size_t s = 0; s < scores.size(); ++s) {
    light.emplace_back([&, s] {
      while (!heavyStepping.load()) std::this_thread::yield();
      together[s] = Sing(*scores[s]);
    });
  }
  for (auto& t : light) t.join();
  heavyThread.join();
  EXPECT_EQ(engine::api::Delete(heavy), 0);

  for (std::size_t s = 0; s < scores.size(); ++s) {
    EXPECT_TRUE(together[s].ok) << s;
    EXPECT_EQ(together[s].samples, alone[s].samples) << s;
    EXPECT_EQ(alone[s].lockTakes, 0u) << s;
    EXPECT_EQ(together[s].lockTakes, 0u) << s;
  }
}

TEST(ParallelInstances, ThirtyTwoThreadsOpenInstancesAtOnce) {
  InitialiseEngine();
  constexpr int kThreads = 32;
  constexpr int kRounds = 20;
  std::atomic<int> refused{0};
  std::barrier sync(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < kRounds; ++round) {
        sync.arrive_and_wait();
        const int slot = engine::api::Create(kEngineAccessValue);
        if (slot < 0) {
          ++refused;
          sync.arrive_and_wait();
          continue;
        }
        if (engine::api::SetStaticSetting(slot, &kSetting) != 0) ++refused;
        if (engine::api::Start(slot) != 0) ++refused;
        sync.arrive_and_wait();  // every instance is open before any goes
        if (engine::api::Delete(slot) != 0) ++refused;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(refused.load(), 0);
}

}  // namespace
