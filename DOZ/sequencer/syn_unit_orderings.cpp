/*
 * Comparators for candidate parts by recorded pitch key, by dynamics key, or by inner length then
 * preference, with unit-record forms that compare the records' parts. An insertion sort is
 * provided for the length-then-preference order. A null part reads as keys 0 and inner length 0.
 */
#include "sequencer/syn_unit_orderings.h"

#include <algorithm>

#include "sequencer/syn_plan_accessors.h"
#include "timeline/syn_unit_record.h"
#include "voicedb/db_part.h"

namespace {

float Pitch(const CDBDataPhUPart* p) { return p ? p->pitchKey : 0.0f; }
float Level(const CDBDataPhUPart* p) { return p ? p->dynamicsKey : 0.0f; }
float Preference(const CDBDataPhUPart* p) { return p ? p->preferenceValue : 0.0f; }
// Negative inner lengths are clamped to 0.
std::int64_t InnerBoth(const CDBDataPhUPart* p) { return std::max<std::int64_t>(0, PartInnerLengthBoth(p)); }

}  // namespace

bool PartLessBySortKey(const CDBDataPhUPart* a, const CDBDataPhUPart* b) { return Pitch(a) < Pitch(b); }
bool PartLessByLevel(const CDBDataPhUPart* a, const CDBDataPhUPart* b) { return Level(a) < Level(b); }
bool UnitLessBySortKey(const SynUnitRecord& a, const SynUnitRecord& b) { return PartLessBySortKey(a.part, b.part); }
bool UnitLessByLevel(const SynUnitRecord& a, const SynUnitRecord& b) { return PartLessByLevel(a.part, b.part); }

bool PartLessByLengthThenValue(const CDBDataPhUPart* a, const CDBDataPhUPart* b) {
  const std::int64_t la = InnerBoth(a);
  const std::int64_t lb = InnerBoth(b);
  const std::int64_t shorter = std::min(la, lb);
  const std::int64_t longer = std::max(la, lb);
  // shorter / longer >= 0.8 without dividing (equal lengths, also both 0, count as similar).
  if (shorter * 5 >= longer * 4) return la < lb;
  const float pa = Preference(a);
  const float pb = Preference(b);
  if (pa != pb) return pa < pb;
  // On equal preference values the order falls back to length.
  return la < lb;
}

void SortPartsByLengthThenValue(std::vector<const CDBDataPhUPart*>& parts) {
  for (std::size_t i = 1; i < parts.size(); ++i) {
    const CDBDataPhUPart* item = parts[i];
    std::size_t j = i;
    // The strict less-than stops at an item that is not smaller, so equal items keep their order.
    // Each item is compared only with items to its left, and j stops at 0, so no index leaves the
    // vector.
    while (j > 0 && PartLessByLengthThenValue(item, parts[j - 1])) {
      parts[j] = parts[j - 1];
      --j;
    }
    parts[j] = item;
  }
}
