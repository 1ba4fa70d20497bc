// The four exports of the voice database manager cx_DUV4, as a caller binds them with
// dlsym. C calling convention; no exception leaves them.
//
// Initialize(record): under the manager's library lock, starts the voice database once
//   (0x83100009 null record, 0x8310000A application id not 38 characters long, scan codes);
//   0 without looking at the record when already started. Returns a ResultCode.
// CreateDBM / CreateDBM2: one more reference on the process-wide singleton; null when it
//   cannot be made. The caller gives the reference back with Release.
// Terminate: takes one reference from each singleton, then shuts the voice database down;
//   an object the caller still holds answers 0x83100421 afterwards.
#pragma once

#include <cstdint>

#include "osmira/init_record.h"
#include "osmira/mutable_dbm.h"

extern "C" {
using PFN_DBMInitialize = std::uint32_t (*)(const Osmira4::InitRecord* record);
using PFN_DBMCreateDBM = Osmira4::IMutableDBM* (*)();
using PFN_DBMCreateDBM2 = Osmira4::IMutableDBM2* (*)();
using PFN_DBMTerminate = void (*)();
}
