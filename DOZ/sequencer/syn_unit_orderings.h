// Orderings of recorded unit parts and of unit records by their parts, for sorting
// candidates. Pure functions; a null part sorts as a part with keys 0.
#pragma once

#include <cstdint>
#include <vector>

class CDBDataPhUPart;
struct SynUnitRecord;

// Ascending pitch key (the recorded pitch).
bool PartLessBySortKey(const CDBDataPhUPart* a, const CDBDataPhUPart* b);
// Ascending dynamics key (the recorded level).
bool PartLessByLevel(const CDBDataPhUPart* a, const CDBDataPhUPart* b);
bool UnitLessBySortKey(const SynUnitRecord& a, const SynUnitRecord& b);
bool UnitLessByLevel(const SynUnitRecord& a, const SynUnitRecord& b);

// With L(x) the inner lengths of x's first two region entries added: when the shorter L is
// at least 0.8 of the longer, the smaller L first; otherwise ascending preference value, the
// smaller L first on equal values. This is not a strict weak ordering (similar lengths chain
// across dissimilar ones), so sort with SortPartsByLengthThenValue, never std::sort.
bool PartLessByLengthThenValue(const CDBDataPhUPart* a, const CDBDataPhUPart* b);
// Stable insertion sort by PartLessByLengthThenValue: defined for any comparator outcome
// (std::sort may read outside the range with an inconsistent ordering). Allocates nothing.
void SortPartsByLengthThenValue(std::vector<const CDBDataPhUPart*>& parts);
