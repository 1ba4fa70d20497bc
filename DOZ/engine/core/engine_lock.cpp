#include "engine_lock.h"

#include <atomic>
#include <chrono>

#include "platform/locks.h"

namespace engine {
namespace {

constexpr std::chrono::milliseconds kEngineMutexWait{1000};
std::atomic<bool> g_mutexOpen{false};

}  // namespace

void OpenEngineMutex() { g_mutexOpen.store(true); }
void CloseEngineMutex() { g_mutexOpen.store(false); }

EngineLock::EngineLock() {
  if (!g_mutexOpen.load()) return;
  waited_ = true;
  owned_ = platform::EngineMutex().try_lock_for(kEngineMutexWait);
}

EngineLock::~EngineLock() {
  if (owned_) platform::EngineMutex().unlock();
}

}  // namespace engine
