// Accessors of recorded unit regions, used by the unit choice and the placement.
//
// A recorded part's region table holds two entries per region r: 2r for the unit's half
// on its first phoneme, 2r + 1 for its half on its second phoneme, each with an outer range
// [first, end) and an inner range [steadyFirst, steadyEnd) of analysis frames. On a part,
// the accessors read region 0; on a unit record, the record's region index.
//
// Lengths are in analysis frames (signed: a malformed entry whose end lies before its
// first gives a negative length, as stored). A missing part, a region index without entries
// in the table, and a null argument read as length 0. Pure functions; no allocation.
#pragma once

#include <cstdint>

#include "sequencer/syn_articulation_range.h"

class CDBDataPhU;
class CDBDataPhUPart;
struct SynUnitRecord;

// Half 0 (first phoneme) or 1 (second phoneme).
std::int32_t PartInnerLength(const CDBDataPhUPart* part, int half);
std::int32_t PartOuterLength(const CDBDataPhUPart* part, int half);
std::int32_t PartOuterMinusInner(const CDBDataPhUPart* part, int half);
std::int32_t PartInnerLengthBoth(const CDBDataPhUPart* part);
std::int32_t PartFrameCount(const CDBDataPhUPart* part);

std::int32_t UnitInnerLength(const SynUnitRecord& unit, int half);
std::int32_t UnitOuterLength(const SynUnitRecord& unit, int half);
std::int32_t UnitOuterMinusInner(const SynUnitRecord& unit, int half);
std::int32_t UnitInnerLengthBoth(const SynUnitRecord& unit);
std::int32_t UnitOuterLengthBoth(const SynUnitRecord& unit);
// The first frame (outer range) of a unit record's half (entry 2r or 2r + 1) in its part; -1
// when the entry does not exist.
std::int32_t UnitHalfFirstFrame(const SynUnitRecord& unit, int half);

// The phonetic unit has at least one part.
bool UnitHasParts(const CDBDataPhU* unit);
// The range's empty flag is set or it holds no entries.
inline bool IsRangeEmpty(const SynArticulationRange& range) { return range.IsEmpty(); }
