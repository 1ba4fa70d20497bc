#include "engine_lock.h"

#include <atomic>
#include <chrono>
#include <thread>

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
  std::recursive_timed_mutex& m = platform::EngineMutex();
  if (m.try_lock()) {
    owned_ = true;
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kEngineMutexWait;
  std::chrono::microseconds pause{10};
  for (;;) {
    std::this_thread::sleep_for(pause);
    if (m.try_lock()) {
      owned_ = true;
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) return;
    if (pause < std::chrono::microseconds{500}) pause *= 2;
  }
}

EngineLock::~EngineLock() {
  if (owned_) platform::EngineMutex().unlock();
}

}  // namespace engine
