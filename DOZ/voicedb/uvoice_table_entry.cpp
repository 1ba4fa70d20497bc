/*
 * Measures, compares and writes the UTF-16 id fields of UVoice table rows, never going past a
 * field.
 */
#include "voicedb/uvoice_table_entry.h"

std::size_t UVoiceIdLength(const platform::wchar* field, std::size_t fieldUnits) {
  if (field == nullptr) return 0;
  std::size_t n = 0;
  while (n < fieldUnits && field[n] != 0) ++n;
  return n;
}

bool UVoiceIdsEqual(const platform::wchar* a, const platform::wchar* b, std::size_t fieldUnits) {
  std::size_t la = UVoiceIdLength(a, fieldUnits);
  std::size_t lb = UVoiceIdLength(b, fieldUnits);
  // A null field has length 0, so it equals an empty id.
  if (la != lb) return false;
  for (std::size_t i = 0; i < la; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

void SetUVoiceId(platform::wchar* field, const platform::wchar* id, std::size_t maxUnits) {
  if (field == nullptr) return;
  // The copy is clamped to the field. With the default 16 units, at least two trailing zeros
  // remain.
  if (maxUnits > kUVoiceIdField) maxUnits = kUVoiceIdField;
  std::size_t n = 0;
  if (id != nullptr) {
    while (n < maxUnits && id[n] != 0) {
      field[n] = id[n];
      ++n;
    }
  }
  for (; n < kUVoiceIdField; ++n) field[n] = 0;
}
