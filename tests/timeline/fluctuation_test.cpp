// SynFluctuation and its committed tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "platform/crt_rand.h"
#include "timeline/syn_fluctuation.h"

namespace {

// The deviation is the population one, with the sum divided by the count.
struct Stats {
  double mean, deviation, min, max;
};

Stats Measure(const SynFluctuationTable& t) {
  double sum = 0.0;
  for (float v : t) sum += v;
  const double mean = sum / t.size();
  double sq = 0.0;
  for (float v : t) sq += (v - mean) * (v - mean);
  const auto [lo, hi] = std::minmax_element(t.begin(), t.end());
  return {mean, std::sqrt(sq / t.size()), *lo, *hi};
}

// Table A must be zero-mean noise with deviation 0.36, every value strictly inside (−1, 1).
TEST(FluctuationTables, TableAIsZeroMeanNoiseWithinOne) {
  const Stats s = Measure(kSynFluctuationTableA);
  EXPECT_NEAR(s.mean, 0.0, 1e-6);
  EXPECT_NEAR(s.deviation, 0.36, 1e-4);
  EXPECT_GT(s.min, -1.0);
  EXPECT_LT(s.max, 1.0);
  // Noise, not a ramp: neighbouring values are nearly uncorrelated.
  double lag = 0.0;
  for (std::size_t i = 1; i < kSynFluctuationTableA.size(); ++i) lag += kSynFluctuationTableA[i] * kSynFluctuationTableA[i - 1];
  EXPECT_LT(std::fabs(lag / kSynFluctuationTableA.size() / (s.deviation * s.deviation)), 0.1);
}

TEST(FluctuationTables, TableBIsUniformWithinZeroToOne) {
  const Stats s = Measure(kSynFluctuationTableB);
  EXPECT_NEAR(s.mean, 0.5, 1e-3);
  EXPECT_GE(s.min, 0.0);
  EXPECT_LT(s.max, 1.0);
  EXPECT_NEAR(s.deviation, std::sqrt(1.0 / 12.0), 0.01);
  int bins[16] = {};
  // Truncating v·16 picks one of 16 equal bins. With 1024 entries, an even spread puts 64 in each.
  for (float v : kSynFluctuationTableB) ++bins[static_cast<int>(v * 16)];
  for (int b : bins) EXPECT_EQ(b, 64);  // one value per 1/1024 stratum
  int rising = 0;
  // Counts rises over the 1023 neighbour pairs. A shuffled table rises about half the time, and a
  // sorted one would give 1023.
  for (std::size_t i = 1; i < kSynFluctuationTableB.size(); ++i) rising += kSynFluctuationTableB[i] > kSynFluctuationTableB[i - 1];
  EXPECT_NEAR(rising, 512, 60);  // shuffled, not sorted
}

TEST(SynFluctuation, WalksTheTable) {
  SynFluctuation f;
  f.Init();
  const auto& a = kSynFluctuationTableA;
  EXPECT_FLOAT_EQ(f.Apply(1.0f, 2.0f, 0.25), 2.0f * a[256] + 1.0f);
  EXPECT_FLOAT_EQ(f.Apply(1.0f, 2.0f, 1.25), 2.0f * a[257] + 1.0f);  // same index: walks on
  EXPECT_FLOAT_EQ(f.Apply(1.0f, 2.0f, 0.5), 2.0f * a[512] + 1.0f);
  EXPECT_FLOAT_EQ(f.Apply(0.0f, 1.0f, 0.5), a[513]);
  EXPECT_EQ(f.positionA(), 513);

  // From 1023 the walk wraps to 0.
  const double last = 1023.0 / 1024.0;
  EXPECT_FLOAT_EQ(f.Apply(0.0f, 1.0f, last), a[1023]);
  EXPECT_FLOAT_EQ(f.Apply(0.0f, 1.0f, last), a[0]);
  EXPECT_FLOAT_EQ(f.Apply(0.0f, 1.0f, last), a[1]);

  // Always time 0, as the note contour asks: 0, 1, 2, ...
  f.Init();
  for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(f.Apply(0.0f, 1.0f, 0.0), a[i]);
}

TEST(SynFluctuation, NextUsesTableBWithItsOwnCursor) {
  SynFluctuation f;
  f.Init();
  const auto& b = kSynFluctuationTableB;
  EXPECT_FLOAT_EQ(f.Apply(0.0f, 1.0f, 0.25), kSynFluctuationTableA[256]);
  // Next reads table B through its own cursor. Two calls at 0.25 give B[256] and B[257]. The
  // fractional part of −0.75 is 0.25, which again maps to 256, so the third call steps on to
  // B[258]. Table A's cursor stays at 256.
  EXPECT_FLOAT_EQ(f.Next(0.25), b[256]);  // table A's cursor does not move table B's
  EXPECT_FLOAT_EQ(f.Next(0.25), b[257]);
  EXPECT_FLOAT_EQ(f.Next(-0.75), b[258]);  // -0.75 has fraction 0.25
  EXPECT_EQ(f.positionA(), 256);
}

TEST(SynFluctuation, OddTimesStayInTheTable) {
  SynFluctuation f;
  f.Init();
  // Huge, non-finite and almost-1 times must all still map to an index in [0, 1024).
  const double times[] = {1e12, -1e12, 16777217.3, NAN, INFINITY, -INFINITY, 0.99999999999};
  for (double t : times) {
    f.Apply(0.0f, 1.0f, t);
    EXPECT_GE(f.positionA(), 0) << t;
    EXPECT_LT(f.positionA(), kSynFluctuationTableSize) << t;
  }
}

TEST(SynFluctuation, Disabled) {
  SynFluctuation f;
  f.Init();
  f.SetEnabled(false);
  // When disabled, Apply returns the base untouched, Next returns 0, and the cursor stays at −1.
  EXPECT_EQ(f.Apply(3.5f, 2.0f, 0.25), 3.5f);
  EXPECT_EQ(f.Next(0.25), 0.0f);
  EXPECT_EQ(f.positionA(), -1);
}

// Records the seed it is handed and returns a fixed deviate.
std::int32_t g_seenSeed = 0;
float FixedDeviate(std::int32_t& seed) {
  g_seenSeed = seed;
  return 1.25f;
}

// In generator mode the seed comes from the first C-runtime random value r after seeding: r · −100
// / 32768, in integer arithmetic. That keeps it within −99..0. The mirror reproduces r without
// consuming the shared sequence. The result is deviate · depth / 2.5 + base, here 1.25 · 5 / 2.5 +
// 2 = 4.5.
TEST(SynFluctuation, GeneratorMode) {
  SynFluctuation f;
  f.Init();
  f.SetTableMode(false);
  SynFluctuation::SetGaussianSource(&FixedDeviate);
  platform::CrtRandom mirror(77);
  platform::CrtSrand(77);
  const int r = mirror.Next();
  EXPECT_FLOAT_EQ(f.Apply(2.0f, 5.0f, 0.0), 1.25f * 5.0f / 2.5f + 2.0f);
  EXPECT_EQ(g_seenSeed, r * -100 / 32768);
  SynFluctuation::SetGaussianSource(nullptr);

  // With the default source restored, Next in generator mode stays within [0, 1].
  for (int i = 0; i < 20; ++i) {
    const float v = f.Next(0.0);
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
  }
}

}  // namespace
