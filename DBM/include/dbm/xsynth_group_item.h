// CXSynthGroup: a published cross-synthesis group (name and member ids).
// Ownership: owned by the voice database or by an iterator; the member list belongs to
// the group.
// Thread safety: immutable once made; any thread may read it.
#pragma once

#include <memory>

#include "dbm/records.h"
#include "osmira/xsynth_group.h"
#include "platform/wide.h"
#include "shared/string_list_impl.h"

namespace Osmira4 {

class CXSynthGroup final : public IXSynthGroup {
 public:
  explicit CXSynthGroup(const XSynthGroupRecord& record);
  CXSynthGroup(const CXSynthGroup& other);
  CXSynthGroup& operator=(const CXSynthGroup&) = delete;
  ~CXSynthGroup() = default;

  const platform::wchar* GetName() override { return name_.c_str(); }
  IStringList* GetMemberList() override { return members_.get(); }

  // True when `id` is a member (exact comparison).
  bool HasMember(const platform::wchar* id) const;

 private:
  struct ListReleaser {
    void operator()(CStringList* list) const { list->Release(); }
  };

  platform::wstring name_;
  std::unique_ptr<CStringList, ListReleaser> members_;
};

}  // namespace Osmira4
