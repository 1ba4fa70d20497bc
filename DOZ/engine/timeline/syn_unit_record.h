// The database unit that a timeline note or a plan unit plays: the recorded unit part,
// which phoneme pair (region pair) of the recording it is, the two unit names and the
// names of every phoneme of the recording. Copies are deep; the part is not owned.
#pragma once

#include <cstdint>
#include <string>

#include "timeline/syn_string_array.h"

class CDBDataPhUPart;

struct SynUnitRecord {
  // The recorded unit part, compared by identity; null = no unit.
  const CDBDataPhUPart* part = nullptr;
  // Index of the phoneme pair inside its recorded articulation; 0xFFFFFFFF = none.
  std::uint32_t regionIndex = 0xFFFFFFFFu;
  // Number of phoneme pairs of that articulation; 0xFFFFFFFF = none.
  std::uint32_t regionCount = 0xFFFFFFFFu;
  std::string leftName;
  std::string rightName;
  SynStringArray names;  // every phoneme of the recording, in order
  std::uint8_t spread = 0;  // 1 on copies spread to neighbouring candidate slots

  // The unassigned record, built on first use and shared read-only.
  static const SynUnitRecord& Default();

  // A unit is unassigned when it equals the default record in part and region index.
  bool IsUnassigned() const;
  // Both records name the same candidate (same part and region index).
  bool SameUnitAs(const SynUnitRecord& other) const {
    return part == other.part && regionIndex == other.regionIndex;
  }
  // `next` is the following phoneme pair of the same recording.
  bool IsContinuedBy(const SynUnitRecord& next) const {
    return part == next.part && next.regionIndex == regionIndex + 1u;
  }
};
