// A counting replacement of the global operator new for tests: while counting is on it
// records how many allocations were made and the largest one.
#pragma once

#include <cstddef>

namespace voicedbtest {

struct AllocationCounts {
  std::size_t count = 0;
  std::size_t largest = 0;
  std::size_t total = 0;
};

// Counts the allocations of this thread between construction and Stop().
class AllocationScope {
 public:
  AllocationScope();
  ~AllocationScope();
  AllocationCounts Stop();

 private:
  bool active_ = true;
};

}  // namespace voicedbtest
