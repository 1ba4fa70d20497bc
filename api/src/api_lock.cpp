/*
 * Supplies the one process-wide critical section that serves as the API's outermost lock.
 */
#include "api_lock.h"

namespace Osmira4 {

platform::CriticalSection& ApiLock() {
  static platform::CriticalSection lock;
  return lock;
}

}  // namespace Osmira4
