/*
 * Wraps one cross-synthesis group: a name plus member ids in an owned CStringList. The list is
 * filled from a record, or copied member by member from another group. HasMember is an exact
 * string match that rejects null.
 */
#include "dbm/xsynth_group_item.h"

namespace Osmira4 {

CXSynthGroup::CXSynthGroup(const XSynthGroupRecord& r)
    : name_(r.name), members_(new CStringList) {
  for (const platform::wstring& m : r.members) members_->Add(m.c_str());
}

CXSynthGroup::CXSynthGroup(const CXSynthGroup& other)
    : IXSynthGroup(), name_(other.name_), members_(new CStringList) {
  for (std::uint32_t i = 0; i < other.members_->GetCount(); ++i) {
    members_->Add(other.members_->GetString(i));
  }
}

bool CXSynthGroup::HasMember(const platform::wchar* id) const {
  if (id == nullptr) return false;
  for (std::uint32_t i = 0; i < members_->GetCount(); ++i) {
    if (platform::WcsCmp(members_->GetString(i), id) == 0) return true;
  }
  return false;
}

}  // namespace Osmira4
