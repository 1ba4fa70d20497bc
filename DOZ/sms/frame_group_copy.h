// Copy helpers for a spectral frame's data groups, shared by frame copies and frame
// blending. Each copies into storage the target already has and never allocates, except
// CopyEnvelope, which makes the target envelope when it is missing (nothing on failure).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "sms/envelope.h"
#include "sms/frame_array.h"

namespace frame_copy {

// `bytes` bytes of a fixed-size block; nothing when either side has no block.
inline void CopyBlock(FrameArray<std::uint8_t>& to, const FrameArray<std::uint8_t>& from, std::int32_t bytes) {
  if (to.data() != nullptr && from.data() != nullptr) std::memcpy(to.data(), from.data(), static_cast<std::size_t>(bytes));
}

// The first `count` values, limited to what both arrays hold.
template <typename T>
void CopyValues(FrameArray<T>& to, const FrameArray<T>& from, std::int32_t count) {
  if (count <= 0 || to.data() == nullptr || from.data() == nullptr) return;
  std::int64_t n = std::min<std::int64_t>({count, to.capacity(), from.capacity()});
  std::memcpy(to.data(), from.data(), sizeof(T) * static_cast<std::size_t>(n));
}

// A copy of `from` in `to` (made when missing); nothing when `from` is null.
inline void CopyEnvelope(const std::unique_ptr<CEnvelope>& from, std::unique_ptr<CEnvelope>& to) {
  if (!from) return;
  if (!to) to.reset(new (std::nothrow) CEnvelope());
  if (to) from->CopyTo(to.get());
}

}  // namespace frame_copy
