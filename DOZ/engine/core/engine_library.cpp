/*
 * The single library object, one-time class registration and slot lookup and claiming are provided
 * here. The object is a function-local static, built on the first Get and shared by every export.
 */
#include "engine_library.h"

#include <mutex>

#include "timeline/syn_fluctuation.h"
#include "voicedb/random_function.h"
#include "voicedb/voice_model_registry.h"

namespace engine {

EngineLibrary& EngineLibrary::Get() {
  static EngineLibrary library;
  return library;
}

namespace {

// The fluctuation's generator mode draws from the engine's shuffle generator.
float EngineGaussian(std::int32_t& seed) {
  static CRandomFunction source;
  return source.Gaussian(seed);
}

}  // namespace

void EngineLibrary::RegisterClassesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterAllVoiceLibraryChunkClasses();
    SynFluctuation::SetGaussianSource(&EngineGaussian);
  });
}

EngineSlot* EngineLibrary::Slot(std::int32_t index) {
  // The unsigned cast also rejects negative indexes: -1 becomes 4294967295.
  if (static_cast<std::uint32_t>(index) >= static_cast<std::uint32_t>(kDOZSlotCount)) {
    return nullptr;
  }
  return &slots[index];
}

std::int32_t EngineLibrary::ClaimFreeSlot() {
  for (std::int32_t i = 0; i < kDOZSlotCount; ++i) {
    bool expected = false;
    // The compare-exchange lets only one of several concurrent callers win a given slot; the
    // others move on to the next index.
    if (slots[i].claimed.compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

}  // namespace engine
