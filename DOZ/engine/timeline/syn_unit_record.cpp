/*
 * Returns a shared, lazily built default record and tests whether a record matches it.
 */
#include "timeline/syn_unit_record.h"

const SynUnitRecord& SynUnitRecord::Default() {
  static const SynUnitRecord kDefault;
  return kDefault;
}

bool SynUnitRecord::IsUnassigned() const { return SameUnitAs(Default()); }
