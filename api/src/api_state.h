// ApiState: the API library's global state (the stored start-up record and the module
// wrappers) with the start-up and shut-down sequences and module discovery.
//
// Locking: every member function takes ApiStateLock (re-entrant); callers of StartUp,
// ShutDown and the lookups hold ApiLock first (api_lock.h). The wrappers it hands out are
// valid until ShutDown.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "dbm_module_win.h"
#include "dse_module_win.h"
#include "g2pa_module_win.h"
#include "osmira/dbm.h"
#include "osmira/init_record.h"
#include "platform/locks.h"
#include "shared/result_codes.h"
#include "udm_module_win.h"

namespace Osmira4 {

class ApiState {
 public:
  ApiState();
  // Frees its containers but unloads no module: a host that unloads the library without
  // Terminate leaves the modules loaded, and no module is called during library unload.
  ~ApiState();
  ApiState(const ApiState&) = delete;
  ApiState& operator=(const ApiState&) = delete;

  bool IsInitialised();
  // Raises the stored API version to `apiVersion` when that is larger.
  void RaiseApiVersion(std::uint32_t apiVersion);
  // The start-up sequence; 0 at once when already initialised. A fatal step unloads
  // everything loaded before it and its code is returned.
  ResultCode StartUp(const InitRecord* record);
  // Unloads every module (lyric, dictionary, engine, voice database) and forgets the record.
  void ShutDown();

  CG2PAModule_Win* FindR2ERModule(std::int32_t languageId);
  CMutableUDMModule_Win* FindUDMModule(std::int32_t languageId);
  CDSEModule_Win* EngineModule();
  CDBMModule_Win* DBMModule();

  // The generation of the loaded modules: it changes every time ShutDown unloads them.
  // Objects that keep a wrapper pointer (converters) remember the generation they were
  // made in and stop calling the wrapper once it differs, since the wrapper is gone.
  // Readable without the lock.
  std::uint64_t ModuleGeneration() const { return moduleGeneration_.load(); }

 private:
  ResultCode LoadDBMModule(const InitRecord* record);
  ResultCode LoadR2ERModules();
  ResultCode LoadUDMModules();
  ResultCode InitUDMModules();
  ResultCode LoadDOZModule();
  void UnloadDBMModule();
  void UnloadR2ERModules();
  void UnloadUDMModules();

  platform::CriticalSection lock_;
  std::uint32_t initialised_ = 0;
  InitRecord record_;
  std::atomic<std::uint32_t> apiVersion_{0};  // record_.apiVersion, readable without the lock
  std::atomic<std::uint64_t> moduleGeneration_{0};
  std::unique_ptr<CDBMModule_Win> dbmModule_;
  IDBM* dbm_ = nullptr;  // the API's own reference, given to the engine
  std::map<std::int32_t, std::unique_ptr<CG2PAModule_Win>> r2erModules_;
  std::map<std::int32_t, std::unique_ptr<CMutableUDMModule_Win>> udmModules_;
  std::unique_ptr<CDSEModule_Win> engineModule_;
};

// The library's one ApiState.
ApiState& TheApiState();

}  // namespace Osmira4
