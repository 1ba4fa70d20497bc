// Spectral processor: configuration, the descriptor cache, and analysis against known
// spectra.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "render/spectral_processor.h"

namespace {


TEST(SpectralProcessor, ConfigurationFromFrameSizeAndWindowFactor) {
  struct Case {
    int32_t frameSize;
    float factor;
    int32_t hop, length, dftSize;
  };
  const Case cases[] = {
      {256, 2.0f, 256, 512, 512},    {256, 8.0f, 256, 2048, 2048}, {300, 2.0f, 256, 512, 512},
      {3, 2.0f, 4, 8, 8},            {8, 2.0f, 8, 16, 16},         {15, 2.0f, 8, 16, 16},
      {512, 4.0f, 512, 2048, 2048},  {256, 1.5f, 256, 384, 512},   {1 << 20, 1.0f, 131072, 131072, 131072},
  };
  for (const Case& c : cases) {
    CSpectralProcessor p(c.frameSize, 11, c.factor, 50, 0, 44100.0f, 1);
    EXPECT_EQ(p.Hop(), c.hop) << c.frameSize;
    EXPECT_EQ(p.WindowLength(), c.length) << c.frameSize;
    EXPECT_EQ(p.DftSize(), c.dftSize) << c.frameSize;
  }
  CSpectralProcessor defaults(doz_render::SpectralSettings{}, 44100.0f, 1);
  EXPECT_EQ(defaults.Hop(), 128);
  EXPECT_EQ(defaults.WindowLength(), 256);
  EXPECT_EQ(defaults.WindowKind(), 11);
}

TEST(SpectralProcessor, RejectsUnsupportedConfigurations) {
  EXPECT_THROW(CSpectralProcessor(256, 13, 2.0f, 50, 0, 0.0f, 1), std::invalid_argument);
  EXPECT_THROW(CSpectralProcessor(256, 10, 0.0f, 50, 0, 0.0f, 1), std::invalid_argument);
  EXPECT_THROW(CSpectralProcessor(256, 10, NAN, 50, 0, 0.0f, 1), std::invalid_argument);
  EXPECT_THROW(CSpectralProcessor(65536, 10, 64.0f, 50, 0, 0.0f, 1), std::invalid_argument);
}

TEST(SpectralProcessor, TransformsOnlyCachedSizesAndZeroFillsOthers) {
  CSpectralProcessor p(256, 10, 2.0f, 50, 0, 0.0f, 1);
  for (int32_t n : {1, 3, 262144}) {
    std::vector<float> buffer(n + 2, 5.0f);
    p.ForwardDft(buffer.data(), n);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(buffer[i], 0.0f) << n;
    std::fill(buffer.begin(), buffer.end(), 5.0f);
    p.InverseDft(buffer.data(), n);
    for (int32_t i = 0; i < n; ++i) ASSERT_EQ(buffer[i], 0.0f) << n;
  }
  // 1,024 points: a unit impulse at 1 transforms to e^(-2 pi i k / n), and the inverse
  // (scaled by 1/n) brings it back.
  const int32_t n = 1024;
  std::vector<float> buffer(n + 2, 0.0f);
  buffer[1] = 1.0f;
  p.ForwardDft(buffer.data(), n);
  EXPECT_NEAR(buffer[2 * 5], std::cos(2 * std::numbers::pi * 5 / n), 1e-6);
  EXPECT_NEAR(buffer[2 * 5 + 1], -std::sin(2 * std::numbers::pi * 5 / n), 1e-6);
  p.InverseDft(buffer.data(), n);
  for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(buffer[i], i == 1 ? 1.0f : 0.0f, 1e-6) << i;
}

// A cosine of `amplitude` at bin `bin` of an n-point analysis, with phase 0 at the
// window's centre sample (count - 1) / 2.
std::vector<float> CenteredCosine(int count, int n, int bin, double amplitude, double phase) {
  std::vector<float> x(count);
  const int centre = (count - 1) / 2;
  for (int i = 0; i < count; ++i) {
    x[i] = static_cast<float>(amplitude * std::cos(2 * std::numbers::pi * bin * (i - centre) / n + phase));
  }
  return x;
}

TEST(SpectralProcessor, BinCentredCosineGivesItsLevelInDbAndZeroPhase) {
  CSpectralProcessor p(256, 10, 8.0f, 50, 0, 44100.0f, 2);
  for (uint8_t kind : {0, 3, 10, 11}) {
    for (int tableFlag : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "kind " << int(kind) << " table " << tableFlag);
      // count 2049, zero padding 2 -> 4096 points, 2049 bins; bin 93 is about 1 kHz.
      const auto x = CenteredCosine(2049, 4096, 93, 8000.0, 0.0);
      std::vector<float> level(2049), phase(2049);
      float* levelPtr = level.data();
      float* phasePtr = phase.data();
      uint32_t bins = 0;
      p.AnalyzeFloat(x.data(), 2049, kind, 0.0f, &levelPtr, &phasePtr, &bins, 0, nullptr, 2.0f,
                     tableFlag);
      EXPECT_EQ(bins, 2048u);
      // The window sums to 2, so a cosine's peak bin carries its amplitude.
      const double tolerance = tableFlag ? 0.02 : 1e-3;  // the table is rounded
      EXPECT_NEAR(level[93], 20.0 * std::log10(8000.0 / 32768.0), tolerance);
      EXPECT_NEAR(phase[93], 0.0, 1e-4);
      EXPECT_LT(level[600], level[93] - 60.0);
    }
  }
  // A quarter-period shift turns the phase to -pi/2 (a sine centred on the window).
  const auto sine = CenteredCosine(2049, 4096, 40, 1000.0, -std::numbers::pi / 2);
  float* level = nullptr;
  float* phase = nullptr;
  p.AnalyzeFloat(sine.data(), 2049, 10, 0.0f, &level, &phase, nullptr, 0, nullptr, 2.0f, 0);
  EXPECT_NEAR(phase[40], -std::numbers::pi / 2, 1e-4);
  delete[] level;
  delete[] phase;
}

