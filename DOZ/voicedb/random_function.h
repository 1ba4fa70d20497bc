// CRandomFunction: the engine's random source. Uniform deviates come from the minimal
// standard generator (multiplier 16807, modulus 2^31 - 1, Schrage's method) behind a
// 32-entry Bays-Durham shuffle; normal deviates from the polar method, keeping the second
// deviate for the next call.
//
// The generator state (shuffle table, last output, stored deviate) is process-wide and
// shared by every object; the caller owns the seed, which every draw updates. No lock:
// the engine draws from one thread at a time.
#pragma once

#include <cstdint>

// One step of the minimal standard generator: 16807 x seed mod 2147483647 (seed in
// 1 .. 2147483646).
std::int32_t MinimalStandardStep(std::int32_t seed);

class CRandomFunction {
 public:
  CRandomFunction() = default;
  virtual ~CRandomFunction();

  // A uniform deviate in (0, 1). A seed <= 0 (or a first call) re-initialises the
  // shuffle table from max(-seed, 1) with 40 warm-up steps.
  float Uniform(std::int32_t& seed);
  // A normal deviate (mean 0, variance 1). While the seed is >= 0 every second call
  // returns the deviate stored by the call before.
  float Gaussian(std::int32_t& seed);
  // The deviate of a generator re-initialised with 50, times scale x 0.5: every call
  // gives the same value. It does not touch any other generator of the process.
  float FixedSeedGaussian(float scale);

  // Forgets the shared state (first call behaviour again); for tests.
  static void ResetSharedState();
};
