// Stationary units: the per-voice tables of held-phoneme samples (grouped by loudness,
// ordered by pitch) and the helpers of their placement. The placement itself is
// CSynSequencer::PlaceStationaryUnits and the tables are built by
// CSynSequencer::BuildUnitTables (stationary_units.cpp). The tables belong to the sequencer
// and point at parts owned by the singers; both run on the instance's thread without a lock
// (static setting, note rendering).
#pragma once

#include <cstdint>
#include <vector>

#include "sequencer/syn_sequencer.h"

namespace synseq {

// bank x 128 + program.
inline std::int32_t MakeVoiceKey(std::int32_t bank, std::int32_t program) { return bank * 128 + program; }

// Cuts parts sorted by ascending dynamics key into loudness groups: a part more than 0.05
// from the running mean of the open group opens the next group. Each group is keyed by the
// mean of its members' keys and sorted by ascending pitch key (stable). The parts are given
// in any order; the result map is replaced.
void BuildLoudnessGroups(std::vector<const CDBDataPhUPart*> parts, SynLoudnessGroups& out);

// Index of the key nearest `value` among `count` ascending keys read by keyAt(i), by a
// halving search; an exact tie goes to the lower key; -1 for none.
template <typename KeyAt>
std::int32_t NearestAscending(std::int32_t count, float value, KeyAt keyAt) {
  if (count <= 0) return -1;
  if (!(value > keyAt(0))) return 0;  // also for NaN
  if (value >= keyAt(count - 1)) return count - 1;
  std::int32_t lo = 0, hi = count - 1;  // first key >= value
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (keyAt(mid) >= value) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return (keyAt(lo) - value >= value - keyAt(lo - 1)) ? lo - 1 : lo;
}
// The group whose loudness key is nearest `level` (ties to the lower key); null for none.
const SynStationaryGroup* NearestLoudnessGroup(const SynLoudnessGroups& groups, float level);

}  // namespace synseq
