// Ring of finished results, over storage that the module provides.
// Thread safety: none; the module's caller serialises.
#pragma once

#include <cstddef>
#include <span>

#include "r2er/internal_records.h"

namespace r2er {

class ResultQueue {
 public:
  explicit ResultQueue(std::span<InternalResult> storage) : entries_(storage) {}
  ResultQueue(const ResultQueue&) = delete;
  ResultQueue& operator=(const ResultQueue&) = delete;

  // Copies the result in; false for a null result or a full queue.
  bool Push(const InternalResult* result);
  // Copies the oldest result out; false when empty.
  bool Pop(InternalResult* out);
  void Clear();

  std::size_t count() const { return count_; }
  std::size_t capacity() const { return entries_.size(); }
  bool full() const { return count_ >= entries_.size(); }
  std::size_t room() const { return entries_.size() - count_; }

 private:
  std::span<InternalResult> entries_;
  std::size_t writeIndex_ = 0;
  std::size_t count_ = 0;
};

}  // namespace r2er
