/*
 * Keeps the voice's tree of kind arrays ("stationary", "articulation", "vibrato", and "note"
 * holding "attack", "notetonote" and "release"), caches pointers to them, and uses those pointers
 * for adding kinds and finding parts. The cached pointers change only in RefreshKindPointers,
 * which OnRead and EnsureKinds call. The three creation switches map one kind index to a fresh
 * kind, unit and part of the same family. Look-ups go from an array to the kind named after a
 * phoneme, then to its unit with the wanted unit id, then to the parts that bracket a pitch;
 * note-to-note units instead blend the two parts nearest by pitch centre and interval, and vibrato
 * units pick a section by value.
 */
#include "voicedb/db_voice.h"

#include <cmath>

#include "voicedb/db_vibrato.h"
#include "voicedb/db_voice_kinds.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

namespace {

const std::uint32_t kIdArr = MakeChunkId("ARR ");

// Null for a null chunk or one that is not an array.
CChunkArray* AsArray(CChunk* chunk) { return dynamic_cast<CChunkArray*>(chunk); }

}  // namespace

PartBracket FindPartsBracketing(const CDBDataPhU* unit, float p) {
  PartBracket out;
  if (unit == nullptr || unit->GetPartCount() < 1) return out;
  const std::int32_t n = unit->GetPartCount();
  auto pitchOf = [&](std::int32_t i) {
    CDBDataPhUPart* part = unit->GetPart(i);
    // A child that is not a part counts as pitch 0.
    return part ? part->pitchKey : 0.0f;
  };
  // The scan stops at the first part whose pitch is not below p by more than 1e-8, or at the last
  // part; this brackets p only when the parts are sorted by ascending pitch.
  std::int32_t i = 0;
  while (i + 1 < n && static_cast<double>(p) > static_cast<double>(pitchOf(i)) + 1e-8) ++i;
  std::int32_t lower = i > 0 ? i - 1 : 0;
  std::int32_t upper = i;
  std::int32_t chosen = lower;
  double w = 0.0;
  const double lo = pitchOf(lower), hi = pitchOf(upper);
  // Parts at 100, 200 and 300 with p = 150 give lower 0, upper 1, w = 0.5, so A is part 0 and B
  // part 1; p = 50 stops at index 0 with w = 0, A part 0 and B part 1.
  if (hi > lo) {
    w = (p - lo) / (hi - lo);
    // A weight at 1 within rounding moves A up with weight 0: p = 200 gives A part 1 and B part 2,
    // while p = 400 gives w = 2, so A is part 2 and B null.
    if (w >= 0.99999999) {
      w = 0.0;
      chosen = upper;
    }
  }
  out.a = unit->GetPart(chosen);
  out.b = chosen + 1 < n ? unit->GetPart(chosen + 1) : nullptr;
  out.w = static_cast<float>(w);
  return out;
}

CDBVoice::CDBVoice() : CChunkArray(MakeChunkId("DBV "), 1, 0, 4) { storageKind_ = 1; }

CDBVoice::~CDBVoice() = default;

// The voice has no body of its own; only the file's presence is checked.
std::uint32_t CDBVoice::WriteBody(CChunkStream& stream) { return stream.HasFile() ? kChunkOk : kChunkNoFile; }

std::uint32_t CDBVoice::ReadBody(CChunkStream& stream) { return stream.HasFile() ? kChunkOk : kChunkNoFile; }

std::uint32_t CDBVoice::OnRead(CChunkStream&) {
  RefreshKindPointers();
  return kChunkOk;
}

void CDBVoice::RefreshKindPointers() {
  stationary_ = AsArray(FindChild("stationary"));
  articulation_ = AsArray(FindChild("articulation"));
  vibrato_ = AsArray(FindChild("vibrato"));
  CChunkArray* note = AsArray(FindChild("note"));
  attack_ = note ? AsArray(note->FindChild("attack")) : nullptr;
  noteToNote_ = note ? AsArray(note->FindChild("notetonote")) : nullptr;
  release_ = note ? AsArray(note->FindChild("release")) : nullptr;
}