TEST(SpectralProcessor, ModesAgreeWithEachOther) {
  CSpectralProcessor p(256, 11, 2.0f, 50, 0, 44100.0f, 1);
  std::vector<int16_t> x(513);
  for (size_t i = 0; i < x.size(); ++i) {
    x[i] = static_cast<int16_t>(3000 * std::sin(0.3 * i) + 1000 * std::cos(1.7 * i) + 50);
  }
  float *db = nullptr, *dbPhase = nullptr, *linear = nullptr, *linearPhase = nullptr, *power = nullptr;
  float* spectrum = nullptr;
  uint32_t bins = 0;
  p.AnalyzeInt16(x.data(), 513, 11, 0.0f, &db, &dbPhase, &bins, 0, nullptr, 1.0f, 0);
  EXPECT_EQ(bins, 256u);
  p.AnalyzeInt16(x.data(), 513, 11, 0.0f, &linear, &linearPhase, &bins, 1, nullptr, 1.0f, 0);
  p.AnalyzeInt16(x.data(), 513, 11, 0.0f, &power, nullptr, &bins, 2, &spectrum, 1.0f, 0);
  for (uint32_t k = 0; k <= bins; ++k) {
    ASSERT_NEAR(db[k], 20.0 * std::log10(linear[k] / 32768.0), 1e-3) << k;
    ASSERT_NEAR(power[k], static_cast<double>(linear[k]) * linear[k], 1e-3 * power[k] + 1e-3) << k;
    ASSERT_EQ(dbPhase[k], linearPhase[k]) << k;
  }
  // The packed spectrum: DC real at 0, Nyquist real at slot n, zeros in their imaginary
  // slots; DC magnitude is the absolute value with phase 0 or pi by sign.
  EXPECT_EQ(spectrum[1], 0.0f);
  EXPECT_EQ(spectrum[513], 0.0f);
  EXPECT_FLOAT_EQ(linear[0], std::fabs(spectrum[0]));
  EXPECT_EQ(linearPhase[0], spectrum[0] >= 0 ? 0.0f : static_cast<float>(std::numbers::pi));
  EXPECT_FLOAT_EQ(linear[256], std::fabs(spectrum[512]));
  EXPECT_NEAR(linear[7], std::hypot(spectrum[14], spectrum[15]), 1e-3);
  for (float* a : {db, dbPhase, linear, linearPhase, power, spectrum}) delete[] a;
}

