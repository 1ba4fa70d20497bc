#include "syn_engine.h"

#include <algorithm>
#include <cfloat>
#include <cstring>

CSynEngine::CSynEngine() = default;
CSynEngine::~CSynEngine() = default;

std::int32_t CSynEngine::ApplyStaticSetting(const SynEngineSetting& setting) {
  setting_ = setting;
  setting_.singerPath[kSingerPathBytes - 1] = '\0';
  if (setting.synthesisMode == 1 || setting.synthesisMode == 2) mode_ = setting.synthesisMode;
  configured_ = true;
  return 0;
}

std::int32_t CSynEngine::Start() {
  frameIndex_ = 0;
  running_ = true;
  return 0;
}

std::int32_t CSynEngine::Stop() {
  running_ = false;
  return 0;
}

std::int32_t CSynEngine::SetMasterTune(float hz) {
  setting_.masterTune = std::clamp(hz, kMinMasterTune, kMaxMasterTune);
  return 0;
}

void CSynEngine::SetDynamicSetting(const DOZDynamicSetting& setting) { dynamic_ = setting; }

std::int32_t CSynEngine::StepSynthesis(const DOZEventBlock& events, DOZSlotOutput* out) {
  (void)events;
  std::fill_n(out->samples, kFrameSamples, std::int16_t{0});
  out->byteCount = kFrameSamples * sizeof(std::int16_t);
  ++frameIndex_;
  return 0;
}

std::int32_t CSynEngine::StepExportScore(const DOZEventBlock& events, DOZExportValues* values) {
  (void)events;
  // No note has a voice yet: four "no value" markers and zero dynamics.
  for (int i = 0; i < 4; ++i) values->values[i] = -FLT_MAX;
  values->values[4] = 0.0f;
  ++frameIndex_;
  return 0;
}