CChunkArray* CDBVoice::EnsureArray(CChunkArray* parent, const char* name, bool* made) {
  if (made != nullptr) *made = false;
  if (CChunkArray* existing = AsArray(parent->FindChild(name))) return existing;
  if (parent->FindChild(name) != nullptr) return nullptr;  // a chunk of that name that is no array
  // New kind arrays carry the id "ARR " and storage kind 1, like the kind level.
  auto* array = new CChunkArray(kIdArr, 1, 0, 4);
  array->SetStorageKind(1);
  array->SetName(name);
  // If the parent refuses the array, it is deleted and null returned with made still false.
  if (parent->AddChild(array) < 0) {
    delete array;
    return nullptr;
  }
  if (made != nullptr) *made = true;
  return array;
}

void CDBVoice::EnsureKinds(CPhoneticDictionary* dictionary) {
  dictionary_ = dictionary;
  EnsureArray(this, "stationary", nullptr);
  bool made = false;
  CChunkArray* articulation = EnsureArray(this, "articulation", &made);
  // Articulation kinds are filled from the dictionary only when the array was just made: one per
  // phoneme, in dictionary order, carrying its index; a name already present is skipped and a kind
  // the array refuses is deleted.
  if (made && dictionary != nullptr) {
    for (std::int32_t i = 0; i < dictionary->GetPhonemeCount(); ++i) {
      const PhonemeRecord* record = dictionary->GetPhonemeAtIndex(i);
      if (record == nullptr || articulation->FindChild(record->name) != nullptr) continue;
      auto* kind = new CDBVArticulation();
      kind->SetName(record->name);
      kind->phonemeIndex = i;
      if (articulation->AddChild(kind) < 0) delete kind;
    }
  }
  // If "note" exists but is not an array, its three sub-arrays are not made and the cached note
  // pointers become null.
  if (CChunkArray* note = EnsureArray(this, "note", nullptr)) {
    EnsureArray(note, "notetonote", nullptr);
    EnsureArray(note, "attack", nullptr);
    EnsureArray(note, "release", nullptr);
  }
  EnsureArray(this, "vibrato", nullptr);
  // Refreshed last, so the cached pointers see every array made above.
  RefreshKindPointers();
}

// Unknown kind indices give null and the caller owns the result; CreateUnit and CreatePart map the
// same indices, with articulation using its target unit and part classes.
CDBData* CDBVoice::CreateKind(std::uint32_t kindIndex) {
  switch (kindIndex) {
    case kKindStationary: return new CDBVStationary();
    case kKindArticulation: return new CDBVArticulation();
    case kKindVibrato: return new CDBVVibrato();
    case kKindNoteAttack: return new CDBVNoteAttack();
    case kKindNoteToNote: return new CDBVNoteToNote();
    case kKindNoteRelease: return new CDBVNoteRelease();
    default: return nullptr;
  }
}

CDBDataPhU* CDBVoice::CreateUnit(std::uint32_t kindIndex) {
  switch (kindIndex) {
    case kKindStationary: return new CDBVStationaryPhU();
    case kKindArticulation: return new CDBVArticulationTargetPhU();
    case kKindVibrato: return new CDBVVibratoPhU();
    case kKindNoteAttack: return new CDBVNoteAttackPhU();
    case kKindNoteToNote: return new CDBVNoteToNotePhU();
    case kKindNoteRelease: return new CDBVNoteReleasePhU();
    default: return nullptr;
  }
}

CDBDataPhUPart* CDBVoice::CreatePart(std::uint32_t kindIndex) {
  switch (kindIndex) {
    case kKindStationary: return new CDBVStationaryPhUPart();
    case kKindArticulation: return new CDBVArticulationTargetPhUPart();
    case kKindVibrato: return new CDBVVibratoPhUPart();
    case kKindNoteAttack: return new CDBVNoteAttackPhUPart();
    case kKindNoteToNote: return new CDBVNoteToNotePhUPart();
    case kKindNoteRelease: return new CDBVNoteReleasePhUPart();
    default: return nullptr;
  }
}

