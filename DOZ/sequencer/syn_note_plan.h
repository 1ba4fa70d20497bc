// SynNotePlan: the database units chosen for one note (at most 32 transitions), their
// segment lengths and scales, filled by the note renderer and the unit choice. Fixed size
// except for the unit records' names; two live in the sequencer (current and previous
// plan) and one more in the real-time state.
//
// Segments: unit k has segment 2k (its half on its left phoneme) and 2k + 1 (its half on
// its right phoneme); the pair tables below hold [k][0] = segment 2k, [k][1] = 2k + 1.
#pragma once

#include <array>
#include <cstdint>

#include "sequencer/syn_articulation_range.h"
#include "timeline/syn_unit_record.h"

class CPhoneticDictionary;

template <class T>
using SynSegmentPair = std::array<T, 2>;

struct SynNotePlan {
  static constexpr int kMaxUnits = 32;
  static constexpr int kNameBytes = 16;  // 15 characters and the terminator

  std::uint8_t skipped = 0;        // planning the note failed
  std::int32_t sustainIndex = -1;  // index of the nucleus phoneme in the note's phonemes
  std::uint8_t hasSustain = 0;
  std::int32_t unitCount = -1;  // -1: not planned
  char leftPhoneme[kMaxUnits][kNameBytes];
  char rightPhoneme[kMaxUnits][kNameBytes];
  std::int64_t unitAux[kMaxUnits];
  SynArticulationRange articulationRange[kMaxUnits];
  SynUnitRecord units[kMaxUnits];
  SynSegmentPair<std::int32_t> segmentFrames[kMaxUnits];     // allocated frames
  SynSegmentPair<float> segmentScale[kMaxUnits];             // time scale
  SynSegmentPair<std::int32_t> segmentAux[kMaxUnits];        // renderer's value
  SynSegmentPair<std::int32_t> segmentUsed[kMaxUnits];       // natural frames
  SynSegmentPair<std::int32_t> segmentAvailable[kMaxUnits];  // maximum frames
  SynSegmentPair<std::int32_t> segmentSpare[kMaxUnits];      // maximum minus natural
  std::int32_t placedUnits = -1;                             // timeline notes placed for the plan
  std::uint8_t planFlagA = 0;                                // the plan ends with a release unit
  std::uint8_t planFlagB = 0;                                // clear: first unit shared with the previous plan's last
  std::uint32_t leftMark[kMaxUnits];                         // 1 where the left phoneme had its "_0" cut
  std::uint32_t rightMark[kMaxUnits];                        // same for the right phoneme
  std::uint8_t reversed[kMaxUnits];                          // the unit plays its other pair of boundaries
  const CPhoneticDictionary* dictionary = nullptr;
  std::int32_t voiceBank = -1;
  std::int32_t voiceProgram = -1;
  std::uint8_t suffixStripped = 0;

  SynNotePlan() { Reset(); }
  SynNotePlan(const SynNotePlan&) = default;
  // Copies every field (unit records deeply). Allocates only for the records' names.
  SynNotePlan& operator=(const SynNotePlan&) = default;

  // Every field to its reset value: unit records to the default record, pairs to -1
  // (scales 1.0), ranges empty, names empty, marks 0. The records' name arrays keep their
  // storage; nothing is allocated.
  void Reset();

  // Inserts a unit at `index` (0..31), moving units index..unitCount-1 up by one place
  // (their names, range, marks and reversed flag; not the unit records, segment pairs or
  // unitAux). Names longer than 15 characters are refused. False, plan unchanged, for an
  // index outside 0..31, a full plan or a name that does not fit. A plan fresh from reset
  // (unitCount -1) counts as empty.
  bool InsertUnit(std::int32_t index, const SynArticulationRange& range, const char* left, const char* right,
                  std::uint32_t leftMarkValue, std::uint32_t rightMarkValue, std::uint8_t reversedFlag);

  // Moves the per-transition fields of transition `from` (names, range, marks, reversed flag,
  // unitAux) to `to`; not the unit records or segment pairs. Both in 0..31.
  void MoveTransition(std::int32_t to, std::int32_t from);
  // Clears the per-transition fields of transition k (0..31).
  void ClearTransition(std::int32_t k);
};
