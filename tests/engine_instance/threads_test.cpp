// 32 engine instances through the engine's exported operations: 31 threads each create,
// configure, start and step their own instance over the same notes, while another thread
// keeps applying static settings to the 32nd instance and replacing the UVoice table.
// Every stepping thread must render exactly what one instance renders alone. Run under
// the ThreadSanitizer build (label tsan) this also proves the shared state race-free.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine_api.h"
#include "engine_library.h"
#include "engine_rig.h"
#include "osmira/startup_exchange.h"
#include "sequencer/engine_score_decoder.h"

namespace {

using enginetest::HostRow;
using osmira::startup::kEngineAccessValue;

constexpr int kFrames = 24;

// The same short phrase on any instance's timeline.
void PlaceNotes(CSynTimeline& tl, const CDBSinger& singer, enginetest::EngineRig& shapes) {
  (void)singer;
  tl.SetCurvePoint(CurveDynamics, 0, 0.8f);
  const std::int32_t start = tl.GetEndFrame();
  auto note = tl.AppendNote(kFrames);
  note->firstPhoneme = enginetest::Phoneme("a");
  note->secondPhoneme = -1;
  note->unitRecord.part = shapes.Stationary("a", -700.0f);
  note->unitSource = note->unitRecord.part;
  note->voiceBank = 0;
  note->voiceProgram = 0;
  note->hasUnitFrameOffset = 1;
  note->unitFrameOffset = 2;
  for (std::int32_t f = start; f < start + kFrames; ++f) {
    tl.GetFrame(f).unitPosition = static_cast<float>(2 + f - start);
    tl.GetControl(f)[SynControlRecord::kPitch] = -650.0f + 2.0f * static_cast<float>(f);
    tl.GetControl(f)[SynControlRecord::kLevel] = 0.5f;
  }
  // An articulation after it: segment levels, boundary preparation and blends.
  const std::int32_t second = tl.GetEndFrame();
  auto art = tl.AppendNote(kFrames);
  art->firstPhoneme = enginetest::Phoneme("a");
  art->secondPhoneme = enginetest::Phoneme("i");
  art->unitRecord.part = shapes.Articulation("a", "i", -700.0f);
  art->unitSource = art->unitRecord.part;
  art->voiceBank = 0;
  art->voiceProgram = 0;
  art->leftSegmentFrames = kFrames / 2;
  for (std::int32_t f = second; f < second + kFrames; ++f) {
    tl.GetFrame(f).unitPosition = static_cast<float>(f - second);
    tl.GetFrame(f).residualGain = f == second ? 1 : 0;
    tl.GetControl(f)[SynControlRecord::kPitch] = -700.0f;
    tl.GetControl(f)[SynControlRecord::kLevel] = 0.5f;
  }
}

std::vector<std::int16_t> StepSlot(int slot) {
  std::vector<std::int16_t> out;
  std::vector<std::int16_t> buffer(256);
  const DOZEventBlock events{0, nullptr};
  for (int i = 0; i < 2 * kFrames; ++i) {
    DOZOutputBuffer o{256, buffer.data()};
    EXPECT_EQ(engine::api::DoStepSynthesis(slot, &events, &o), 0);
    out.insert(out.end(), buffer.begin(), buffer.begin() + o.count);
  }
  return out;
}

TEST(EngineThreads, ThirtyTwoInstancesRenderAsAlone) {
  enginetest::EngineRig shapes(false);  // the synthetic singer's parts, looked up once
  enginetest::FakeDBM dbm;
  enginetest::AddSyntheticLibraries(dbm);
  ASSERT_EQ(engine::api::Initialize(&dbm, &MakeEngineScoreDecoder), 0);
  std::uint8_t v[4];
  const double check = osmira::startup::kEngineCheckValue;
  ASSERT_EQ(engine::api::GetVersion(&v[0], &v[1], &v[2], &v[3], &check), 0);
  const UVoiceTableEntry rows[2] = {HostRow(0, 0, "SYNTH1"), HostRow(1, 7, "SYNTH1")};
  const DSEUVoiceTable table{2, rows};
  ASSERT_EQ(engine::api::SetUVoiceTable(kEngineAccessValue, &table), 0);
  const DOZStaticSetting setting{44100, 256, "", 0, 1, 1, nullptr};

  auto instanceOf = [](int slot) -> CSynEngine& { return *engine::EngineLibrary::Get().Slot(slot)->instance; };
  // The reference: one instance alone.
  const int alone = engine::api::Create(kEngineAccessValue);
  ASSERT_GE(alone, 0);
  ASSERT_EQ(engine::api::SetStaticSetting(alone, &setting), 0);
  ASSERT_EQ(engine::api::Start(alone), 0);
  PlaceNotes(*instanceOf(alone).timeline(), *shapes.singer(), shapes);
  const std::vector<std::int16_t> reference = StepSlot(alone);
  std::int64_t energy = 0;
  for (std::int16_t x : reference) energy += std::abs(x);
  ASSERT_GT(energy, 0);
  ASSERT_EQ(engine::api::Delete(alone), 0);

  const int reconfigured = engine::api::Create(kEngineAccessValue);
  ASSERT_GE(reconfigured, 0);
  std::atomic<bool> done{false};
  std::atomic<int> settings{0};
  std::thread other([&] {
    const UVoiceTableEntry more[3] = {HostRow(0, 0, "SYNTH1"), HostRow(1, 7, "SYNTH1"), HostRow(2, 2, "SYNTH1")};
    int k = 0;
    while (!done.load()) {
      const DSEUVoiceTable t{(k & 1) ? 3 : 2, (k & 1) ? more : rows};
      // Either call may be refused on a mutex time-out; a refusal changes nothing.
      engine::api::SetUVoiceTable(kEngineAccessValue, &t);
      if (engine::api::SetStaticSetting(reconfigured, &setting) == 0) ++settings;
      ++k;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::vector<std::vector<std::int16_t>> outputs(31);
  std::vector<std::thread> threads;
  for (int i = 0; i < 31; ++i) {
    threads.emplace_back([&, i] {
      const int slot = engine::api::Create(kEngineAccessValue);
      ASSERT_GE(slot, 0);
      // The engine mutex is waited on for at most 1000 ms: a setting refused on a time-out
      // (possible with 32 threads under the sanitizer) is asked for again, as a host would.
      int status = -1;
      for (int attempt = 0; attempt < 30 && status != 0; ++attempt) {
        status = engine::api::SetStaticSetting(slot, &setting);
      }
      ASSERT_EQ(status, 0);
      ASSERT_EQ(engine::api::Start(slot), 0);
      PlaceNotes(*instanceOf(slot).timeline(), *shapes.singer(), shapes);
      outputs[static_cast<std::size_t>(i)] = StepSlot(slot);
      status = -1;
      for (int attempt = 0; attempt < 30 && status != 0; ++attempt) status = engine::api::Delete(slot);
      EXPECT_EQ(status, 0);
    });
  }
  for (auto& t : threads) t.join();
  while (settings.load() < 2) std::this_thread::yield();
  done = true;
  other.join();
  for (int i = 0; i < 31; ++i) EXPECT_EQ(outputs[static_cast<std::size_t>(i)], reference) << i;
  EXPECT_EQ(engine::api::Delete(reconfigured), 0);
  engine::api::Terminate();
}

}  // namespace
