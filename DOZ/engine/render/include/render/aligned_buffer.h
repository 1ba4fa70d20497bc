// A fixed-size, zero-filled float array aligned to 64 bytes, so that the DFT library can
// use its aligned (vectorised) plans on it. A large array takes memory only where it is
// written (platform/zeroed_pages.h): buffers sized for the largest transform cost what the
// sizes in use touch.
#pragma once

#include <cstddef>

#include "platform/zeroed_pages.h"

namespace doz_render {

class AlignedFloats {
 public:
  AlignedFloats() = default;
  // Allocates `count` zeroed floats; throws std::bad_alloc on failure.
  explicit AlignedFloats(size_t count)
      : data_(static_cast<float*>(platform::AllocateZeroedPages(count * sizeof(float)))),
        size_(count) {}
  ~AlignedFloats() { Release(); }
  AlignedFloats(AlignedFloats&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  AlignedFloats& operator=(AlignedFloats&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
      other.size_ = 0;
    }
    return *this;
  }
  AlignedFloats(const AlignedFloats&) = delete;
  AlignedFloats& operator=(const AlignedFloats&) = delete;

  float* data() { return data_; }
  const float* data() const { return data_; }
  size_t size() const { return size_; }
  float& operator[](size_t i) { return data_[i]; }
  const float& operator[](size_t i) const { return data_[i]; }

 private:
  void Release() {
    platform::FreeZeroedPages(data_, size_ * sizeof(float));
    data_ = nullptr;
  }
  float* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace doz_render
