// Cross-synthesis groups: read from the encoded subkey names of the X-SYNTH key, reduced
// to installed libraries, and the pair and partner questions answered from them.
#include <algorithm>
#include <array>
#include <set>

#include "dbm/dbm_app.h"
#include "dbm/registry_paths.h"
#include "dbm/xsynth_codec.h"
#include "platform/utf.h"
#include "settings_holder.h"

namespace Osmira4 {

using platform::wchar;
using platform::wstring;

// Reads, reduces to installed libraries and publishes, in that order, stopping at the first fatal
// result. The reduction uses voiceLibs_, so libraries must be loaded first.
ResultCode CDBMApp::LoadXSynthGroups() {
  groups_.clear();
  std::vector<XSynthGroupRecord> records;
  ResultCode result = static_cast<ResultCode>(ReadXSynthRegistry(&records));
  if (!IsFatalResult(result)) result = static_cast<ResultCode>(BuildXSynthGroupRecords(&records));
  if (!IsFatalResult(result)) result = static_cast<ResultCode>(PublishXSynthGroups(records));
  return result;
}

std::int32_t CDBMApp::ReadXSynthRegistry(std::vector<XSynthGroupRecord>* records) {
  records->clear();
  SettingsHolder settings = MakeSettings();
  IStringList* names = settings->EnumSubKeys(kSettingsLocalMachine, kXSynthKey);
  if (names == nullptr) return 0;
  for (std::uint32_t i = 0; i < names->GetCount(); ++i) {
    std::string utf8;
    // Subkey names that fail UTF-8 conversion or decoding are skipped silently.
    if (!platform::Utf16ToUtf8(platform::View(names->GetString(i)), &utf8)) continue;
    std::array<wstring, 3> fields;
    if (!DecodeXSynthValue(utf8, &fields)) continue;
    // Each decoded name adds one member to one group. Field 0 is the member id, field 1 the group
    // name, and field 2 is not used here. Groups keep the order in which they were first seen, and
    // a member is not added twice.
    const wstring& member = fields[0];
    const wstring& group = fields[1];
    auto record = std::find_if(records->begin(), records->end(),
                               [&](const XSynthGroupRecord& r) { return r.name == group; });
    if (record == records->end()) {
      records->push_back(XSynthGroupRecord{group, {}});
      record = records->end() - 1;
    }
    if (std::find(record->members.begin(), record->members.end(), member) ==
        record->members.end()) {
      record->members.push_back(member);
    }
  }
  return 0;
}

std::int32_t CDBMApp::BuildXSynthGroupRecords(std::vector<XSynthGroupRecord>* records) {
  std::vector<XSynthGroupRecord> kept;
  for (XSynthGroupRecord& record : *records) {
    std::vector<wstring> installed;
    for (wstring& member : record.members) {
      // Members without an installed library are dropped, and a group left with no members is
      // dropped entirely, so a kept group may have only one member.
      if (voiceLibs_.find(member) != voiceLibs_.end()) installed.push_back(std::move(member));
    }
    if (installed.empty()) continue;
    record.members = std::move(installed);
    kept.push_back(std::move(record));
  }
  *records = std::move(kept);
  return 0;
}

std::int32_t CDBMApp::PublishXSynthGroups(const std::vector<XSynthGroupRecord>& records) {
  groups_.clear();
  for (const XSynthGroupRecord& record : records) {
    groups_.push_back(std::make_unique<CXSynthGroup>(record));
  }
  return 0;
}

// Returns 1 only for two different non-null ids that share at least one group, so an id is never
// paired with itself.
std::int32_t CDBMApp::IsXSynthPair(const wchar* a, const wchar* b) {
  if (a == nullptr || b == nullptr || platform::WcsCmp(a, b) == 0) return 0;
  platform::CriticalSectionGuard data(voiceDataLock_);
  for (const auto& group : groups_) {
    if (group->HasMember(a) && group->HasMember(b)) return 1;
  }
  return 0;
}

// The returned list belongs to the app and is cleared and refilled on every call, so a result from
// an earlier call changes too. Partners are the union of all groups containing id, sorted and
// without duplicates, minus id itself. The result is null for a null id or before initialisation.
IStringList* CDBMApp::GetXSynthPartnerList(const wchar* id) {
  if (id == nullptr) return nullptr;
  platform::CriticalSectionGuard data(voiceDataLock_);
  if (initialised_ == 0) return nullptr;
  if (partnerList_ == nullptr) partnerList_ = new CPartnerList;
  partnerList_->Clear();
  std::set<wstring> partners;
  for (const auto& group : groups_) {
    if (!group->HasMember(id)) continue;
    IStringList* members = group->GetMemberList();
    for (std::uint32_t i = 0; i < members->GetCount(); ++i) partners.insert(members->GetString(i));
  }
  partners.erase(wstring(id));
  for (const wstring& partner : partners) partnerList_->Add(partner);
  return partnerList_;
}

}  // namespace Osmira4
