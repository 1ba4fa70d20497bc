// FrameArray<T>: an owned array with an allocated-element count (capacity), the storage
// of one variable-length data group of a spectral frame. The frame keeps the logical
// count itself; storage released with "keep storage" stays here for reuse.
//
// New storage is always value-initialised (zeros). Allocation failure is reported, never
// thrown. Not thread-safe; owned by one frame.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

template <typename T>
class FrameArray {
 public:
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](std::int64_t i) { return data_[i]; }
  const T& operator[](std::int64_t i) const { return data_[i]; }
  std::uint32_t capacity() const { return capacity_; }
  bool empty() const { return !data_; }

  // Storage for at least n elements; existing storage that holds n is kept (content
  // untouched), otherwise a new zeroed array replaces it (content not kept).
  bool Reserve(std::int64_t n) {
    if (n <= 0) return true;
    if (data_ && capacity_ >= n) return true;
    return Replace(n);
  }
  // Storage of exactly n new zeroed elements (n <= 0 frees).
  bool Replace(std::int64_t n) {
    if (n <= 0) {
      Free();
      return true;
    }
    if (n > static_cast<std::int64_t>(UINT32_MAX)) return false;
    T* fresh = new (std::nothrow) T[static_cast<std::size_t>(n)]();
    if (fresh == nullptr) return false;
    data_.reset(fresh);
    capacity_ = static_cast<std::uint32_t>(n);
    return true;
  }
  // Grows to n elements keeping the first `keep` values; the rest are zero.
  bool Grow(std::int64_t n, std::int64_t keep) {
    if (n <= 0) return true;
    if (data_ && capacity_ >= n) {
      for (std::int64_t i = std::max<std::int64_t>(keep, 0); i < n; ++i) data_[i] = T();
      return true;
    }
    if (n > static_cast<std::int64_t>(UINT32_MAX)) return false;
    T* fresh = new (std::nothrow) T[static_cast<std::size_t>(n)]();
    if (fresh == nullptr) return false;
    std::int64_t k = std::min<std::int64_t>({keep, n, static_cast<std::int64_t>(capacity_)});
    if (data_ && k > 0) std::memcpy(fresh, data_.get(), sizeof(T) * static_cast<std::size_t>(k));
    data_.reset(fresh);
    capacity_ = static_cast<std::uint32_t>(n);
    return true;
  }
  void Fill(std::int64_t from, std::int64_t to, T value) {
    if (!data_) return;
    to = std::min<std::int64_t>(to, capacity_);
    for (std::int64_t i = std::max<std::int64_t>(from, 0); i < to; ++i) data_[i] = value;
  }
  void Free() {
    data_.reset();
    capacity_ = 0;
  }

 private:
  std::unique_ptr<T[]> data_;
  std::uint32_t capacity_ = 0;
};
