// Chunk identifiers the chunk tests build their trees of.
#pragma once

#include <cstdint>

#include "voicedb/chunk_id.h"

namespace voicedbtest {

constexpr std::uint32_t kArr = MakeChunkId("ARR ");

}  // namespace voicedbtest
