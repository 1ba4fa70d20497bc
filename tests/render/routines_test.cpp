// The spectral processor's further routines: main lobes against the windows' own
// coefficients, the sine and cosine tables, perceptual weights at their 1 kHz midpoint,
// spectrum reordering, the integer parameter reader and the terminate hook.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "params/syn_parameter_set.h"
#include "render/spectral_processor.h"
#include "render/spectral_routines.h"

namespace {

using namespace doz_render;

TEST(SpectralRoutines, MainLobesFollowTheWindowCoefficients) {
  // On whole bins only one shifted kernel is non-zero: the lobe at k bins is the window's
  // k-th cosine coefficient over twice its constant term.
  const double bh[4] = {0.35875, 0.48829, 0.14128, 0.01168};
  for (int k = 0; k < 4; ++k) {
    const double expected = k == 0 ? 1.0 : bh[k] / (2.0 * bh[0]);
    EXPECT_NEAR(BlackmanHarrisMainLobe(static_cast<float>(k)), expected, 1e-5) << k;
    EXPECT_NEAR(BlackmanHarrisMainLobe(static_cast<float>(-k)), expected, 1e-5) << -k;
  }
  EXPECT_NEAR(BlackmanHarrisMainLobe(4.0f), 0.0, 1e-5);
  EXPECT_NEAR(BlackmanHarrisMainLobe(7.0f), 0.0, 1e-5);
  const double k10[4] = {0.47, -0.45, -0.01, -0.01};  // 0.47 - 0.45 cos x - 0.01 cos 2x - 0.01 cos 3x
  // The zero-phase lobe alternates the signs of the odd terms: +0.225, -0.005, +0.005.
  const double lobe10[4] = {1.0, -k10[1] / (2 * k10[0]), k10[2] / (2 * k10[0]), -k10[3] / (2 * k10[0])};
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(Kind10MainLobe(static_cast<float>(k), 1.0f), lobe10[k], 1e-5) << k;
  // A stretch above 1 widens the lobe; one below 1 is ignored.
  EXPECT_NEAR(Kind10MainLobe(2.0f, 2.0f), lobe10[1], 1e-5);
  EXPECT_NEAR(Kind10MainLobe(1.0f, 0.5f), lobe10[1], 1e-5);
  // Between bins the lobe falls smoothly from its peak.
  EXPECT_GT(BlackmanHarrisMainLobe(0.5f), BlackmanHarrisMainLobe(1.0f));
  EXPECT_LT(BlackmanHarrisMainLobe(0.5f), 1.0f);
  EXPECT_EQ(Dirichlet512(0.0), 512.0);
}

TEST(SpectralRoutines, SineAndCosineTables) {
  for (int k : {0, 1, 5, 17}) {
    const double* s = SineTable(k);
    const double* c = CosineTable(k);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(c, nullptr);
    const int n = 1 << k;
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(c[0], 1.0);
    EXPECT_NEAR(s[n], 0.0, 1e-15);  // sin pi
    EXPECT_EQ(c[n], -1.0);
    if (n >= 2) {
      EXPECT_EQ(s[n / 2], 1.0);
      EXPECT_NEAR(c[n / 2], 0.0, 1e-15);
    }
    for (int i = 0; i <= n; i += std::max(1, n / 7)) EXPECT_NEAR(s[i] * s[i] + c[i] * c[i], 1.0, 1e-15);
  }
  EXPECT_EQ(SineTable(3), SineTable(3));  // built once
  EXPECT_EQ(SineTable(18), nullptr);
  EXPECT_EQ(CosineTable(-1), nullptr);
}

TEST(SpectralRoutines, PerceptualWeightsAndOptionalArrays) {
  // The weight curve is at half its height where 4 ln(0.3 (0.3 f + 0.01)) = 18, at
  // f = (e^4.5 / 0.3 - 0.01) / 0.3 Hz (about 1 kHz). With m = 1 the second frequency is
  // rate / 2: pick the rate that puts it there.
  const double midpoint = (std::exp(4.5) / 0.3 - 0.01) / 0.3;
  CSpectralProcessor p(256, 10, 2.0f, 50, 0, static_cast<float>(2.0 * midpoint), 2);
  EXPECT_EQ(p.OptionalArraysFlag(), 0u);
  for (int i = 0; i < CSpectralProcessor::kOptionalArrayCount; ++i) EXPECT_EQ(p.OptionalArray(i), nullptr);
  const float* w = p.BuildPerceptualWeights(1);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(p.OptionalArraysFlag(), 1u);
  EXPECT_EQ(p.PerceptualWeights(), w);
  EXPECT_EQ(p.OptionalArray(4), w);
  EXPECT_NEAR(w[1], 0.9 * 0.3402, 1e-6);
  EXPECT_NEAR(w[0], 0.9 * (0.22 * std::atan(4.0 * std::log(0.003) - 18.0) + 0.3402), 1e-6);

  CSpectralProcessor q(256, 10, 2.0f, 50, 0, 44100.0f, 2);
  const float* table = q.BuildPerceptualWeights(512);
  ASSERT_NE(table, nullptr);
  for (int b = 1; b <= 512; ++b) EXPECT_GT(table[b], table[b - 1]) << b;  // rising with frequency
  EXPECT_LT(table[512], 0.9f * (0.22f * static_cast<float>(std::numbers::pi) / 2.0f + 0.3402f));
  EXPECT_EQ(q.BuildPerceptualWeights(0), nullptr);
  EXPECT_EQ(q.PerceptualWeights(), table);  // a refused call keeps the table
}

TEST(SpectralRoutines, ReordersNyquistInSecondSlot) {
  CSpectralProcessor p(256, 10, 2.0f, 50, 0, 44100.0f, 2);
  // r0, r4, r1, i1, r2, i2, r3, i3 -> r0, r1, r2, r3, r4, i3, i2, i1
  const std::vector<float> in = {10, 14, 11, -1, 12, -2, 13, -3};
  const float* out = p.ReorderSpectrum(in.data(), 8);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::vector<float>(out, out + 8), (std::vector<float>{10, 11, 12, 13, 14, -3, -2, -1}));
  const std::vector<float> two = {5, 6};
  out = p.ReorderSpectrum(two.data(), 2);
  EXPECT_EQ(std::vector<float>(out, out + 2), (std::vector<float>{5, 6}));
  EXPECT_EQ(p.ReorderSpectrum(in.data(), 6), nullptr);
  EXPECT_EQ(p.ReorderSpectrum(in.data(), 262144), nullptr);
  EXPECT_EQ(p.ReorderSpectrum(nullptr, 8), nullptr);
}

TEST(SpectralRoutines, IntegerParameterReaderAndHook) {
  CSynParameterSet set;
  set.SetValue(247, 1000.0f, 0.0);  // FrameSize: 512
  EXPECT_EQ(ReadIntegerParameter(&set, 247, 0.0), 512);
  set.SetValue(4, -2.75f, CSynParameterSet::kAllPointsTime);  // AmpSineWeight
  EXPECT_EQ(ReadIntegerParameter(&set, 4, 0.5), -2);  // truncated toward zero
  EXPECT_EQ(ReadIntegerParameter(&set, 233, 0.0), 1);  // a file name reads 1.0
  EXPECT_EQ(ReadIntegerParameter(nullptr, 247, 0.0), 0);
  DspTerminateHook();
}

}  // namespace
