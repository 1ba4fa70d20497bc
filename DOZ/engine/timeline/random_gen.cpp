/*
 * A 32-bit linear congruential generator in which every draw is derived from one NextRaw step,
 * scaled by 2^-32. The Gaussian uses the polar method and keeps a spare value for the next call.
 * The bounded draws take their limits and deviation from the preset chosen by SetMode, retry once
 * when outside the limits, and then clamp.
 */
#include "timeline/random_gen.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iterator>

namespace {

constexpr double kTwoToMinus32 = 2.3283064365386963e-10;

struct Preset {
  std::int32_t lower;
  std::int32_t upper;
  double sigma;
};
// In each preset the limits are plus or minus two deviations.
constexpr Preset kPresets[] = {
    {-20, 20, 10.0}, {-40, 40, 20.0}, {-60, 60, 30.0}, {-120, 120, 60.0}, {-240, 240, 120.0},
};

}  // namespace

// SetMode(2) gives limits of -60..60 with a deviation of 30.
CRandomGen::CRandomGen() : state_(static_cast<std::uint32_t>(std::time(nullptr))) { SetMode(2); }

std::uint32_t CRandomGen::SetMode(std::uint32_t mode) {
  if (mode >= std::size(kPresets)) return 0;
  const Preset& p = kPresets[mode];
  mode_ = mode;
  lower_ = p.lower;
  upper_ = p.upper;
  sigma_ = p.sigma;
  return 1;
}

std::uint32_t CRandomGen::NextRaw() {
  // Unsigned arithmetic wraps, giving the modulo 2^32 for free.
  state_ = state_ * 1566083941u + 1u;
  return state_;
}

double CRandomGen::NextUniform() { return NextRaw() * kTwoToMinus32; }

std::int32_t CRandomGen::NextInt(std::int32_t n) {
  // For example, a raw value of 2^31 with n = 10 gives 5.
  return static_cast<std::int32_t>(NextRaw() * kTwoToMinus32 * n);
}

double CRandomGen::NextGaussian() {
  if (hasSpare_) {
    hasSpare_ = false;
    return spareFactor_ * spare_;
  }
  double p = 0.0;
  double q = 0.0;
  double s = 0.0;
  do {
    const std::uint32_t a = NextRaw();
    const std::uint32_t b = NextRaw();
    p = 2.0 * a * kTwoToMinus32 - 1.0;
    q = 2.0 * b * kTwoToMinus32 - 1.0;
    s = p * p + q * q;
  } while (!(s > 0.0 && s <= 1.0));
  // Both p x factor and q x factor are independent normal deviates; the second is returned on the
  // next call.
  const double factor = std::sqrt(-2.0 * std::log(s) / s);
  spare_ = q;
  spareFactor_ = factor;
  hasSpare_ = true;
  return factor * p;
}

std::int32_t CRandomGen::NextGaussianInt() {
  double g = 0.0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    // For example, with a deviation of 30, two draws of 2.5 give 75 twice, and the result is
    // clamped to 60.
    g = std::floor(sigma_ * NextGaussian());
    if (g >= lower_ && g <= upper_) break;
  }
  return static_cast<std::int32_t>(std::clamp(g, static_cast<double>(lower_), static_cast<double>(upper_)));
}

double CRandomGen::NextGaussianReal() {
  double g = 0.0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    g = sigma_ * NextGaussian();
    if (g >= lower_ && g <= upper_) break;
  }
  return std::clamp(g, static_cast<double>(lower_), static_cast<double>(upper_));
}
