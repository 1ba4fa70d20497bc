// ApiLock: the outermost lock of the API library, taken by its exports and by most
// IOsmira operations (lock order: ApiLock, ApiStateLock, engine mutex, voice database
// locks, registry lock).
#pragma once

#include "platform/locks.h"

namespace Osmira4 {

platform::CriticalSection& ApiLock();

}  // namespace Osmira4
