#include "engine_score_decoder.h"

#include "engine_lock.h"
#include "sequencer/engine_preload_host.h"
#include "sequencer/score_compiler.h"
#include "sequencer/sequencer_renderer.h"
#include "sequencer/syn_sequencer.h"
#include "sequencer/synthesis_dump.h"
#include "sequencer/unit_power_probe.h"
#include "step/frame_step.h"
#include "syn_engine.h"
#include "voice/uvoice_table.h"

namespace {

// The voice table as the sequencer sees it: the current snapshot's singers.
class VoiceTableSource final : public SynVoiceSource {
 public:
  explicit VoiceTableSource(CUVoiceTable* table) : table_(table) {}
  CDBSinger* FindSinger(std::int32_t bank, std::int32_t program) const override {
    return table_ != nullptr ? table_->Snapshot()->FindSinger(bank, program) : nullptr;
  }
  // A question to the voice database manager, which guards its own data: no engine mutex
  // (the unit tables ask it for every bank and program without a singer).
  bool HasUVoice(std::int32_t bank, std::int32_t program) const override {
    return table_ != nullptr && table_->HasUVoice(bank, program);
  }
  // Adding a UVoice changes the shared table: the engine mutex is held for the addition.
  CDBSinger* LoadUVoice(std::int32_t bank, std::int32_t program) override {
    if (table_ == nullptr) return nullptr;
    engine::EngineLock lock;
    return table_->LoadUVoice(bank, program);
  }

 private:
  CUVoiceTable* table_;
};

// The running frame step's unit power; 1.0 while the instance is not started.
class StepPowerProbe final : public SynUnitPowerProbe {
 public:
  explicit StepPowerProbe(CSynEngine& engine) : engine_(engine) {}
  float GetUnitPower(const CDBDataPhUPart* part, const CDBSinger* singer, float position) const override {
    CSynFrameStep* step = engine_.frameStep();
    return step != nullptr ? step->GetUnitPower(part, singer, position) : 1.0f;
  }

 private:
  CSynEngine& engine_;
};

}  // namespace

struct CSynScoreDecoder::Parts {
  explicit Parts(CSynEngine& engine) : voices(engine.state().voiceTable), power(engine) {}
  VoiceTableSource voices;
  StepPowerProbe power;
  CSynSequencerRenderer renderer;
  CSynSequencer sequencer;
};

CSynScoreDecoder::CSynScoreDecoder(CSynEngine& engine) : engine_(engine), parts_(std::make_unique<Parts>(engine)) {
  sequencer_ = &parts_->sequencer;
  sequencer_->SetRenderer(&parts_->renderer);
}

CSynScoreDecoder::~CSynScoreDecoder() = default;

void CSynScoreDecoder::DecodeEvents(std::int32_t frameIndex, const DOZEventBlock& events, CSynTimeline& timeline) {
  if (sequencer_->timeline != &timeline) return;  // not bound to this timeline yet
  sequencer_->DecodeEvents(frameIndex, events);
}

void CSynScoreDecoder::ApplyStaticSetting(CSynTimeline& timeline) {
  const SynEngineState& st = engine_.state();
  SynSequencerEngine e;
  e.blockSize = st.frameSize;
  e.framePeriod = st.framePeriod;
  e.sampleRate = st.rate;
  e.voices = &parts_->voices;
  e.engine = &engine_;
  e.power = &parts_->power;
  sequencer_->ApplyStaticSetting(e, &timeline);
}

void CSynScoreDecoder::SetMode(bool) { sequencer_->SetBendSensitivityDefault(); }

void CSynScoreDecoder::Start() { sequencer_->Start(); }

void CSynScoreDecoder::DumpFrame(std::int32_t frameIndex) { synseq::DumpFrame(*sequencer_, frameIndex); }

std::int32_t CSynScoreDecoder::LookAheadFrames() const {
  return static_cast<std::int32_t>(sequencer_->MsToFrames(static_cast<float>(sequencer_->pointDelayMs)));
}

std::int32_t CSynScoreDecoder::CompileScore(const SynScoreRecord& score) {
  synseq::CompileScore(*sequencer_, &score);
  return 0;
}

std::int32_t CSynScoreDecoder::PreloadUnits(const SynLyricEntry* block, std::int32_t count, std::uint32_t bank,
                                            std::uint32_t program, CSynTimeline& timeline) {
  return synseq::PreloadEngineUnits(engine_, *sequencer_, timeline, block, count, bank, program);
}

std::unique_ptr<IScoreDecoder> MakeEngineScoreDecoder(CSynEngine& engine) {
  return std::make_unique<CSynScoreDecoder>(engine);
}
