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
#include "library_writer.h"
#include "platform/crt_rand.h"
#include "render/frame_renderer.h"
#include "render/spectral_settings.h"
#include "sms/sms_frame.h"
#include "support/allocation_counter.h"
#include "support/temp_dir.h"
#include "synth/frame_synthesis.h"
#include "synthetic_voice.h"
#include "timeline/pulse_spectrum_bank.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice.h"
#include "voicedb/voice_model_registry.h"
#include "vqm/vq_modification.h"

namespace {

constexpr double kBudgetMicroseconds = 256.0 / 44100.0 * 1e6;  // 5,805 us

std::unique_ptr<CSynFrameRenderer> MakeRenderer() {
  doz_render::SpectralSettings settings;
  settings.frameSize = 256;
  settings.windowKind = 10;
  settings.windowSizeFactor = 8.0f;
  return std::make_unique<CSynFrameRenderer>(settings, 44100.0f, 2u);
}

// The synthetic singer's "a" at 220 Hz with the spectrum of its samples (2,049 bins).
std::unique_ptr<CSMSFrame> SourceFrame(CSynFrameRenderer& renderer) {
  voicelib::UnitSpec spec;
  spec.phonemes = {"a"};
  spec.pitchCents = -1200.0f;
  spec.middleFrames = {24};
  auto frame = voicelib::MakeUnitFrame(spec, 1, 12);
  const std::vector<std::int16_t> pcm = voicelib::RenderUnitSamples(spec);
  const std::int32_t w = renderer.WindowLength();
  const std::int32_t centre = (spec.FirstFrameOfRegion(1) + 12) * 256;
  std::vector<std::int16_t> window(static_cast<std::size_t>(w) + 1, 0);
  for (std::int32_t i = 0; i <= w; ++i) {
    const std::int32_t k = centre - w / 2 + i;
    if (k >= 0 && k < static_cast<std::int32_t>(pcm.size())) window[static_cast<std::size_t>(i)] = pcm[static_cast<std::size_t>(k)];
  }
  std::uint32_t bins = 0;
  renderer.AnalyzeInt16(window.data(), static_cast<std::uint32_t>(w + 1), renderer.WindowKind(), -200.0f, nullptr,
                        nullptr, &bins, CSpectralProcessor::kModeSpectrum, nullptr, 2.0f, 0);
  const float* z = renderer.AnalysisSpectrum();
  const std::int32_t n = static_cast<std::int32_t>(bins) + 1;
  frame->AllocateBandArrays(n, kFrameBandGroups, 1);
  for (std::int32_t i = 1; i < n - 1; ++i) {
    frame->bandLevels[i] = z[2 * i];
    frame->bandPhases[i] = z[2 * i + 1];
  }
  return frame;
}

// The target of a note sung at `cents` from `unit`, as the frame step hands it over.
void Transpose(const CSMSFrame& unit, float cents, CSMSFrame& target, float* ratio) {
  target.ReleaseGroups(kFrameFullMask, 1, 0);
  target.flags = 0;
  const_cast<CSMSFrame&>(unit).CopyTo(&target, kFrameFullMask & ~kFrameBandGroups, 1);
  const double r = CentsToFrequency(cents) / CentsToFrequency(unit.pitch);
  const double f0 = CentsToFrequency(cents);
  std::int32_t count = 0;
  while ((count + 1) * f0 <= 0.95 * 22050.0) ++count;
  target.ReleaseGroups(kFrameSinusoidGroups, 1, 0);
  target.AllocateSinusoids(count, FrameGroup(frame_group::kFrequencies) | FrameGroup(frame_group::kMagnitudes), 1);
  for (std::int32_t k = 0; k < count; ++k) target.frequencies[k] = static_cast<float>((k + 1) * f0);
  target.flags |= FrameGroup(frame_group::kPitch) | kFrameFlagPitchInCents;
  target.pitch = cents;
  *ratio = static_cast<float>(r);
}

struct Singer {
  testsupport::TempDir dir;
  std::unique_ptr<CDBSinger> singer;
  GrowlProfileList profile;
  Singer() {
    RegisterAllVoiceLibraryChunkClasses();
    voicelib::WriteSyntheticSinger(dir.path(), "voice");
    singer = std::make_unique<CDBSinger>(nullptr, dir.path().c_str(), "voice", 44100.0f, 0);
    CChunkStream unused;
    singer->Read(unused);
    singer->EnsureTimbreAndVoice();
    auto* vqm = dynamic_cast<CChunkArray*>(singer->GetVoice()->FindChild("vqm"));
    auto* unit = vqm ? dynamic_cast<CDBDataPhU*>(vqm->FindChild("GROWL")) : nullptr;
    if (unit) BuildGrowlProfileList(profile, *unit, singer->GetDataStream()->GetFile());
  }
};

Singer& SharedSinger() {
  static Singer* s = new Singer();
  return *s;
}

void VoicedStep(benchmark::State& state, bool growl, float cents) {
  auto renderer = MakeRenderer();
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
    vqm->SetProfile(SharedSinger().profile);
    vqm->Enable();
  }
  FrameSynthesisServices services;
  services.renderer = renderer.get();
  services.pulseBank = &bank;
  services.random = &random;
  services.vqm = vqm.get();
  auto unit = SourceFrame(*renderer);
  CSMSFrame target;
  const float control[10] = {cents, 0.5f, 0.2f, 0, 0, 0, 0, 0, 0, 0};
  double glottal = 0.0;
  std::int32_t frame = 0;
  float ratio = 1.0f;
  Transpose(*unit, cents, target, &ratio);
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
