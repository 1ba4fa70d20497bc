// The UVoice editor's view of its working set, ordered by bank select then program change.
//
// Ownership: the list and the items it gives belong to the editor that returned it; they
// stay valid until that editor is released (a discarding EndEdit replaces the items).
// Thread safety: none of its own; use it under the same serialisation as its editor.
#pragma once

#include <cstdint>

#include "osmira/uvoice.h"

namespace Osmira4 {

class IUVoiceList {
 public:
  // Slot 0: number of UVoices.
  virtual std::int32_t GetCount() = 0;
  // Slot 1: the index-th UVoice, or null for an index at or above the count.
  virtual IUVoice* GetUVoice(std::uint32_t index) = 0;

 protected:
  ~IUVoiceList() = default;
};

}  // namespace Osmira4
