/*
 * Draws uniform and normal deviates from one process-wide state held in a function-local static.
 * Uniform fills the shuffle table on its first call or on a seed that is not positive; after that,
 * each draw steps the caller's seed and swaps one table entry. Gaussian draws pairs of uniforms
 * and caches the second normal deviate in the same state.
 */
#include "voicedb/random_function.h"

#include <cmath>

namespace {

constexpr std::int32_t kModulus = 2147483647;
constexpr int kTableSize = 32;
// Maps any output in 1 .. 2147483646 to a table slot 0 .. 31; for example, 2147483646 / 67108864
// truncates to 31.
constexpr std::int32_t kTableDivisor = 1 + (kModulus - 1) / kTableSize;  // 67108864

struct SharedState {
  std::int32_t table[kTableSize] = {};
  std::int32_t last = 0;
  float storedDeviate = 0.0f;
  int hasStored = 0;
};

SharedState& State() {
  static SharedState state;
  return state;
}

}  // namespace

std::int32_t MinimalStandardStep(std::int32_t seed) {
  // Schrage's split uses 127773 = 2147483647 / 16807 and 2836 = 2147483647 % 16807, so the product
  // stays inside 32 bits; a negative result is brought back into range by adding the modulus.
  std::int32_t k = seed / 127773;
  std::int32_t next = 16807 * (seed - k * 127773) - 2836 * k;
  if (next < 0) next += kModulus;
  return next;
}

CRandomFunction::~CRandomFunction() = default;

void CRandomFunction::ResetSharedState() { State() = SharedState(); }

float CRandomFunction::Uniform(std::int32_t& seed) {
  SharedState& s = State();
  if (seed <= 0 || s.last == 0) {
    std::int64_t start = -static_cast<std::int64_t>(seed);
    if (start < 1) start = 1;
    if (start >= kModulus) start = kModulus - 1;
    seed = static_cast<std::int32_t>(start);
    for (int j = kTableSize + 7; j >= 0; --j) {
      seed = MinimalStandardStep(seed);
      if (j < kTableSize) s.table[j] = seed;
    }
    s.last = s.table[0];
  }
  seed = MinimalStandardStep(seed);
  int j = s.last / kTableDivisor;
  if (j < 0) j = 0;
  if (j >= kTableSize) j = kTableSize - 1;
  s.last = s.table[j];
  s.table[j] = seed;
  float value = static_cast<float>(static_cast<double>(s.last) * 4.656612875245797e-10);
  if (value > 0.99999988f) return 0.9999999f;
  return value;
}

float CRandomFunction::Gaussian(std::int32_t& seed) {
  SharedState& s = State();
  // A negative seed skips the cached deviate, so a reseeded draw starts from fresh uniforms.
  if (seed >= 0 && s.hasStored) {
    s.hasStored = 0;
    return s.storedDeviate;
  }
  float x, y, r;
  do {
    x = 2.0f * Uniform(seed) - 1.0f;
    y = 2.0f * Uniform(seed) - 1.0f;
    r = x * x + y * y;
  } while (r >= 1.0f || r == 0.0f);
  double f = std::sqrt(-2.0 * std::log(static_cast<double>(r)) / r);
  s.storedDeviate = static_cast<float>(x * f);
  s.hasStored = 1;
  return static_cast<float>(y * f);
}

float CRandomFunction::FixedSeedGaussian(float scale) {
  std::int32_t seed = -50;
  return static_cast<float>(Gaussian(seed) * scale * 0.5);
}
