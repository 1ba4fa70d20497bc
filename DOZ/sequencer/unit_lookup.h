// Look-ups with which the note renderers find a phoneme's unit in a voice and pick one
// recorded sample of a unit, and the choice of a note's nucleus (the held phoneme).
//
// `stationary` is the chunk array "voice" / "stationary" of a singer (GetStationaryArray);
// its child "normal" holds one unit per phoneme whose unit id is the phoneme's dictionary
// index. A sample (part) is usable for a held phoneme when it has at least
// `minStationaryFrames` analysis frames.
//
// Results point into the singer's tree and stay owned by it (valid while the singer is
// loaded). No allocation, no state; called during note rendering, on any thread.
#pragma once

#include <cstdint>

#include "voicedb/db_voice.h"

class CChunkArray;
class CDBDataPhU;
class CDBDataPhUPart;
class CDBSinger;
class CPhoneticDictionary;
struct SynNoteMessage;

namespace synseq {

inline constexpr const char* kNormalUnits = kNormalStationaryKind;

// The singer's "voice" / "stationary" chunk array, or null.
const CChunkArray* GetStationaryArray(const CDBSinger* singer);

// The unit of `phoneme` under stationary / childName. With `check`, only when at least one
// of its parts has minStationaryFrames frames or more. Null when anything is missing.
const CDBDataPhU* FindUnit(const char* childName, const char* phoneme, const CChunkArray* stationary,
                           const CPhoneticDictionary* dictionary, bool check,
                           std::int32_t minStationaryFrames);
// FindUnit without the length check.
const CDBDataPhU* LookupUnit(const char* childName, const char* phoneme, const CChunkArray* stationary,
                             const CPhoneticDictionary* dictionary);
// Of the usable stationary unit's parts long enough, the one with the smallest order key
// (the first on equal keys); null when there is no usable unit.
const CDBDataPhUPart* FindStationaryPart(const char* phoneme, const CChunkArray* stationary,
                                         const CPhoneticDictionary* dictionary,
                                         std::int32_t minStationaryFrames);
// Of the parts of `part`'s unit, the one with the smallest order key; `part` itself wins
// ties, otherwise the earliest. Never null for a non-null part.
const CDBDataPhUPart* FindLowestPart(const CDBDataPhUPart* part);
// 1 when the phoneme has a usable stationary unit ("normal", length check); 0 otherwise and
// for a null phoneme.
std::int32_t HasNormalUnit(const char* phoneme, const CChunkArray* stationary,
                           const CPhoneticDictionary* dictionary, std::int32_t minStationaryFrames);

struct NucleusChoice {
  std::uint8_t found = 0;
  std::uint32_t index = 0;
};
// The held phoneme of a note: the first vowel with a usable stationary unit, else the first
// nasal, semivowel or liquid with one, else the first phoneme with one; {0, 0} when none.
// `phonemes` holds `count` zero-terminated symbols.
NucleusChoice FindNucleusPhoneme(const char* const* phonemes, std::int32_t count, const CChunkArray* stationary,
                                 const CPhoneticDictionary* dictionary, std::int32_t minStationaryFrames);
// The same over a note message's phonemes.
NucleusChoice FindNucleusPhoneme(const SynNoteMessage& message, const CChunkArray* stationary,
                                 const CPhoneticDictionary* dictionary, std::int32_t minStationaryFrames);

}  // namespace synseq
