// CSynScoreDecoder: the engine instance's decode hook backed by the score sequencer. Each
// step's events go to CSynSequencer::DecodeEvents, whose note renderer plans every complete
// note onto the instance's timeline before the frame step reads it.
//
// The sequencer sees the engine through SynSequencerEngine: the frame timing of the static
// setting, the process-wide voice table (FindSinger / HasUVoice / LoadUVoice) and the unit
// power probe of the running frame step (1.0 while the instance is not started).
//
// The engine library makes one for every instance it creates (MakeEngineScoreDecoder, given
// to the engine's API at initialisation) and the instance adopts it; the engine itself knows
// only the IScoreDecoder hook.
//
// Ownership: owned by its CSynEngine; owns the sequencer and its renderer; the engine and the
// voice table are borrowed.
// Threads: every call runs on the thread driving the instance, without the engine mutex:
// what the sequencer reads of shared data is immutable (the voice table's snapshot, the
// singers, their articulation indexes attached once). Only LoadUVoice, which adds a UVoice
// the table lacks, takes the mutex; HasUVoice asks the voice database manager, which
// guards its own data.
#pragma once

#include <cstdint>
#include <memory>

#include "step/engine_state.h"

class CSynEngine;
class CSynSequencer;

class CSynScoreDecoder final : public IScoreDecoder {
 public:
  explicit CSynScoreDecoder(CSynEngine& engine);
  ~CSynScoreDecoder() override;
  CSynScoreDecoder(const CSynScoreDecoder&) = delete;
  CSynScoreDecoder& operator=(const CSynScoreDecoder&) = delete;

  void DecodeEvents(std::int32_t frameIndex, const DOZEventBlock& events, CSynTimeline& timeline) override;
  void ApplyStaticSetting(CSynTimeline& timeline) override;
  void SetMode(bool realtime) override;
  void Start() override;
  std::int32_t LookAheadFrames() const override;
  std::int32_t CompileScore(const SynScoreRecord& score) override;
  std::int32_t PreloadUnits(const SynLyricEntry* block, std::int32_t count, std::uint32_t bank,
                            std::uint32_t program, CSynTimeline& timeline) override;
  void DumpFrame(std::int32_t frameIndex) override;

  // The sequencer (for tests and the engine's own inspection).
  CSynSequencer& sequencer() { return *sequencer_; }

 private:
  struct Parts;
  CSynEngine& engine_;
  std::unique_ptr<Parts> parts_;
  CSynSequencer* sequencer_ = nullptr;
};

// A new score decoder for `engine` (the factory the engine library's API makes instances
// with).
std::unique_ptr<IScoreDecoder> MakeEngineScoreDecoder(CSynEngine& engine);
