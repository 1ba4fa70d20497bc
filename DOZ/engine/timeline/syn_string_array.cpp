/*
 * Deep-copying string array: assignment reuses existing storage when it is large enough, Reserve
 * moves strings into a larger buffer, Append grows by one, and Clear only resets the count.
 */
#include "timeline/syn_string_array.h"

#include <algorithm>
#include <utility>

SynStringArray::SynStringArray(const SynStringArray& other) { *this = other; }

SynStringArray& SynStringArray::operator=(const SynStringArray& other) {
  if (this == &other) return *this;
  // A negative source count copies as empty.
  const std::int32_t count = std::max(other.count_, 0);
  // Storage only grows. Old strings are discarded when it is replaced, since every kept slot is
  // overwritten next.
  if (static_cast<std::uint32_t>(count) > capacity_) {
    items_ = std::make_unique<std::string[]>(static_cast<std::size_t>(count));
    capacity_ = static_cast<std::uint32_t>(count);
  }
  // Element-wise assignment keeps each string's own storage too.
  for (std::int32_t i = 0; i < count; ++i) items_[i] = other.items_[i];
  count_ = count;
  return *this;
}

void SynStringArray::Reserve(std::uint32_t n) {
  if (n <= capacity_) return;
  auto grown = std::make_unique<std::string[]>(n);
  // Moving keeps each string's buffer instead of copying its text.
  for (std::int32_t i = 0; i < count_; ++i) grown[i] = std::move(items_[i]);
  items_ = std::move(grown);
  capacity_ = n;
}

void SynStringArray::Append(const char* text) {
  // Growth is by one element, so three appends to an empty array allocate three times.
  Reserve(static_cast<std::uint32_t>(count_) + 1);
  items_[count_] = text ? text : "";
  ++count_;
}

// Strings past the count keep their storage for later assignments.
void SynStringArray::Clear() { count_ = 0; }
