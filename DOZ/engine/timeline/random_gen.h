// CRandomGen: a seedable linear congruential generator (state := state x 1566083941 + 1,
// modulo 2^32) with uniform, integer and bounded Gaussian draws. The bounded draws use
// one of five presets of limits and deviation (SetMode).
//
// The Gaussian uses the polar method and keeps the second value of each pair as a spare
// for the next draw; the spare belongs to the generator (not to the process), so
// generators of different engine instances never take each other's values.
// Owned by its user, used on one thread; no lock.
#pragma once

#include <cstdint>

class CRandomGen {
 public:
  // Seeded from the clock (seconds, truncated to 32 bits), mode 2.
  CRandomGen();
  virtual ~CRandomGen() = default;

  void SetSeed(std::uint32_t seed) { state_ = seed; }
  // Applies preset 0..4 and returns 1; 0 for a mode above 4, which changes nothing.
  std::uint32_t SetMode(std::uint32_t mode);
  // Forgets a kept Gaussian spare.
  void ClearSpare() { hasSpare_ = false; }

  // The new state after one step.
  std::uint32_t NextRaw();
  // state x 2^-32, in [0, 1).
  double NextUniform();
  // truncate(state x 2^-32 x n): in [0, n) for n > 0.
  std::int32_t NextInt(std::int32_t n);
  // A normal deviate (mean 0, deviation 1).
  double NextGaussian();
  // floor(sigma x Gaussian), tried at most twice to fall within [lower, upper], then
  // clamped into it.
  std::int32_t NextGaussianInt();
  // sigma x Gaussian, tried and clamped the same way.
  double NextGaussianReal();

  std::uint32_t state() const { return state_; }
  std::uint32_t mode() const { return mode_; }
  double sigma() const { return sigma_; }
  std::int32_t lowerLimit() const { return lower_; }
  std::int32_t upperLimit() const { return upper_; }

 private:
  std::uint32_t state_;
  std::uint32_t mode_ = 2;
  double sigma_ = 30.0;
  std::int32_t lower_ = -60;
  std::int32_t upper_ = 60;
  bool hasSpare_ = false;
  double spare_ = 0.0;
  double spareFactor_ = 0.0;
};
