/*
 * Turns the host's UVoice table into owned 124-byte rows. Set widens 64-byte rows field by field,
 * while SetV4 copies 124-byte rows whole.
 */
#include "voice/host_uvoice_table.h"

#include <algorithm>
#include <cstring>

namespace {

// Both setters treat a null table, a non-positive count or null entries as an empty table.
bool HasRows(const DSEUVoiceTable* table) {
  return table != nullptr && table->count > 0 && table->entries != nullptr;
}

}  // namespace

void HostUVoiceTable::Set(const DSEUVoiceTable* table) {
  std::vector<UVoiceTableEntryV4> rows;
  if (HasRows(table)) {
    rows.resize(static_cast<std::size_t>(table->count));
    const auto* in = static_cast<const UVoiceTableEntry*>(table->entries);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      UVoiceTableEntryV4& row = rows[i];
      // Zeroing first leaves every field the short row lacks at 0.
      std::memset(&row, 0, sizeof row);
      row.bankSelect = in[i].bankSelect;
      row.programChange = in[i].programChange;
      std::copy_n(in[i].parameters, 5, row.parameters);
      std::copy_n(in[i].voiceLibraryId, 16, row.voiceLibraryId);
    }
  }
  // Rows are built aside and swapped in, so the old rows stay in place until the new ones are
  // fully built.
  rows_.swap(rows);
}

void HostUVoiceTable::SetV4(const DSEUVoiceTable* table) {
  std::vector<UVoiceTableEntryV4> rows;
  if (HasRows(table)) {
    const auto* in = static_cast<const UVoiceTableEntryV4*>(table->entries);
    rows.assign(in, in + table->count);
  }
  rows_.swap(rows);
}
