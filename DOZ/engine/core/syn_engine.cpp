/*
 * CSynEngine's methods take one instance from configuration through runs. ApplyStaticSetting loads
 * the borrowed voice table under the engine lock and builds the new timeline before changing any
 * member. Only then does it take the setting, parameters, timeline and mode, and rebuild the
 * vibrato and VQM state. Start needs a configured instance with a timeline and builds the frame
 * step, which the two step methods drive until Stop destroys it. Allocation failures and the frame
 * step's construction errors come back as -1.
 */
#include "syn_engine.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <new>
#include <stdexcept>

#include "engine_lock.h"
#include "params/syn_parameter_id.h"
#include "sms/resonance_response.h"
#include "step/frame_step.h"
#include "voice/uvoice_table.h"

namespace {

constexpr float kTimelineLead = 5.0f;                 // s of samples the timeline plans ahead
constexpr double kTimelineSpan = 30.200000762939453;  // s

std::uint32_t Id(SynParameterId id) { return static_cast<std::uint32_t>(id); }

}  // namespace

CSynEngine::CSynEngine(CUVoiceTable& voiceTable) {
  state_.voiceTable = &voiceTable;
}

CSynEngine::~CSynEngine() = default;

void CSynEngine::ConfigureParameters(const SynEngineSetting& setting) {
  CSynParameterSet& p = *state_.parameters;
  const double rate = std::clamp(setting.sampleRate, 1.0, 44100.0);
  // The frame size is the largest power of two not above the block size, but never below 4: a
  // block size of 300 gives 256, 256 gives 256, and 0 to 7 give 4.
  std::int32_t frame = 4;
  while (frame * 2 <= std::min<std::int32_t>(setting.blockSize, 65536)) frame *= 2;
  p.SetValue(Id(SynParameterId::SamplingRate), static_cast<float>(rate), 0.0);
  p.SetValue(Id(SynParameterId::FrameSize), static_cast<float>(frame), 0.0);
  p.SetValue(Id(SynParameterId::WindowSize), 8.0f, 0.0);
  p.SetValue(Id(SynParameterId::WindowType), 10.0f, 0.0);
  p.SetValue(Id(SynParameterId::SynthesisOutput), 0.0f, 0.0);
  p.SetTimeMode(2);
  p.SetString(Id(SynParameterId::OutputSoundFile), "");
  p.SetValue(Id(SynParameterId::Hybridize), 0.0f, 0.0);
  p.SetValue(Id(SynParameterId::PulseSynthesis), 0.0f, 0.0);
  p.SetValue(Id(SynParameterId::Type), 2.0f, 123456.0);
  state_.rate = static_cast<float>(rate);
  state_.nyquist = state_.rate / 2.0f;
  state_.frameSize = static_cast<float>(frame);
  state_.framePeriod = static_cast<double>(state_.frameSize) / state_.rate;
  state_.binHalving = 2;
}

std::int32_t CSynEngine::ApplyStaticSetting(const SynEngineSetting& setting) {
  try {
    {
      // The one shared change of a static setting; everything after it is the instance's.
      engine::EngineLock lock;
      if (lock.timed_out()) return -1;
      // A failed load returns before any member changes, so the previous setting and timeline
      // stay.
      if (!state_.voiceTable->Load()) return -3;
    }
    if (state_.voiceTable->Snapshot()->GetEntryCount() == 0) return -3;
    // The new timeline is built before anything changes, so a failure keeps the old one.
    const std::uint32_t mode = (setting.synthesisMode == 1 || setting.synthesisMode == 2) ? setting.synthesisMode : mode_;
    const auto rate = static_cast<float>(std::clamp(setting.sampleRate, 1.0, 44100.0));
    auto timeline = std::make_unique<CSynTimeline>();
    // Lead and span become sample counts at the clamped rate: at 44,100 Hz they are 220,500 and
    // 1,331,820 samples.
    timeline->Init(static_cast<std::int32_t>(rate * kTimelineLead), static_cast<std::int32_t>(rate * kTimelineSpan),
                   setting.blockSize);
    timeline->SetMode(mode == 2);
    setting_ = setting;
    // The copy may have filled all 260 bytes; forcing the last one to NUL keeps singerPath a
    // terminated string.
    setting_.singerPath[kSingerPathBytes - 1] = '\0';
    state_.masterTune = setting_.masterTune;
    ConfigureParameters(setting_);
    // The timeline is swapped only after the parameters are set, and the previous timeline is
    // destroyed here.
    state_.timeline = std::move(timeline);
    mode_ = mode;
    configured_ = true;
    if (state_.decoder != nullptr) {
      state_.decoder->ApplyStaticSetting(*state_.timeline);
      state_.decoder->SetMode(mode_ == 2);
    }
    state_.ResetVibrato();
    state_.PreselectVibratos();
    state_.BuildVQMProfiles();
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

std::int32_t CSynEngine::Start() {
  if (!configured_ || !state_.timeline) return -1;
  try {
    // The old step is destroyed before the new one is built, so two never exist at once. A
    // throwing constructor leaves step_ null and running() false.
    step_.reset();
    step_ = std::make_unique<CSynFrameStep>(state_);
    // Frames read from the voice table take their phases from the resonances' phase table:
    // it is built here (once per process) so that no step builds it.
    ResonancePhaseTable();
  } catch (const std::bad_alloc&) {
    step_.reset();
    return -1;
  } catch (const std::invalid_argument&) {  // the renderer's configuration
    step_.reset();
    return -1;
  } catch (const std::runtime_error&) {
    step_.reset();
    return -1;
  }
  // The per-run state is reset only once the step exists, so a failed Start leaves it as the
  // previous run left it.
  state_.bank = -1;
  state_.program = -1;
  state_.secondaryIndex = -1;
  state_.hasVowelGroup = false;
  state_.timeline->Reset();
  if (state_.decoder != nullptr) state_.decoder->Start();
  state_.ResetVibrato();
  state_.frameIndex = 0;
  state_.time = 0.0;
  return 0;
}

std::int32_t CSynEngine::Stop() {
  step_.reset();
  return 0;
}

std::int32_t CSynEngine::SetMasterTune(float hz) {
  // The clamped value is what is stored: 400 Hz is kept as 415.3 Hz. It reaches state_ whether or
  // not a run is going.
  setting_.masterTune = std::clamp(hz, kMinMasterTune, kMaxMasterTune);
  state_.masterTune = setting_.masterTune;
  return 0;
}

void CSynEngine::SetDynamicSetting(const DOZDynamicSetting& setting) { dynamic_ = setting; }

std::int32_t CSynEngine::StepSynthesis(const DOZEventBlock& events, DOZSlotOutput* out) {
  // Without a step, 256 zero samples and a byte count of 512 are reported; with one, the step
  // writes both the samples and the byte count.
  out->channels = 1;
  if (!step_) {
    std::fill_n(out->samples, kFrameSamples, std::int16_t{0});
    out->byteCount = kFrameSamples * sizeof(std::int16_t);
    return 0;
  }
  step_->Step(events, out->samples, &out->byteCount);
  return 0;
}

std::int32_t CSynEngine::StepExportScore(const DOZEventBlock& events, DOZExportValues* values) {
  if (!step_) return 0;
  // A null values record is passed on as null, and the step still advances one frame.
  step_->ExportStep(events, values != nullptr ? values->values : nullptr);
  return 0;
}
