// Locks.
// - CriticalSection: re-entrant for its owner, like a Windows critical section.
// - The engine mutex: one per process, recursive, waited on for a bounded time; a caller
//   that timed out goes on without it and must not release it (TimedLockGuard knows).
#pragma once

#include <chrono>
#include <mutex>

namespace platform {

using CriticalSection = std::recursive_mutex;
using CriticalSectionGuard = std::lock_guard<std::recursive_mutex>;

// The process-wide recursive timed mutex of the engine.
std::recursive_timed_mutex& EngineMutex();

// Waits up to `timeout` for the mutex; releases it on destruction only when it was taken.
class TimedLockGuard {
 public:
  TimedLockGuard(std::recursive_timed_mutex& m, std::chrono::milliseconds timeout)
      : m_(m), owned_(m.try_lock_for(timeout)) {}
  ~TimedLockGuard() {
    if (owned_) m_.unlock();
  }
  TimedLockGuard(const TimedLockGuard&) = delete;
  TimedLockGuard& operator=(const TimedLockGuard&) = delete;
  bool owns_lock() const { return owned_; }

 private:
  std::recursive_timed_mutex& m_;
  bool owned_;
};

}  // namespace platform
