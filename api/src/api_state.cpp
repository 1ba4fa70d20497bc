/*
 * Keeps the API library's single global state: the stored start-up record, the voice database
 * wrapper with the API's own IDBM reference, per-language maps of lyric and dictionary module
 * wrappers, and the engine wrapper. StartUp validates and copies the record, then loads the voice
 * database, the lyric modules and the dictionary modules, initialises the dictionaries and loads
 * the engine, stopping at the first fatal result and calling ShutDown to undo what was loaded.
 * ShutDown bumps the module generation, then unloads the lyric and dictionary modules, the engine
 * and finally the voice database. The lookups take the same lock and return raw pointers owned by
 * the maps.
 */
#include "api_state.h"

#include <cstring>

#include "init_record_check.h"
#include "module_discovery.h"

namespace Osmira4 {

// Zeroing the record makes the stored API version 0 before StartUp, so RaiseApiVersion raises it
// for any positive value.
ApiState::ApiState() { std::memset(&record_, 0, sizeof record_); }

ApiState::~ApiState() {
  // Dropping the wrappers without destroying them keeps their libraries loaded.
  (void)dbmModule_.release();
  (void)engineModule_.release();
  for (auto& entry : r2erModules_) (void)entry.second.release();
  for (auto& entry : udmModules_) (void)entry.second.release();
}

// A function-local static built on first use; its destructor runs at static destruction, when
// ~ApiState deliberately unloads nothing.
ApiState& TheApiState() {
  static ApiState state;
  return state;
}

bool ApiState::IsInitialised() {
  platform::CriticalSectionGuard guard(lock_);
  return initialised_ != 0;
}

// Only ever raises the version: with 3 stored, a call with 2 leaves 3, and a call with 5 stores 5
// in both the record and the lock-free copy.
void ApiState::RaiseApiVersion(std::uint32_t apiVersion) {
  platform::CriticalSectionGuard guard(lock_);
  if (apiVersion > record_.apiVersion) {
    record_.apiVersion = apiVersion;
    apiVersion_.store(apiVersion);
  }
}

ResultCode ApiState::StartUp(const InitRecord* record) {
  platform::CriticalSectionGuard guard(lock_);
  // A second StartUp while initialised returns success without looking at the new record.
  if (initialised_) return kResultOk;
  ResultCode result = ValidateInitRecord(record);
  // The record is copied only on an exact kResultOk, and the lock-free version copy is refreshed
  // with it.
  if (result == kResultOk) {
    std::memcpy(&record_, record, sizeof record_);
    apiVersion_.store(record_.apiVersion);
  }
  // Each step runs while the result so far is success or a warning, and replaces it.
  if (!IsFatalResult(result)) result = LoadDBMModule(record);
  // Each step overwrites the result, so the returned code is that of the last step that ran. For
  // example, a voice database warning followed by a successful lyric load ends as success.
  if (!IsFatalResult(result)) result = LoadR2ERModules();
  if (!IsFatalResult(result)) result = LoadUDMModules();
  if (!IsFatalResult(result)) result = InitUDMModules();
  if (!IsFatalResult(result)) result = LoadDOZModule();
  // ShutDown takes the same re-entrant lock and undoes every step that succeeded before the fatal
  // one.
  if (IsFatalResult(result)) {
    ShutDown();
    return result;
  }
  // The flag is set whenever no step was fatal, so the value returned here may still be a warning.
  initialised_ = 1;
  return result;
}

void ApiState::ShutDown() {
  platform::CriticalSectionGuard guard(lock_);
  // Every wrapper handed out so far is destroyed below.
  moduleGeneration_.fetch_add(1);
  // The engine is unloaded before UnloadDBMModule, because the engine was initialised with dbm_
  // and must be gone before that reference is released.
  UnloadR2ERModules();
  UnloadUDMModules();
  if (engineModule_) {
    engineModule_->Unload();
    engineModule_.reset();
  }
  UnloadDBMModule();
  std::memset(&record_, 0, sizeof record_);
  apiVersion_.store(0);
  initialised_ = 0;
}

ResultCode ApiState::LoadDBMModule(const InitRecord* record) {
  // After ShutDown the wrapper is null again, so this check only skips a reload within one
  // start-up.
  if (dbmModule_) return kResultOk;
  platform::wstring folder;
  const ResultCode folderResult = ReadRuntimeFolder(&folder);
  if (folderResult != kResultOk) return folderResult;
  auto module = std::make_unique<CDBMModule_Win>();
  const ResultCode result = module->Load(folder.c_str(), record);
  // A warning keeps the voice database manager; only a fatal answer drops it.
  if (IsFatalResult(result)) return result;
  dbmModule_ = std::move(module);
  // dbm_ may be null when the module's CreateDBM yields nothing; LoadDOZModule then fails with the
  // engine's invalid-parameter code.
  dbm_ = dbmModule_->CreateDBM();
  return result;
}

// Discovery gives one path per language id. A module that fails to load is skipped without a code,
// and this step fails only when discovery fails or no module loads.
ResultCode ApiState::LoadR2ERModules() {
  if (!r2erModules_.empty()) return kResultOk;
  std::map<std::int32_t, platform::wstring> paths;
  const ResultCode found = CollectLanguageModules(kR2erValue, &paths);
  if (found != kResultOk) return found;
  for (const auto& [languageId, path] : paths) {
    auto module = std::make_unique<CG2PAModule_Win>(languageId);
    if (module->Load(path.c_str()) == kResultOk) r2erModules_[languageId] = std::move(module);
  }
  return r2erModules_.empty() ? kResultR2erModuleNotInstalled : kResultOk;
}

ResultCode ApiState::LoadUDMModules() {
  if (!udmModules_.empty()) return kResultOk;
  std::map<std::int32_t, platform::wstring> paths;
  const ResultCode found = CollectLanguageModules(kUdmValue, &paths);
  if (found != kResultOk) return found;
  for (const auto& [languageId, path] : paths) {
    // Each dictionary module is given the address of record_, the record this state keeps.
    auto module = std::make_unique<CMutableUDMModule_Win>(&record_, languageId);
    if (module->Load(path.c_str()) == kResultOk) udmModules_[languageId] = std::move(module);
  }
  return udmModules_.empty() ? kResultUdmModuleNotInstalled : kResultOk;
}

ResultCode ApiState::InitUDMModules() {
  // The first nonzero Init stops the loop; modules initialised before it stay loaded until
  // ShutDown unloads them.
  for (auto& [languageId, module] : udmModules_) {
    if (module->Init() != 0) return kResultUdmInitFailed;
  }
  return kResultOk;
}

ResultCode ApiState::LoadDOZModule() {
  if (engineModule_) return kResultOk;
  platform::wstring folder;
  const ResultCode folderResult = ReadRuntimeFolder(&folder);
  if (folderResult != kResultOk) return folderResult;
  // The engine wrapper keeps a reference to apiVersion_, so it reads the version as it stands at
  // each check.
  auto module = std::make_unique<CDSEModule_Win>(apiVersion_);
  const ResultCode result = module->Load(folder.c_str(), dbm_);
  if (result != kResultOk) return result;
  engineModule_ = std::move(module);
  return kResultOk;
}

void ApiState::UnloadDBMModule() {
  // The IDBM reference is released while the module that implements it is still loaded.
  if (dbm_) {
    dbm_->Release();
    dbm_ = nullptr;
  }
  if (dbmModule_) {
    if (dbmModule_->IsLoaded()) dbmModule_->Unload();
    dbmModule_.reset();
  }
}

void ApiState::UnloadR2ERModules() {
  // Every module is unloaded first, then clearing the map destroys the wrappers.
  for (auto& [languageId, module] : r2erModules_) module->Unload();
  r2erModules_.clear();
}

void ApiState::UnloadUDMModules() {
  for (auto& [languageId, module] : udmModules_) module->Unload();
  udmModules_.clear();
}

// The lock covers only the lookup; the returned pointer stays valid until ShutDown destroys the
// wrapper.
CG2PAModule_Win* ApiState::FindR2ERModule(std::int32_t languageId) {
  platform::CriticalSectionGuard guard(lock_);
  const auto it = r2erModules_.find(languageId);
  return it == r2erModules_.end() ? nullptr : it->second.get();
}

CMutableUDMModule_Win* ApiState::FindUDMModule(std::int32_t languageId) {
  platform::CriticalSectionGuard guard(lock_);
  const auto it = udmModules_.find(languageId);
  return it == udmModules_.end() ? nullptr : it->second.get();
}

CDSEModule_Win* ApiState::EngineModule() {
  platform::CriticalSectionGuard guard(lock_);
  return engineModule_.get();
}

CDBMModule_Win* ApiState::DBMModule() {
  platform::CriticalSectionGuard guard(lock_);
  return dbmModule_.get();
}

}  // namespace Osmira4
