// Ring of queued lyrics.
#include "r2er/lyric_queue.h"

namespace r2er {

// The oldest entry lies count_ places behind the write index. Adding capacity first avoids
// unsigned wrap: capacity 4, write 1, count 3 gives 2.
std::size_t LyricQueue::FrontIndex() const {
  const std::size_t capacity = entries_.size();
  return (writeIndex_ + capacity - count_) % capacity;
}

// Null only marks the end of input and is accepted even when the ring is full.
bool LyricQueue::Push(const InternalLyric* lyric) {
  if (!lyric) {
    endOfInput_ = true;
    return true;
  }
  if (full()) return false;
  entries_[writeIndex_] = *lyric;
  writeIndex_ = (writeIndex_ + 1) % entries_.size();
  ++count_;
  return true;
}

// The returned pointer points into the storage and stays valid until a later Push reuses that
// entry.
const InternalLyric* LyricQueue::PopFront() {
  if (count_ == 0) return nullptr;
  const InternalLyric* front = &entries_[FrontIndex()];
  --count_;
  return front;
}

bool LyricQueue::Pop(InternalLyric* out) {
  const InternalLyric* front = PopFront();
  if (!front) return false;
  *out = *front;
  return true;
}

// PopFront leaves writeIndex_ unchanged, so adding one back to the count makes the same entry the
// front again, provided no Push came between.
void LyricQueue::Unpop() {
  if (count_ < entries_.size()) ++count_;
}

void LyricQueue::Clear() {
  writeIndex_ = 0;
  count_ = 0;
  endOfInput_ = false;
}

}  // namespace r2er
