#include "engine_lock.h"

#include <atomic>
#include <chrono>

namespace engine {
namespace {

constexpr std::chrono::milliseconds kEngineMutexWait{1000};
std::atomic<bool> g_mutexOpen{false};

}  // namespace

void OpenEngineMutex() { g_mutexOpen.store(true); }
void CloseEngineMutex() { g_mutexOpen.store(false); }

EngineLock::EngineLock() {
  if (g_mutexOpen.load()) guard_.emplace(platform::EngineMutex(), kEngineMutexWait);
}

}  // namespace engine