std::int32_t CDBVoice::AddTo(CChunkArray* array, CDBData* kind) {
  // Gives -1 while the target array is not cached, before EnsureKinds or a read; otherwise the
  // array's AddChild result.
  if (array == nullptr || kind == nullptr) return -1;
  return array->AddChild(kind);
}

std::int32_t CDBVoice::AddStationary(CDBData* kind) { return AddTo(stationary_, kind); }
std::int32_t CDBVoice::AddArticulation(CDBData* kind) { return AddTo(articulation_, kind); }
std::int32_t CDBVoice::AddVibrato(CDBData* kind) { return AddTo(vibrato_, kind); }
std::int32_t CDBVoice::AddNoteAttack(CDBData* kind) { return AddTo(attack_, kind); }
std::int32_t CDBVoice::AddNoteToNote(CDBData* kind) { return AddTo(noteToNote_, kind); }
std::int32_t CDBVoice::AddNoteRelease(CDBData* kind) { return AddTo(release_, kind); }

CChunk* CDBVoice::GetChildOf(const CChunkArray* array, std::int32_t i) {
  return array == nullptr ? nullptr : array->GetChild(i);
}

CChunk* CDBVoice::GetChildPairOf(const CChunkArray* array, std::int32_t i, CChunk** second) {
  if (second != nullptr) *second = nullptr;
  if (array == nullptr || i < 0 || i >= array->GetChildCount()) return nullptr;
  // A second child only when i is not the last index; both outputs are null for an index out of
  // range.
  if (second != nullptr && i < array->GetChildCount() - 1) *second = array->GetChild(i + 1);
  return array->GetChild(i);
}

std::int32_t CDBVoice::GetStationaryCount() const { return stationary_ ? stationary_->GetChildCount() : 0; }

// The kind is found by name in the array, then its first searchable unit with the unit id.
CDBDataPhU* CDBVoice::FindUnit(const CChunkArray* array, const char* name, std::uint32_t unitId) const {
  if (array == nullptr || name == nullptr) return nullptr;
  auto* kind = dynamic_cast<CDBData*>(array->FindChild(name));
  return kind ? kind->FindPhoneticUnit(unitId) : nullptr;
}

std::uint32_t CDBVoice::FindArticulationParts(std::int32_t phonemeIndex, std::uint32_t unitId, float p,
                                              PartBracket* out, std::uint32_t* redirectFlag) const {
  if (out != nullptr) *out = PartBracket();
  if (redirectFlag != nullptr) *redirectFlag = 0;
  // Needs the dictionary stored by EnsureKinds; without it, or for a negative index, the result is
  // 1 with an empty bracket.
  if (dictionary_ == nullptr || phonemeIndex < 0) return 1;
  const PhonemeRecord* record = dictionary_->GetPhonemeAtIndex(phonemeIndex);
  if (record == nullptr) return 1;
  auto* unit = dynamic_cast<CDBVArticulationTargetPhU*>(FindUnit(articulation_, record->name, unitId));
  if (unit == nullptr) return 1;
  // The flag is reported even when the redirect below fails.
  if (redirectFlag != nullptr) *redirectFlag = unit->redirectFlag;
  CDBDataPhU* used = unit;
  // A redirect swaps in the unit of the phoneme found by GetPhonemeAt from the low byte of
  // redirectPhonemeIndex, with the redirect unit id; the bracket then uses that unit directly, so
  // its own redirect flag is never followed.
  if (unit->redirectFlag != 0) {
    const PhonemeRecord* target =
        dictionary_->GetPhonemeAt(static_cast<std::uint8_t>(unit->redirectPhonemeIndex & 0xFF));
    used = target ? FindUnit(articulation_, target->name, static_cast<std::uint32_t>(unit->redirectUnitId)) : nullptr;
    if (used == nullptr) return 1;
  }
  if (out != nullptr) *out = FindPartsBracketing(used, p);
  return 0;
}

std::uint32_t CDBVoice::FindStationaryParts(const char* name, std::uint32_t unitId, float p, PartBracket* out) const {
  if (out != nullptr) *out = PartBracket();
  CDBDataPhU* unit = FindUnit(stationary_, name, unitId);
  if (unit == nullptr) return 1;
  if (out != nullptr) *out = FindPartsBracketing(unit, p);
  return 0;
}

