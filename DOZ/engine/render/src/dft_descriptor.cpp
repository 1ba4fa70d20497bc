/*
 * Owns one real-input DFT descriptor handle and its length. Create drops any held handle first,
 * then creates, scales and commits a new one.
 */
#include "render/dft_descriptor.h"

namespace doz_render {

int32_t DftDescriptor::Create(int32_t length, DftDirection direction, float scale) {
  Reset();
  DFTHandle handle = nullptr;
  int32_t status = DFTCreateDescriptor(&handle, DFT_REAL, length);
  if (status == DFT_OK) {
    status = DFTSetValue(handle, direction == DftDirection::kForward ? DFT_FORWARD_SCALE
                                                                     : DFT_BACKWARD_SCALE,
                         scale);
  }
  if (status == DFT_OK) status = DFTCommitDescriptor(handle);
  // Any failed step frees the partly built handle and returns its status, which leaves the object
  // empty because Reset already ran.
  if (status != DFT_OK) {
    DFTFreeDescriptor(&handle);
    return status;
  }
  handle_ = handle;
  length_ = length;
  return DFT_OK;
}

void DftDescriptor::Reset() {
  if (handle_) DFTFreeDescriptor(&handle_);
  handle_ = nullptr;
  length_ = 0;
}

}  // namespace doz_render
