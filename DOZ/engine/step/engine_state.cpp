/*
 * Holds an engine instance's lasting state. Construction makes the parameter set, the vibrato
 * voice and an expression source that answers from the voice table's current snapshot, then shares
 * the process-wide noise table. Growl works in two steps: BuildVQMProfiles attaches a growl
 * profile list to each singer that has a non-empty "GROWL" unit and makes the instance's
 * processor, disabled; SwitchVQMProfiles, on a voice change, hands that processor the singer's
 * list and enables it, or disables it. The noise table is computed once per process, while each
 * instance resumes its own generator where that computation ended.
 */
#include "step/engine_state.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

#include "voice/uvoice_table.h"
#include "voicedb/db_params.h"

#include "vibrato/vibrato_voice.h"

// Looks singers up in whatever snapshot the voice table holds at the time of the call, so a
// reloaded table is seen. It answers null when no table is bound, and it keeps a reference to the
// state that owns it.
struct SynEngineState::ExpressionSource final : IExpressionSingerSource {
  explicit ExpressionSource(const SynEngineState& s) : state(s) {}
  CDBSinger* FindExpressionSinger(std::uint32_t bank, std::uint32_t program) const override {
    if (state.voiceTable == nullptr) return nullptr;
    return state.voiceTable->Snapshot()->FindExpressionSinger(static_cast<std::int32_t>(bank),
                                                              static_cast<std::int32_t>(program));
  }
  const SynEngineState& state;
};

#include "vqm/vq_modification.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice.h"

namespace {

// A singer's growl profiles, kept with the singer (attachment slot 0).
struct GrowlProfileAttachment final : CSingerAttachment {
  GrowlProfileList list;
};

constexpr int kGrowlAttachment = 0;

// The voice's "vqm" child when it is an array, else null.
const CChunkArray* VQMChild(const CChunkArray* voice) {
  return voice != nullptr ? dynamic_cast<const CChunkArray*>(voice->FindChild("vqm")) : nullptr;
}

}  // namespace

std::int32_t CountVQMEntries(const CChunkArray* voice) {
  const CChunkArray* vqm = VQMChild(voice);
  return vqm != nullptr ? vqm->GetChildCount() : 0;
}

struct SynEngineState::GrowlProcessor {
  std::unique_ptr<CVQModification> processor;
};

SynEngineState::SynEngineState()
    : parameters(std::make_unique<CSynParameterSet>()) {
  vibrato = std::make_unique<CSynVVibrato>();
  expressionSource = std::make_unique<ExpressionSource>(*this);
  FillNoiseTable();
}

SynEngineState::~SynEngineState() = default;

namespace {

struct SharedNoise {
  std::shared_ptr<const std::int16_t[]> table;
  std::uint32_t endState = 0;  // the generator's state after the fill
};

const SharedNoise& NoiseOfTheProcess() {
  // Built once (thread-safe static initialisation) and never changed afterwards.
  static const SharedNoise shared = [] {
    std::shared_ptr<std::int16_t[]> table(new std::int16_t[SynEngineState::kNoiseSamples]);
    // Seed 23 is also the seed the member generator is constructed with.
    platform::CrtRandom random(23);
    for (std::int32_t i = 0; i < SynEngineState::kNoiseSamples; ++i) {
      // A rand() of 0 gives 65,536 - 32,768 = 32,768, which the 16-bit wrap also turns into
      // -32,768.
      const double v = std::trunc(65536.0 * (random.Next() / 32767.0 + 1.0)) - 32768.0;
      // 65,536 x 2 - 32,768 = 98,304 for rand() = 32,767: kept to 16 bits it wraps to -32,768.
      table[static_cast<std::size_t>(i)] =
          static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::int64_t>(v) & 0xFFFF));
    }
    return SharedNoise{std::move(table), random.state()};
  }();
  return shared;
}

}  // namespace

void SynEngineState::FillNoiseTable() {
  const SharedNoise& shared = NoiseOfTheProcess();
  noise = shared.table;
  // The instance's generator resumes where the fill ended, so its later draws match those of an
  // instance that had made the fill itself.
  random.Seed(shared.endState);
}

