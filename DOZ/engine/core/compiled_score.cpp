// The engine's whole-score entries (see compiled_score.h).
#include "compiled_score.h"

#include <algorithm>

#include "engine_lock.h"
#include "sequencer/score_compiler.h"
#include "sequencer/syn_sequencer.h"
#include "step/frame_step.h"
#include "syn_engine.h"
#include "timeline/syn_timeline.h"
#include "voice/uvoice_table.h"
#include "voicedb/db_singer.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

SynEnginePreloadHost::SynEnginePreloadHost(CSynEngine& engine) : engine_(engine) {}
SynEnginePreloadHost::~SynEnginePreloadHost() = default;

void SynEnginePreloadHost::SelectVoice(std::int32_t bank, std::int32_t program) {
  SynEngineState& st = engine_.state();
  const CDBSinger* singer = st.voiceTable != nullptr ? st.voiceTable->Snapshot()->FindSinger(bank, program) : nullptr;
  // The frame step loads the voice's parameters when the first note of the voice plays:
  // the current voice is forgotten so that it does, and only the vowel group is bound now.
  (void)bank;
  (void)program;
  st.bank = -1;
  st.program = -1;
  st.hasVowelGroup = singer && singer->GetDictionary() && singer->GetDictionary()->GetUnitGroup() &&
                     singer->GetDictionary()->GetUnitGroup()->FindClass("Vowels") >= 0;
}

bool SynEnginePreloadHost::LockRead() {
  auto lock = std::make_unique<engine::EngineLock>();
  if (lock->timed_out()) return false;
  lock_ = std::move(lock);
  return true;
}

void SynEnginePreloadHost::UnlockRead() {
  lock_.reset();
}

std::int32_t SynEnginePreloadHost::SynthesisWindowSamples() const {
  CSynFrameStep* step = engine_.frameStep();
  return step != nullptr ? step->windowLength() : 0;
}

std::int32_t CSynEngine::CompileScore(const SynScoreRecord* score) {
  if (score == nullptr) return -1;
  CSynSequencer* sequencer = state_.decoder != nullptr ? state_.decoder->ScoreSequencer() : nullptr;
  if (sequencer == nullptr) return -1;
  return CompileScore(*sequencer, score);
}

std::int32_t CSynEngine::PreloadUnits(const SynLyricEntry* block, std::int32_t count, std::uint32_t a,
                                      std::uint32_t b) {
  CSynSequencer* sequencer = state_.decoder != nullptr ? state_.decoder->ScoreSequencer() : nullptr;
  if (sequencer == nullptr) return -1;
  return PreloadUnits(*sequencer, block, count, a, b);
}

std::int32_t CSynEngine::CompileScore(CSynSequencer& sequencer, const SynScoreRecord* score) {
  if (score == nullptr) return -1;
  synseq::CompileScore(sequencer, score);
  return 0;
}

std::int32_t CSynEngine::PreloadUnits(CSynSequencer& sequencer, const SynLyricEntry* block, std::int32_t count,
                                      std::uint32_t bank, std::uint32_t program) {
  CSynTimeline* tl = timeline();
  if (tl == nullptr) return -1;
  const std::int32_t result = tl->SetLyricBlock(block, count, bank, program);
  SynEnginePreloadHost host(*this);
  synseq::PreloadUnits(sequencer, static_cast<std::int32_t>(std::min<std::uint32_t>(bank, 0x7FFFFFFF)),
                       static_cast<std::int32_t>(std::min<std::uint32_t>(program, 0x7FFFFFFF)), &host);
  return result;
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
