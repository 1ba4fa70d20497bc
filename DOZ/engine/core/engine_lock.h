// The engine mutex: one per process, recursive, opened by DOZInitialize and closed by
// DOZTerminate. A taker waits at most 1000 ms; after a time-out it goes on without the
// mutex and does not release it (structural calls answer -1 instead). While the mutex is
// closed a taker goes on at once.
#pragma once

#include <optional>

#include "platform/locks.h"

namespace engine {

void OpenEngineMutex();
void CloseEngineMutex();

// Scoped hold of the engine mutex (see above). owns_lock() tells whether it was taken.
class EngineLock {
 public:
  EngineLock();
  ~EngineLock() = default;
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
  bool owns_lock() const { return guard_.has_value() && guard_->owns_lock(); }
  // The mutex is open and was not taken within 1000 ms: structural calls refuse then.
  bool timed_out() const { return guard_.has_value() && !guard_->owns_lock(); }

 private:
  std::optional<platform::TimedLockGuard> guard_;
};

}  // namespace engine
