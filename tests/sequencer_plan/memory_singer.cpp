/*
 * Builds a singer entirely in memory. The constructor makes a phonetic dictionary whose class
 * groups come from the phoneme specs, then wraps it in a singer. The Add methods append stationary
 * and articulation chunks into that singer's voice tree, and FillPart copies a PartSpec's keys,
 * regions, frame count and loop range into each new part. MemoryVoiceSource maps (bank, program)
 * pairs to singers. TablePowerProbe answers power queries from a table.
 */
#include "memory_singer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice.h"
#include "voicedb/db_voice_kinds.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

namespace seqtest {

namespace {

// Names the child and hangs it under `parent`, returning it with its own type. If the parent
// refuses it, the child is deleted here and an exception is thrown, so on return the parent holds
// it.
template <typename T>
T* Append(CChunkArray* parent, T* child, const std::string& name) {
  child->SetName(name.c_str());
  if (parent->AddChild(child) < 0) {
    delete child;
    throw std::runtime_error("memory singer: cannot append a chunk");
  }
  return child;
}

// Reuses a same-named child only when it is a CDBData. Otherwise a fresh articulation kind is
// created under that name.
CDBData* FindOrMakeKind(CChunkArray* array, const std::string& name) {
  if (auto* existing = dynamic_cast<CDBData*>(array->FindChild(name.c_str()))) return existing;
  return Append(array, CDBVoice::CreateKind(kKindArticulation), name);
}

// When the spec gives no frame count, it is the largest region end not above 100000. For example,
// ConsecutiveHalves({5, 5}) ends at 5 and 10, giving 10 frames; if every end is larger, the count
// stays 0.
void FillPart(CDBDataPhUPart* part, PartSpec spec) {
  part->pitchKey = spec.pitch;
  part->dynamicsKey = spec.dynamics;
  part->orderKey = spec.order;
  part->preferenceValue = spec.preference;
  part->regions = std::move(spec.regions);
  std::int32_t frames = spec.frames;
  if (frames == 0) {
    for (const PartRegionEntry& r : part->regions) {
      if (r.end <= 100000) frames = std::max(frames, static_cast<std::int32_t>(r.end));
    }
  }
  part->frameCount = frames;
  // One zeroed position per frame; a negative count gives an empty vector.
  part->framePositions.assign(static_cast<std::size_t>(std::max(frames, 0)), 0);
  // Only articulation-target parts take a loop range; other part kinds ignore loopFirst and
  // loopLast.
  if (auto* articulation = dynamic_cast<CDBVArticulationTargetPhUPart*>(part)) {
    articulation->SetLoopRange(spec.loopFirst, spec.loopLast);
  }
}

}  // namespace

std::vector<PhonemeSpec> StandardPhonemes() {
  return {
      {"Sil", false, {"Silence"}},
      {"a", true, {"Vowels"}},
      {"i", true, {"Vowels"}},
      {"u", true, {"Vowels"}},
      {"e", true, {"Vowels"}},
      {"o", true, {"Vowels"}},
      {"m", true, {"Nasals"}},
      {"n", true, {"Nasals"}},
      {"w", true, {"Semivowels"}},
      {"y", true, {"Semivowels"}},
      {"r", true, {"Liquids"}},
      {"s", false, {"UnvoicedFricatives"}},
      {"sh", false, {"UnvoicedFricatives"}},
      {"h", false, {"UnvoicedFricatives"}},
      {"z", true, {"VoicedFricatives"}},
      {"k", false, {"UnvoicedPlosives"}},
      {"t", false, {"UnvoicedPlosives"}},
      {"p", false, {"UnvoicedPlosives"}},
      {"g", true, {"VoicedPlosives"}},
      {"d", true, {"VoicedPlosives"}},
      {"b", true, {"VoicedPlosives"}},
      {"ts", false, {"UnvoicedAffricates"}},
      {"ch", false, {"UnvoicedAffricates"}},
      {"dz", true, {"VoicedAffricates"}},
      {"hw", false, {"Whisper"}},
      {"x", true, {}},
  };
}

// Inner and outer ranges coincide. For example, {8, 6} yields [0, 8) and [8, 14).
std::vector<PartRegionEntry> ConsecutiveHalves(const std::vector<std::uint32_t>& lengths) {
  std::vector<PartRegionEntry> out;
  std::uint32_t at = 0;
  for (std::uint32_t n : lengths) {
    out.push_back({at, at + n, at, at + n});
    at += n;
  }
  return out;
}

// Group names are collected in first-seen order, so group index `c` is a name's position in that
// list. Each group then gets every phoneme listing it; a phoneme with no groups joins none.
MemorySinger::MemorySinger(const std::vector<PhonemeSpec>& phonemes) {
  auto dictionary = std::make_unique<CPhoneticDictionary>();
  std::vector<std::string> groupNames;
  for (const PhonemeSpec& p : phonemes) {
    dictionary->AddPhoneme(p.name.c_str(), p.voiced ? 1 : 0);
    for (const std::string& g : p.groups) {
      if (std::find(groupNames.begin(), groupNames.end(), g) == groupNames.end()) groupNames.push_back(g);
    }
  }
  auto* group = new CPhoneticUnitGroup(dictionary.get());
  for (std::size_t c = 0; c < groupNames.size(); ++c) {
    group->AddGroup(groupNames[c].c_str());
    for (const PhonemeSpec& p : phonemes) {
      if (std::find(p.groups.begin(), p.groups.end(), groupNames[c]) != p.groups.end()) {
        group->AddMember(static_cast<std::int32_t>(c), p.name.c_str());
      }
    }
  }
  dictionary->SetUnitGroup(group);
  dictionary->SetFlags(dictionary->GetFlags() | CPhoneticDictionary::kHasUnitGroup);
  // The unique_ptr gives up the dictionary here and the singer receives the raw pointer.
  singer_ = std::make_unique<CDBSinger>(dictionary.release(), "", "", 44100.0f, kJapanese);
  singer_->EnsureTimbreAndVoice();
}

MemorySinger::~MemorySinger() = default;

CPhoneticDictionary* MemorySinger::dictionary() const { return singer_->GetDictionary(); }

std::int32_t MemorySinger::Index(const std::string& phoneme) const {
  return dictionary()->FindPhonemeExact(phoneme.c_str());
}

// The "normal" kind is created on first use. Later calls for the same phoneme add another part to
// the existing unit, which is keyed by the phoneme's dictionary index.
CDBDataPhUPart* MemorySinger::AddStationary(const std::string& phoneme, PartSpec spec) {
  CDBVoice* voice = singer_->GetVoice();
  CChunkArray* stationary = voice->GetStationaryArray();
  auto* normal = dynamic_cast<CDBData*>(stationary->FindChild("normal"));
  if (normal == nullptr) normal = Append(stationary, CDBVoice::CreateKind(kKindStationary), "normal");
  const std::int32_t id = Index(phoneme);
  if (id < 0) throw std::runtime_error("memory singer: unknown phoneme " + phoneme);
  CDBDataPhU* unit = normal->FindPhoneticUnit(static_cast<std::uint32_t>(id));
  if (unit == nullptr) {
    unit = CDBVoice::CreateUnit(kKindStationary);
    unit->unitId = static_cast<std::uint32_t>(id);
    Append(normal, unit, phoneme);
  }
  // With regions but no frame count, FillPart derives the count from the region ends instead.
  if (spec.frames == 0 && spec.regions.empty()) spec.frames = 40;
  CDBDataPhUPart* part = CDBVoice::CreatePart(kKindStationary);
  FillPart(part, std::move(spec));
  // The stationary unit names its parts by number itself.
  if (unit->AddChild(part) < 0) {
    delete part;
    throw std::runtime_error("memory singer: cannot append a part");
  }
  return part;
}

// The path is the first phoneme's kind, then one "^" node per inner phoneme, then a unit keyed by
// the last phoneme. For example, {"Sil", "k", "a", "Sil"} gives Sil / ^k / ^a / unit Sil.
CDBDataPhUPart* MemorySinger::AddArticulation(const std::vector<std::string>& ph, PartSpec spec) {
  if (ph.size() < 2) throw std::runtime_error("memory singer: an articulation needs two phonemes");
  CChunkArray* node = FindOrMakeKind(singer_->GetVoice()->GetArticulationArray(), ph[0]);
  for (std::size_t i = 1; i + 1 < ph.size(); ++i) node = FindOrMakeKind(node, "^" + ph[i]);
  const std::int32_t id = Index(ph.back());
  if (id < 0) throw std::runtime_error("memory singer: unknown phoneme " + ph.back());
  auto* kind = dynamic_cast<CDBData*>(node);
  CDBDataPhU* unit = kind->FindPhoneticUnit(static_cast<std::uint32_t>(id));
  if (unit == nullptr) {
    unit = CDBVoice::CreateUnit(kKindArticulation);
    unit->unitId = static_cast<std::uint32_t>(id);
    Append(kind, unit, ph.back());
  }
  // The default is 2 × (phonemes − 1) halves of 6 frames each. Two phonemes give [0, 6) and [6,
  // 12), hence 12 frames.
  if (spec.regions.empty()) spec.regions = ConsecutiveHalves(std::vector<std::uint32_t>(2 * (ph.size() - 1), 6));
  CDBDataPhUPart* part = CDBVoice::CreatePart(kKindArticulation);
  FillPart(part, std::move(spec));
  // Parts are named by the child count before appending, so a unit's first part is "0" and its
  // second is "1".
  return Append(unit, part, std::to_string(unit->GetChildCount()));
}

// Unlike AddArticulation, no existing unit is looked up, so each call appends another unit. Its
// single part always has two 6-frame halves.
CDBDataPhU* MemorySinger::AddArticulationUnitWithId(const std::string& first, const std::string& name,
                                                    std::uint32_t unitId) {
  CDBData* kind = FindOrMakeKind(singer_->GetVoice()->GetArticulationArray(), first);
  CDBDataPhU* unit = CDBVoice::CreateUnit(kKindArticulation);
  unit->unitId = unitId;
  Append(kind, unit, name);
  CDBDataPhUPart* part = CDBVoice::CreatePart(kKindArticulation);
  FillPart(part, PartSpec{0.0f, 0.6f, 0.0f, 90.0f, 0, ConsecutiveHalves({6, 6})});
  Append(unit, part, "0");
  return unit;
}

CDBSinger* MemoryVoiceSource::FindSinger(std::int32_t bank, std::int32_t program) const {
  auto it = voices_.find({bank, program});
  return it == voices_.end() ? nullptr : it->second;
}

// True for loaded voices and for late ones that have not been loaded yet.
bool MemoryVoiceSource::HasUVoice(std::int32_t bank, std::int32_t program) const {
  return voices_.count({bank, program}) != 0 || late_.count({bank, program}) != 0;
}

// Moves a late voice into the loaded map. After that, FindSinger finds it and a second LoadUVoice
// returns null.
CDBSinger* MemoryVoiceSource::LoadUVoice(std::int32_t bank, std::int32_t program) {
  auto it = late_.find({bank, program});
  if (it == late_.end()) return nullptr;
  CDBSinger* singer = it->second;
  late_.erase(it);
  voices_[{bank, program}] = singer;
  return singer;
}

// Every call is counted, including those with null arguments. The position is rounded to the
// nearest frame, halves away from zero, so 12.5 reads frame 13.
float TablePowerProbe::GetUnitPower(const CDBDataPhUPart* part, const CDBSinger* singer, float position) const {
  ++calls;
  if (part == nullptr || singer == nullptr) return 1.0f;
  auto it = table_.find({part, static_cast<std::int32_t>(std::lround(position))});
  return it == table_.end() ? 1.0f : it->second;
}

}  // namespace seqtest
