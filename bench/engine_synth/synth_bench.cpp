// One voiced frame of the synthesis stage with and without growl, against the real-time
// budget of a frame (256 samples at 44,100 Hz = 5.805 ms): the stage itself (levels, pulse
// spectrum, minimum phase, phases, harmonic map, residual transfer, growl, harmonics into
// the synthesis spectrum) plus the render of the frame; the frame step's own stages are
// measured by bench/engine_step. Each run counts the heap
// allocations made while timing ("allocs" must stay 0) and fails when there is any.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "growl/growl_profile.h"
#include "platform/crt_rand.h"
#include "render/frame_renderer.h"
#include "sms/sms_frame.h"
#include "support/allocation_counter.h"
#include "synth/frame_synthesis.h"
#include "synth_support.h"
#include "synthetic_voice.h"
#include "timeline/pulse_spectrum_bank.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "vqm/vq_modification.h"

namespace {

constexpr double kBudgetMicroseconds = 256.0 / 44100.0 * 1e6;  // 5,805 us

// The synthetic singer's growl profile, built once.
const GrowlProfileList& GrowlProfile() {
  static const GrowlProfileList* profile = [] {
    auto* list = new GrowlProfileList();
    CDBSinger& singer = synthtest::SyntheticSinger();
    if (CDBDataPhU* unit = synthtest::GrowlUnit(singer)) {
      BuildGrowlProfileList(*list, *unit, singer.GetDataStream()->GetFile());
    }
    return list;
  }();
  return *profile;
}

void VoicedStep(benchmark::State& state, bool growl, float cents) {
  auto renderer = synthtest::MakeRenderer();
  FrameSynthesisConfig config;
  config.renderer = renderer.get();
  CSynFrameSynthesizer synth;
  synth.Allocate(config);
  synth.MarkReseeded();
  platform::CrtRandom random(23);
  CPulseSpectrumBank bank;
  std::unique_ptr<CVQModification> vqm;
  if (growl) {
    vqm = CreateVQModification(1, 2048, 256.0 / 44100.0, 22050.0, 10, 1, 0);
    vqm->SetProfile(GrowlProfile());
    vqm->Enable();
  }
  FrameSynthesisServices services;
  services.renderer = renderer.get();
  services.pulseBank = &bank;
  services.random = &random;
  services.vqm = vqm.get();
  // The synthetic singer's "a" at 220 Hz with the spectrum of its samples (2,049 bins).
  auto unit = synthtest::UnitFrameWithSpectrum(*renderer, "a");
  CSMSFrame target;
  const float control[10] = {cents, 0.5f, 0.2f, 0, 0, 0, 0, 0, 0, 0};
  double glottal = 0.0;
  std::int32_t frame = 0;
  float ratio = 1.0f;
  synthtest::TransposeInto(*unit, cents, target, &ratio);
  const double f0 = CentsToFrequency(cents);
  auto one = [&] {
    // The frame step hands over the transposed harmonics on every frame; the stage
    // rewrites them (growl) or cuts them at the Nyquist frequency.
    for (std::int32_t k = 0; k < target.sinusoidCount; ++k) target.frequencies[k] = static_cast<float>((k + 1) * f0);
    target.pitch = cents;
    target.flags |= kFrameFlagPitchInCents;
    FrameSynthesisInput in;
    in.frameIndex = frame;
    in.control = control;
    in.currentUnit = unit.get();
    in.pitchRatio = ratio;
    in.glottalPhase = glottal;
    in.voicedCounter = frame + 1;
    in.growlAmount = growl ? 0.8f : 0.0f;
    synth.SynthesizeVoicedFrame(target, in, services);
    renderer->RenderFrame(FrameSpectrum{target.bandLevels.data(), target.bandPhases.data(), target.bandCount}, 1.0f);
    glottal += 256.0 / 44100.0 * CentsToFrequency(cents);
    glottal -= std::floor(glottal);
    ++frame;
  };
  for (int i = 0; i < 8; ++i) one();  // steady sizes
  const std::uint64_t before = testsupport::ProcessAllocations();
  for (auto _ : state) one();
  const std::uint64_t made = testsupport::ProcessAllocations() - before;
  state.counters["allocs"] = static_cast<double>(made);
  if (made != 0) state.SkipWithError("heap allocation on the per-frame path");
  // Inverted rates: elapsed time / (iterations x scale).
  const double n = static_cast<double>(state.iterations());
  const auto inverted = benchmark::Counter::kIsRate | benchmark::Counter::kInvert;
  state.counters["us_per_step"] = benchmark::Counter(n * 1e-6, inverted);
  state.counters["budget_share_pct"] = benchmark::Counter(n * kBudgetMicroseconds * 1e-6 / 100.0, inverted);
}

// 247 Hz from the 220 Hz recording; the growl sample (330 Hz) read twice as densely.
void BM_VoicedStep(benchmark::State& state) { VoicedStep(state, false, -1000.0f); }
void BM_VoicedStepWithGrowl(benchmark::State& state) { VoicedStep(state, true, -1000.0f); }
// 800 Hz: the growl excitation is read four times as densely (the longest analysis).
void BM_VoicedStepWithGrowlHighNote(benchmark::State& state) { VoicedStep(state, true, 1035.0f); }
BENCHMARK(BM_VoicedStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VoicedStepWithGrowl)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VoicedStepWithGrowlHighNote)->Unit(benchmark::kMicrosecond);

}  // namespace

// Goals: budget_share_pct at most 1 without growl and 2 with it.
BENCHMARK_MAIN();
