/*
 * Two allocation counters. A process-wide atomic counts every malloc-family call, fed either by
 * the sanitizer's malloc hook or by malloc, calloc and friends interposed here and forwarded to
 * glibc's __libc_* entry points. Per-thread counts of operator new requests are kept only while an
 * AllocationScope on that thread has t_counting set. The replaced operator new family sends every
 * request through Allocate, which uses std::malloc or posix_memalign, so each new also counts once
 * in the process total. Every delete form therefore releases with std::free.
 */
#include "support/allocation_counter.h"

#include <errno.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define OSMIRA_SANITIZED_ALLOCATOR 1
// Part of every sanitizer runtime (sanitizer_common's allocator interface).
extern "C" int __sanitizer_install_malloc_and_free_hooks(
    void (*mallocHook)(const volatile void*, std::size_t), void (*freeHook)(const volatile void*));
#endif

namespace {

// Every call of the malloc family in the process (operator new goes through malloc too,
// so each allocation counts once, whichever library makes it).
std::atomic<std::uint64_t> g_allocations{0};
// Both flag and counts are thread_local, so a scope on one thread ignores allocations made by
// other threads.
thread_local bool t_counting = false;
thread_local testsupport::AllocationCounts t_counts;

void CountMalloc() { g_allocations.fetch_add(1, std::memory_order_relaxed); }

#ifdef OSMIRA_SANITIZED_ALLOCATOR
// The sanitizers own malloc; they report every allocation of the family to a hook.
void MallocHook(const volatile void*, std::size_t) { CountMalloc(); }
void FreeHook(const volatile void*) {}
// This constant is initialised during static initialisation, so the hooks are installed before
// main runs.
const int g_hooksInstalled = __sanitizer_install_malloc_and_free_hooks(MallocHook, FreeHook);
#endif

// The request is recorded before a zero size is bumped to 1. A zero-byte new thus counts as one
// call and 0 bytes. Plain new passes alignment 0 and takes the malloc path. An alignment above
// alignof(std::max_align_t), such as align_val_t(64) where that is 16, goes to posix_memalign. Any
// failure throws std::bad_alloc.
void* Allocate(std::size_t size, std::size_t alignment) {
  if (t_counting) {
    ++t_counts.count;
    if (size > t_counts.largest) t_counts.largest = size;
    t_counts.total += size;
  }
  // malloc(0) may legitimately return null, which would otherwise be taken for a failure.
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size);
  } else if (posix_memalign(&p, alignment, size) != 0) {
    p = nullptr;
  }
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// The nothrow forms turn bad_alloc into a null result.
void* AllocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

namespace testsupport {

// Counts are reset before counting starts. A second scope on the same thread would therefore wipe
// the first one's totals.
AllocationScope::AllocationScope() {
  t_counts = AllocationCounts();
  t_counting = true;
}

AllocationScope::~AllocationScope() { t_counting = false; }

// Returns a copy of the counts. The destructor that follows only clears the flag again.
AllocationCounts AllocationScope::Stop() {
  t_counting = false;
  return t_counts;
}

std::uint64_t ProcessAllocations() { return g_allocations.load(std::memory_order_relaxed); }

}  // namespace testsupport

#ifndef OSMIRA_SANITIZED_ALLOCATOR
// Without a sanitizer the program itself interposes the malloc family over the C
// library's allocator, so allocations made inside any library (FFTW, libstdc++, the
// runtime's modules) are counted as well.
extern "C" {
// These are glibc's own allocator entry points. The wrappers below count and then forward to them,
// so there is no recursion back into the interposed functions.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);

void* malloc(std::size_t size) {
  CountMalloc();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  CountMalloc();
  return __libc_calloc(count, size);
}
// realloc counts once per call, whether it grows, shrinks or receives null.
void* realloc(void* p, std::size_t size) {
  CountMalloc();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  CountMalloc();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  CountMalloc();
  return __libc_memalign(alignment, size);
}
void* valloc(std::size_t size) {
  CountMalloc();
  // valloc is served as a page-aligned memalign, using the page size from sysconf.
  return __libc_memalign(static_cast<std::size_t>(sysconf(_SC_PAGESIZE)), size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  // The alignment must be a power of two and at least sizeof(void*). For example, 24 & 23 = 16, so
  // 24 gets EINVAL without being counted and without writing *out.
  if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
  CountMalloc();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
void free(void* p) { __libc_free(p); }
}  // extern "C"
#endif

void* operator new(std::size_t size) { return Allocate(size, 0); }
void* operator new[](std::size_t size) { return Allocate(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return Allocate(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size, 0); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return AllocateNoThrow(size, 0); }
// Every pointer handed out by the operator new family above came from malloc or posix_memalign, so
// std::free releases every form.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
