// The engine's whole-score entries (declared in syn_engine.h): a score compiled at once and
// a lyric block's units preloaded, both through the decode hook, and the frame-by-frame
// rendering of a timeline that is already planned.
#include <algorithm>

#include "step/frame_step.h"
#include "syn_engine.h"
#include "timeline/syn_timeline.h"

std::int32_t CSynEngine::CompileScore(const SynScoreRecord* score) {
  if (score == nullptr || state_.decoder == nullptr) return -1;
  return state_.decoder->CompileScore(*score);
}

std::int32_t CSynEngine::PreloadUnits(const SynLyricEntry* block, std::int32_t count, std::uint32_t a,
                                      std::uint32_t b) {
  CSynTimeline* tl = timeline();
  if (state_.decoder == nullptr || tl == nullptr) return -1;
  return state_.decoder->PreloadUnits(block, count, a, b, *tl);
}

std::int32_t CSynEngine::StepCompiledScore(DOZSlotOutput* out) {
  if (out == nullptr) return 0;
  out->channels = 1;
  out->byteCount = kFrameSamples * sizeof(std::int16_t);
  std::fill_n(out->samples, kFrameSamples, std::int16_t{0});
  if (!step_) return 0;
  CSynTimeline* tl = timeline();
  if (tl == nullptr || state_.frameIndex >= tl->GetEndFrame()) {
    state_.time += state_.framePeriod;
    state_.frameIndex += 1;
    return 0;
  }
  // The timeline is already planned: the compiled-score step decodes nothing.
  step_->StepCompiled(out->samples, &out->byteCount);
  return 0;
}
