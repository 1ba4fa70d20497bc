/*
 * Wraps the synthesis engine library. Load builds the engine path, binds its DOZ exports, calls
 * DOZInitialize with the voice database reference, checks DOZGetVersion, packs the four version
 * bytes into accessValue_, and runs one probe instance. SetUVoiceTable, SetUVoiceTableV4 and
 * Create pass accessValue_, while the per-instance calls take the slot returned by Create. Every
 * forwarding method first checks its entry pointer, so after Unload it returns kDOZFailure (or
 * kDOZNoInstance from GetState). The export-score pair is needed only once the shared API version
 * reaches kApiVersionWithExport.
 */
#include "dse_module_win.h"

#include "osmira/startup_exchange.h"

namespace Osmira4 {
namespace {

// For example, 22050 is refused here, before the engine is called.
bool IsSupportedRate(std::uint32_t rate) {
  return rate == 44100 || rate == 48000 || rate == 96000;
}

// The singer path the wrapper passes: an empty 8-bit string.
const char kEmptySingerPath[] = "";

}  // namespace

// Holds a reference to ApiState's atomic version rather than a copy, so a later RaiseApiVersion is
// seen by BindExports and DoExportScore.
CDSEModule_Win::CDSEModule_Win(const std::atomic<std::uint32_t>& apiVersion)
    : apiVersion_(apiVersion) {}

// Unload returns its already-unloaded code harmlessly when nothing is loaded.
CDSEModule_Win::~CDSEModule_Win() { Unload(); }

bool CDSEModule_Win::BindExports() {
  Entries& e = entries_;
  e.initialize = module_.Bind<PFN_DOZInitialize>("DOZInitialize");
  e.terminate = module_.Bind<PFN_DOZTerminate>("DOZTerminate");
  e.setUVoiceTable = module_.Bind<PFN_DOZSetUVoiceTable>("DOZSetUVoiceTable");
  e.create = module_.Bind<PFN_DOZCreate>("DOZCreate");
  e.setStaticSetting = module_.Bind<PFN_DOZSetStaticSetting>("DOZSetStaticSetting");
  e.start = module_.Bind<PFN_DOZStart>("DOZStart");
  e.doStepSynthesis = module_.Bind<PFN_DOZDoStepSynthesis>("DOZDoStepSynthesis");
  e.doExportScore = module_.Bind<PFN_DOZDoExportScore>("DOZDoExportScore");
  e.setUVoiceTableV4 = module_.Bind<PFN_DOZSetUVoiceTableV4>("DOZSetUVoiceTableV4");
  e.stop = module_.Bind<PFN_DOZStop>("DOZStop");
  e.del = module_.Bind<PFN_DOZDelete>("DOZDelete");
  e.reset = module_.Bind<PFN_DOZReset>("DOZReset");
  e.getState = module_.Bind<PFN_DOZGetState>("DOZGetState");
  e.getVersion = module_.Bind<PFN_DOZGetVersion>("DOZGetVersion");
  // All twelve core entries are required.
  const bool core = e.initialize && e.terminate && e.setUVoiceTable && e.create &&
                    e.setStaticSetting && e.start && e.doStepSynthesis && e.stop && e.del &&
                    e.reset && e.getState && e.getVersion;
  if (!core) return false;
  // Below the export version, doExportScore and setUVoiceTableV4 may stay null, and their wrappers
  // then return kDOZFailure.
  if (apiVersion_.load() >= kApiVersionWithExport) {
    return e.doExportScore && e.setUVoiceTableV4;
  }
  return true;
}

ResultCode CDSEModule_Win::Load(const platform::wchar* folder, IDBM* dbm) {
  if (!folder) return kResultInvalidDozModulePath;
  if (!dbm) return kResultDozInvalidParameter;
  if (module_.IsLoaded()) return kResultDozModuleAlreadyLoaded;
  // The engine's own dependency (its DFT library) is found through its $ORIGIN run path.
  platform::wstring path(folder);
  path += u"/";
  path += kEngineFileName;
  if (!module_.Load(path.c_str())) return kResultCannotLoadDozModule;
  // Every failure after the library is loaded calls Unload, which also calls DOZTerminate when it
  // was bound.
  if (!BindExports()) {
    Unload();
    return kResultDozProtocol;
  }
  // Any answer other than kDOZSuccess counts as failure.
  if (entries_.initialize(dbm) != kDOZSuccess) {
    Unload();
    return kResultCannotInitializeDozModule;
  }
  std::uint8_t major = 0, minor = 0, revision = 0, build = 0;
  const double check = osmira::startup::kEngineCheckValue;
  // The version call fills the four bytes and is also given the address of the start-up exchange's
  // check value.
  if (entries_.getVersion(&major, &minor, &revision, &build, &check) != kDOZSuccess) {
    Unload();
    return kResultDozVersionCheck;
  }
  // Until this is set, accessValue_ is 0; Unload resets it to 0.
  accessValue_ = osmira::startup::PackEngineAccessValue(major, minor, revision, build);
  // The probe runs after accessValue_ is set, because Create passes it to the engine.
  RunProbe();
  return kResultOk;
}

// The first static setting of the process makes the engine open every singer, so that cost
// falls into start-up. Its results are ignored.
void CDSEModule_Win::RunProbe() {
  // A negative slot means no instance was made, and the probe is skipped.
  const std::int32_t slot = Create();
  if (slot < 0) return;
  DOZStaticSetting setting{};
  // 44100 passes IsSupportedRate; SetStaticSetting fills in every other field.
  setting.sampleRate = 44100;
  SetStaticSetting(slot, &setting);
  Delete(slot);
}

ResultCode CDSEModule_Win::Unload() {
  if (!module_.IsLoaded()) return kResultDozModuleAlreadyUnloaded;
  if (entries_.terminate) entries_.terminate();
  module_.Free();
  entries_ = Entries{};
  accessValue_ = 0;
  return kResultOk;
}

std::int32_t CDSEModule_Win::SetUVoiceTable(const DSEUVoiceTable* table) {
  if (!entries_.setUVoiceTable) return kDOZFailure;
  return entries_.setUVoiceTable(accessValue_, table);
}

std::int32_t CDSEModule_Win::Create() {
  if (!entries_.create) return kDOZFailure;
  return entries_.create(accessValue_);
}

std::int32_t CDSEModule_Win::SetStaticSetting(std::int32_t slot, DOZStaticSetting* setting) {
  if (!entries_.setStaticSetting || !setting) return kDOZFailure;
  if (!IsSupportedRate(setting->sampleRate)) return kDOZFailure;
  // The host chooses only the sample rate; every other field is the wrapper's.
  setting->blockSize = 256;
  setting->singerPath = kEmptySingerPath;
  setting->firstValue = 0;
  setting->secondValue = 1;
  setting->synthesisMode = 0;
  setting->reserved = nullptr;
  // The engine receives a local copy, so whatever it does through the pointer touches only that
  // copy.
  const DOZStaticSetting copy = *setting;
  return entries_.setStaticSetting(slot, &copy);
}

std::int32_t CDSEModule_Win::Start(std::int32_t slot) {
  if (!entries_.start) return kDOZFailure;
  return entries_.start(slot);
}

std::int32_t CDSEModule_Win::DoStepSynthesis(std::int32_t slot, const DOZEventBlock* events,
                                             DOZOutputBuffer* out) {
  if (!entries_.doStepSynthesis || !events || !out) return kDOZFailure;
  // Only the event block is copied; the output buffer is the caller's and is passed as is.
  const DOZEventBlock copy = *events;
  return entries_.doStepSynthesis(slot, &copy, out);
}

std::int32_t CDSEModule_Win::Stop(std::int32_t slot) {
  if (!entries_.stop) return kDOZFailure;
  return entries_.stop(slot);
}

std::int32_t CDSEModule_Win::Delete(std::int32_t slot) {
  if (!entries_.del) return kDOZFailure;
  return entries_.del(slot);
}

std::int32_t CDSEModule_Win::Reset(std::int32_t slot, std::int32_t recreate) {
  if (!entries_.reset) return kDOZFailure;
  return entries_.reset(slot, recreate);
}

std::int32_t CDSEModule_Win::GetState(std::int32_t slot) {
  // A missing entry reports no instance rather than a failure.
  if (!entries_.getState) return kDOZNoInstance;
  return entries_.getState(slot);
}

const platform::wchar* CDSEModule_Win::GetModulePath() { return module_.Path(); }

std::int32_t CDSEModule_Win::DoExportScore(std::int32_t slot, const DOZEventBlock* events,
                                           DOZExportValues* values) {
  if (!entries_.doExportScore || !events || !values) return kDOZFailure;
  // Even with the entry bound, the call is refused while the version is below the export version.
  if (apiVersion_.load() < kApiVersionWithExport) return kDOZFailure;
  const DOZEventBlock copy = *events;
  return entries_.doExportScore(slot, &copy, values);
}

std::int32_t CDSEModule_Win::SetUVoiceTableV4(const DSEUVoiceTable* table) {
  if (!entries_.setUVoiceTableV4) return kDOZFailure;
  // Like SetUVoiceTable, it passes accessValue_ rather than a slot.
  return entries_.setUVoiceTableV4(accessValue_, table);
}

}  // namespace Osmira4
