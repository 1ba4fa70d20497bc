#include "engine_library.h"

namespace engine {

EngineLibrary& EngineLibrary::Get() {
  static EngineLibrary library;
  return library;
}

EngineSlot* EngineLibrary::Slot(std::int32_t index) {
  if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(kDOZSlotCount)) {
    return nullptr;
  }
  return &slots[index];
}

std::int32_t EngineLibrary::ClaimFreeSlot() {
  for (std::int32_t i = 0; i < kDOZSlotCount; ++i) {
    bool expected = false;
    if (slots[i].claimed.compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

}  // namespace engine
