// The engine side of the unit preload and the whole-score entries of an engine instance
// whose score sequencer is its decode hook.
//
// SynEnginePreloadHost: the preload host of an engine instance: reads under the engine
// mutex (skipped after a time-out), voice selection through the instance's state, the
// synthesis window of the running frame step.
//
// Ownership: the engine, the sequencer, the timeline and the lyric block are borrowed.
// Threads: the thread driving the instance; each preload read takes the engine mutex
// (1000 ms wait), because it fills the parts' shared frame caches.
#pragma once

#include <cstdint>
#include <memory>

#include "sequencer/unit_preload.h"

class CSynEngine;
class CSynSequencer;
class CSynTimeline;
struct SynLyricEntry;
namespace engine {
class EngineLock;
}

class SynEnginePreloadHost final : public SynPreloadHost {
 public:
  explicit SynEnginePreloadHost(CSynEngine& engine);
  ~SynEnginePreloadHost() override;
  void SelectVoice(std::int32_t bank, std::int32_t program) override;
  bool LockRead() override;
  void UnlockRead() override;
  std::int32_t SynthesisWindowSamples() const override;

 private:
  CSynEngine& engine_;
  std::unique_ptr<engine::EngineLock> lock_;  // held between LockRead and UnlockRead
};

namespace synseq {

// The lyric block stored in `timeline` (the engine's), then its units loaded by `sequencer`
// for voice (bank, program) with the engine as preload host; the block's result.
std::int32_t PreloadEngineUnits(CSynEngine& engine, CSynSequencer& sequencer, CSynTimeline& timeline,
                                const SynLyricEntry* block, std::int32_t count, std::uint32_t bank,
                                std::uint32_t program);

}  // namespace synseq
