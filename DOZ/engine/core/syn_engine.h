// CSynEngine: one synthesis engine instance, the object an instance slot holds from
// DOZCreate to DOZDelete.
//
// Life cycle: constructed (noise table, parameter set, vibrato voice) -> configured by
// ApplyStaticSetting (voice table loaded, a new timeline; may be repeated, which drops every
// planned note) -> started (Start builds the frame step with its renderer, shaper, pulse
// bank, work frames and buffers) -> stopped (Stop destroys them) -> destroyed.
// A started instance runs the frame step on every StepSynthesis: the score decoder hook
// (SetScoreDecoder) decodes the step's events into the timeline, the stages build the
// frame and the renderer turns it into 256 samples at 44,100 Hz.
//
// Ownership: the instance owns its timeline, parameter set, vibrato voice and frame step;
// the voice table and the score decoder are borrowed.
// Threads: one caller at a time per instance. ApplyStaticSetting takes the engine mutex
// around the voice-table load, and through the score decoder around each UVoice the unit
// tables add to the table; Start and Stop never take it, and the steps only when note
// planning adds a UVoice to the voice table (see engine_lock.h).
// Two instances on two threads render exactly what each renders alone, and neither waits
// for the other's work.
#pragma once

#include <cstdint>
#include <memory>

#include "osmira/doz_records.h"
#include "slot_records.h"
#include "step/engine_state.h"

class CUVoiceTable;
class CSynFrameStep;
struct SynLyricEntry;
struct SynScoreRecord;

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

  // `voiceTable` is the process-wide voice table (borrowed, must outlive the instance).
  explicit CSynEngine(CUVoiceTable& voiceTable);
  ~CSynEngine();
  CSynEngine(const CSynEngine&) = delete;
  CSynEngine& operator=(const CSynEngine&) = delete;

  // Loads the voice table (the engine mutex held for that load) and takes the setting:
  // rate, frame size, a new timeline, the mode (the score decoder holds the mutex again for
  // each UVoice it adds). 0; -3 when the voice table cannot be loaded or has no voice
  // (the previous setting and timeline stay); -1 when the engine mutex timed out or memory
  // ran out.
  std::int32_t ApplyStaticSetting(const SynEngineSetting& setting);
  // Begins a run: builds the frame step, frame index 0. 0; -1 when a component cannot be
  // built (the instance stays configured).
  std::int32_t Start();
  // Ends the run (the frame step is destroyed). Returns 0.
  std::int32_t Stop();
  // Clamps the tune to 415.3..466.2 Hz and keeps it. Returns 0.
  std::int32_t SetMasterTune(float hz);
  // Keeps the six values (not otherwise used).
  void SetDynamicSetting(const DOZDynamicSetting& setting);
  // The score sequencer's decode hook (borrowed; null: the timeline is filled directly).
  void SetScoreDecoder(IScoreDecoder* decoder) { state_.decoder = decoder; }
  // Gives the instance its own score decoder (the score sequencer joined to this instance,
  // made by whoever makes the instance) and installs it as the decode hook. Called once,
  // before the first static setting.
  void AdoptScoreDecoder(std::unique_ptr<IScoreDecoder> decoder) {
    score_ = std::move(decoder);
    state_.decoder = score_.get();
  }
  // The instance's own score decoder; null until one was adopted.
  IScoreDecoder* ownScoreDecoder() { return score_.get(); }

  // One step: one frame of 256 samples at 44,100 Hz into `out` (samples, byte count 512,
  // channel count 1); zeros while not started. Returns 0.
  std::int32_t StepSynthesis(const DOZEventBlock& events, DOZSlotOutput* out);
  // One export step (no audio): the frame's five values into `values` (may be null: the
  // step still advances). Nothing happens while not started. Returns 0.
  std::int32_t StepExportScore(const DOZEventBlock& events, DOZExportValues* values);

  // Whole-score entries (compiled_score.cpp; no export reaches them). CompileScore: -1 for
  // a null score, else the score compiled onto the timeline, 0.
  // PreloadUnits: the lyric block stored, then its units loaded for voice (a, b); the
  // block's result. StepCompiledScore: the next frame of the planned timeline (zeros without
  // a run or past its end, time advancing); 0.
  // Both go through the decode hook (IScoreDecoder::CompileScore / PreloadUnits) and answer
  // -1 when there is none, or no timeline.
  std::int32_t CompileScore(const SynScoreRecord* score);
  std::int32_t PreloadUnits(const SynLyricEntry* block, std::int32_t count, std::uint32_t a, std::uint32_t b);
  std::int32_t StepCompiledScore(DOZSlotOutput* out);

  // Real-time controls (realtime_controls.cpp; no export reaches them), on the thread that
  // drives the instance. SetRealtimeSettings: with mask bit 2 the third value becomes the
  // real-time quality preset index; the values of the mask's bits go to the timeline's
  // real-time settings. SetRealtimeControl: nothing outside real-time mode; id 3 sets the
  // static default of curve 16 to value / 127, every other id goes to the timeline's
  // real-time controls. Both return 0.
  std::int32_t SetRealtimeSettings(const std::uint32_t values[3], std::uint32_t mask);
  std::int32_t SetRealtimeControl(std::uint32_t id, std::uint32_t value);
  std::int32_t realtimePreset() const { return state_.realtimePreset; }

  const SynEngineSetting& setting() const { return setting_; }
  const DOZDynamicSetting& dynamicSetting() const { return dynamic_; }
  std::int32_t frameIndex() const { return state_.frameIndex; }
  bool running() const { return step_ != nullptr; }
  bool configured() const { return configured_; }
  // The instance's state (timeline, generator, noise table, voice), for the frame step and
  // tests; the timeline is null before the first static setting.
  SynEngineState& state() { return state_; }
  CSynTimeline* timeline() { return state_.timeline.get(); }
  // The frame step of the current run, or null.
  CSynFrameStep* frameStep() { return step_.get(); }

 private:
  void ConfigureParameters(const SynEngineSetting& setting);

  SynEngineSetting setting_;
  DOZDynamicSetting dynamic_{{64, 64, 64, 64, 127, 64}};
  std::uint32_t mode_ = 1;  // a new instance synthesises in normal mode
  bool configured_ = false;
  SynEngineState state_;
  std::unique_ptr<CSynFrameStep> step_;
  // The instance's own score decoder (see AdoptScoreDecoder).
  std::unique_ptr<IScoreDecoder> score_;
};
