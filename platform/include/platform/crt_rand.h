// The C runtime's rand/srand sequence of the original platform, kept apart from the C
// library's own rand (whose sequence differs and whose state the host shares):
//   state = state * 214013 + 2531011 (mod 2^32), value = (state >> 16) & 32767.
// One state per process, as in the original; it is not locked (callers that share it
// step in turn, as the engine's instances do under their host's scheduling).
#pragma once

#include <cstdint>

namespace platform {

inline constexpr int kCrtRandMax = 32767;

void CrtSrand(std::uint32_t seed);
int CrtRand();

// A private generator with the same sequence, for code that must not share state.
class CrtRandom {
 public:
  explicit CrtRandom(std::uint32_t seed = 1) : state_(seed) {}
  void Seed(std::uint32_t seed) { state_ = seed; }
  int Next() {
    state_ = state_ * 214013u + 2531011u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }
  std::uint32_t state() const { return state_; }

 private:
  std::uint32_t state_;
};

}  // namespace platform
