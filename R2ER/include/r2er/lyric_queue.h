// Ring of lyrics waiting for conversion, over storage that the module provides.
//
// The oldest entry is (write index - count) modulo capacity. Entries taken from the front
// stay in place until a later push overwrites them, so a converter can peek at following
// lyrics with PopFront and give them back with Unpop.
// Thread safety: none; the module's caller serialises.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "r2er/internal_records.h"

namespace r2er {

class LyricQueue {
 public:
  explicit LyricQueue(std::span<InternalLyric> storage) : entries_(storage) {}
  LyricQueue(const LyricQueue&) = delete;
  LyricQueue& operator=(const LyricQueue&) = delete;

  // Copies the lyric in; a null lyric sets the end-of-input mark. Refuses (false) a
  // lyric when the queue is full.
  bool Push(const InternalLyric* lyric);
  // The oldest entry, still in place (valid until the next Push), or null when empty.
  const InternalLyric* PopFront();
  // Copies the oldest entry out; false when empty.
  bool Pop(InternalLyric* out);
  // Gives back the entry removed last. Only valid right after PopFront/Pop.
  void Unpop();
  bool AtEnd() const { return count_ == 0 && endOfInput_; }
  void Clear();

  std::size_t count() const { return count_; }
  std::size_t capacity() const { return entries_.size(); }
  bool full() const { return count_ >= entries_.size(); }
  bool endOfInput() const { return endOfInput_; }

 private:
  std::size_t FrontIndex() const;

  std::span<InternalLyric> entries_;
  std::size_t writeIndex_ = 0;
  std::size_t count_ = 0;
  bool endOfInput_ = false;
};

}  // namespace r2er
