// Where the engine mutex is taken, counted on the calling thread
// (engine::ThreadEngineLockCounts) through the engine's exports with the real score
// sequencer:
// - a static setting takes it for the voice-table load and once for each UVoice the
//   manager has and the host's table lacks (the unit tables add it); asking the manager
//   about the 16,384 bank and program pairs takes nothing;
// - a step takes it only when a note names a UVoice the table has not loaded, once to add
//   it;
// - instances configured on several threads at once take it only for those changes and
//   are never refused (run under the ThreadSanitizer build, label tsan, this also shows
//   the manager's look-ups race-free); the threads meet where the count would otherwise
//   depend on the scheduler.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "engine_api.h"
#include "engine_library.h"
#include "engine_lock.h"
#include "engine_rig.h"
#include "osmira/startup_exchange.h"
#include "score_writer/score_writer.h"
#include "sequencer/engine_score_decoder.h"
#include "voice/uvoice_table.h"

namespace {

using osmira::startup::kEngineAccessValue;
using scorewriter::ScoreNote;
using scorewriter::ScoreWriter;

// UVoices of the stand-in manager: 0/0 is in the host's table too; 5/7 only the manager
// knows from the start; 9/3 the manager gains after the instances are configured.
constexpr std::int32_t kManagerOnlyBank = 5, kManagerOnlyProgram = 7;
constexpr std::int32_t kLateBank = 9, kLateProgram = 3;

enginetest::FakeDBM& Manager() {
  static auto* dbm = [] {
    auto* d = new enginetest::FakeDBM();
    enginetest::AddSyntheticLibraries(*d);
    d->AddUVoice(0, 0, "SYNTH1");
    d->AddUVoice(kManagerOnlyBank, kManagerOnlyProgram, "SYNTH1");
    return d;
  }();
  return *dbm;
}

// The UVoices the manager has and the host's table (0/0 alone) lacks.
std::uint64_t ManagerOnlyUVoices() { return Manager().GetUVoice(kLateBank, kLateProgram) != nullptr ? 2 : 1; }

void InitialiseEngine() {
  static const bool ready = enginetest::InitialiseEngineApi(Manager());
  ASSERT_TRUE(ready);
}

const DOZStaticSetting kSetting{44100, 256, "", 0, 1, 0, nullptr};

// The engine-mutex takes of this thread during one SetStaticSetting (which must succeed).
std::uint64_t TakesOfStaticSetting(int slot) {
  const std::uint64_t before = engine::ThreadEngineLockCounts().takes;
  EXPECT_EQ(engine::api::SetStaticSetting(slot, &kSetting), 0);
  return engine::ThreadEngineLockCounts().takes - before;
}

bool Loaded(std::int32_t bank, std::int32_t program) {
  return engine::EngineLibrary::Get().voiceTable.Snapshot()->FindSinger(bank, program) != nullptr;
}

void SetHostTable(std::vector<UVoiceTableEntry> rows) {
  const DSEUVoiceTable table{static_cast<std::int32_t>(rows.size()), rows.data()};
  ASSERT_EQ(engine::api::SetUVoiceTable(kEngineAccessValue, &table), 0);
}

TEST(EngineMutex, StaticSettingTakesItForItsChangesOnly) {
  InitialiseEngine();
  const int slot = engine::api::Create(kEngineAccessValue);
  ASSERT_GE(slot, 0);
  // The first setting of the process opens the singers; a repeated one matches the host's
  // table again (which drops the UVoice added late) and adds it again.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // The load, and the UVoice only the manager has (and the one a step added, when the
    // test of steps ran first).
    EXPECT_EQ(TakesOfStaticSetting(slot), 1 + ManagerOnlyUVoices());
    // The unit tables found and added the UVoice only the manager knows; the others are
    // not invented.
    EXPECT_TRUE(Loaded(kManagerOnlyBank, kManagerOnlyProgram));
    EXPECT_TRUE(Loaded(0, 0));
    EXPECT_FALSE(Loaded(kManagerOnlyBank, kManagerOnlyProgram + 1));
  }
  // A host table that holds every UVoice of the manager: the load alone.
  SetHostTable({enginetest::HostRow(0, 0, "SYNTH1"),
                enginetest::HostRow(kManagerOnlyBank, kManagerOnlyProgram, "SYNTH1"),
                enginetest::HostRow(kLateBank, kLateProgram, "SYNTH1")});
  EXPECT_EQ(TakesOfStaticSetting(slot), 1u);
  EXPECT_TRUE(Loaded(kManagerOnlyBank, kManagerOnlyProgram));
  SetHostTable({enginetest::HostRow(0, 0, "SYNTH1")});
  EXPECT_EQ(TakesOfStaticSetting(slot), 1 + ManagerOnlyUVoices());
  EXPECT_EQ(engine::api::Delete(slot), 0);
}

