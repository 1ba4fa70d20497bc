// Phoneme classes of a singer and the decisions made from them: class membership by group
// name, voicing, presence in the dictionary, the sustain class of a phoneme and the sustain
// test of the score compiler.
//
// All functions read the singer's phonetic dictionary only; a null dictionary or phoneme
// answers "not a member" / "not found". No allocation, no state; they run wherever the
// dictionary may be read (note rendering, on any thread).
#pragma once

#include <cfloat>
#include <cstdint>

class CPhoneticDictionary;
class CDBDataPhUPart;

namespace synseq {

// Group names of the phonetic dictionary's unit group.
inline constexpr char kVowels[] = "Vowels";
inline constexpr char kNasals[] = "Nasals";
inline constexpr char kSemivowels[] = "Semivowels";
inline constexpr char kLiquids[] = "Liquids";
inline constexpr char kUnvoicedFricatives[] = "UnvoicedFricatives";
inline constexpr char kVoicedFricatives[] = "VoicedFricatives";
inline constexpr char kUnvoicedPlosives[] = "UnvoicedPlosives";
inline constexpr char kVoicedPlosives[] = "VoicedPlosives";
inline constexpr char kUnvoicedAffricates[] = "UnvoicedAffricates";
inline constexpr char kVoicedAffricates[] = "VoicedAffricates";
inline constexpr char kWhisper[] = "Whisper";
inline constexpr char kSilence[] = "Silence";

// The phoneme is a member of the named group of the dictionary's unit group.
bool InGroup(const CPhoneticDictionary* dictionary, const char* phoneme, const char* group);
// Plosive or affricate, voiced or unvoiced.
bool IsPlosiveOrAffricate(const CPhoneticDictionary* dictionary, const char* phoneme);

// Found in the dictionary (exact name) with its voiced flag clear; a missing phoneme is not
// unvoiced.
bool IsUnvoicedPhoneme(const char* phoneme, const CPhoneticDictionary* dictionary);
// 1 when the name equals one of the dictionary's phoneme names; 0 otherwise and for null.
std::int32_t HasPhoneme(const char* phoneme, const CPhoneticDictionary* dictionary);

struct PhonemeSustainClass {
  std::uint8_t sustainable = 0;
  float limit = 0.0f;
};
// Plosives {0, 1}; voiced fricatives and affricates {0, 2}; semivowels {0, 4}; unvoiced
// affricates {0, 2}; liquids {0, 4}; anything else {1, FLT_MAX}; null {0, 0}.
PhonemeSustainClass GetPhonemeSustainClass(const char* phoneme, const CPhoneticDictionary* dictionary);
// The phoneme may be held by the score compiler: sustainable class, not unvoiced, and the
// articulation part's loop range covers at least 4 source frames. False for null arguments
// or a part that is not an articulation part.
bool IsSustainablePhoneme(const char* phoneme, const CPhoneticDictionary* dictionary,
                          const CDBDataPhUPart* part);

}  // namespace synseq