TEST(SpectralProcessor, SilenceInDecibelsIsTheMostNegativeFloat) {
  CSpectralProcessor p(256, 10, 2.0f, 50, 0, 0.0f, 1);
  std::vector<int16_t> silence(513, 0);
  std::vector<float> level(257, 1.0f), phase(257, 1.0f);
  float* l = level.data();
  float* ph = phase.data();
  p.AnalyzeInt16(silence.data(), 513, 10, 0.0f, &l, &ph, nullptr, 0, nullptr, 1.0f, 0);
  for (int k = 0; k <= 256; ++k) {
    ASSERT_EQ(level[k], -FLT_MAX) << k;
    ASSERT_EQ(phase[k], 0.0f) << k;
  }
}

TEST(SpectralProcessor, ZeroPhasePlacementAndUnusedLastSamples) {
  // Mode 3 with a caller's spectrum: an impulse at the centre sample gives a flat real
  // spectrum equal to the window's centre value; the last sample of an even count is
  // never used.
  CSpectralProcessor p(64, 10, 2.0f, 50, 0, 0.0f, 1);
  std::vector<float> x(10, 0.0f);
  x[4] = 1.0f;   // centre of 10 samples: (10 - 1) div 2
  x[9] = 1e6f;   // unused
  std::vector<float> spectrum(18, 7.0f);
  float* s = spectrum.data();
  uint32_t bins = 0;
  p.AnalyzeFloat(x.data(), 10, 10, 0.0f, nullptr, nullptr, &bins, 3, &s, 1.0f, 0);
  EXPECT_EQ(bins, 8u);  // 16 points: smallest power of two above 9 - 1
  const float centre = p.AnalysisWindow()[4];
  for (int k = 0; k <= 8; ++k) {
    EXPECT_NEAR(spectrum[2 * k], centre, 1e-6) << k;
    EXPECT_NEAR(spectrum[2 * k + 1], 0.0, 1e-6) << k;
  }
}

TEST(SpectralProcessor, HostileCountsAndFactorsStayInBounds) {
  CSpectralProcessor p(256, 10, 2.0f, 50, 0, 0.0f, 1);
  std::vector<float> x(CSpectralProcessor::kMaxAnalysisCount + 10, 100.0f);
  uint32_t bins = 0;
  // Counts of 0 and 1, a factor below 1 (folding), a huge count, NaN and infinite factors.
  const struct {
    uint32_t count;
    float factor;
  } cases[] = {{0, 1.0f}, {1, 1.0f}, {2, 1.0f}, {1000, 0.25f}, {1000, -3.0f},
               {static_cast<uint32_t>(x.size()), 1.0f}, {5000, NAN}, {5000, INFINITY}};
  for (const auto& c : cases) {
    p.AnalyzeFloat(x.data(), c.count, 10, 0.0f, nullptr, nullptr, &bins, 3, nullptr, c.factor, 0);
    EXPECT_GE(bins, 1u);
    EXPECT_LE(bins, 65536u);
  }
  // A factor below 1 folds the windowed samples: the sum of all samples is preserved in DC.
  std::vector<float> ones(1001, 1.0f);
  float* s = nullptr;
  p.AnalyzeFloat(ones.data(), 1001, 12, 0.0f, nullptr, nullptr, &bins, 3, &s, 0.25f, 0);
  double windowSum = 0.0;
  for (int i = 0; i < 1000; ++i) windowSum += p.AnalysisWindow()[i];
  EXPECT_NEAR(s[0], windowSum, 1e-3);
  delete[] s;
}

}  // namespace
