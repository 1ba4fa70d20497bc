/*
 * Implements the process-wide IOsmira object. Acquire creates it on first use and counts
 * references, and Release deletes it when the count returns to zero. Each module getter, directly
 * or by delegation, does the same steps: it takes ApiLock, clears lastError_, looks the module up
 * in the shared ApiState, and sets a not-installed or cannot-load code when the lookup yields
 * null. The getters hand out the modules ApiState holds; only CreateSettings and
 * CreateR2ERConverter allocate new objects.
 */
#include "osmira_impl.h"

#include <new>

#include "api_lock.h"
#include "api_state.h"
#include "g2pa_converter_impl.h"
#include "shared/settings_win.h"

namespace Osmira4 {
namespace {

// Guarded by ApiLock.
COsmira* g_singleton = nullptr;
std::uint32_t g_references = 0;

}  // namespace

COsmira* COsmira::Acquire() {
  // No lock is taken here; the caller must hold ApiLock. A failed allocation leaves g_singleton
  // null and the count unchanged.
  if (!g_singleton) {
    g_singleton = new (std::nothrow) COsmira();
    if (!g_singleton) return nullptr;
  }
  ++g_references;
  return g_singleton;
}

std::uint32_t COsmira::ReferenceCount() { return g_references; }

void COsmira::Release() {
  // The delete runs after the guard is released, so the destructor never runs while ApiLock is
  // held.
  COsmira* doomed = nullptr;
  {
    platform::CriticalSectionGuard guard(ApiLock());
    // A stale pointer, or a call after the count has reached zero, does nothing instead of driving
    // the count below zero.
    if (this != g_singleton || g_references == 0) return;  // not the live object
    if (--g_references == 0) {
      g_singleton = nullptr;
      doomed = this;
    }
  }
  delete doomed;
}

std::uint32_t COsmira::GetLastErrorCode() { return lastError_.Code(); }

const platform::wchar* COsmira::GetLastErrorMessage() { return lastError_.Message(); }

const platform::wchar* COsmira::GetErrorMessage(std::uint32_t code) {
  return Osmira4::GetErrorMessage(code);
}

void COsmira::Reserved4() {}
void COsmira::Reserved5() {}

ISettings* COsmira::CreateSettings() {
  {
    platform::CriticalSectionGuard guard(ApiLock());
    lastError_.Clear();
  }
  // Allocated after the guard ends; a failed allocation returns null without setting an error.
  return new (std::nothrow) CSettings_Win();
}

IG2PAConverter* COsmira::CreateR2ERConverter(std::int32_t languageId) {
  platform::CriticalSectionGuard guard(ApiLock());
  lastError_.Clear();
  ApiState& state = TheApiState();
  CG2PAModule_Win* module = state.FindR2ERModule(languageId);
  if (!module) {
    lastError_.Set(kResultR2erModuleNotInstalled);
    return nullptr;
  }
  // The converter receives the R2ER module, the UDM module for the same id (possibly null) and the
  // current module generation. A failed allocation returns null with lastError_ still clear.
  return new (std::nothrow)
      CG2PAConverter(module, state.FindUDMModule(languageId), state.ModuleGeneration());
}

IG2PAModule* COsmira::GetR2ERModule(std::int32_t languageId) {
  platform::CriticalSectionGuard guard(ApiLock());
  lastError_.Clear();
  CG2PAModule_Win* module = TheApiState().FindR2ERModule(languageId);
  if (!module) lastError_.Set(kResultR2erModuleNotInstalled);
  return module;
}

IUDMModule* COsmira::GetUDMModule(std::int32_t languageId) {
  // Both getters share one lookup and one error code, so the read-only interface is the same
  // object as the mutable one.
  return GetMutableUDMModule(languageId);
}

IMutableUDMModule* COsmira::GetMutableUDMModule(std::int32_t languageId) {
  platform::CriticalSectionGuard guard(ApiLock());
  lastError_.Clear();
  CMutableUDMModule_Win* module = TheApiState().FindUDMModule(languageId);
  if (!module) lastError_.Set(kResultUdmModuleNotInstalled);
  return module;
}

IDSEModule2* COsmira::GetDOZModule() {
  platform::CriticalSectionGuard guard(ApiLock());
  lastError_.Clear();
  CDSEModule_Win* module = TheApiState().EngineModule();
  if (!module) lastError_.Set(kResultCannotLoadDozModule);
  return module;
}

IDBMModule* COsmira::GetDBMModule() { return GetDBMModule2(); }

IDBMModule2* COsmira::GetDBMModule2() {
  platform::CriticalSectionGuard guard(ApiLock());
  lastError_.Clear();
  CDBMModule_Win* module = TheApiState().DBMModule();
  if (!module) lastError_.Set(kResultCannotLoadDbmModule);
  return module;
}

}  // namespace Osmira4
