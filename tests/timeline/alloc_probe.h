// Bytes currently allocated on the heap by the process, for checks that repeated set-up and
// tear-down does not grow. Uses the sanitizer's allocator statistics when built with
// AddressSanitizer, the C library's otherwise (exact only with its per-thread cache off,
// which the test's CTest entry arranges).
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace testprobe {

inline std::size_t AllocatedBytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

}  // namespace testprobe
