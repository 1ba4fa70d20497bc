// Counts heap allocations, for tests and benchmarks that prove a path allocates nothing or
// that a reader's allocations stay bounded. Link the `osmira_alloc_counter` library.
// - ProcessAllocations counts every call of the malloc family (malloc, calloc, realloc,
//   memalign, posix_memalign, aligned_alloc, valloc) in the process, made by any library:
//   without a sanitizer the program interposes those functions over the C library's; under
//   AddressSanitizer or ThreadSanitizer their allocation hook counts. operator new goes
//   through malloc, so it is counted once as well.
// - AllocationScope counts the calling thread's operator new requests (count, largest,
//   total bytes): the library replaces the global operator new/delete family.
#pragma once

#include <cstddef>
#include <cstdint>

namespace testsupport {

struct AllocationCounts {
  std::size_t count = 0;    // operator new calls
  std::size_t largest = 0;  // largest single request, bytes
  std::size_t total = 0;    // all requests, bytes
};

// Counts the allocations of the calling thread from construction until Stop() or
// destruction. Scopes do not nest.
class AllocationScope {
 public:
  AllocationScope();
  ~AllocationScope();
  AllocationScope(const AllocationScope&) = delete;
  AllocationScope& operator=(const AllocationScope&) = delete;
  AllocationCounts Stop();
};

// malloc-family calls of every thread since the program started.
std::uint64_t ProcessAllocations();

// Allocations of every thread while it lives.
class ProcessAllocationScope {
 public:
  ProcessAllocationScope() : start_(ProcessAllocations()) {}
  std::uint64_t Count() const { return ProcessAllocations() - start_; }

 private:
  std::uint64_t start_;
};

}  // namespace testsupport