TEST(EngineMutex, StepTakesItOnlyToLoadAUVoice) {
  InitialiseEngine();
  const int slot = engine::api::Create(kEngineAccessValue);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(engine::api::SetStaticSetting(slot, &kSetting), 0);
  ASSERT_EQ(engine::api::Start(slot), 0);
  // The manager gains a UVoice the table has not loaded; the score sings one note on 0/0,
  // then two on the new UVoice.
  Manager().AddUVoice(kLateBank, kLateProgram, "SYNTH1");
  ASSERT_FALSE(Loaded(kLateBank, kLateProgram));
  // A voice lands on the step it is sent with (frame - lead): the new one after the first
  // note has ended and before the second is sent.
  constexpr std::int32_t kLead = 86;
  ScoreWriter score(kLead);
  const std::int32_t lateFrom = ScoreWriter::MsToFrame(1400.0);
  ASSERT_TRUE(score.AddVoice(0, 0, 0));
  ASSERT_TRUE(score.AddVoice(lateFrom, kLateBank, kLateProgram));
  const double starts[3] = {600.0, 1500.0, 1800.0};
  for (double start : starts) {
    ScoreNote n;
    n.startFrame = ScoreWriter::MsToFrame(start);
    n.lengthFrames = ScoreWriter::MsToFrame(start + 250.0) - n.startFrame;
    n.noteNumber = 60;
    n.phonemes = {"s", "a"};
    ASSERT_TRUE(score.AddNote(n));
  }
  std::vector<std::int16_t> buffer(256);
  std::uint64_t takes = 0, takesBeforeLate = 0;
  std::int64_t lateEnergy = 0;
  const std::int32_t steps = score.EndFrame() + 60;
  for (std::int32_t k = 0; k < steps; ++k) {
    const DOZEventBlock block = score.BlockForStep(k);
    DOZOutputBuffer out{256, buffer.data()};
    const std::uint64_t before = engine::ThreadEngineLockCounts().takes;
    ASSERT_EQ(engine::api::DoStepSynthesis(slot, &block, &out), 0);
    takes += engine::ThreadEngineLockCounts().takes - before;
    if (k < lateFrom - kLead) takesBeforeLate = takes;  // before the new voice is sent
    if (k >= ScoreWriter::MsToFrame(1500.0)) {
      for (std::int32_t i = 0; i < out.count; ++i) lateEnergy += std::abs(buffer[i]);
    }
  }
  EXPECT_EQ(takesBeforeLate, 0u);  // the note on a loaded UVoice takes nothing
  EXPECT_EQ(takes, 1u);            // the addition (the unit tables rebuilt after it add none)
  EXPECT_TRUE(Loaded(kLateBank, kLateProgram));
  EXPECT_GT(lateEnergy, 0);  // the notes on the late UVoice are sung
  EXPECT_EQ(engine::api::Delete(slot), 0);
}

// A barrier for a fixed number of threads, reusable round after round. A wait that is not
// met within a generous bound (a thread that never arrives) breaks it for good: every wait
// then returns false at once, so a broken run fails instead of hanging.
class RoundBarrier {
 public:
  explicit RoundBarrier(int parties) : parties_(parties) {}
  bool ArriveAndWait() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (broken_) return false;
    const std::uint64_t round = round_;
    if (++arrived_ == parties_) {
      arrived_ = 0;
      ++round_;
      woken_.notify_all();
      return true;
    }
    if (!woken_.wait_for(lock, std::chrono::seconds(60), [&] { return round_ != round || broken_; })) {
      broken_ = true;
      woken_.notify_all();
    }
    return !broken_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  const int parties_;
  int arrived_ = 0;
  std::uint64_t round_ = 0;
  bool broken_ = false;
};

// Set on a thread of the concurrent case while its static setting runs: the manager-only
// UVoices it has already met in this setting.
thread_local std::vector<std::pair<std::int32_t, std::int32_t>>* tMetThisSetting = nullptr;

// Instances configured on several threads at once. Each setting takes the mutex for its
// load and once for each UVoice only the manager has, which its unit tables add after the
// load dropped them; it takes none for a UVoice that another thread's setting added again
// before its unit tables looked. Left to the scheduler, that makes any count from 1 to
// 1 + N right. Here the threads meet twice per setting, so the count is exact: at each
// manager-only UVoice, where the unit tables ask the manager about it without the mutex
// (after every thread's load, before any thread adds it again), and after the setting.
TEST(EngineMutex, ConcurrentStaticSettingsTakeItForTheirChangesOnly) {
  InitialiseEngine();
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  const std::uint64_t managerOnly = ManagerOnlyUVoices();
  std::vector<std::pair<std::int32_t, std::int32_t>> meet = {{kManagerOnlyBank, kManagerOnlyProgram}};
  if (managerOnly == 2) meet.emplace_back(kLateBank, kLateProgram);
  RoundBarrier atUVoice(kThreads), afterSetting(kThreads);
  Manager().SetUVoiceQueryHook([&](std::int32_t bank, std::int32_t program) {
    if (tMetThisSetting == nullptr) return;
    const auto key = std::make_pair(bank, program);
    if (std::find(meet.begin(), meet.end(), key) == meet.end()) return;
    // The first question (the unit tables', without the mutex) waits for every thread; the
    // addition's own question under the mutex goes on.
    if (std::find(tMetThisSetting->begin(), tMetThisSetting->end(), key) != tMetThisSetting->end()) return;
    tMetThisSetting->push_back(key);
    atUVoice.ArriveAndWait();
  });
  std::vector<int> slots;
  for (int t = 0; t < kThreads; ++t) {
    slots.push_back(engine::api::Create(kEngineAccessValue));
    ASSERT_GE(slots.back(), 0);
  }
  std::vector<std::vector<std::uint64_t>> takes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::pair<std::int32_t, std::int32_t>> met;
      for (int round = 0; round < kRounds; ++round) {
        met.clear();
        tMetThisSetting = &met;
        takes[t].push_back(TakesOfStaticSetting(slots[t]));
        tMetThisSetting = nullptr;
        if (!afterSetting.ArriveAndWait()) return;
      }
    });
  }
  for (auto& th : threads) th.join();
  Manager().SetUVoiceQueryHook({});
  for (int slot : slots) EXPECT_EQ(engine::api::Delete(slot), 0);
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(takes[t], std::vector<std::uint64_t>(kRounds, 1 + managerOnly));
  }
}

}  // namespace
