/*
 * Replaces the global operator new and new[], in plain and nothrow forms, so that each allocation
 * passes through one counter, with every operator delete freeing through std::free. An
 * AllocationScope zeroes this thread's counts and turns counting on. Stop or the destructor turns
 * it off, and Stop returns the count, the largest block and the total bytes. The counts are
 * thread_local, so other threads are never counted, and a second scope on the same thread resets
 * the first one's counts.
 */
#include "counting_allocator.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_counting = false;
thread_local voicedbtest::AllocationCounts t_counts;

void* Allocate(std::size_t n) {
  if (t_counting) {
    ++t_counts.count;
    if (n > t_counts.largest) t_counts.largest = n;
    t_counts.total += n;
  }
  // malloc(0) may return null, so a zero-byte request asks for one byte instead; a real failure
  // throws std::bad_alloc.
  void* p = std::malloc(n ? n : 1);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace voicedbtest {

AllocationScope::AllocationScope() {
  t_counts = AllocationCounts();
  t_counting = true;
}

AllocationScope::~AllocationScope() { t_counting = false; }

AllocationCounts AllocationScope::Stop() {
  t_counting = false;
  active_ = false;
  return t_counts;
}

}  // namespace voicedbtest

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
// The nothrow forms turn the std::bad_alloc from Allocate into a null return.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
