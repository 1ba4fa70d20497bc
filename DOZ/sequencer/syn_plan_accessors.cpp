/*
 * Turns a part's region table into frame lengths. Entry bounds-checks an index, and Inner and
 * Outer subtract the stored ends of an entry. UnitEntry maps a unit record's region and half to
 * entry 2r or 2r + 1. Every public accessor is therefore one lookup plus one subtraction, with a
 * missing entry reading as 0.
 */
#include "sequencer/syn_plan_accessors.h"

#include <algorithm>
#include <cstdint>

#include "timeline/syn_unit_record.h"
#include "voicedb/db_part.h"
#include "voicedb/db_unit.h"

namespace {

const PartRegionEntry* Entry(const CDBDataPhUPart* part, std::uint64_t index) {
  if (part == nullptr || index >= part->regions.size()) return nullptr;
  return &part->regions[static_cast<std::size_t>(index)];
}

std::int32_t Inner(const PartRegionEntry* e) {
  // The difference is taken in 64 bits and then narrowed, so an end stored before its first reads
  // as a negative length.
  return e ? static_cast<std::int32_t>(static_cast<std::int64_t>(e->steadyEnd) - e->steadyFirst) : 0;
}
std::int32_t Outer(const PartRegionEntry* e) {
  return e ? static_cast<std::int32_t>(static_cast<std::int64_t>(e->end) - e->first) : 0;
}

// Entry of half h of region r (the record's region index); none for an unset index.
const PartRegionEntry* UnitEntry(const SynUnitRecord& unit, int half) {
  // The all-ones region index marks an unset record and reads as no entry.
  if (unit.regionIndex == 0xFFFFFFFFu) return nullptr;
  // Computed in 64 bits so the doubled index cannot wrap; region 3, half 1 gives entry 7.
  return Entry(unit.part, std::uint64_t{unit.regionIndex} * 2 + (half ? 1 : 0));
}

}  // namespace

std::int32_t PartInnerLength(const CDBDataPhUPart* part, int half) { return Inner(Entry(part, half ? 1 : 0)); }
std::int32_t PartOuterLength(const CDBDataPhUPart* part, int half) { return Outer(Entry(part, half ? 1 : 0)); }
// An outer length of 10 and an inner length of 6 frames give 4 frames outside the steady range.
std::int32_t PartOuterMinusInner(const CDBDataPhUPart* part, int half) {
  return PartOuterLength(part, half) - PartInnerLength(part, half);
}
std::int32_t PartInnerLengthBoth(const CDBDataPhUPart* part) {
  return PartInnerLength(part, 0) + PartInnerLength(part, 1);
}
std::int32_t PartFrameCount(const CDBDataPhUPart* part) { return part ? part->frameCount : 0; }

std::int32_t UnitInnerLength(const SynUnitRecord& unit, int half) { return Inner(UnitEntry(unit, half)); }
std::int32_t UnitOuterLength(const SynUnitRecord& unit, int half) { return Outer(UnitEntry(unit, half)); }
std::int32_t UnitOuterMinusInner(const SynUnitRecord& unit, int half) {
  return UnitOuterLength(unit, half) - UnitInnerLength(unit, half);
}
std::int32_t UnitInnerLengthBoth(const SynUnitRecord& unit) {
  return UnitInnerLength(unit, 0) + UnitInnerLength(unit, 1);
}
std::int32_t UnitOuterLengthBoth(const SynUnitRecord& unit) {
  return UnitOuterLength(unit, 0) + UnitOuterLength(unit, 1);
}
std::int32_t UnitHalfFirstFrame(const SynUnitRecord& unit, int half) {
  const PartRegionEntry* e = UnitEntry(unit, half);
  // first is clamped to INT32_MAX so a huge stored value stays positive and -1 keeps meaning no
  // entry.
  return e != nullptr ? static_cast<std::int32_t>(std::min<std::uint32_t>(e->first, INT32_MAX)) : -1;
}

bool UnitHasParts(const CDBDataPhU* unit) { return unit != nullptr && unit->GetPartCount() > 0; }
