// Counts the heap allocations a program makes through operator new (every form). Link
// alloc_counter.cpp into the program: it replaces the global operator new/delete family.
// The DFT library's C code allocates with malloc only when it makes plans, which happens
// at construction, never per frame.
#pragma once

#include <cstdint>

namespace alloc_counter {

// Number of operator new calls (every form) since the program started.
uint64_t Allocations();

// Counts the allocations made while it lives.
class Scope {
 public:
  Scope() : start_(Allocations()) {}
  uint64_t Count() const { return Allocations() - start_; }

 private:
  uint64_t start_;
};

}  // namespace alloc_counter
