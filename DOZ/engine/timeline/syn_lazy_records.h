// A fixed-capacity array of timeline records (frame and control records) whose records are
// built when first handed out.
//
// The timeline sizes these arrays for the longest span a score may plan, but a score
// touches only the frames it reaches. Storage comes from platform::AllocateZeroedPages, so a
// part never handed out costs no memory; records are built (default-constructed) in blocks
// of kBlock on first access. A block never built still holds default records in effect:
// ForEachBuilt visits only built records, which is all a reset of the contents needs.
// Allocation: only Resize allocates; access never does. Threads: one thread, no lock.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/zeroed_pages.h"

template <class T>
class SynLazyRecords {
  static_assert(std::is_trivially_destructible_v<T>, "records are dropped without destruction");

 public:
  static constexpr std::int32_t kBlock = 256;

  SynLazyRecords() = default;
  ~SynLazyRecords() { Release(); }
  SynLazyRecords(const SynLazyRecords&) = delete;
  SynLazyRecords& operator=(const SynLazyRecords&) = delete;

  // Frees the records; then for n > 0 reserves n records, none built. Throws
  // std::bad_alloc (the array is left empty).
  void Resize(std::int32_t n) {
    Release();
    if (n <= 0) return;
    const std::size_t blocks = (static_cast<std::size_t>(n) + kBlock - 1) / kBlock;
    built_.reset(new bool[blocks]());
    slots_ = static_cast<T*>(platform::AllocateZeroedPages(static_cast<std::size_t>(n) * sizeof(T)));
    capacity_ = n;
  }

  std::int32_t capacity() const { return capacity_; }
  bool sized() const { return slots_ != nullptr; }

  // Record i (0 <= i < capacity), built with its block when first asked for.
  T& operator[](std::int32_t i) {
    const std::int32_t block = i / kBlock;
    if (!built_[static_cast<std::size_t>(block)]) Build(block);
    return slots_[i];
  }

  // Calls f(record) for every record built so far.
  template <class F>
  void ForEachBuilt(F&& f) {
    for (std::int32_t block = 0; block * kBlock < capacity_; ++block) {
      if (!built_[static_cast<std::size_t>(block)]) continue;
      const std::int32_t end = std::min(capacity_, (block + 1) * kBlock);
      for (std::int32_t i = block * kBlock; i < end; ++i) f(slots_[i]);
    }
  }

 private:
  void Build(std::int32_t block) {
    const std::int32_t end = std::min(capacity_, (block + 1) * kBlock);
    for (std::int32_t i = block * kBlock; i < end; ++i) new (slots_ + i) T();
    built_[static_cast<std::size_t>(block)] = true;
  }
  void Release() {
    platform::FreeZeroedPages(slots_, static_cast<std::size_t>(capacity_) * sizeof(T));
    slots_ = nullptr;
    built_.reset();
    capacity_ = 0;
  }

  T* slots_ = nullptr;
  std::unique_ptr<bool[]> built_;
  std::int32_t capacity_ = 0;
};
