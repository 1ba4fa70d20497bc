// The bodies of the four exports of cx_DUV4 (the module's exports.cpp forwards to them, so
// tests can also call them in-process). None lets an exception out.
#pragma once

#include <cstdint>

#include "osmira/init_record.h"
#include "osmira/mutable_dbm.h"

namespace Osmira4 {

// Under the library lock: starts the voice database once (0 when already started).
// Memory exhaustion gives 0x83100003, any other exception 0x83100002.
std::uint32_t DbmInitialize(const InitRecord* record) noexcept;
// One more reference on the singleton; null when it cannot be made.
IMutableDBM* DbmCreateDBM() noexcept;
IMutableDBM2* DbmCreateDBM2() noexcept;
// Releases each singleton once, then shuts the voice database down.
void DbmTerminate() noexcept;

}  // namespace Osmira4
