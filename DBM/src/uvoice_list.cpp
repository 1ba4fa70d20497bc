/*
 * Rebuilds the list as non-owning pointers into a UVoiceMap, stably sorted by bank select and then
 * program change, so the list depends on the map's items staying alive.
 */
#include "dbm/uvoice_list.h"

#include <algorithm>

namespace Osmira4 {

void CUVoiceList::Refresh(const UVoiceMap& workingSet) {
  items_.clear();
  items_.reserve(workingSet.size());
  for (const auto& [address, item] : workingSet) items_.push_back(item.get());
  std::stable_sort(items_.begin(), items_.end(), CompareUVoiceOrder);
}

}  // namespace Osmira4
