/*
 * Holds a growable list of owned wide strings. Add copies each non-null text, GetString returns
 * null for an index past the end, and Release deletes the list.
 */
#include "shared/string_list_impl.h"

namespace Osmira4 {

std::uint32_t CStringList::GetCount() { return static_cast<std::uint32_t>(strings_.size()); }

const platform::wchar* CStringList::GetString(std::uint32_t index) {
  if (index >= strings_.size()) return nullptr;
  return strings_[index].c_str();
}

void CStringList::Release() { delete this; }

std::int32_t CStringList::Add(const platform::wchar* text) {
  if (text == nullptr) return 0;
  strings_.emplace_back(platform::View(text));
  return 1;
}

}  // namespace Osmira4
