#include "step/engine_state.h"

#include <cmath>

#include "engine_lock.h"
#include "voice/uvoice_table.h"
#include "voicedb/db_params.h"

#if OSMIRA_HAVE_VIBRATO
#include "vibrato/vibrato_voice.h"

struct SynEngineState::ExpressionSource final : IExpressionSingerSource {
  explicit ExpressionSource(const SynEngineState& s) : state(s) {}
  CDBSinger* FindExpressionSinger(std::uint32_t bank, std::uint32_t program) const override {
    if (state.voiceTable == nullptr) return nullptr;
    return state.voiceTable->Snapshot()->FindExpressionSinger(static_cast<std::int32_t>(bank),
                                                              static_cast<std::int32_t>(program));
  }
  const SynEngineState& state;
};
#else
class CSynVVibrato {};
struct SynEngineState::ExpressionSource {};
#endif

SynEngineState::SynEngineState()
    : parameters(std::make_unique<CSynParameterSet>()), noise(new std::int16_t[kNoiseSamples]) {
#if OSMIRA_HAVE_VIBRATO
  vibrato = std::make_unique<CSynVVibrato>();
  expressionSource = std::make_unique<ExpressionSource>(*this);
#endif
  FillNoiseTable();
}

SynEngineState::~SynEngineState() = default;

void SynEngineState::FillNoiseTable() {
  random.Seed(23);
  for (std::int32_t i = 0; i < kNoiseSamples; ++i) {
    const double v = std::trunc(65536.0 * (random.Next() / 32767.0 + 1.0)) - 32768.0;
    // 65,536 x 2 - 32,768 = 98,304 for rand() = 32,767: kept to 16 bits it wraps to -32,768.
    noise[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int64_t>(v) & 0xFFFF));
  }
}

void SynEngineState::ResetVibrato() {
#if OSMIRA_HAVE_VIBRATO
  if (!vibrato) return;
  vibrato->ClearPlay();
  vibrato->SetFramePeriod(framePeriod);
  vibrato->SetSingerSource(expressionSource.get());
#endif
}

void SynEngineState::PreselectVibratos() {
#if OSMIRA_HAVE_VIBRATO
  if (!vibrato || voiceTable == nullptr) return;
  const auto voices = voiceTable->Snapshot();
  const CDBParamsArray* params = voices->GetParams();
  if (params == nullptr) return;
  for (std::int32_t i = 0; i < params->GetCount(); ++i) {
    const CDBParams* record = params->At(i);
    if (record == nullptr || record->GetKind() != CDBParams::kVibratoPreset || record->Name() == nullptr) continue;
    engine::EngineLock lock;
    vibrato->SelectVibrato(record->key1, record->key2, record->Name(), 0, 0.0f, 0);
  }
  vibrato->ClearPlay();
#endif
}
