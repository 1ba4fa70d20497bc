// Fixed-capacity rings of the control timeline (the note ring and the curve rings).
//
// A ring of capacity n has n + 1 slots, so a full ring never has begin equal to end. Pushing
// onto a full ring drops the oldest element. Storage is allocated only by Resize; every
// other operation works in place. An unsized ring (capacity 0) has no storage and its
// iterators designate slot 0 of a one-slot ring with a null slot pointer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "platform/zeroed_pages.h"

// Slot types whose default value is all zero bytes say so with a member
// `static constexpr bool kZeroBytesAreDefault = true;`. Their rings take storage from
// platform::AllocateZeroedPages, so a long ring costs memory only where points are written.
template <class T>
concept SynZeroBytesAreDefault = requires {
  requires T::kZeroBytesAreDefault;
} && std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;

// Slot index i wrapped into [0, slots); slots must be positive.
inline std::int32_t SynWrapIndex(std::int64_t i, std::int32_t slots) {
  std::int64_t r = i % slots;
  if (r < 0) r += slots;
  return static_cast<std::int32_t>(r);
}

template <class T>
struct SynRingIterator {
  T* slots = nullptr;
  std::int32_t slotCount = 1;  // capacity + 1
  std::int32_t index = 0;

  T& operator*() const { return slots[index]; }
  T* operator->() const { return slots + index; }
  T* get() const { return slots ? slots + index : nullptr; }

  SynRingIterator& operator++() {
    index = index + 1 == slotCount ? 0 : index + 1;
    return *this;
  }
  SynRingIterator& operator--() {
    index = index == 0 ? slotCount - 1 : index - 1;
    return *this;
  }
  // Moves n slots forwards (n > 0) or backwards (n < 0).
  void Advance(std::int32_t n) { index = SynWrapIndex(std::int64_t{index} + n, slotCount); }
  SynRingIterator Plus(std::int32_t n) const {
    SynRingIterator it = *this;
    it.Advance(n);
    return it;
  }
  // Number of increments from this iterator to `to`.
  std::int32_t Distance(const SynRingIterator& to) const {
    return SynWrapIndex(std::int64_t{to.index} - index, slotCount);
  }
  friend bool operator==(const SynRingIterator& a, const SynRingIterator& b) {
    return a.slots == b.slots && a.slotCount == b.slotCount && a.index == b.index;
  }
};

template <class T>
class SynRing {
 public:
  using Iterator = SynRingIterator<T>;

  SynRing() = default;
  SynRing(const SynRing&) = delete;
  SynRing& operator=(const SynRing&) = delete;

  // Destroys every element and frees the storage; then for n > 0 allocates n + 1
  // value-initialised slots. The ring is empty afterwards. On std::bad_alloc the ring is
  // left unsized (no storage, capacity 0) and the exception passes on. A ring that already
  // has n slots keeps its storage and only makes every slot new again (elements with a
  // ResetToConstructed() operation are reset through it).
  void Resize(std::int32_t n) {
    if (n > 0 && n == capacity_ && slots_) {
      if constexpr (SynZeroBytesAreDefault<T>) {
        platform::ZeroPages(slots_.get(), SlotBytes(n));
      } else {
        for (std::int32_t i = 0; i <= n; ++i) RenewSlot(slots_.get()[i]);
      }
      Clear();
      return;
    }
    slots_.reset();
    capacity_ = 0;
    Clear();
    if (n <= 0) return;
    if constexpr (SynZeroBytesAreDefault<T>) {
      slots_ = Storage(static_cast<T*>(platform::AllocateZeroedPages(SlotBytes(n))), Release{SlotBytes(n)});
    } else {
      slots_ = Storage(new T[static_cast<std::size_t>(n) + 1](), Release{});
    }
    capacity_ = n;
    Clear();
  }

  // Empties the ring and keeps the storage.
  void Clear() {
    count_ = 0;
    begin_ = Iterator{slots_.get(), capacity_ + 1, 0};
    end_ = begin_;
  }

  bool sized() const { return slots_ != nullptr; }
  std::int32_t capacity() const { return capacity_; }
  std::int32_t count() const { return count_; }
  bool empty() const { return count_ == 0; }
  T* slots() const { return slots_.get(); }
  const Iterator& begin() const { return begin_; }
  const Iterator& end() const { return end_; }

  // The newest element (end - 1). Only for a non-empty ring.
  Iterator LastElement() const { return end_.Plus(-1); }
  // One before the oldest element (begin - 1).
  Iterator BeforeFirst() const { return begin_.Plus(-1); }

  // Claims the slot at the end for a new newest element and returns it; a full ring drops
  // its oldest element. The slot keeps whatever it held (callers re-initialise it). Only
  // for a sized ring.
  T& PushBack() {
    T& slot = *end_;
    ++end_;
    if (++count_ > capacity_) {
      count_ = capacity_;
      ++begin_;
    }
    return slot;
  }

  static void RenewSlot(T& slot) {
    if constexpr (requires(T& t) { t.ResetToConstructed(); }) {
      slot.ResetToConstructed();
    } else {
      slot = T{};
    }
  }

  // Removes the newest element (nothing on an empty ring).
  void PopBack() {
    if (count_ == 0) return;
    --end_;
    --count_;
  }

  // The i-th element counted from the oldest (0 <= i < count()).
  T& At(std::int32_t i) const {
    std::int32_t slot = begin_.index + i;
    if (slot >= begin_.slotCount) slot -= begin_.slotCount;
    return slots_.get()[slot];
  }

 private:
  // Frees the slots the way Resize made them.
  struct Release {
    std::size_t bytes = 0;
    void operator()(T* slots) const {
      if constexpr (SynZeroBytesAreDefault<T>) {
        platform::FreeZeroedPages(slots, bytes);
      } else {
        delete[] slots;
      }
    }
  };
  using Storage = std::unique_ptr<T, Release>;
  static std::size_t SlotBytes(std::int32_t n) { return (static_cast<std::size_t>(n) + 1) * sizeof(T); }

  Storage slots_;
  std::int32_t capacity_ = 0;
  std::int32_t count_ = 0;
  Iterator begin_{};
  Iterator end_{};
};
