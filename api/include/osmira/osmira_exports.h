// The three exports of the API library Osmira4, as a host binds them with dlsym.
// C calling convention; no exception leaves them.
//
// Initialize(record): the first successful call loads and starts every module of the
//   runtime; later calls only check the record and may raise the stored API version.
//   Returns a ResultCode.
// CreateOsmira(): one more reference on the IOsmira singleton; null only when it cannot be
//   allocated. Does not need Initialize.
// Terminate(): unloads every module, unless an IOsmira reference is outstanding (then it
//   does nothing).
// All three serialise on the API library's lock.
#pragma once

#include <cstdint>

#include "osmira/init_record.h"
#include "osmira/osmira.h"

extern "C" {
using PFN_OsmiraInitialize = std::uint32_t (*)(const Osmira4::InitRecord* record);
using PFN_OsmiraCreateOsmira = Osmira4::IOsmira* (*)();
using PFN_OsmiraTerminate = void (*)();
}
