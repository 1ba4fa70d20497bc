// Plain records of the voice database manager: the data of a voice library, a UVoice, a
// library preset, a cross-synthesis group and the expression library while they are read,
// reconciled or written, before the item objects are made from them.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "dbm/registry_paths.h"
#include "platform/wide.h"

namespace Osmira4 {

// One installed voice library while it is scanned and checked.
struct VoiceLibRecord {
  platform::wstring id;            // at most 16 characters
  platform::wstring drp;           // at most 6 characters
  std::uint32_t generation = 0;    // 2, 3 or 4: the registry key it was found under
  std::uint32_t languageId = 0;    // bank select of its UVoices, 0..127
  platform::wstring name;          // VOICENAME of its .uvd ("(V2)" appended for generation 2)
  platform::wstring databasePath;  // full path of its .ddb, '/' separators
  platform::wstring folder;        // PATH without a trailing separator, '/' separators
  std::int32_t defaultParameter[5] = {};
};

// (bank select, program change): the address of a UVoice, ordered as signed values.
using UVoiceAddress = std::pair<std::int32_t, std::int32_t>;

// One UVoice while it is read, reconciled, validated or written.
struct UVoiceRecord {
  std::int32_t bankSelect = 0;
  std::int32_t programChange = 0;
  std::uint32_t isDefault = 0;
  std::int32_t parameter[5] = {};   // breathiness, brightness, clearness, gender, opening
  std::int32_t parameter2[6] = {};  // the same five and volume (secondary library in use)
  platform::wstring name;
  platform::wstring voiceLibName;
  platform::wstring secondaryVoiceLibName;
  platform::wstring voiceLibId;
  platform::wstring secondaryVoiceLibId;  // empty for none
  platform::wstring presetName;           // library preset it was made from, or empty
};
using UVoiceRecordMap = std::map<UVoiceAddress, UVoiceRecord>;

// Lowest program change 0..127 of `bank` that no entry of `uvoices` (a map keyed by
// UVoiceAddress) uses; -1 when none is free or the bank is outside 0..127.
template <class UVoiceAddressMap>
std::int32_t LowestFreeProgramChange(const UVoiceAddressMap& uvoices, std::int64_t bank) {
  if (bank < 0 || bank > kMaxBankSelect) return -1;
  const auto b = static_cast<std::int32_t>(bank);
  for (std::int32_t pc = 0; pc <= kMaxProgramChange; ++pc) {
    if (uvoices.find({b, pc}) == uvoices.end()) return pc;
  }
  return -1;
}

// One preset of a generation-4 voice library.
struct VoiceLibPresetRecord {
  platform::wstring key;          // its registry subkey name
  platform::wstring name;         // UVOICE_NAME, at most 260 characters
  platform::wstring primaryId;    // the library it is filed under
  platform::wstring secondaryId;  // ID2, at most 17 characters
  std::int32_t parameter[5] = {};
  std::int32_t parameter2[6] = {};
};
using VoiceLibPresetMap = std::map<platform::wstring, VoiceLibPresetRecord>;

// One cross-synthesis group while it is read.
struct XSynthGroupRecord {
  platform::wstring name;
  std::vector<platform::wstring> members;  // voice-library ids, first appearance, no duplicates
};

// One point of a vibrato curve: position 0..1 and value.
struct ExpVibratoPoint {
  double x = 0.0;
  std::int32_t y = 0;
};

// One vibrato preset of the expression library.
struct ExpVibratoRecord {
  std::int32_t number = 0;
  platform::wstring name;
  platform::wstring fileName;
  std::map<std::int32_t, std::vector<ExpVibratoPoint>> breakpoints;  // 0 depth, 1 rate
};

// The expression library while it is read.
struct ExpLibRecord {
  platform::wstring name;
  platform::wstring path;    // full path of its .ddb, '/' separators
  platform::wstring folder;  // <ROOT_PATH>/expdbdir/vexp1
  std::vector<ExpVibratoRecord> vibratos;
};

}  // namespace Osmira4