void CDBVoice::FindNoteAttackParts(const char* name, std::uint32_t unitId, float p, PartBracket* out) const {
  // A missing unit yields the empty bracket that FindPartsBracketing returns for null, with no
  // status.
  if (out == nullptr) return;
  *out = FindPartsBracketing(FindUnit(attack_, name, unitId), p);
}

void CDBVoice::FindNoteReleaseParts(const char* name, std::uint32_t unitId, float p, PartBracket* out) const {
  if (out == nullptr) return;
  *out = FindPartsBracketing(FindUnit(release_, name, unitId), p);
}

void CDBVoice::FindNoteToNoteParts(const char* name, std::uint32_t unitId, float p1, float p2,
                                   PartBracket* out) const {
  if (out == nullptr) return;
  *out = PartBracket();
  CDBDataPhU* unit = FindUnit(noteToNote_, name, unitId);
  if (unit == nullptr) return;
  double dA = 1e30, dB = 1e30;
  CDBDataPhUPart* a = nullptr;
  CDBDataPhUPart* b = nullptr;
  const double wantedCentre = p1 + (p2 - p1) / 2.0;
  const double wantedInterval = p2 - p1;
  for (std::int32_t i = 0; i < unit->GetPartCount(); ++i) {
    auto* part = dynamic_cast<CDBVNoteToNotePhUPart*>(unit->GetPart(i));
    if (part == nullptr) continue;
    const double q1 = part->pitchKey, q2 = part->secondPitch;
    // The interval mismatch weighs four times the centre mismatch: for 100 to 300, a part 100 to
    // 250 scores 0.2·25 + 0.8·50 = 45.
    const double d = 0.2 * std::fabs((q1 + (q2 - q1) / 2.0) - wantedCentre) + 0.8 * std::fabs((q2 - q1) - wantedInterval);
    // Keeps the two nearest parts: a new best pushes the old best into second place.
    if (d < dA) {
      dB = dA;
      b = a;
      dA = d;
      a = part;
    } else if (d < dB) {
      dB = d;
      b = part;
    }
  }
  if (a == nullptr) return;
  // w = dA²/(dA+dB)², so dA = 45 and dB = 90 give 2025/18225 ≈ 0.111; since dA ≤ dB, w never
  // exceeds 0.25.
  double w = 0.0;
  // Two parts at distance 0 leave nothing to blend: the weight is 0, never NaN.
  if (b != nullptr && dA + dB > 0.0) w = (dA * dA) / ((dA + dB) * (dA + dB));
  out->a = a;
  out->w = static_cast<float>(w);
  // B is dropped whenever the weight is zero, as for an exact match with dA = 0.
  out->b = out->w == 0.0f ? nullptr : b;
}

std::uint32_t CDBVoice::FindVibratoPart(const char* name, std::uint32_t unitId, float v, std::uint8_t kind,
                                        CDBVVibratoPhUPart** part, std::int32_t* sectionIndex) const {
  if (part != nullptr) *part = nullptr;
  auto* unit = dynamic_cast<CDBVVibratoPhU*>(FindUnit(vibrato_, name, unitId));
  if (unit == nullptr) return 1;
  // A missing or non-vibrato unit gives 1 with part nulled; otherwise the status and outputs come
  // from SelectVibratoSection.
  return SelectVibratoSection(unit, kind, v, part, sectionIndex);
}

bool IsSonorantPhoneme(const CPhoneticDictionary* dictionary, std::uint32_t phonemeId) {
  if (dictionary == nullptr || dictionary->GetUnitGroup() == nullptr) return false;
  const CPhoneticUnitGroup* group = dictionary->GetUnitGroup();
  // True when the id belongs to any of these four groups of the dictionary's unit group; false
  // without a dictionary or group.
  static const char* const kClasses[] = {"Vowels", "Nasals", "Semivowels", "Liquids"};
  for (const char* name : kClasses) {
    if (group->IsIdInGroup(phonemeId, name)) return true;
  }
  return false;
}
