// A fixed-size, zero-filled float array aligned to 64 bytes, so that the DFT library can
// use its aligned (vectorised) plans on it.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

namespace doz_render {

class AlignedFloats {
 public:
  AlignedFloats() = default;
  // Allocates `count` zeroed floats; throws std::bad_alloc on failure.
  explicit AlignedFloats(size_t count)
      : data_(count ? static_cast<float*>(::operator new[](count * sizeof(float), kAlignment))
                    : nullptr),
        size_(count) {
    if (data_) std::memset(data_, 0, count * sizeof(float));
  }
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
  static constexpr std::align_val_t kAlignment{64};
  void Release() {
    if (data_) ::operator delete[](data_, kAlignment);
    data_ = nullptr;
  }
  float* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace doz_render
