// Library presets: read from the machine-wide keys of generation-4 libraries, turned into
// UVoices once per host application (marked under RegisteredPresets).
#include <vector>

#include "dbm/dbm_app.h"
#include "dbm/registry_paths.h"
#include "settings_holder.h"

namespace Osmira4 {

using platform::wchar;
using platform::wstring;

namespace {

// Reads each named DWORD in list order and stops at the first one that cannot be read. Targets
// read before that point keep their new values. The cast keeps the bit pattern, so a stored
// 4294967295 arrives as -1.
bool ReadPresetNumbers(ISettings* settings, const wstring& key,
                       std::initializer_list<std::pair<const wchar*, std::int32_t*>> values) {
  for (const auto& [name, target] : values) {
    std::uint32_t value = 0;
    if (settings->ReadDWORD(kSettingsLocalMachine, key.c_str(), name, &value) == 0) return false;
    *target = static_cast<std::int32_t>(value);
  }
  return true;
}

bool ReadPreset(ISettings* settings, const wstring& key, VoiceLibPresetRecord* preset) {
  // The name and the second library ID are both required. Each is cut to its maximum length by
  // ReadSettingsText.
  if (!ReadSettingsText(settings, kSettingsLocalMachine, key, u"UVOICE_NAME", kMaxNameUnits, &preset->name) ||
      !ReadSettingsText(settings, kSettingsLocalMachine, key, u"ID2", kMaxPresetSecondaryIdUnits, &preset->secondaryId)) {
    return false;
  }
  std::int32_t* p = preset->parameter;
  std::int32_t* q = preset->parameter2;
  // Only indexes 0–3 of parameter and 0–3 and 5 of parameter2 are read. The other entries keep the
  // values they had before.
  return ReadPresetNumbers(settings, key + u"\\vPrm",
                           {{u"BRE", &p[0]}, {u"BRI", &p[1]}, {u"CLE", &p[2]}, {u"GEN", &p[3]}}) &&
         ReadPresetNumbers(settings, key + u"\\vPrm2",
                           {{u"BRE", &q[0]}, {u"BRI", &q[1]}, {u"CLE", &q[2]}, {u"GEN", &q[3]},
                            {u"VOL", &q[5]}});
}

// True when the names of `list` hold `name` exactly.
bool ListHolds(IStringList* list, const wstring& name) {
  // A null list, for example from a mark key that does not exist, holds no name.
  if (list == nullptr) return false;
  for (std::uint32_t i = 0; i < list->GetCount(); ++i) {
    if (name == list->GetString(i)) return true;
  }
  return false;
}

}  // namespace

// Each subkey of key\lib\Presets is one preset, keyed in the map by the subkey name. A preset that
// cannot be read in full is skipped. A missing Presets key gives an empty map and still returns
// kResultOk.
ResultCode CDBMApp::ReadVoiceLibPresets(const wchar* key, const wstring& lib,
                                        VoiceLibPresetMap* out) {
  out->clear();
  SettingsHolder settings = MakeSettings();
  const wstring presetsKey = wstring(key) + u"\\" + lib + u"\\Presets";
  IStringList* subkeys = settings->EnumSubKeys(kSettingsLocalMachine, presetsKey.c_str());
  if (subkeys == nullptr) return kResultOk;
  for (std::uint32_t i = 0; i < subkeys->GetCount(); ++i) {
    VoiceLibPresetRecord preset;
    preset.key = subkeys->GetString(i);
    if (!ReadPreset(settings.get(), presetsKey + u"\\" + preset.key, &preset)) continue;
    // The library whose key held the preset is its primary library.
    preset.primaryId = lib;
    out->emplace(preset.key, std::move(preset));
  }
  return kResultOk;
}

// Adds one UVoice record for each preset that meets all of these conditions: it has no mark under
// the current user's RegisteredPresets\<primaryId>, both of its libraries are known and belong to
// some group, no record already pairs the same two libraries, and its bank has a free program
// change. Returns 1 when at least one record was added. With no groups it returns 0 and changes
// nothing.
std::int32_t CDBMApp::ApplyRegisteredPresets(UVoiceRecordMap* records) {
  if (groups_.empty()) return 0;
  std::int32_t applied = 0;
  SettingsHolder settings = MakeSettings();
  const wstring marksBase = wstring(kUserBaseKey) + u"\\" + ApplicationId() + u"\\" +
                            kRegisteredPresetsName + u"\\";
  const auto inSomeGroup = [this](const wstring& id) {
    for (const auto& group : groups_) {
      if (group->HasMember(id.c_str())) return true;
    }
    return false;
  };
  for (const auto& [libId, lib] : voiceLibs_) {
    const auto presets = libraryPresets_.find(libId);
    if (presets == libraryPresets_.end()) continue;
    for (const auto& [key, preset] : presets->second) {
      IStringList* marks =
          settings->EnumSubKeys(kSettingsCurrentUser, (marksBase + preset.primaryId).c_str());
      // The mark is written by the configuration writer under the same primary ID and preset key.
      // A preset is therefore added once and not again after the configuration has been saved.
      if (ListHolds(marks, key)) continue;
      const auto primary = voiceLibs_.find(preset.primaryId);
      const auto secondary = voiceLibs_.find(preset.secondaryId);
      if (primary == voiceLibs_.end() || secondary == voiceLibs_.end()) continue;
      if (!inSomeGroup(preset.primaryId) || !inSomeGroup(preset.secondaryId)) continue;
      bool exists = false;
      for (const auto& [address, r] : *records) {
        if (r.voiceLibId == preset.primaryId && r.secondaryVoiceLibId == preset.secondaryId) {
          exists = true;
          break;
        }
      }
      if (exists) continue;
      // The bank is the primary library's language ID.
      const std::int64_t bank = primary->second->LanguageId();
      const std::int32_t programChange = LowestFreeProgramChange(*records, bank);
      // A bank with no free program change skips the preset and does not stop the loop.
      if (programChange < 0) continue;
      UVoiceRecord r;
      r.bankSelect = static_cast<std::int32_t>(bank);
      r.programChange = programChange;
      std::copy(std::begin(preset.parameter), std::end(preset.parameter), r.parameter);
      std::copy(std::begin(preset.parameter2), std::end(preset.parameter2), r.parameter2);
      r.name = preset.name;
      r.voiceLibName = primary->second->Name();
      r.secondaryVoiceLibName = secondary->second->Name();
      r.voiceLibId = preset.primaryId;
      r.secondaryVoiceLibId = preset.secondaryId;
      r.presetName = key;
      // The record is stored at once under its address, so the next preset's
      // LowestFreeProgramChange sees that slot as taken.
      records->emplace(UVoiceAddress{r.bankSelect, r.programChange}, std::move(r));
      applied = 1;
    }
  }
  return applied;
}

}  // namespace Osmira4