void SynEngineState::ResetVibrato() {
  if (!vibrato) return;
  vibrato->ClearPlay();
  vibrato->SetFramePeriod(framePeriod);
  vibrato->SetSingerSource(expressionSource.get());
}

void SynEngineState::PreselectVibratos() {
  if (!vibrato || voiceTable == nullptr) return;
  const auto voices = voiceTable->Snapshot();
  const CDBParamsArray* params = voices->GetParams();
  if (params == nullptr) return;
  for (std::int32_t i = 0; i < params->GetCount(); ++i) {
    const CDBParams* record = params->At(i);
    if (record == nullptr || record->GetKind() != CDBParams::kVibratoPreset || record->Name() == nullptr) continue;
    // Each preset is selected once by its keys and name; the play state these selections leave is
    // cleared after the loop.
    vibrato->SelectVibrato(record->key1, record->key2, record->Name(), 0, 0.0f, 0);
  }
  vibrato->ClearPlay();
}

void SynEngineState::BuildVQMProfiles() {
  if (voiceTable == nullptr) return;
  const auto voices = voiceTable->Snapshot();
  for (const VoiceTableEntry& entry : voices->entries) {
    CDBSinger* singer = entry.singer;
    // Singers that already hold an attachment, made by this or another instance, are skipped.
    if (singer == nullptr || singer->GetAttachment(kGrowlAttachment) != nullptr) continue;
    const CDBVoice* voice = singer->GetVoice();
    if (CountVQMEntries(voice) < 1) continue;
    // VQMChild cannot be null here, since the count above was at least 1.
    const auto* unit = dynamic_cast<const CDBDataPhU*>(VQMChild(voice)->FindChild("GROWL"));
    if (unit == nullptr || unit->GetChildCount() < 1) continue;
    // Built once per singer, whichever instance meets it first; read-only afterwards.
    singer->AttachOnce(kGrowlAttachment, [singer, unit] {
      auto attachment = std::make_unique<GrowlProfileAttachment>();
      try {
        const CChunkStream* stream = singer->GetDataStream();
        BuildGrowlProfileList(attachment->list, *unit, stream ? stream->GetFile() : nullptr);
      } catch (const std::runtime_error&) {
        attachment->list.clear();  // this singer sings without growl
      }
      // An empty list is attached too, so a singer whose build failed is not built again and
      // SwitchVQMProfiles turns growl off for it.
      return std::unique_ptr<CSingerAttachment>(std::move(attachment));
    });
  }
  // The holder is made once and kept; DeleteVQMProcessor empties it and the next call refills it.
  if (!growl) growl = std::make_unique<GrowlProcessor>();
  if (!growl->processor) {
    // Window 2,048 (frame size x 8 x 0.5 x bin-halving factor), kind 1, window type 10.
    growl->processor = CreateVQModification(1, static_cast<std::int32_t>(frameSize * 8.0f * 0.5f * binHalving),
                                            framePeriod, nyquist, 10, 1, 0);
    if (growl->processor) growl->processor->Disable();
  }
  // vqm borrows from the holder and stays null when the processor could not be made.
  vqm = growl->processor.get();
}

void SynEngineState::DeleteVQMProcessor() {
  if (growl) growl->processor.reset();
  vqm = nullptr;
}

void SynEngineState::SetEngineFactor(std::int32_t b) {
  engineFactor = std::clamp(static_cast<float>(b) / 256.0f + 0.5f, 0.5f, 1.5f);
}

void SynEngineState::SwitchVQMProfiles(const CDBSinger* singer) {
  // With no processor (never made, or deleted) there is nothing to switch.
  if (vqm == nullptr) return;
  const auto* attachment =
      singer ? dynamic_cast<const GrowlProfileAttachment*>(singer->GetAttachment(kGrowlAttachment)) : nullptr;
  if (attachment == nullptr || attachment->list.empty()) {
    vqm->Disable();
    return;
  }
  vqm->SetProfile(attachment->list);
  vqm->Enable();
}
