// The engine instance's whole-score entries (defined in compiled_score.cpp, declared as
// members of CSynEngine): a score compiled at once onto the timeline, the lyric block's
// units preloaded for real-time singing, and the frame-by-frame rendering of a timeline that
// is already planned. No export reaches them: the API drives instances through the
// event-driven frame step only.
//
// Also: the engine side of the unit preload (voice selection, the engine mutex per read,
// the synthesis window).
//
// Ownership: the sequencer is the caller's (the instance's score sequencer); the score and
// the lyric block stay the caller's.
// Threads: CompileScore plans the instance's own timeline without the engine mutex, as the
// event decoding does (it takes the mutex only to add a UVoice to the voice table);
// PreloadUnits takes it for each read that fills the shared parts' frame caches (1000 ms
// wait); StepCompiledScore runs on the thread driving the instance without it, as the
// frame step's stages do.
#pragma once

#include <memory>

#include "sequencer/unit_preload.h"

class CSynEngine;
namespace engine {
class EngineLock;
}

// The preload host of an engine instance: reads under the engine mutex (skipped after a
// time-out), voice selection through the instance's state.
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
