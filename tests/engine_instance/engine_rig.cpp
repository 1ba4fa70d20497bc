#include "engine_rig.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

#include "engine_api.h"
#include "engine_library.h"
#include "osmira/startup_exchange.h"
#include "sequencer/engine_score_decoder.h"
#include "library_writer.h"
#include "support/temp_dir.h"

#include "synthetic_voice.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_voice.h"

namespace enginetest {

const std::string& SyntheticLibraryFolder() {
  static testsupport::TempDir* dir = nullptr;
  static std::once_flag once;
  // call_once lets tests on several threads ask for the folder while the classes are registered
  // and the files are written only once.
  std::call_once(once, [] {
    engine::EngineLibrary::RegisterClassesOnce();
    dir = new testsupport::TempDir();  // kept for the program's life; removed at exit
    std::atexit([] { delete dir; });
    if (voicelib::WriteSyntheticSinger(dir->path(), "voice") != 0 ||
        voicelib::WriteSecondSinger(dir->path(), "voice2") != 0 ||
        voicelib::WriteExpressionLibrary(dir->path(), "exp") != 0) {
      // A nonzero result from any of the three writers aborts the process instead of returning the
      // path of an incomplete folder.
      std::abort();
    }
  });
  return dir->path();
}

void AddSyntheticLibraries(FakeDBM& dbm, const char* preset) {
  const std::string& folder = SyntheticLibraryFolder();
  dbm.AddVoiceLibrary("SYNTH1", folder + "/voice.ddb");
  dbm.SetExpressionLibrary(folder + "/exp.ddb", {{0, preset}});
}


std::int32_t Phoneme(const char* name) { return voicelib::PhonemeIndex(name); }

UVoiceTableEntry HostRow(std::int32_t bank, std::int32_t program, const char* id) {
  UVoiceTableEntry row{};
  row.bankSelect = bank;
  row.programChange = program;
  for (int i = 0; i < 5; ++i) row.parameters[i] = 64;
  // Each character is widened to char16_t and the rest of the id stays zero from row{}; for
  // example "SYNTH1" fills six entries.
  for (int i = 0; id[i] != 0 && i < 16; ++i) row.voiceLibraryId[i] = static_cast<char16_t>(id[i]);
  return row;
}

bool InitialiseEngineApi(FakeDBM& dbm) {
  // Each call runs only if the one before succeeded, and the first nonzero result returns false.
  if (engine::api::Initialize(&dbm, &MakeEngineScoreDecoder) != 0) return false;
  std::uint8_t v[4];
  const double check = osmira::startup::kEngineCheckValue;
  if (engine::api::GetVersion(&v[0], &v[1], &v[2], &v[3], &check) != 0) return false;
  const UVoiceTableEntry row = HostRow(0, 0, "SYNTH1");
  const DSEUVoiceTable table{1, &row};
  return engine::api::SetUVoiceTable(osmira::startup::kEngineAccessValue, &table) == 0;
}

FakeDBM& SyntheticManager() {
  static FakeDBM* dbm = [] {
    auto* d = new FakeDBM();
    AddSyntheticLibraries(*d);
    return d;
  }();
  return *dbm;
}

EngineRig::EngineRig(bool start, const char* preset, bool secondSinger) {
  AddSyntheticLibraries(dbm_, preset);
  if (secondSinger) dbm_.AddVoiceLibrary("SYNTH2", SyntheticLibraryFolder() + "/voice2.ddb");
  table_.SetDBM(&dbm_);
  const UVoiceTableEntry row = HostRow(0, 0, "SYNTH1");
  const DSEUVoiceTable host{1, &row};
  table_.SetUVoiceTable(&host);
  engine_ = std::make_unique<CSynEngine>(table_);
  engine_->AdoptScoreDecoder(MakeEngineScoreDecoder(*engine_));
  SynEngineSetting setting;
  setting.synthesisMode = 1;
  // A refusal throws, so a test never gets a rig whose engine is left unconfigured or not started.
  if (engine_->ApplyStaticSetting(setting) != 0) throw std::runtime_error("static setting refused");
  if (start && engine_->Start() != 0) throw std::runtime_error("start refused");
}

EngineRig::~EngineRig() = default;

CDBSinger* EngineRig::singer() const { return table_.Snapshot()->FindSinger(0, 0); }

const CDBDataPhUPart* EngineRig::Stationary(const char* phoneme, float pitch) const {
  PartBracket parts;
  singer()->GetVoice()->FindStationaryParts("normal", static_cast<std::uint32_t>(Phoneme(phoneme)), pitch, &parts);
  return parts.a;
}

const CDBDataPhUPart* EngineRig::Articulation(const char* a, const char* b, float pitch) const {
  PartBracket parts;
  singer()->GetVoice()->FindArticulationParts(Phoneme(a), static_cast<std::uint32_t>(Phoneme(b)), pitch, &parts,
                                              nullptr);
  return parts.a;
}

SynTimelineNote& EngineRig::Place(const NoteSpec& spec) {
  CSynTimeline& tl = timeline();
  // The end frame before the append is the note's first frame, so the loop below covers [start,
  // start + frames).
  const std::int32_t start = tl.GetEndFrame();
  auto it = tl.AppendNote(spec.frames);
  SynTimelineNote& n = *it;
  // A spec without a part makes a silence note: phonemes and voice are -1, and positions and
  // pitches are kSynNoValue.
  n.firstPhoneme = spec.part ? spec.first : -1;
  n.secondPhoneme = spec.part ? spec.second : -1;
  n.unitRecord.part = spec.part;
  n.unitSource = spec.part;
  n.voiceBank = spec.part ? spec.bank : -1;
  n.voiceProgram = spec.part ? spec.program : -1;
  // The unit frame offset counts only for a note that has a part and no second phoneme, as in a
  // stationary note.
  n.hasUnitFrameOffset = spec.part && spec.second == -1 ? 1 : 0;
  n.unitFrameOffset = spec.offset;
  n.stationaryLength = spec.frames;
  n.leftSegmentFrames = spec.frames / 2;
  for (std::int32_t f = start; f < start + spec.frames; ++f) {
    SynFrameRecord& r = tl.GetFrame(f);
    // Positions advance one unit frame per timeline frame; with offset 2 and 10 frames they run 2
    // to 11.
    r.unitPosition = spec.part ? static_cast<float>(spec.offset + (f - start)) : kSynNoValue;
    // Only the note's first frame gets residual gain 1; every later frame gets 0.
    r.residualGain = f == start ? 1 : 0;
    SynControlRecord& c = tl.GetControl(f);
    c[SynControlRecord::kPitch] = spec.part ? spec.pitch : kSynNoValue;
    c[SynControlRecord::kScorePitch] = spec.part ? spec.pitch : kSynNoValue;
    c[SynControlRecord::kLevel] = spec.level;
  }
  return n;
}

SynTimelineNote& EngineRig::PlaceSustainedA(std::int32_t frames) {
  timeline().SetCurvePoint(CurveDynamics, 0, 0.8f);
  NoteSpec spec;
  spec.part = Stationary("a", -700.0f);
  spec.first = Phoneme("a");
  spec.frames = frames;
  return Place(spec);
}

std::vector<std::int16_t> EngineRig::Render(std::int32_t frames) {
  std::vector<std::int16_t> out;
  DOZSlotOutput slot;
  const DOZEventBlock events{0, nullptr};
  for (std::int32_t i = 0; i < frames; ++i) {
    engine_->StepSynthesis(events, &slot);
    // byteCount is in bytes, so half of it is the number of 16-bit samples this step wrote.
    out.insert(out.end(), slot.samples, slot.samples + slot.byteCount / 2);
  }
  return out;
}

}  // namespace enginetest
