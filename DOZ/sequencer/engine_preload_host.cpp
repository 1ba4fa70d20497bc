// The engine side of the unit preload (see engine_preload_host.h).
#include "engine_preload_host.h"

#include <algorithm>

#include "engine_lock.h"
#include "syn_engine.h"
#include "step/frame_step.h"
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

std::int32_t synseq::PreloadEngineUnits(CSynEngine& engine, CSynSequencer& sequencer, CSynTimeline& timeline,
                                        const SynLyricEntry* block, std::int32_t count, std::uint32_t bank,
                                        std::uint32_t program) {
  const std::int32_t result = timeline.SetLyricBlock(block, count, bank, program);
  SynEnginePreloadHost host(engine);
  synseq::PreloadUnits(sequencer, static_cast<std::int32_t>(std::min<std::uint32_t>(bank, 0x7FFFFFFF)),
                       static_cast<std::int32_t>(std::min<std::uint32_t>(program, 0x7FFFFFFF)), &host);
  return result;
}
