/*
 * Builds a Kaiser-windowed sinc lowpass prototype and lays it out as a polyphase coefficient
 * table, then resamples a float signal at positions held in 32.32 fixed point. Each output is the
 * 16-tap dot product with two adjacent phase rows, blended linearly by the remaining fraction.
 * ProcessInterpolationTable builds the shared 16-tap, 16-phase table once, and every caller reads
 * the same table.
 */
#include "step/interpolation_table.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

namespace synstep {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kCutoff = 0.03;  // cycles per tap at the 16-fold rate (the -6 dB point)
constexpr double kBeta = 7.0;     // Kaiser window shape

// Sums the power series of I0, one term ((x/2)^k / k!)^2 at a time. It stops after 59 terms or
// once a term drops below 1e-17 of the sum.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

struct Prototype {
  double taps[kPrototypeTaps];
  Prototype() {
    const int m = kPrototypeTaps - 1;
    double sum = 0.0;
    for (int n = 0; n <= m; ++n) {
      const double t = n - m / 2.0;
      // The limit of the sinc at t = 0 is 2 x kCutoff, which keeps the division by t away from
      // zero.
      const double sinc = t == 0.0 ? 2.0 * kCutoff : std::sin(2.0 * kPi * kCutoff * t) / (kPi * t);
      const double r = 2.0 * n / m - 1.0;
      const double w = BesselI0(kBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(kBeta);
      taps[n] = sinc * w;
      sum += taps[n];
    }
    // Normalising to a sum of 1 gives the prototype unit gain at DC before the table's own gain is
    // applied.
    for (double& v : taps) v /= sum;
  }
};

}  // namespace

const double* InterpolationPrototype() {
  static const Prototype prototype;
  return prototype.taps;
}

void BuildInterpolationTable(InterpolationTable& table, const double* a, std::int32_t taps, std::int32_t phases,
                             std::uint8_t reversed, double gain) {
  table.coefficients.reset();
  table.taps = static_cast<std::uint32_t>(taps);
  table.phases = static_cast<std::uint32_t>(phases);
  if (taps < 1 || phases < 1) return;
  // With a gain of 0, the gain is the phase count, so each row, which takes every phases-th
  // prototype sample, again sums to about 1.
  if (gain == 0.0) gain = phases;
  // One extra row lets One read Row(p + 1) when p is the last phase. For 16 taps and 16 phases
  // that is 272 floats, or 1088 bytes.
  const std::size_t count = static_cast<std::size_t>(phases + 1) * static_cast<std::size_t>(taps);
  const std::size_t bytes = (count * sizeof(float) + 15) / 16 * 16;
  auto* p = static_cast<float*>(std::aligned_alloc(16, bytes));
  if (p == nullptr) throw std::bad_alloc();
  table.coefficients.reset(p);
  for (std::size_t i = 0; i < count; ++i) p[i] = 0.0f;
  if (reversed == 1) {
    for (std::int32_t r = 0; r <= phases; ++r) {
      for (std::int32_t k = 0; k < taps; ++k) {
        // Row r, tap k reads a[(k + 1) x phases - r], so a must hold taps x phases + 1 values. Row
        // 0 starts at a[16] and row 16 at a[0].
        p[static_cast<std::size_t>(r) * taps + k] = static_cast<float>(gain * a[(k + 1) * phases - r]);
      }
    }
  } else {
    // Only taps x phases values are copied here, so the extra last row stays zero.
    for (std::int32_t i = 0; i < taps * phases; ++i) p[i] = static_cast<float>(gain * a[i]);
  }
}

const InterpolationTable& ProcessInterpolationTable() {
  static InterpolationTable table;
  static std::once_flag once;
  std::call_once(once, [] { BuildInterpolationTable(table, InterpolationPrototype(), 16, 16, 1, 524288.0); });
  return table;
}

namespace {

inline float Dot16(const float* x, const float* c) {
  float s0 = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
  for (int k = 0; k < 16; k += 4) {
    s0 += x[k] * c[k];
    s1 += x[k + 1] * c[k + 1];
    s2 += x[k + 2] * c[k + 2];
    s3 += x[k + 3] * c[k + 3];
  }
  return (s0 + s1) + (s2 + s3);
}

inline float One(const InterpolationTable& table, const float* x, std::int64_t s) {
  const auto u = static_cast<std::uint64_t>(s);
  const auto i = static_cast<std::uint32_t>(u >> 32);
  const auto lower = static_cast<std::uint32_t>(u & 0xFFFFFFFFu);
  // The top 4 fraction bits pick the phase row. The low 28 bits scaled by 2^-28 give f in [0, 1).
  // For example, s = 2.5 x 2^32 gives i = 2, p = 8 and f = 0.
  const std::uint32_t p = lower >> 28;
  const float f = static_cast<float>(lower & 0x0FFFFFFFu) * 3.7252903e-9f;
  const float a = Dot16(x + i, table.Row(p));
  const float b = Dot16(x + i, table.Row(p + 1));
  return a + f * (b - a);
}

}  // namespace

void InterpolatePolyphase16(const InterpolationTable& table, const float* x, double start, double step, float* out,
                            std::uint32_t count) {
  // The step is truncated to 2^-32, so after n outputs the positions may lag the exact ones by up
  // to n x 2^-32.
  std::int64_t s = static_cast<std::int64_t>(start * 4294967296.0);
  const std::int64_t d = static_cast<std::int64_t>(step * 4294967296.0);
  std::uint32_t n = 0;
  for (; n + 4 <= count; n += 4) {
    out[n] = One(table, x, s);
    out[n + 1] = One(table, x, s + d);
    out[n + 2] = One(table, x, s + 2 * d);
    out[n + 3] = One(table, x, s + 3 * d);
    s += 4 * d;
  }
  // The remaining count mod 4 outputs are computed one at a time.
  for (; n < count; ++n, s += d) out[n] = One(table, x, s);
}

}  // namespace synstep
