/*
 * Builds the sine and cosine tables once behind std::call_once and hands out rows by exponent. It
 * evaluates window main lobes as weighted sums of shifted 512-point Dirichlet kernels, and reads a
 * parameter as a saturated integer.
 */
#include "render/spectral_routines.h"

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>

#include "params/syn_parameter_set.h"

namespace doz_render {

namespace {

constexpr double kPi = std::numbers::pi;
// One bin of a 512-point grid, in radians.
constexpr double kGridStep = 2.0 * kPi / 512.0;

struct TrigTables {
  std::unique_ptr<double[]> sine[kTrigTableCount];
  std::unique_ptr<double[]> cosine[kTrigTableCount];
};

// call_once stores the pointer only after every row is filled, so threads that return from it see
// complete tables. Row 17 holds 131,073 values.
const TrigTables& Tables() {
  static TrigTables* tables = nullptr;  // never freed: readers may run until exit
  static std::once_flag once;
  std::call_once(once, [] {
    auto* made = new TrigTables();
    for (int k = 0; k < kTrigTableCount; ++k) {
      const std::int64_t s = std::int64_t{1} << k;
      made->sine[k] = std::make_unique<double[]>(static_cast<std::size_t>(s) + 1);
      made->cosine[k] = std::make_unique<double[]>(static_cast<std::size_t>(s) + 1);
      for (std::int64_t i = 0; i <= s; ++i) {
        const double angle = kPi * static_cast<double>(i) / static_cast<double>(s);
        made->sine[k][i] = std::sin(angle);
        made->cosine[k][i] = std::cos(angle);
      }
    }
    tables = made;
  });
  return *tables;
}

}  // namespace

double Dirichlet512(double x) {
  const double denominator = std::sin(x / 2.0);
  if (denominator == 0.0) return 512.0;
  return std::sin(512.0 * x / 2.0) / denominator;
}

float BlackmanHarrisMainLobe(float bins) {
  // bins × pi / 256 is that many grid bins in radians. Each shifted kernel pair carries half of a
  // cosine coefficient, as in 0.244145 = 0.48829 / 2. At 0 bins the shifted kernels vanish,
  // leaving 0.35875 × 512 = 183.68.
  const double x = static_cast<double>(bins) * kPi / 256.0;
  const double d = kGridStep;
  const double sum = 0.35875 * Dirichlet512(x) + 0.244145 * (Dirichlet512(x - d) + Dirichlet512(x + d)) +
                     0.07064 * (Dirichlet512(x - 2 * d) + Dirichlet512(x + 2 * d)) +
                     0.00584 * (Dirichlet512(x - 3 * d) + Dirichlet512(x + 3 * d));
  return static_cast<float>(sum / 183.68);
}

float Kind10MainLobe(float bins, float stretch) {
  // A stretch above 1 widens the lobe. The divisor 240.64 is 0.47 × 512, the sum at 0 bins.
  if (stretch > 1.0f) bins /= stretch;
  const double x = static_cast<double>(bins) * kPi / 256.0;
  const double d = kGridStep;
  const double sum = 0.47 * Dirichlet512(x) + 0.225 * (Dirichlet512(x - d) + Dirichlet512(x + d)) -
                     0.005 * (Dirichlet512(x - 2 * d) + Dirichlet512(x + 2 * d)) +
                     0.005 * (Dirichlet512(x - 3 * d) + Dirichlet512(x + 3 * d));
  return static_cast<float>(sum / 240.64);
}

const double* SineTable(int k) {
  if (k < 0 || k >= kTrigTableCount) return nullptr;
  return Tables().sine[k].get();
}

const double* CosineTable(int k) {
  if (k < 0 || k >= kTrigTableCount) return nullptr;
  return Tables().cosine[k].get();
}

std::int32_t ReadIntegerParameter(const CSynParameterSet* parameters, std::int32_t id, double time) {
  if (parameters == nullptr) return 0;
  // Example: 3e9 gives 2147483647, and -2.7 truncates to -2.
  const double v = std::trunc(parameters->GetValue(id, time));
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (v >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

}  // namespace doz_render

void DspTerminateHook() {}
