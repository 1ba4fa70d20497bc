/*
 * Each engine export is carried out over the process-wide EngineLibrary: it checks the initialised
 * flag, the slot and the slot's state, then forwards to the slot's CSynEngine and, for audio, to
 * the slot's rate converter. A slot goes from Free to Created (Create), Configured
 * (SetStaticSetting) and Running (Start). It goes back to Configured when the instance stops, and
 * to Free on Delete. Access is gated in two steps: a GetVersion with the right check value counts
 * an exchange, after which Create and SetUVoiceTable(V4) keep whatever access value they are
 * given, and SetStaticSetting and Start check the kept one. The instance renders at 44,100 Hz, and
 * its samples are passed through unchanged or resampled to 48 or 96 kHz.
 */
#include "engine_api.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "engine_library.h"
#include "engine_lock.h"
#include "osmira/startup_exchange.h"

namespace engine::api {
namespace {

// The instance always renders at this rate; 48 and 96 kHz output goes through the slot's
// converter, while 44,100 Hz output is copied as it is.
constexpr float kInternalRate = 44100.0f;
constexpr std::uint32_t kBlockSize = 256;
constexpr std::int32_t kCapacityAt44k = 256;
constexpr std::int32_t kMinCapacityAt48k = 441;
constexpr std::int32_t kMinCapacityAt96k = 558;

EngineLibrary& Lib() { return EngineLibrary::Get(); }

bool Initialised() { return Lib().initialised.load(); }

bool IsSupportedRate(std::uint32_t rate) {
  return rate == 44100 || rate == 48000 || rate == 96000;
}

// The slot with an instance, or null (slot outside 0..31 or empty).
EngineSlot* OccupiedSlot(std::int32_t index) {
  EngineSlot* slot = Lib().Slot(index);
  // A slot in 0..31 counts only when it is both marked non-free and holds an instance.
  if (slot == nullptr || slot->state.load() == kDOZStateFree || !slot->instance) return nullptr;
  return slot;
}

// The start-up exchange was made and the last access value given was the expected one.
bool AccessGranted() {
  // The kept value is process-wide, so one wrong value later given to Create or SetUVoiceTable(V4)
  // makes SetStaticSetting and Start refuse on every slot until a right value is given again.
  return Lib().exchangeCount.load() > 0 &&
         Lib().keptAccessValue.load() == osmira::startup::kEngineAccessValue;
}

// The access-value gate of Create and SetUVoiceTable(V4): -1 before the exchange; the
// value is kept (even a wrong one) once the exchange was made.
bool CheckAndKeepAccessValue(std::uint32_t accessValue) {
  if (Lib().exchangeCount.load() == 0) return false;
  // The value is stored before it is compared, so a wrong value replaces a right one kept earlier.
  Lib().keptAccessValue.store(accessValue);
  return accessValue == osmira::startup::kEngineAccessValue;
}

bool ValidEventBlock(const DOZEventBlock* events) {
  // A negative count passes here; the step calls read it as the end-of-input marker.
  return events != nullptr && !(events->count > 0 && events->events == nullptr);
}

std::int32_t MinimumCapacity(std::uint32_t rate) {
  // Any rate other than 96000 gets the 48 kHz minimum; the 44,100 Hz path never calls this.
  return rate == 96000 ? kMinCapacityAt96k : kMinCapacityAt48k;
}

}  // namespace

DOZStatus Initialize(Osmira4::IDBM* dbm, ScoreDecoderFactory scoreDecoders) {
  if (dbm == nullptr) return kDOZFailure;
  EngineLibrary& lib = Lib();
  // A second Initialize succeeds without storing the new manager or factory.
  if (lib.initialised.load()) return kDOZSuccess;
  lib.scoreDecoders.store(scoreDecoders);
  EngineLibrary::RegisterClassesOnce();
  // The mutex is opened before it is taken, because an EngineLock on a closed mutex does not wait
  // at all.
  OpenEngineMutex();
  {
    EngineLock lock;
    if (lock.timed_out()) return kDOZFailure;
    lib.dbm.store(dbm);
    lib.voiceTable.SetDBM(dbm);
  }
  // The flag is set last, so the other exports refuse until the manager is stored.
  lib.initialised.store(true);
  return kDOZSuccess;
}

void Terminate() {
  EngineLibrary& lib = Lib();
  if (!lib.initialised.load()) return;
  {
    // The result of the wait is not checked, so Terminate clears the manager even after a
    // time-out.
    EngineLock lock;
    lib.dbm.store(nullptr);
    lib.voiceTable.SetDBM(nullptr);
  }
  lib.initialised.store(false);
  // The mutex is closed after the flag is cleared; any later EngineLock goes on at once without
  // it.
  CloseEngineMutex();
}

DOZStatus GetVersion(std::uint8_t* major, std::uint8_t* minor, std::uint8_t* revision,
                     std::uint8_t* build, const double* checkValue) {
  if (!Initialised() || checkValue == nullptr) return kDOZFailure;
  if (major == nullptr || minor == nullptr || revision == nullptr || build == nullptr) {
    return kDOZFailure;
  }
  const double value = *checkValue;
  // A NaN value is refused explicitly; any value farther than the tolerance from the expected
  // check value also fails.
  if (std::isnan(value) ||
      !(std::fabs(value - osmira::startup::kEngineCheckValue) <=
        osmira::startup::kEngineCheckTolerance)) {
    return kDOZFailure;
  }
  *major = osmira::startup::kEngineVersionMajor;
  *minor = osmira::startup::kEngineVersionMinor;
  *revision = osmira::startup::kEngineVersionRevision;
  *build = osmira::startup::kEngineVersionBuild;
  EngineLock lock;
  // Only a fully successful call is counted, and a positive count is what lets Create and
  // SetUVoiceTable(V4) accept access values.
  Lib().exchangeCount.fetch_add(1);
  return kDOZSuccess;
}

DOZStatus Create(std::uint32_t accessValue) {
  EngineLibrary& lib = Lib();
  // The checks read atomics and the slot is claimed atomically: no lock is needed.
  if (!Initialised() || !CheckAndKeepAccessValue(accessValue)) return kDOZFailure;
  // The lowest free slot is taken; its index is the status returned on success.
  const std::int32_t index = lib.ClaimFreeSlot();
  if (index < 0) return kDOZFailure;
  EngineSlot& slot = lib.slots[index];
  try {
    slot.instance = std::make_unique<CSynEngine>(lib.voiceTable);
    // With no factory stored, the instance is created without a score decoder.
    if (ScoreDecoderFactory make = lib.scoreDecoders.load()) slot.instance->AdoptScoreDecoder(make(*slot.instance));
  } catch (...) {
    // A failed build releases the claim, so the slot can be taken again; the state is still Free.
    slot.claimed.store(false);
    return kDOZFailure;
  }
  slot.output.ResetFormat();
  // Every new instance starts at 440 Hz; Recreate applies the kept tune again afterwards.
  slot.settings.masterTune = 440.0f;
  slot.state.store(kDOZStateCreated);
  return index;
}

namespace {

// Stops a running slot's instance; the state becomes 3 when the instance stopped.
void StopSlot(EngineSlot& slot) {
  // When the instance's Stop fails, the state stays Running.
  if (slot.instance->Stop() == 0) slot.state.store(kDOZStateConfigured);
}

}  // namespace

// The slot belongs to its caller (claimed until freed here), and the instance's teardown
// changes nothing shared: Delete takes no lock and is never refused for contention.
DOZStatus Delete(std::int32_t index) {
  if (!Initialised()) return kDOZFailure;
  EngineSlot* slot = OccupiedSlot(index);
  if (slot == nullptr) return kDOZNoInstance;
  if (slot->state.load() == kDOZStateFree) return kDOZFailure;
  // A running instance is stopped before it is destroyed.
  if (slot->state.load() == kDOZStateRunning) StopSlot(*slot);
  // The state becomes Free before the instance goes and the claim is released last, so Create
  // cannot take the slot while the old instance still exists.
  slot->state.store(kDOZStateFree);
  slot->instance.reset();
  slot->claimed.store(false);
  return kDOZSuccess;
}

// The instance takes the engine mutex only around the voice-table load (a shared change,
// refused with -1 after 1000 ms); its own work runs without it.
DOZStatus SetStaticSetting(std::int32_t index, const DOZStaticSetting* setting) {
  if (!Initialised()) return kDOZFailure;
  EngineSlot* slot = OccupiedSlot(index);
  if (slot == nullptr) return kDOZNoInstance;
  const std::int32_t state = slot->state.load();
  // Setting is allowed again after an earlier success, but never while running.
  if (state != kDOZStateCreated && state != kDOZStateConfigured) return kDOZFailure;
  if (!AccessGranted()) return kDOZFailure;
  // The path must end within kSingerPathBytes bytes, terminator included; these refusals leave the
  // state unchanged.
  if (setting == nullptr || setting->singerPath == nullptr ||
      strnlen(setting->singerPath, kSingerPathBytes) >= kSingerPathBytes) {
    return kDOZFailure;
  }
  if (!IsSupportedRate(setting->sampleRate) || setting->blockSize != kBlockSize) {
    // A bad rate or block size (only 256 is accepted) drops a configured slot back to Created, so
    // Start is refused until a valid setting is applied.
    slot->state.store(kDOZStateCreated);
    return kDOZFailure;
  }

  SynEngineSetting engineSetting;
  std::strcpy(engineSetting.singerPath, setting->singerPath);
  engineSetting.blockSize = static_cast<std::uint16_t>(setting->blockSize);
  engineSetting.synthesisMode = setting->synthesisMode;
  // The tune comes from the slot: 440 Hz after Create, or the value SetSlotMasterTune last stored.
  engineSetting.masterTune = slot->settings.masterTune;
  if (slot->instance->ApplyStaticSetting(engineSetting) != 0) return kDOZFailure;
  // The converter follows the setting only once the instance has accepted it.
  if (!slot->converter.Setup(kInternalRate, static_cast<float>(setting->sampleRate))) {
    return kDOZFailure;
  }

  // The kept settings change only after both the instance and the converter have accepted the new
  // ones; Recreate rebuilds from them.
  DOZSlotSettings& kept = slot->settings;
  kept.sampleRate = setting->sampleRate;
  kept.blockSize = setting->blockSize;
  std::strcpy(kept.singerPath, setting->singerPath);
  kept.firstValue = setting->firstValue;
  kept.secondValue = setting->secondValue;
  kept.synthesisMode = setting->synthesisMode;
  slot->state.store(kDOZStateConfigured);
  return kDOZSuccess;
}

DOZStatus Start(std::int32_t index) {
  // The checks read atomics; the start builds only the instance's own parts.
  if (!Initialised()) return kDOZFailure;
  EngineSlot* slot = OccupiedSlot(index);
  if (slot == nullptr) return kDOZNoInstance;
  if (slot->state.load() != kDOZStateConfigured) return kDOZFailure;
  if (!AccessGranted()) return kDOZFailure;
  // The state becomes Running only when the instance's Start returns 0.
  if (slot->instance->Start() != 0) return kDOZFailure;
  slot->state.store(kDOZStateRunning);
  return kDOZSuccess;
}

DOZStatus Stop(std::int32_t index) {
  if (!Initialised()) return kDOZFailure;
  EngineSlot* slot = OccupiedSlot(index);
  if (slot == nullptr) return kDOZNoInstance;
  const std::int32_t state = slot->state.load();
  // Stopping a configured slot is a success that does nothing; a Created slot is refused.
  if (state == kDOZStateConfigured) return kDOZSuccess;
  if (state != kDOZStateRunning) return kDOZFailure;
  StopSlot(*slot);
  return kDOZSuccess;
}

DOZStatus DoStepSynthesis(std::int32_t index, const DOZEventBlock* events, DOZOutputBuffer* out) {
  if (!Initialised()) return kDOZFailure;
  EngineSlot* slot = OccupiedSlot(index);
  if (slot == nullptr) return kDOZNoInstance;
  if (slot->state.load() != kDOZStateRunning) return kDOZFailure;
  // The caller gives its buffer's capacity in out->count; a positive count with no sample buffer
  // is refused.
  if (!ValidEventBlock(events) || out == nullptr || out->count < 0 ||
      (out->samples == nullptr && out->count > 0)) {
    return kDOZFailure;
  }
  const std::uint32_t rate = slot->settings.sampleRate;

  // At 44,100 Hz nothing is held back, so the drain returns no samples.
  if (events->count < 0) {  // end of input: drain the converter
    if (rate == 44100) {
      out->count = 0;
      return kDOZSuccess;
    }
    return slot->converter.Flush(out->samples, out) ? kDOZSuccess : kDOZFailure;
  }

  if (slot->instance->StepSynthesis(*events, &slot->output) < 0) return kDOZFailure;
  // The byte count is halved into a sample count and capped at the output block's length; for
  // example, 512 bytes gives 256 samples.
  const auto rendered = static_cast<std::int32_t>(
      std::min<std::uint32_t>(slot->output.byteCount / 2, std::size(slot->output.samples)));

  if (rate == 44100) {
    // The 44,100 Hz path needs a capacity of exactly 256; any other value fails after the instance
    // has already rendered, so that frame is dropped.
    if (out->count != kCapacityAt44k) return kDOZFailure;  // the frame is lost
    // Bounded by the caller's capacity, whatever the instance reported.
    const std::int32_t copied = std::min(rendered, out->count);
    std::copy_n(slot->output.samples, copied, out->samples);
    out->count = copied;
    return kDOZSuccess;
  }
  // For example, a 96 kHz slot needs at least 558 places and a 48 kHz slot at least 441.
  if (out->count < MinimumCapacity(rate)) return kDOZFailure;  // the frame is lost
  if (!slot->converter.Push(slot->output.samples, rendered)) return kDOZFailure;
  // The rendered samples are pushed into the converter, and what it can give is then pulled into
  // the caller's buffer, whose count it sets.
  return slot->converter.Pull(out->samples, out) ? kDOZSuccess : kDOZFailure;
}

DOZStatus DoExportScore(std::int32_t index, const DOZEventBlock* events, DOZExportValues* values) {
  if (!Initialised()) return kDOZFailure;
  EngineSlot* slot = OccupiedSlot(index);
  if (slot == nullptr) return kDOZNoInstance;
  if (slot->state.load() != kDOZStateRunning) return kDOZFailure;
  if (!ValidEventBlock(events)) return kDOZFailure;
  // The end marker needs no export step.
  if (events->count < 0) return kDOZSuccess;
  // Without a values record the step still runs (the frame counter advances).
  return slot->instance->StepExportScore(*events, values) == 0 ? kDOZSuccess : kDOZFailure;
}

DOZStatus SetSlotMasterTune(std::int32_t index, float hz) {
  EngineSlot* slot = OccupiedSlot(index);
  // The tune can be changed without Initialize and on a Created or Configured slot, but not on a
  // running one.
  if (slot == nullptr || slot->state.load() == kDOZStateRunning) return kDOZFailure;
  // The value is clamped, not refused, when it is outside the range.
  const float tune = std::clamp(hz, CSynEngine::kMinMasterTune, CSynEngine::kMaxMasterTune);
  slot->settings.masterTune = tune;
  return slot->instance->SetMasterTune(tune) == 0 ? kDOZSuccess : kDOZFailure;
}

namespace {

// Reset with a fresh instance and the same settings; the new slot's index or -1.
DOZStatus Recreate(std::int32_t index) {
  // The settings are copied first, because Delete leaves the old slot free for reuse.
  const DOZSlotSettings kept = Lib().slots[index].settings;
  if (Delete(index) == kDOZFailure) return kDOZFailure;
  // The fresh slot is the lowest free one, so it can have a lower index than the slot just
  // deleted.
  const std::int32_t fresh = Create(Lib().keptAccessValue.load());
  if (fresh < 0) return kDOZFailure;
  const DOZStaticSetting setting{kept.sampleRate,   kept.blockSize,     kept.singerPath,
                                 kept.firstValue,   kept.secondValue,   kept.synthesisMode,
                                 nullptr};
  // Each step goes through the public entry, with its own state and access checks, in the order
  // the slot life needs.
  if (SetStaticSetting(fresh, &setting) != kDOZSuccess) return kDOZFailure;
  if (SetSlotMasterTune(fresh, kept.masterTune) != kDOZSuccess) return kDOZFailure;
  if (Start(fresh) != kDOZSuccess) return kDOZFailure;
  return fresh;
}

// Reset of the same instance: stop, fresh output format and converter, tune, start.
DOZStatus Restart(std::int32_t index) {
  EngineSlot& slot = Lib().slots[index];
  // Start needs the Configured state; if the instance fails to stop, the state stays Running and
  // the Start below is refused.
  if (Stop(index) != kDOZSuccess) return kDOZFailure;
  slot.output.ResetFormat();
  // Setting the converter up again discards any samples it was holding.
  if (!slot.converter.Setup(kInternalRate, static_cast<float>(slot.settings.sampleRate))) {
    return kDOZFailure;
  }
  if (SetSlotMasterTune(index, slot.settings.masterTune) != kDOZSuccess) return kDOZFailure;
  if (Start(index) != kDOZSuccess) return kDOZFailure;
  return index;
}

}  // namespace

DOZStatus Reset(std::int32_t index, std::int32_t recreate) {
  if (!Initialised()) return kDOZFailure;
  EngineSlot* slot = OccupiedSlot(index);
  if (slot == nullptr) return kDOZNoInstance;
  if (slot->state.load() != kDOZStateRunning) return kDOZFailure;
  // Recreate returns a new slot index, while Restart returns the same one.
  return recreate != 0 ? Recreate(index) : Restart(index);
}

DOZStatus GetState(std::int32_t index) {
  // The state is read without Initialize; an empty slot in 0..31 answers kDOZStateFree rather than
  // kDOZNoInstance.
  EngineSlot* slot = Lib().Slot(index);
  if (slot == nullptr) return kDOZNoInstance;
  return slot->state.load();
}

namespace {

template <typename Setter>
DOZStatus SetHostTable(std::uint32_t accessValue, const DSEUVoiceTable* table, Setter set) {
  // The lock is taken before the checks, so a time-out refuses the call before any access value is
  // kept.
  EngineLock lock;
  if (lock.timed_out() || !Initialised() || !CheckAndKeepAccessValue(accessValue)) return kDOZFailure;
  // A null table is passed on to the setter; only a positive count without entries is refused.
  if (table != nullptr && table->count > 0 && table->entries == nullptr) return kDOZFailure;
  set(table);
  return kDOZSuccess;
}

}  // namespace

DOZStatus SetUVoiceTable(std::uint32_t accessValue, const DSEUVoiceTable* table) {
  return SetHostTable(accessValue, table,
                      [](const DSEUVoiceTable* t) { Lib().voiceTable.SetUVoiceTable(t); });
}

DOZStatus SetUVoiceTableV4(std::uint32_t accessValue, const DSEUVoiceTable* table) {
  return SetHostTable(accessValue, table,
                      [](const DSEUVoiceTable* t) { Lib().voiceTable.SetUVoiceTableV4(t); });
}

DOZStatus SetDynamicSetting(std::int32_t index, const DOZDynamicSetting* setting) {
  if (!Initialised()) return kDOZFailure;
  EngineSlot* slot = OccupiedSlot(index);
  if (slot == nullptr) return kDOZNoInstance;
  if (slot->state.load() != kDOZStateRunning || setting == nullptr) return kDOZFailure;
  // The instance's own answer is not reported; every running slot with a setting gets success.
  slot->instance->SetDynamicSetting(*setting);
  return kDOZSuccess;
}

DOZStatus SetPreSynthTime(std::int32_t index) {
  if (!Initialised()) return kDOZFailure;
  EngineSlot* slot = OccupiedSlot(index);
  if (slot == nullptr) return kDOZNoInstance;
  const std::int32_t state = slot->state.load();
  // Nothing is stored; the call only reports whether the slot is in a state that is not running.
  return (state == kDOZStateCreated || state == kDOZStateConfigured) ? kDOZSuccess : kDOZFailure;
}

DOZStatus GetPreSynthTime(std::int32_t index, std::uint32_t* time) {
  if (!Initialised()) return kDOZFailure;
  if (OccupiedSlot(index) == nullptr) return kDOZNoInstance;
  if (time == nullptr) return kDOZFailure;
  *time = 0;
  return kDOZSuccess;
}

}  // namespace engine::api
