// Window functions: normalisation, published coefficients, Kaiser against the standard
// library's Bessel function, and the table-sampled windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "render/window_functions.h"
#include "render/window_table.h"

namespace {

using namespace doz_render;

double Sum(const std::vector<float>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

std::vector<float> Window(uint8_t kind, int length) {
  std::vector<float> w(length);
  ComputeWindow(kind, length, w.data());
  return w;
}

// Expected window of published cosine-sum coefficients, normalised to sum 2.
std::vector<double> CosineSumReference(const std::vector<double>& a, int length) {
  std::vector<double> w(length);
  double sum = 0.0;
  for (int j = 0; j < length; ++j) {
    const double x = 2.0 * std::numbers::pi * j / (length - 1);
    double v = 0.0;
    for (size_t m = 0; m < a.size(); ++m) v += a[m] * std::cos(m * x) * ((m % 2) ? -1.0 : 1.0);
    w[j] = v;
    sum += v;
  }
  for (double& v : w) v *= 2.0 / sum;
  return w;
}

TEST(Window, EveryKindSumsToTwoAtManyLengths) {
  for (int kind = 0; kind <= 12; ++kind) {
    for (int length : {1, 3, 4, 5, 64, 513, 2048, 2049, 10001}) {
      const auto w = Window(static_cast<uint8_t>(kind), length);
      EXPECT_NEAR(Sum(w), 2.0, 2e-5) << "kind " << kind << " length " << length;
    }
  }
}

TEST(Window, CosineSumKindsMatchPublishedCoefficients) {
  struct Case {
    uint8_t kind;
    std::vector<double> a;  // a0, a1, a2, a3 of a0 - a1 cos x + a2 cos 2x - a3 cos 3x
  };
  const Case cases[] = {
      {0, {0.54, 0.46}},                              // Hamming
      {8, {0.44959, 0.49364, 0.05677}},               // 3-term Blackman-Harris (-61 dB)
      {9, {0.42323, 0.49755, 0.07922}},               // 3-term Blackman-Harris (-67 dB)
      {10, {0.47, 0.45, -0.01, 0.01}},                // the engine's 4-term cosine window
      {11, {0.35875, 0.48829, 0.14128, 0.01168}},     // 4-term Blackman-Harris (-92 dB)
      {200, {0.44959, 0.49364, 0.05677}},             // unsupported kinds behave as kind 8
  };
  for (const Case& c : cases) {
    for (int length : {7, 512, 2049}) {
      const auto w = Window(c.kind, length);
      const auto expected = CosineSumReference(c.a, length);
      const double peak = *std::max_element(expected.begin(), expected.end());
      for (int j = 0; j < length; ++j) {
        ASSERT_NEAR(w[j], expected[j], 1e-6 * peak)
            << "kind " << int(c.kind) << " length " << length << " j " << j;
      }
    }
  }
}

TEST(Window, KaiserMatchesStandardBesselFunction) {
  const double alphas[] = {1.7, 1.8, 1.9, 2.0, 2.5, 3.0, 3.5};
  for (int kind = 1; kind <= 7; ++kind) {
    const double beta = std::numbers::pi * alphas[kind - 1];
    for (int length : {9, 10, 1024}) {
      std::vector<float> raw(length);
      ComputeRawWindow(static_cast<uint8_t>(kind), length, raw.data());
      const int centre = length / 2;
      for (int j = 0; j < length; ++j) {
        // Right half from the formula, left half its mirror image.
        const int k = j >= centre ? j - centre : (length - 1 - j) - centre;
        const double r = k / (length / 2.0);
        const double expected =
            std::cyl_bessel_i(0.0, beta * std::sqrt(1.0 - r * r)) / std::cyl_bessel_i(0.0, beta);
        ASSERT_NEAR(raw[j], expected, 1e-6) << kind << " " << length << " " << j;
      }
    }
  }
}

TEST(Window, TriangularOfFivePoints) {
  std::vector<float> raw(5);
  ComputeRawWindow(12, 5, raw.data());
  EXPECT_EQ(raw, (std::vector<float>{0.0f, 0.5f, 1.0f, 0.5f, 0.0f}));
}

TEST(Window, NormalisationConstantsOfKinds) {
  EXPECT_DOUBLE_EQ(WindowNormalisationConstant(0), 1.8518435955048);
  EXPECT_DOUBLE_EQ(WindowNormalisationConstant(7), 2.6774570941925);
  EXPECT_DOUBLE_EQ(WindowNormalisationConstant(10), 2.4865102767944);
  EXPECT_DOUBLE_EQ(WindowNormalisationConstant(12), 2.0002224445343);
  EXPECT_EQ(WindowNormalisationConstant(13), 0.0);
  // K is the reciprocal of the window's mean for the cosine-sum kinds.
  EXPECT_NEAR(WindowNormalisationConstant(0), 1.0 / 0.54, 1e-5);
  EXPECT_NEAR(WindowNormalisationConstant(11), 1.0 / 0.35875, 1e-4);
}

TEST(WindowTable, RowsAreNormalisedRoundedWindows) {
  for (int kind = 0; kind <= 11; ++kind) {
    const float* row = WindowTableRow(static_cast<uint8_t>(kind));
    const std::vector<float> values(row, row + kWindowTablePoints);
    EXPECT_NEAR(Sum(values), 2.0, 5e-3) << kind;  // rounding to 1e-6 per value
    for (int j : {0, 1234, 5000, 10000}) {
      const double scaled = static_cast<double>(row[j]) * 1e6;
      EXPECT_NEAR(scaled, std::round(scaled), 1e-3) << kind << " " << j;
    }
  }
  // Row 10 is a 4-term Blackman-Harris window, not the kind-10 formula.
  const auto expected = CosineSumReference({0.40217, 0.49703, 0.09892, 0.00188}, kWindowTablePoints);
  const float* ten = WindowTableRow(10);
  for (int j : {0, 100, 2500, 5000, 9999}) EXPECT_NEAR(ten[j], expected[j], 6e-7) << j;
  const float* twelve = WindowTableRow(12);
  EXPECT_EQ(Sum(std::vector<float>(twelve, twelve + kWindowTablePoints)), 0.0);
}

TEST(WindowTable, SampledWindowOfFullLengthEqualsItsRow) {
  for (int kind : {0, 4, 10, 11}) {
    std::vector<float> w(kWindowTablePoints);
    SampleWindowFromTable(static_cast<uint8_t>(kind), kWindowTablePoints, w.data());
    const float* row = WindowTableRow(static_cast<uint8_t>(kind));
    // The rounded row sums to 2 only within its rounding; the window is renormalised.
    const double rowSum = Sum(std::vector<float>(row, row + kWindowTablePoints));
    for (int j = 0; j < kWindowTablePoints; ++j) {
      ASSERT_NEAR(w[j], row[j] * (2.0 / rowSum), 1e-6 * row[j] + 1e-12) << kind << " " << j;
    }
    EXPECT_NEAR(rowSum, 2.0, 1e-3);
  }
}

TEST(WindowTable, SampledWindowOf513PointsSpansTheRow) {
  const float* row = WindowTableRow(11);
  std::vector<float> w(513);
  SampleWindowFromTable(11, 513, w.data());
  EXPECT_NEAR(Sum(w), 2.0, 1e-5);
  // One common factor maps the row's values onto the window: first, centre and last
  // points are the row's first, centre and last values.
  const double factor = w[256] / row[5000];
  EXPECT_NEAR(w[0], row[0] * factor, 1e-9);
  EXPECT_NEAR(w[512], row[10000] * factor, 1e-9);
  EXPECT_NEAR(w[128], row[2500] * factor, 1e-6 * w[128]);
}

}  // namespace
