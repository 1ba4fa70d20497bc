/*
 * The engine mutex is opened and closed with a flag; EngineLock waits on it only while it is open
 * and records each wait in per-thread counts.
 */
#include "engine_lock.h"

#include <atomic>
#include <chrono>

#include "platform/locks.h"

namespace engine {
namespace {

constexpr std::chrono::milliseconds kEngineMutexWait{1000};
std::atomic<bool> g_mutexOpen{false};
thread_local EngineLockCounts t_counts;

}  // namespace

void OpenEngineMutex() { g_mutexOpen.store(true); }
void CloseEngineMutex() { g_mutexOpen.store(false); }

platform::RecursiveTimedMutex* EngineMutexHandle() {
  return g_mutexOpen.load() ? &platform::EngineMutex() : nullptr;
}

EngineLock::EngineLock() {
  // While the mutex is closed, waited_ stays false, so timed_out() reports false and the caller
  // goes on.
  if (!g_mutexOpen.load()) return;
  waited_ = true;
  const auto start = std::chrono::steady_clock::now();
  owned_ = platform::EngineMutex().try_lock_for(kEngineMutexWait);
  const auto waited = std::chrono::steady_clock::now() - start;
  // A take is counted whether or not the mutex was won, so time-outs are included.
  ++t_counts.takes;
  t_counts.waitNanoseconds += static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(waited).count());
}

EngineLock::~EngineLock() {
  // Only a lock that was won is released; after a time-out there is nothing to unlock.
  if (owned_) platform::EngineMutex().unlock();
}

// A copy of the counts is returned; each thread sees only its own.
EngineLockCounts ThreadEngineLockCounts() { return t_counts; }

}  // namespace engine
