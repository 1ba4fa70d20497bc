// The engine's process-wide mutex.
#include "platform/locks.h"

namespace platform {

RecursiveTimedMutex& EngineMutex() {
  // A function-local object: built on first use and destroyed when the module that holds
  // this copy of the platform layer is unloaded, so dlclose leaks nothing.
  static RecursiveTimedMutex mutex;
  return mutex;
}

}  // namespace platform
