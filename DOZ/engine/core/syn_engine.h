// CSynEngine: one synthesis engine instance, the object an instance slot holds from
// DOZCreate to DOZDelete.
//
// This is the instance's outer shape: the static setting, start and stop of a run, the
// master tune, the dynamic setting and the two step operations. The synthesis pipeline
// is not part of it yet: a started instance renders silence (256 zero samples per step
// at 44,100 Hz) and an export step reports a frame without a voice.
//
// Threads: one caller at a time per instance (the host's thread for that slot); the
// caller holds no lock except where an export says so.
#pragma once

#include <cstdint>

#include "osmira/doz_records.h"
#include "slot_records.h"

// The setting an instance is configured with (built by DOZSetStaticSetting).
struct SynEngineSetting {
  char singerPath[kSingerPathBytes] = {};
  std::uint8_t flag = 0;  // not used
  double sampleRate = 44100.0;  // the internal rendering rate
  std::uint16_t blockSize = 256;
  std::uint32_t synthesisMode = 0;  // 1 normal, 2 real-time, other: unchanged
  float masterTune = 440.0f;        // Hz
};

class CSynEngine {
 public:
  static constexpr std::int32_t kFrameSamples = 256;
  static constexpr float kMinMasterTune = 415.3f;
  static constexpr float kMaxMasterTune = 466.2f;

  CSynEngine();
  ~CSynEngine();
  CSynEngine(const CSynEngine&) = delete;
  CSynEngine& operator=(const CSynEngine&) = delete;

  // Takes the setting (singer path, mode, tune). 0 on success, -3 when it is refused.
  std::int32_t ApplyStaticSetting(const SynEngineSetting& setting);
  // Begins a run: frame index 0. 0 on success.
  std::int32_t Start();
  // Ends the run. Returns 0.
  std::int32_t Stop();
  // Clamps the tune to 415.3..466.2 Hz and keeps it. Returns 0.
  std::int32_t SetMasterTune(float hz);
  // Keeps the six values (not otherwise used).
  void SetDynamicSetting(const DOZDynamicSetting& setting);

  // One step: renders one frame of 256 samples at 44,100 Hz into `out` (samples and byte
  // count). Returns 0, or a negative value on failure.
  std::int32_t StepSynthesis(const DOZEventBlock& events, DOZSlotOutput* out);
  // One export step (no audio): writes the frame's five values. Returns 0.
  std::int32_t StepExportScore(const DOZEventBlock& events, DOZExportValues* values);

  const SynEngineSetting& setting() const { return setting_; }
  const DOZDynamicSetting& dynamicSetting() const { return dynamic_; }
  std::int32_t frameIndex() const { return frameIndex_; }
  bool running() const { return running_; }

 private:
  SynEngineSetting setting_;
  DOZDynamicSetting dynamic_{{64, 64, 64, 64, 127, 64}};
  std::uint32_t mode_ = 1;  // a new instance synthesises in normal mode
  bool configured_ = false;
  bool running_ = false;
  std::int32_t frameIndex_ = 0;
};
