// Counts heap allocations made through the global operator new, for tests and benchmarks
// that prove a path allocates nothing or that a reader's allocations stay bounded.
// Link the `osmira_alloc_counter` library: it replaces the global operator new/delete
// family (every form) with counting versions over malloc/free.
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

// Allocations of every thread since the program started.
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
