// The process-wide state of the engine library: the initialised flag, the voice database
// manager's object, the start-up exchange count and kept access value, the voice table
// (with the host's UVoice table) and the 32 instance slots, each with its state, instance, rate converter, last
// settings and output block.
//
// Built the first time any export runs (each slot's converter reads the configuration
// then) and destroyed when the library is unloaded; instances still in slots are
// destroyed with it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "osmira/doz_records.h"
#include "re_sample.h"
#include "slot_records.h"
#include "syn_engine.h"
#include "voice/uvoice_table.h"

namespace engine {

// Makes the score decoder an instance adopts when it is created (the score sequencer joined
// to that instance); given by the engine library's entry to api::Initialize.
using ScoreDecoderFactory = std::unique_ptr<IScoreDecoder> (*)(CSynEngine& instance);

struct EngineSlot {
  // Reserved by DOZCreate before the instance is built, so no two callers take one slot.
  std::atomic<bool> claimed{false};
  // A DOZState; kDOZStateFree whenever `instance` is null.
  std::atomic<std::int32_t> state{kDOZStateFree};
  std::unique_ptr<CSynEngine> instance;
  CReSample converter;
  DOZSlotSettings settings;
  DOZSlotOutput output;
};

class EngineLibrary {
 public:
  static EngineLibrary& Get();
  // Registers, once per process, the chunk classes the engine reads from a voice library
  // (voice database, envelopes, spectral frames, voice model) and the fluctuation's
  // Gaussian source. DOZInitialize calls it.
  static void RegisterClassesOnce();

  // The slot with this index, or null for an index outside 0..31.
  EngineSlot* Slot(std::int32_t index);
  // Reserves the lowest free slot; -1 when every slot is taken.
  std::int32_t ClaimFreeSlot();

  std::atomic<bool> initialised{false};
  std::atomic<Osmira4::IDBM*> dbm{nullptr};
  std::atomic<std::uint32_t> exchangeCount{0};  // successful DOZGetVersion calls; never reset
  std::atomic<std::uint32_t> keptAccessValue{0};
  // Set by the first Initialize; null: instances are created without a decode hook.
  std::atomic<ScoreDecoderFactory> scoreDecoders{nullptr};
  // The voice table (and with it the host's UVoice table); changed under the engine mutex.
  CUVoiceTable voiceTable;
  EngineSlot slots[kDOZSlotCount];
};

}  // namespace engine
