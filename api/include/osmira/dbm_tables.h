// Flat, fixed-layout views of the voice database that the API's voice database wrapper
// builds for hosts that prefer plain records (see dbm_module.h).
// Every text is NUL-terminated within its field; a longer text is cut to the field's size
// less one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Osmira4 {

// One installed voice library (8756 bytes, zero-filled before it is written).
struct VoiceLibTableRow {
  std::uint32_t languageId;
  char16_t id[17];
  char16_t name[261];
  char16_t path[4097];
  std::uint8_t padding[2];
};
static_assert(sizeof(VoiceLibTableRow) == 8756);
static_assert(offsetof(VoiceLibTableRow, id) == 4);
static_assert(offsetof(VoiceLibTableRow, name) == 38);
static_assert(offsetof(VoiceLibTableRow, path) == 560);

// The table of installed voice libraries, owned by the wrapper that returned it.
struct VoiceLibTable {
  std::uint32_t count;
  const VoiceLibTableRow* rows;  // `count` rows, or null
};
static_assert(sizeof(VoiceLibTable) == 16);
static_assert(offsetof(VoiceLibTable, rows) == 8);

// One UVoice (1108 bytes), filled into the caller's buffer after zero-filling it.
struct UVoiceParamRecord {
  std::int32_t bankSelect;
  std::int32_t programChange;
  std::int32_t parameter[5];  // indices as UVoiceParameterIndex
  char16_t name[261];
  char16_t voiceLibName[261];
  char16_t voiceLibId[17];
  std::uint8_t padding[2];
};
static_assert(sizeof(UVoiceParamRecord) == 1108);
static_assert(offsetof(UVoiceParamRecord, parameter) == 8);
static_assert(offsetof(UVoiceParamRecord, name) == 28);
static_assert(offsetof(UVoiceParamRecord, voiceLibName) == 550);
static_assert(offsetof(UVoiceParamRecord, voiceLibId) == 1072);

}  // namespace Osmira4
