// CUVoiceList: the editor's view of its working set, sorted by (bank select, program
// change). It does not own the items.
// Thread safety: used under its editor's lock.
#pragma once

#include <cstdint>
#include <vector>

#include "dbm/uvoice_item.h"
#include "osmira/uvoice_list.h"

namespace Osmira4 {

class CUVoiceList final : public IUVoiceList {
 public:
  std::int32_t GetCount() override { return static_cast<std::int32_t>(items_.size()); }
  IUVoice* GetUVoice(std::uint32_t index) override {
    return index < items_.size() ? items_[index] : nullptr;
  }

  // Empties the list, appends every working item in map order, then sorts it with
  // CompareUVoiceOrder.
  void Refresh(const UVoiceMap& workingSet);

 private:
  std::vector<IUVoice*> items_;
};

}  // namespace Osmira4
