/*
 * Answers phoneme-class questions from a singer's phonetic dictionary: group membership goes
 * through the dictionary's unit group, while voicing and presence go through its phoneme records.
 * GetPhonemeSustainClass maps group membership to a sustain class. IsSustainablePhoneme combines
 * that class, the voicing test and an articulation part's loop range into one yes/no decision.
 */
#include "sequencer/phoneme_classes.h"

#include <cstring>

#include "voicedb/db_voice_kinds.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

namespace synseq {

// A null dictionary, a null phoneme or a dictionary without a unit group all answer false, so
// callers never have to check these themselves.
bool InGroup(const CPhoneticDictionary* dictionary, const char* phoneme, const char* group) {
  if (dictionary == nullptr || phoneme == nullptr) return false;
  const CPhoneticUnitGroup* groups = dictionary->GetUnitGroup();
  return groups != nullptr && groups->IsPhonemeInGroup(phoneme, group) != 0;
}

bool IsPlosiveOrAffricate(const CPhoneticDictionary* dictionary, const char* phoneme) {
  return InGroup(dictionary, phoneme, kUnvoicedPlosives) || InGroup(dictionary, phoneme, kVoicedPlosives) ||
         InGroup(dictionary, phoneme, kUnvoicedAffricates) || InGroup(dictionary, phoneme, kVoicedAffricates);
}

bool IsUnvoicedPhoneme(const char* phoneme, const CPhoneticDictionary* dictionary) {
  if (phoneme == nullptr || dictionary == nullptr) return false;
  const std::int32_t index = dictionary->FindPhonemeExact(phoneme);
  if (index < 0) return false;
  const PhonemeRecord* record = dictionary->GetPhonemeAtIndex(index);
  return record != nullptr && record->voiced == 0;
}

// Scans every phoneme record with strcmp rather than using FindPhonemeExact, so the cost grows
// with the dictionary size; records that come back null are skipped.
std::int32_t HasPhoneme(const char* phoneme, const CPhoneticDictionary* dictionary) {
  if (phoneme == nullptr || dictionary == nullptr) return 0;
  for (std::int32_t i = 0; i < dictionary->GetPhonemeCount(); ++i) {
    const PhonemeRecord* record = dictionary->GetPhonemeAtIndex(i);
    if (record != nullptr && std::strcmp(record->name, phoneme) == 0) return 1;
  }
  return 0;
}

// The groups are tested in this order and the first match wins, e.g. a phoneme listed both as a
// voiced plosive and as a liquid gets {0, 1}. With a null dictionary every InGroup is false, so
// any non-null phoneme gets {1, FLT_MAX}.
PhonemeSustainClass GetPhonemeSustainClass(const char* phoneme, const CPhoneticDictionary* dictionary) {
  if (phoneme == nullptr) return {0, 0.0f};
  if (InGroup(dictionary, phoneme, kVoicedPlosives) || InGroup(dictionary, phoneme, kUnvoicedPlosives)) return {0, 1.0f};
  if (InGroup(dictionary, phoneme, kVoicedFricatives) || InGroup(dictionary, phoneme, kVoicedAffricates)) return {0, 2.0f};
  if (InGroup(dictionary, phoneme, kSemivowels)) return {0, 4.0f};
  if (InGroup(dictionary, phoneme, kUnvoicedAffricates)) return {0, 2.0f};
  if (InGroup(dictionary, phoneme, kLiquids)) return {0, 4.0f};
  return {1, FLT_MAX};
}

bool IsSustainablePhoneme(const char* phoneme, const CPhoneticDictionary* dictionary,
                          const CDBDataPhUPart* part) {
  if (phoneme == nullptr || part == nullptr) return false;
  const auto* articulation = dynamic_cast<const CDBVArticulationTargetPhUPart*>(part);
  if (articulation == nullptr) return false;
  if (GetPhonemeSustainClass(phoneme, dictionary).sustainable == 0) return false;
  if (IsUnvoicedPhoneme(phoneme, dictionary)) return false;
  // The loop bounds are widened to 64 bits before subtracting, so the difference cannot overflow;
  // e.g. loop frames 10 to 13 give span 4, which just passes.
  const std::int64_t span = static_cast<std::int64_t>(articulation->GetLoopLast()) -
                            static_cast<std::int64_t>(articulation->GetLoopFirst()) + 1;
  return span >= 4;
}

}  // namespace synseq
