// The engine mutex: one per process, recursive, opened by DOZInitialize and closed by
// DOZTerminate. A taker waits at most 1000 ms; after a time-out it goes on without the
// mutex and does not release it (structural calls answer -1 instead). While the mutex is
// closed a taker goes on at once.
//
// The mutex is the platform layer's RecursiveTimedMutex, whose waits ThreadSanitizer sees;
// waiters block (no polling) and are woken one at a time as the holder lets go.
#pragma once

namespace engine {

void OpenEngineMutex();
void CloseEngineMutex();

// Scoped hold of the engine mutex (see above). owns_lock() tells whether it was taken.
class EngineLock {
 public:
  EngineLock();
  ~EngineLock();
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
  bool owns_lock() const { return owned_; }
  // The mutex is open and was not taken within 1000 ms: structural calls refuse then.
  bool timed_out() const { return waited_ && !owned_; }

 private:
  bool waited_ = false;
  bool owned_ = false;
};

}  // namespace engine
