/*
 * Resolves phonemes to units by walking the singer's chunk tree with checked downcasts, so a
 * missing or mistyped node yields null instead of a wrong object. FindUnit is the core look-up.
 * FindStationaryPart and HasNormalUnit call it with the length check, and the nucleus choice calls
 * HasNormalUnit for each candidate phoneme in up to three passes of falling preference. The
 * message overload copies the phoneme pointers into a local array and then delegates.
 */
#include "sequencer/unit_lookup.h"

#include <algorithm>

#include "sequencer/phoneme_classes.h"
#include "sequencer/syn_note_message.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/phonetic_dictionary.h"

namespace synseq {

const CChunkArray* GetStationaryArray(const CDBSinger* singer) {
  if (singer == nullptr) return nullptr;
  const auto* voice = dynamic_cast<const CChunkArray*>(singer->FindChild("voice"));
  if (voice == nullptr) return nullptr;
  return dynamic_cast<const CChunkArray*>(voice->FindChild("stationary"));
}

const CDBDataPhU* FindUnit(const char* childName, const char* phoneme, const CChunkArray* stationary,
                           const CPhoneticDictionary* dictionary, bool check,
                           std::int32_t minStationaryFrames) {
  if (stationary == nullptr || dictionary == nullptr || phoneme == nullptr) return nullptr;
  const auto* kind = dynamic_cast<const CDBData*>(stationary->FindChild(childName));
  if (kind == nullptr) return nullptr;
  // A phoneme missing from the dictionary gives a negative index and stops here, before the
  // unsigned cast would turn -1 into a huge unit id.
  const std::int32_t index = dictionary->FindPhonemeExact(phoneme);
  if (index < 0) return nullptr;
  const CDBDataPhU* unit = kind->FindPhoneticUnit(static_cast<std::uint32_t>(index));
  // Without the check, the unit is returned even when none of its parts is long enough.
  if (unit == nullptr || !check) return unit;
  for (std::int32_t i = 0; i < unit->GetPartCount(); ++i) {
    const CDBDataPhUPart* part = unit->GetPart(i);
    // The first part with enough frames proves the unit usable; null parts are skipped.
    if (part != nullptr && part->frameCount >= minStationaryFrames) return unit;
  }
  return nullptr;
}

const CDBDataPhU* LookupUnit(const char* childName, const char* phoneme, const CChunkArray* stationary,
                             const CPhoneticDictionary* dictionary) {
  return FindUnit(childName, phoneme, stationary, dictionary, false, 0);
}

const CDBDataPhUPart* FindStationaryPart(const char* phoneme, const CChunkArray* stationary,
                                         const CPhoneticDictionary* dictionary,
                                         std::int32_t minStationaryFrames) {
  // The loop below filters parts by the same length rule as this check, so a non-null unit always
  // yields a non-null part. The strict comparison keeps the earliest of equal keys: keys 5, 3, 3
  // pick the second part.
  const CDBDataPhU* unit = FindUnit(kNormalUnits, phoneme, stationary, dictionary, true, minStationaryFrames);
  if (unit == nullptr) return nullptr;
  const CDBDataPhUPart* best = nullptr;
  for (std::int32_t i = 0; i < unit->GetPartCount(); ++i) {
    const CDBDataPhUPart* part = unit->GetPart(i);
    if (part == nullptr || part->frameCount < minStationaryFrames) continue;
    if (best == nullptr || part->orderKey < best->orderKey) best = part;
  }
  return best;
}

const CDBDataPhUPart* FindLowestPart(const CDBDataPhUPart* part) {
  if (part == nullptr) return nullptr;
  // A part whose parent is not a unit is returned unchanged.
  const auto* unit = dynamic_cast<const CDBDataPhU*>(part->GetParentChunk());
  if (unit == nullptr) return part;
  const CDBDataPhUPart* best = part;
  for (std::int32_t i = 0; i < unit->GetPartCount(); ++i) {
    const CDBDataPhUPart* candidate = unit->GetPart(i);
    // Unlike FindStationaryPart, parts are not filtered by length here, so a short part can win.
    if (candidate != nullptr && candidate->orderKey < best->orderKey) best = candidate;
  }
  return best;
}

std::int32_t HasNormalUnit(const char* phoneme, const CChunkArray* stationary,
                           const CPhoneticDictionary* dictionary, std::int32_t minStationaryFrames) {
  if (phoneme == nullptr) return 0;
  return FindUnit(kNormalUnits, phoneme, stationary, dictionary, true, minStationaryFrames) != nullptr ? 1 : 0;
}

NucleusChoice FindNucleusPhoneme(const char* const* phonemes, std::int32_t count, const CChunkArray* stationary,
                                 const CPhoneticDictionary* dictionary, std::int32_t minStationaryFrames) {
  if (phonemes == nullptr || count <= 0) return {};
  // A phoneme can be looked up once per pass, so up to three times per call.
  auto usable = [&](const char* p) { return HasNormalUnit(p, stationary, dictionary, minStationaryFrames) != 0; };
  for (std::int32_t i = 0; i < count; ++i) {
    // The vowel test runs first, so the unit look-up happens only for vowels in this pass. For
    // example, {"k", "a"} with a usable "a" gives index 1.
    if (InGroup(dictionary, phonemes[i], kVowels) && usable(phonemes[i])) return {1, static_cast<std::uint32_t>(i)};
  }
  for (std::int32_t i = 0; i < count; ++i) {
    const char* p = phonemes[i];
    if ((InGroup(dictionary, p, kNasals) || InGroup(dictionary, p, kSemivowels) || InGroup(dictionary, p, kLiquids)) &&
        usable(p)) {
      return {1, static_cast<std::uint32_t>(i)};
    }
  }
  // When no vowel or sonorant qualifies, any usable phoneme becomes the nucleus, such as a
  // plosive.
  for (std::int32_t i = 0; i < count; ++i) {
    if (usable(phonemes[i])) return {1, static_cast<std::uint32_t>(i)};
  }
  return {};
}

NucleusChoice FindNucleusPhoneme(const SynNoteMessage& message, const CChunkArray* stationary,
                                 const CPhoneticDictionary* dictionary, std::int32_t minStationaryFrames) {
  const char* phonemes[SynNoteMessage::kMaxPhonemes];
  // Phonemes beyond kMaxPhonemes are ignored. A zero or negative phonemeCount gives count <= 0,
  // and the delegate returns {0, 0}.
  const std::int32_t count = std::min<std::int32_t>(message.phonemeCount, SynNoteMessage::kMaxPhonemes);
  for (std::int32_t i = 0; i < count; ++i) phonemes[i] = message.phonemes[i];
  return FindNucleusPhoneme(phonemes, count, stationary, dictionary, minStationaryFrames);
}

}  // namespace synseq
