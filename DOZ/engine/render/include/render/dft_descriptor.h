// One committed descriptor of cx_ZAD4_DFT.so, owned by value.
#pragma once

#include <cstdint>

#include "dft/zad4_dft.h"

namespace doz_render {

// Direction of the transform a descriptor is made for; only that direction's scale is set.
enum class DftDirection { kForward, kBackward };

class DftDescriptor {
 public:
  DftDescriptor() = default;
  ~DftDescriptor() { Reset(); }
  DftDescriptor(const DftDescriptor&) = delete;
  DftDescriptor& operator=(const DftDescriptor&) = delete;

  // Creates, scales and commits a descriptor of `length` points, stopping at the first
  // failing step; returns its status. On failure the descriptor stays empty.
  int32_t Create(int32_t length, DftDirection direction, float scale);
  // Frees the descriptor (if any).
  void Reset();

  bool Empty() const { return handle_ == nullptr; }
  int32_t Length() const { return length_; }
  // In-place transforms of length + 2 floats; no lock, no allocation. The descriptor's
  // work buffer makes them one thread at a time per descriptor.
  void Forward(float* buffer) const { DFTComputeForward(handle_, buffer); }
  void Backward(float* buffer) const { DFTComputeBackward(handle_, buffer); }

 private:
  DFTHandle handle_ = nullptr;
  int32_t length_ = 0;
};

}  // namespace doz_render
