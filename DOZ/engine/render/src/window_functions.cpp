/*
 * Computes analysis windows by kind: Hamming, seven Kaiser widths, four cosine sums, a triangle
 * and a rectangle, either computed for any length or sampled from the precomputed table.
 * ComputeRawWindow picks the shape through EffectiveWindowKind, which sends unsupported kinds to
 * the kind-8 cosine sum. ComputeWindow and SampleWindowFromTable then scale the samples to sum
 * two.
 */
#include "render/window_functions.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/window_table.h"

namespace doz_render {
namespace {

constexpr double kPi = std::numbers::pi;

// Kaiser alpha of kinds 1 .. 7 (beta = pi alpha).
constexpr double kKaiserAlpha[7] = {1.7, 1.8, 1.9, 2.0, 2.5, 3.0, 3.5};

constexpr double kNormalisation[kWindowKindCount] = {
    1.8518435955048, 1.8929491043091, 1.9445765018463, 1.9949405193329, 2.0441184043884,
    2.2745671272278, 2.4840998649597, 2.6774570941925, 2.2242465019226, 2.3627805709839,
    2.4865102767944, 2.7874565124512, 2.0002224445343};

// Fills the right half from the centre outward at ratio k / (length / 2), then mirrors it onto the
// left half. Length 5 computes out[2..4] at ratios 0, 0.4 and 0.8 and copies them to out[0],
// out[1]. Length 4 computes out[2] and out[3] at ratios 0 and 0.5, so out[1] and out[2] both hold
// the peak 1.
void Kaiser(double alpha, int32_t length, float* out) {
  const double beta = kPi * alpha;
  const double denominator = BesselI0(beta);
  const int32_t centre = length / 2;
  const double half = length / 2.0;
  const int32_t last = (length % 2) ? centre : centre - 1;
  for (int32_t k = 0; k <= last; ++k) {
    const double ratio = k / half;
    const double value = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio)));
    out[centre + k] = static_cast<float>(value / denominator);
  }
  for (int32_t i = 0; i < centre; ++i) out[i] = out[length - 1 - i];
}

// Rises from 0 at both ends to 1 in the middle: length 5 gives 0, 0.5, 1, 0.5, 0.
void Triangular(int32_t length, float* out) {
  const double span = static_cast<double>(length - 1);
  for (int32_t j = 0; j < length; ++j) {
    out[j] = static_cast<float>(2.0 * std::min(j, length - 1 - j) / span);
  }
}

}  // namespace

// Sums c[m] cos(m x) with x running from 0 to 2 pi across the length, so the first and last
// samples are equal. With the kind-11 coefficients both ends are 0.35875 - 0.48829 + 0.14128 -
// 0.01168 = 0.00006.
void CosineSum(std::span<const float> c, int32_t length, float* out) {
  const double step = 2.0 * kPi / static_cast<double>(length - 1);
  for (int32_t j = 0; j < length; ++j) {
    const double x = step * j;
    double value = 0.0;
    for (size_t m = 0; m < c.size(); ++m) value += static_cast<double>(c[m]) * std::cos(m * x);
    out[j] = static_cast<float>(value);
  }
}

// Kinds below kWindowKindCount and the rectangular kind pass through unchanged; every other kind
// becomes 8.
uint8_t EffectiveWindowKind(uint8_t kind) {
  return (kind < kWindowKindCount || kind == kRectangularWindow) ? kind : uint8_t{8};
}

// Sums ((z/2)^k / k!)^2 for k from 0 to 49, the power series of the modified Bessel function I0,
// so z = 0 gives 1.
double BesselI0(double z) {
  double sum = 1.0;
  double term = 1.0;  // (z/2)^k / k!
  for (int k = 1; k <= 49; ++k) {
    term *= (z / 2.0) / k;
    sum += term * term;
  }
  return sum;
}

void ComputeRawWindow(uint8_t kind, int32_t length, float* out) {
  // A non-positive length writes nothing. Length 1 is a single 1.0, which keeps the length - 1
  // divisors of the shapes below from being zero.
  if (length < 1) return;
  if (length == 1) {
    out[0] = 1.0f;
    return;
  }
  switch (EffectiveWindowKind(kind)) {
    case 0: {
      const double step = 2.0 * kPi / static_cast<double>(length - 1);
      for (int32_t j = 0; j < length; ++j) out[j] = static_cast<float>(0.54 - 0.46 * std::cos(step * j));
      return;
    }
    case 1: case 2: case 3: case 4: case 5: case 6: case 7:
      Kaiser(kKaiserAlpha[kind - 1], length, out);
      return;
    case 9: {
      static constexpr float c[3] = {0.42323f, -0.49755f, 0.07922f};
      CosineSum(c, length, out);
      return;
    }
    case 10: {
      static constexpr float c[4] = {0.47f, -0.45f, -0.01f, -0.01f};
      CosineSum(c, length, out);
      return;
    }
    case 11: {
      static constexpr float c[4] = {0.35875f, -0.48829f, 0.14128f, -0.01168f};
      CosineSum(c, length, out);
      return;
    }
    case 12:
      Triangular(length, out);
      return;
    case kRectangularWindow:
      std::fill(out, out + length, 1.0f);
      return;
    default: {  // 8 and every unsupported kind
      static constexpr float c[3] = {0.44959f, -0.49364f, 0.05677f};
      CosineSum(c, length, out);
      return;
    }
  }
}

// Four values of 1 sum to 4 and become 0.5 each; a zero or non-finite sum leaves the values
// unchanged.
void NormaliseToSumTwo(float* values, int32_t length) {
  double sum = 0.0;
  for (int32_t i = 0; i < length; ++i) sum += values[i];
  if (sum == 0.0 || !std::isfinite(sum)) return;
  const double half = sum * 0.5;
  for (int32_t i = 0; i < length; ++i) values[i] = static_cast<float>(values[i] / half);
}

void ComputeWindow(uint8_t kind, int32_t length, float* out) {
  ComputeRawWindow(kind, length, out);
  NormaliseToSumTwo(out, length);
}

// Picks `length` points of the kind's row by nearest index in 16.16 fixed point: for a row of P
// points the step is (P - 1) x 65,536 / (length - 1), and the added 32,768 rounds each position.
// So j = 0 reads index 0 and the last j reads about index P - 1, clamped to it.
void SampleWindowFromTable(uint8_t kind, int32_t length, float* out) {
  const float* row = WindowTableRow(kind);
  const uint32_t step = static_cast<uint32_t>(
      (int64_t{kWindowTablePoints - 1} * 65536) / static_cast<int64_t>(length - 1));
  for (int32_t j = 0; j < length; ++j) {
    const uint32_t position = 32768u + static_cast<uint32_t>(j) * step;
    out[j] = row[std::min<uint32_t>(position >> 16, kWindowTablePoints - 1)];
  }
  NormaliseToSumTwo(out, length);
}

double WindowNormalisationConstant(uint8_t kind) {
  return kind < kWindowKindCount ? kNormalisation[kind] : 0.0;
}

}  // namespace doz_render
