// The seventeen exports of cx_ZAD4. Each forwards to engine::api and lets no exception
// pass: any exception becomes -1 (DOZTerminate, which has no result, swallows it). Every
// instance the API creates gets the score sequencer as its decode hook.
#include "engine_api.h"
#include "sequencer/engine_score_decoder.h"
#include "osmira/doz_records.h"

// extern "C" keeps the names unmangled, and default visibility exports them even when the build
// hides symbols by default.
#define DOZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// A status is passed through unchanged, and an exception of any type becomes kDOZFailure, so none
// crosses the C boundary.
template <typename Call>
DOZStatus Guarded(Call call) noexcept {
  try {
    return call();
  } catch (...) {
    return kDOZFailure;
  }
}

}  // namespace

DOZ_EXPORT DOZStatus DOZInitialize(Osmira4::IDBM* dbm) {
  // dbm and the decoder factory are passed through as given; they are not checked here.
  return Guarded([&] { return engine::api::Initialize(dbm, &MakeEngineScoreDecoder); });
}

// Terminate has no status to report, so an exception is discarded and the caller cannot see it.
DOZ_EXPORT void DOZTerminate() {
  try {
    engine::api::Terminate();
  } catch (...) {
  }
}

// All five pointers are forwarded unchecked; whether any may be null is left to
// engine::api::GetVersion.
DOZ_EXPORT DOZStatus DOZGetVersion(std::uint8_t* major, std::uint8_t* minor,
                                   std::uint8_t* revision, std::uint8_t* build,
                                   const double* checkValue) {
  return Guarded([&] { return engine::api::GetVersion(major, minor, revision, build, checkValue); });
}

// Create and the two UVoice table calls take an access value, while the other per-instance calls
// name an instance by slot.
DOZ_EXPORT DOZStatus DOZCreate(std::uint32_t accessValue) {
  return Guarded([&] { return engine::api::Create(accessValue); });
}

DOZ_EXPORT DOZStatus DOZDelete(std::int32_t slot) {
  return Guarded([&] { return engine::api::Delete(slot); });
}

DOZ_EXPORT DOZStatus DOZSetStaticSetting(std::int32_t slot, const DOZStaticSetting* setting) {
  return Guarded([&] { return engine::api::SetStaticSetting(slot, setting); });
}

DOZ_EXPORT DOZStatus DOZStart(std::int32_t slot) {
  return Guarded([&] { return engine::api::Start(slot); });
}

DOZ_EXPORT DOZStatus DOZStop(std::int32_t slot) {
  return Guarded([&] { return engine::api::Stop(slot); });
}

DOZ_EXPORT DOZStatus DOZDoStepSynthesis(std::int32_t slot, const DOZEventBlock* events,
                                        DOZOutputBuffer* out) {
  // Capturing by reference is enough because Guarded runs the lambda before the export returns.
  return Guarded([&] { return engine::api::DoStepSynthesis(slot, events, out); });
}

DOZ_EXPORT DOZStatus DOZDoExportScore(std::int32_t slot, const DOZEventBlock* events,
                                      DOZExportValues* values) {
  return Guarded([&] { return engine::api::DoExportScore(slot, events, values); });
}

DOZ_EXPORT DOZStatus DOZReset(std::int32_t slot, std::int32_t recreate) {
  return Guarded([&] { return engine::api::Reset(slot, recreate); });
}

DOZ_EXPORT DOZStatus DOZGetState(std::int32_t slot) {
  return Guarded([&] { return engine::api::GetState(slot); });
}

DOZ_EXPORT DOZStatus DOZSetUVoiceTable(std::uint32_t accessValue, const DSEUVoiceTable* table) {
  return Guarded([&] { return engine::api::SetUVoiceTable(accessValue, table); });
}

DOZ_EXPORT DOZStatus DOZSetUVoiceTableV4(std::uint32_t accessValue, const DSEUVoiceTable* table) {
  return Guarded([&] { return engine::api::SetUVoiceTableV4(accessValue, table); });
}

DOZ_EXPORT DOZStatus DOZSetDynamicSetting(std::int32_t slot, const DOZDynamicSetting* setting) {
  return Guarded([&] { return engine::api::SetDynamicSetting(slot, setting); });
}

DOZ_EXPORT DOZStatus DOZSetPreSynthTime(std::int32_t slot) {
  return Guarded([&] { return engine::api::SetPreSynthTime(slot); });
}

DOZ_EXPORT DOZStatus DOZGetPreSynthTime(std::int32_t slot, std::uint32_t* time) {
  return Guarded([&] { return engine::api::GetPreSynthTime(slot, time); });
}
