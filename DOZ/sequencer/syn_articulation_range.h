// The articulation index of a singer and ranges of its entries.
//
// The index maps a unit key ("left right", e.g. "[a b]" keys, built by the articulation
// index builder) to the database units that can play it, in key order; a range designates
// the entries of one key. The index is built per singer, owned by the singer (a singer
// attachment) and read-only while notes are planned.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "timeline/syn_unit_record.h"

using SynArticulationIndex = std::multimap<std::string, SynUnitRecord>;

// Entries [first, last) of an articulation index. `empty` is 1 for a range that designates
// nothing (the iterators are then not to be used).
struct SynArticulationRange {
  SynArticulationIndex::const_iterator first{};
  SynArticulationIndex::const_iterator last{};
  std::uint8_t empty = 1;

  // The empty flag is set, or there are no entries between the ends.
  bool IsEmpty() const { return empty != 0 || first == last; }
};
