// CPartnerList: the one string list that the voice database refills at every partner
// query and keeps until shut-down.
// Ownership: owned by the voice database; receivers never free it.
// Thread safety: filled under the voice data lock; a receiver reads it until its next
// refill.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wide.h"
#include "shared/auto_release_object.h"
#include "shared/string_list.h"

namespace Osmira4 {

class CPartnerList final : public IStringList, public IAutoReleaseObject {
 public:
  CPartnerList() = default;
  CPartnerList(const CPartnerList&) = delete;
  CPartnerList& operator=(const CPartnerList&) = delete;

  std::uint32_t GetCount() override { return static_cast<std::uint32_t>(strings_.size()); }
  const platform::wchar* GetString(std::uint32_t index) override {
    return index < strings_.size() ? strings_[index].c_str() : nullptr;
  }
  void Release() override { delete this; }

  void Clear() { strings_.clear(); }
  void Add(const platform::wstring& text) { strings_.push_back(text); }

 private:
  ~CPartnerList() = default;

  std::vector<platform::wstring> strings_;
};

}  // namespace Osmira4
