#include "engine_lock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace engine {
namespace {

constexpr std::chrono::milliseconds kEngineMutexWait{1000};
std::atomic<bool> g_mutexOpen{false};

// The process's engine mutex: recursive for its owner, waited on for a bounded time.
struct EngineMutexState {
  std::mutex m;
  std::condition_variable released;
  std::thread::id owner;
  int depth = 0;
};

EngineMutexState& State() {
  static EngineMutexState state;
  return state;
}

}  // namespace

void OpenEngineMutex() { g_mutexOpen.store(true); }
void CloseEngineMutex() { g_mutexOpen.store(false); }

EngineLock::EngineLock() {
  if (!g_mutexOpen.load()) return;
  waited_ = true;
  EngineMutexState& s = State();
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(s.m);
  if (s.depth > 0 && s.owner == self) {
    ++s.depth;
    owned_ = true;
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kEngineMutexWait;
  if (!s.released.wait_until(lock, deadline, [&s] { return s.depth == 0; })) return;
  s.owner = self;
  s.depth = 1;
  owned_ = true;
}

EngineLock::~EngineLock() {
  if (!owned_) return;
  EngineMutexState& s = State();
  std::lock_guard<std::mutex> lock(s.m);
  if (--s.depth == 0) {
    s.owner = std::thread::id();
    s.released.notify_one();
  }
}

}  // namespace engine
