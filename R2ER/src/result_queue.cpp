// Ring of finished results.
#include "r2er/result_queue.h"

namespace r2er {

// Unlike the lyric queue, null has no meaning here and is refused.
bool ResultQueue::Push(const InternalResult* result) {
  if (!result || full()) return false;
  entries_[writeIndex_] = *result;
  writeIndex_ = (writeIndex_ + 1) % entries_.size();
  ++count_;
  return true;
}

// The oldest entry is copied out, so its place may be reused by the next Push.
bool ResultQueue::Pop(InternalResult* out) {
  if (count_ == 0) return false;
  const std::size_t capacity = entries_.size();
  *out = entries_[(writeIndex_ + capacity - count_) % capacity];
  --count_;
  return true;
}

void ResultQueue::Clear() {
  writeIndex_ = 0;
  count_ = 0;
}

}  // namespace r2er
