// The host's UVoice table as last set by DOZSetUVoiceTable or DOZSetUVoiceTableV4, kept
// in the 124-byte row form. The engine's voice table matches these rows to the loaded
// singers when a static setting is applied.
//
// Threads: written under the engine mutex; read by calls that hold it.
#pragma once

#include <vector>

#include "osmira/doz_records.h"

class HostUVoiceTable {
 public:
  // Replaces the rows with the table's 64-byte rows: bank, program, the five parameters
  // and at most 16 characters of the id; the secondary fields stay zero. A null table or
  // a count of 0 or less leaves the table empty.
  void Set(const DSEUVoiceTable* table);
  // Replaces the rows with the table's 124-byte rows, copied whole.
  void SetV4(const DSEUVoiceTable* table);

  const std::vector<UVoiceTableEntryV4>& rows() const { return rows_; }

 private:
  std::vector<UVoiceTableEntryV4> rows_;
};
