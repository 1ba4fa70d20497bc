// The engine's process-wide mutex.
#include "platform/locks.h"

namespace platform {

std::recursive_timed_mutex& EngineMutex() {
  // Constructed on first use and never destroyed, so a caller during process exit still
  // finds it.
  static auto* mutex = new std::recursive_timed_mutex;
  return *mutex;
}

}  // namespace platform
