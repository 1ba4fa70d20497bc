/*
 * Entry points of the library, all noexcept: exceptions become result codes or a null object.
 * Initialise and terminate run under DBMLock(), and terminate releases the singletons before it
 * clears the loaded data.
 */
#include "dbm/entry_points.h"

#include <new>

#include "dbm/dbm_app.h"
#include "dbm/mutable_dbm_impl.h"

namespace Osmira4 {

std::uint32_t DbmInitialize(const InitRecord* record) noexcept {
  try {
    platform::CriticalSectionGuard guard(DBMLock());
    return CDBMApp::Instance().StartUp(record);
  } catch (const std::bad_alloc&) {
    return kResultOutOfMemory;
  } catch (...) {
    return kResultCannotInitialize;
  }
}

IMutableDBM* DbmCreateDBM() noexcept {
  try {
    return CMutableDBM::Acquire();
  } catch (...) {
    return nullptr;
  }
}

IMutableDBM2* DbmCreateDBM2() noexcept {
  try {
    return CMutableDBM2::Acquire();
  } catch (...) {
    return nullptr;
  }
}

void DbmTerminate() noexcept {
  try {
    platform::CriticalSectionGuard guard(DBMLock());
    // Singletons are released before the data they read is cleared.
    ReleaseSingletonsOnce();
    CDBMApp::Instance().ShutDown();
  } catch (...) {
  }
}

}  // namespace Osmira4
