// The four exports of cx_DUV4.
#include "dbm/entry_points.h"

extern "C" {

// Each export only forwards to its Dbm counterpart. The extern "C" block keeps the names
// unmangled, and default visibility keeps them exported.
__attribute__((visibility("default"))) std::uint32_t Initialize(
    const Osmira4::InitRecord* record) {
  return Osmira4::DbmInitialize(record);
}

__attribute__((visibility("default"))) Osmira4::IMutableDBM* CreateDBM() {
  return Osmira4::DbmCreateDBM();
}

__attribute__((visibility("default"))) Osmira4::IMutableDBM2* CreateDBM2() {
  return Osmira4::DbmCreateDBM2();
}

__attribute__((visibility("default"))) void Terminate() { Osmira4::DbmTerminate(); }

}  // extern "C"
