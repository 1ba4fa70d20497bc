// Locks.
// - CriticalSection: re-entrant for its owner, like a Windows critical section.
// - The engine mutex: one per process, recursive, waited on for a bounded time; a caller
//   that timed out goes on without it and must not release it (TimedLockGuard knows).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace platform {

using CriticalSection = std::recursive_mutex;
using CriticalSectionGuard = std::lock_guard<std::recursive_mutex>;

// A recursive mutex with a bounded wait, built on a plain mutex and a condition variable:
// unlike std::recursive_timed_mutex (whose timed wait uses pthread_mutex_clocklock), every
// primitive it uses is seen by ThreadSanitizer, so TSan runs check the order it gives.
class RecursiveTimedMutex {
 public:
  RecursiveTimedMutex() = default;
  RecursiveTimedMutex(const RecursiveTimedMutex&) = delete;
  RecursiveTimedMutex& operator=(const RecursiveTimedMutex&) = delete;

  // Takes the mutex (again, when this thread holds it) or gives up after `timeout`.
  bool try_lock_for(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(state_);
    const std::thread::id self = std::this_thread::get_id();
    if (depth_ > 0 && owner_ == self) {
      ++depth_;
      return true;
    }
    if (!released_.wait_for(lock, timeout, [this] { return depth_ == 0; })) return false;
    owner_ = self;
    depth_ = 1;
    return true;
  }
  // Releases one hold; only the owner calls it.
  void unlock() {
    {
      std::lock_guard<std::mutex> lock(state_);
      if (depth_ == 0 || --depth_ > 0) return;
      owner_ = std::thread::id();
    }
    released_.notify_one();
  }

 private:
  std::mutex state_;
  std::condition_variable released_;
  std::thread::id owner_;
  std::size_t depth_ = 0;
};

// The process-wide recursive timed mutex of the engine.
RecursiveTimedMutex& EngineMutex();

// Waits up to `timeout` for the mutex; releases it on destruction only when it was taken.
class TimedLockGuard {
 public:
  TimedLockGuard(RecursiveTimedMutex& m, std::chrono::milliseconds timeout)
      : m_(m), owned_(m.try_lock_for(timeout)) {}
  ~TimedLockGuard() {
    if (owned_) m_.unlock();
  }
  TimedLockGuard(const TimedLockGuard&) = delete;
  TimedLockGuard& operator=(const TimedLockGuard&) = delete;
  bool owns_lock() const { return owned_; }

 private:
  RecursiveTimedMutex& m_;
  bool owned_;
};

}  // namespace platform
