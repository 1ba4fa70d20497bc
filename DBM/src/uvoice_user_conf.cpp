// The user's UVoices: read from the per-user registry, reconciled with the installed
// libraries and presets, validated, written back and built into UVoice items.
#include <set>
#include <vector>

#include "dbm/dbm_app.h"
#include "dbm/registry_paths.h"
#include "dbm/uvoice_conf_writer.h"
#include "settings_holder.h"

namespace Osmira4 {

using platform::wchar;
using platform::wstring;

namespace {

// Fails only when the text cannot be read; the text is not checked before Wtol converts it.
bool ReadUserNumber(ISettings* settings, const wstring& key, const wchar* name,
                    std::int32_t* out) {
  wstring text;
  if (!ReadSettingsText(settings, kSettingsCurrentUser, key, name, kMaxNumberUnits, &text)) return false;
  *out = platform::Wtol(text.c_str());
  return true;
}

// Stops at the first value that cannot be read. Targets before it keep the values already read,
// and later targets are left untouched.
bool ReadUserNumbers(ISettings* settings, const wstring& key,
                     std::initializer_list<std::pair<const wchar*, std::int32_t*>> values) {
  for (const auto& [name, target] : values) {
    if (!ReadUserNumber(settings, key, name, target)) return false;
  }
  return true;
}

// A bank select or program change as stored: taken as unsigned, at most 127.
bool IsAddressPart(std::int32_t value) {
  // The unsigned cast turns a negative value into a huge one, so -1 fails just as 128 does.
  return static_cast<std::uint32_t>(value) <= static_cast<std::uint32_t>(kMaxProgramChange);
}

// A subkey counts only when every value reads and both address parts are in range. The && chain
// stops at the first failure, which can leave r partly filled. Index 4 of both parameter arrays is
// not among the values read.
bool ReadUVoiceSubkey(ISettings* settings, const wstring& key, UVoiceRecord* r) {
  std::int32_t* p = r->parameter;
  std::int32_t* q = r->parameter2;
  return ReadUserNumber(settings, key, u"VBS", &r->bankSelect) && IsAddressPart(r->bankSelect) &&
         ReadUserNumber(settings, key, u"VPC", &r->programChange) &&
         IsAddressPart(r->programChange) &&
         ReadSettingsText(settings, kSettingsCurrentUser, key, u"ID", kMaxIdUnits, &r->voiceLibId) &&
         ReadSettingsText(settings, kSettingsCurrentUser, key, u"ID2", kMaxIdUnits, &r->secondaryVoiceLibId) &&
         ReadSettingsText(settings, kSettingsCurrentUser, key, u"UVOICE_NAME", kMaxNameUnits, &r->name) &&
         ReadUserNumbers(settings, key + u"\\vPrm",
                         {{u"BRE", &p[0]}, {u"BRI", &p[1]}, {u"CLE", &p[2]}, {u"GEN", &p[3]}}) &&
         ReadUserNumbers(settings, key + u"\\vPrm2",
                         {{u"BRE", &q[0]},
                          {u"BRI", &q[1]},
                          {u"CLE", &q[2]},
                          {u"GEN", &q[3]},
                          {u"VOL", &q[5]}});
}

// Flags the record at the preferred address, or else the first record in map order. An empty map
// is left as it is.
void MarkDefault(UVoiceRecordMap* records, const UVoiceAddress& preferred) {
  if (records->empty()) return;
  const auto found = records->find(preferred);
  (found != records->end() ? found : records->begin())->second.isDefault = 1;
}

}  // namespace

// Order matters here. The stored records are read and then reconciled against voiceLibs_ and,
// through IsXSynthPair, groups_, so both must be loaded first. The records are written back only
// when something changed and some remain, and are then built into items. A fatal write result
// returns early, with uvoices_ already cleared.
ResultCode CDBMApp::LoadUVoices() {
  uvoices_.clear();
  UVoiceRecordMap records;
  ReadUVoiceUserConf(&records);
  const std::int32_t changed = ReconcileUVoices(&records);
  if (changed != 0 && !records.empty()) {
    const ResultCode written = WriteUVoiceUserConf(records);
    if (IsFatalResult(written)) return written;
  }
  return static_cast<ResultCode>(BuildUVoices(records));
}

std::int32_t CDBMApp::ReadUVoiceUserConf(UVoiceRecordMap* records) {
  records->clear();
  // Without a usable DEFAULT subkey, the preferred default address stays at bank 0, program change
  // 0.
  UVoiceAddress defaultAddress{0, 0};
  SettingsHolder settings = MakeSettings();
  const wstring conf =
      wstring(kUserBaseKey) + u"\\" + ApplicationId() + u"\\" + kUVoiceConfName;
  IStringList* subkeys = settings->EnumSubKeys(kSettingsCurrentUser, conf.c_str());
  for (std::uint32_t i = 0; subkeys != nullptr && i < subkeys->GetCount(); ++i) {
    const wstring name = subkeys->GetString(i);
    const wstring key = conf + u"\\" + name;
    // DEFAULT holds only the preferred default address, not a UVoice. A bank select that is bad or
    // unreadable discards it, while a program change that is bad or missing falls back to 0.
    if (name == u"DEFAULT") {
      std::int32_t bank = 0;
      if (!ReadUserNumber(settings.get(), key, u"VBS", &bank)) continue;
      if (bank < 0 || bank > kMaxBankSelect) continue;
      defaultAddress.first = bank;
      std::int32_t programChange = 0;
      const bool read = ReadUserNumber(settings.get(), key, u"VPC", &programChange);
      defaultAddress.second =
          read && programChange >= 0 && programChange <= kMaxProgramChange ? programChange : 0;
      continue;
    }
    UVoiceRecord record;
    if (!ReadUVoiceSubkey(settings.get(), key, &record)) continue;
    // emplace keeps the first record at an address, so a later subkey with the same bank select
    // and program change is dropped.
    records->emplace(UVoiceAddress{record.bankSelect, record.programChange}, std::move(record));
  }
  MarkDefault(records, defaultAddress);
  return 0;
}

// Returns 1 when the records no longer match what was read, which tells LoadUVoices to write them
// back.
std::int32_t CDBMApp::ReconcileUVoices(UVoiceRecordMap* records) {
  std::int32_t changed = 0;
  // Keep pass.
  for (auto it = records->begin(); it != records->end();) {
    UVoiceRecord& r = it->second;
    const auto primary = voiceLibs_.find(r.voiceLibId);
    // A UVoice whose primary library is no longer installed is removed.
    if (primary == voiceLibs_.end()) {
      it = records->erase(it);
      changed = 1;
      continue;
    }
    r.voiceLibName = primary->second->Name();
    if (!r.secondaryVoiceLibId.empty()) {
      const auto secondary = voiceLibs_.find(r.secondaryVoiceLibId);
      // The secondary library must be installed and form a cross-synthesis pair with the primary.
      // Otherwise the secondary link and all of parameter2 are cleared, and that clearing does not
      // set changed by itself.
      if (secondary != voiceLibs_.end() &&
          IsXSynthPair(r.voiceLibId.c_str(), r.secondaryVoiceLibId.c_str()) == 1) {
        r.secondaryVoiceLibName = secondary->second->Name();
      } else {
        r.secondaryVoiceLibId.clear();
        r.secondaryVoiceLibName.clear();
        std::fill(std::begin(r.parameter2), std::end(r.parameter2), 0);
      }
    }
    ++it;
  }
  // Completion pass: a UVoice for every library that has none.
  for (const auto& [id, lib] : voiceLibs_) {
    bool named = false;
    for (const auto& [address, r] : *records) {
      if (r.voiceLibId == id) {
        named = true;
        break;
      }
    }
    if (named) continue;
    const std::int32_t programChange = LowestFreeProgramChange(*records, lib->LanguageId());
    if (programChange < 0) break;
    UVoiceRecord r;
    r.bankSelect = static_cast<std::int32_t>(lib->LanguageId());
    r.programChange = programChange;
    r.name = lib->Name();
    r.voiceLibName = lib->Name();
    r.voiceLibId = id;
    // Only five default parameters are copied; parameter2 and the secondary library stay empty.
    std::copy(lib->DefaultParameters(), lib->DefaultParameters() + 5, r.parameter);
    records->emplace(UVoiceAddress{r.bankSelect, r.programChange}, std::move(r));
    changed = 1;
  }
  if (ApplyRegisteredPresets(records) != 0) changed = 1;
  bool hasDefault = false;
  for (const auto& [address, r] : *records) hasDefault = hasDefault || r.isDefault != 0;
  // Reconciliation can remove the record that held the flag, so the first remaining record takes
  // it. This alone does not count as a change.
  if (!hasDefault && !records->empty()) records->begin()->second.isDefault = 1;
  return changed;
}

// Checks both directions: every record names an installed library, and every installed library has
// at least one record.
ResultCode CDBMApp::ValidateUVoiceRecords(const UVoiceRecordMap& records) {
  std::set<wstring> used;
  for (const auto& [address, r] : records) {
    if (voiceLibs_.find(r.voiceLibId) == voiceLibs_.end()) return kResultInconsistentUVoiceConfs;
    used.insert(r.voiceLibId);
  }
  for (const auto& [id, lib] : voiceLibs_) {
    if (used.find(id) == used.end()) return kResultInconsistentUVoiceConfs;
  }
  return kResultOk;
}

ResultCode CDBMApp::WriteUVoiceUserConf(const UVoiceRecordMap& records) {
  // rewriteLock_ serialises rewrites of the stored configuration.
  std::lock_guard rewrite(rewriteLock_);
  return WriteUVoiceConfiguration(ApplicationId(), records);
}

// The items are built outside voiceDataLock_, and only the swap into uvoices_ happens under it.
// The old items are moved to retiredUVoices_ instead of being destroyed, so existing pointers to
// them keep pointing at live objects.
std::int32_t CDBMApp::BuildUVoices(const UVoiceRecordMap& records) {
  UVoiceMap built;
  for (const auto& [address, r] : records) built.emplace(address, std::make_unique<CUVoice>(r));
  platform::CriticalSectionGuard data(voiceDataLock_);
  RetireUVoices();
  uvoices_ = std::move(built);
  return 0;
}

void CDBMApp::RetireUVoices() {
  retiredUVoices_.reserve(retiredUVoices_.size() + uvoices_.size());
  for (auto& [address, item] : uvoices_) retiredUVoices_.push_back(std::move(item));
  uvoices_.clear();
}

}  // namespace Osmira4
