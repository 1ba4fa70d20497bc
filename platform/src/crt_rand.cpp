// The process-wide generator with the original C runtime's sequence.
#include "platform/crt_rand.h"

#include <atomic>

namespace platform {
namespace {

// The original runtime starts as if seeded with 1. Relaxed atomics keep concurrent use
// free of undefined behaviour; callers still step in turn, as documented.
std::atomic<std::uint32_t> g_state{1};

}  // namespace

void CrtSrand(std::uint32_t seed) { g_state.store(seed, std::memory_order_relaxed); }

int CrtRand() {
  const std::uint32_t next = g_state.load(std::memory_order_relaxed) * 214013u + 2531011u;
  g_state.store(next, std::memory_order_relaxed);
  return static_cast<int>((next >> 16) & 0x7FFF);
}

}  // namespace platform
