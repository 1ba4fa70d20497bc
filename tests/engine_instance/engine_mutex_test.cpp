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
//   the manager's look-ups race-free).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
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

TEST(EngineMutex, ConcurrentStaticSettingsTakeItForTheirChangesOnly) {
  InitialiseEngine();
  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  std::vector<std::vector<std::uint64_t>> takes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&takes, t] {
      const int slot = engine::api::Create(kEngineAccessValue);
      if (slot < 0) return;
      for (int round = 0; round < kRounds; ++round) takes[t].push_back(TakesOfStaticSetting(slot));
      engine::api::Delete(slot);
    });
  }
  for (auto& th : threads) th.join();
  // The load, and the additions of the manager-only UVoices, but those another thread's
  // setting added between this one's load and its unit tables.
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE(t);
    ASSERT_EQ(takes[t].size(), static_cast<std::size_t>(kRounds));
    for (std::uint64_t n : takes[t]) {
      EXPECT_GE(n, 1u);
      EXPECT_LE(n, 1 + ManagerOnlyUVoices());
    }
  }
}

}  // namespace
