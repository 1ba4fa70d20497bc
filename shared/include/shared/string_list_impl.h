// CStringList: the IStringList that makers fill with Add, put into their owned-object
// pool and hand out. Created with `new`; destroyed only through Release (normally by the
// owning pool's ReleaseAll).
// Thread safety: Add is for the maker before the list is handed out; reads are then safe
// from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/wide.h"
#include "shared/auto_release_object.h"
#include "shared/string_list.h"

namespace Osmira4 {

class CStringList final : public IStringList, public IAutoReleaseObject {
 public:
  CStringList() = default;
  CStringList(const CStringList&) = delete;
  CStringList& operator=(const CStringList&) = delete;

  std::uint32_t GetCount() override;
  const platform::wchar* GetString(std::uint32_t index) override;
  void Release() override;

  // Appends a copy of a NUL-terminated text (empty texts and duplicates are kept).
  // Returns 0 for null (nothing added), else 1. Throws std::bad_alloc when memory runs out.
  std::int32_t Add(const platform::wchar* text);

 private:
  ~CStringList() = default;

  std::vector<platform::wstring> strings_;
};

}  // namespace Osmira4
