// Validation of the host's start-up record.
#pragma once

#include "osmira/init_record.h"
#include "shared/result_codes.h"

namespace Osmira4 {

// 0x83100009 for null; 0x8310000A for an API version outside kApiVersionMin..Max;
// 0x8310000B unless the application id has exactly 38 units before a terminator that lies
// within its 40-unit field; else 0.
ResultCode ValidateInitRecord(const InitRecord* record) noexcept;

}  // namespace Osmira4
