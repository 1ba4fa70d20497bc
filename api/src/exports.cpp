// The three exports of Osmira4.
#include <new>

#include "api_lock.h"
#include "api_state.h"
#include "init_record_check.h"
#include "osmira/osmira_exports.h"
#include "osmira_impl.h"

using namespace Osmira4;

// Serialises the three exports on ApiLock, and none of them lets an exception leave the library;
// each turns one into a return value. The first Initialize starts ApiState up from the record.
// Later calls only validate the record and raise the stored API version. CreateOsmira answers
// COsmira::Acquire's object, or null on any exception.
extern "C" __attribute__((visibility("default"))) std::uint32_t Initialize(
    const InitRecord* record) {
  try {
    platform::CriticalSectionGuard guard(ApiLock());
    ApiState& state = TheApiState();
    if (state.IsInitialised()) {
      const ResultCode result = ValidateInitRecord(record);
      if (result != kResultOk) return result;
      state.RaiseApiVersion(record->apiVersion);
      return kResultOk;
    }
    try {
      return state.StartUp(record);
    } catch (...) {
      state.ShutDown();  // nothing of a failed start-up stays loaded
      throw;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory keeps its own code; every other failure becomes cannot-initialise.
    return kResultOutOfMemory;
  } catch (...) {
    return kResultCannotInitialize;
  }
}

extern "C" __attribute__((visibility("default"))) IOsmira* CreateOsmira() {
  try {
    platform::CriticalSectionGuard guard(ApiLock());
    return COsmira::Acquire();
  } catch (...) {
    return nullptr;
  }
}

extern "C" __attribute__((visibility("default"))) void Terminate() {
  try {
    platform::CriticalSectionGuard guard(ApiLock());
    // A host that still holds IOsmira keeps every module loaded.
    if (COsmira::ReferenceCount() == 0) TheApiState().ShutDown();
  } catch (...) {
  }
}
