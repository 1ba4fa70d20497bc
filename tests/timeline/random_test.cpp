// CRandomGen: the generator's sequence, integer and bounded draws, the Gaussian.
#include <gtest/gtest.h>

#include <cmath>

#include "timeline/random_gen.h"

namespace {

// From seed 0 the state steps as 0 x 1566083941 + 1 = 1, then 1 x 1566083941 + 1 = 1566083942,
// each product wrapped mod 2^32, and NextRaw returns each new state.
TEST(CRandomGen, SequenceFromSeedZero) {
  // state := state x 1566083941 + 1 (mod 2^32), computed independently.
  const std::uint32_t expected[] = {1u,          1566083942u, 3769590079u, 799445724u,
                                    2786419917u, 1134826466u, 3057094187u, 2347003896u};
  CRandomGen g;
  g.SetSeed(0);
  for (std::uint32_t e : expected) EXPECT_EQ(g.NextRaw(), e);

  // Reseeding restarts the same sequence, so the three draws below use states 1, 1566083942 and
  // 3769590079 in turn, one state per draw whatever its kind.
  g.SetSeed(0);
  EXPECT_EQ(g.NextInt(10), 0);  // first state 1
  // NextUniform divides the state by 2^32, so its result lies in [0, 1).
  EXPECT_DOUBLE_EQ(g.NextUniform(), 1566083942.0 / 4294967296.0);
  // NextInt(10) scales the uniform value by 10 and truncates: 3769590079 / 2^32 is about 0.878,
  // times 10 is 8.78, giving 8.
  EXPECT_EQ(g.NextInt(10), static_cast<int>(3769590079.0 / 4294967296.0 * 10));
}

TEST(CRandomGen, GaussianPairsFromSeedZero) {
  // Polar method on the sequence above, computed independently (the first pair is
  // rejected); the second value of each pair is the kept spare.
  const double expected[] = {0.2064854451863635, -0.17159799477130686, 0.8156862115253816, -1.292790127022119};
  CRandomGen g;
  g.SetSeed(0);
  // The 1e-12 tolerance leaves room for rounding in the polar transform while still pinning each
  // value.
  for (double e : expected) EXPECT_NEAR(g.NextGaussian(), e, 1e-12);
}

// Both generators must reproduce the lone one's sequence while their calls interleave, which holds
// only if each keeps its own spare Gaussian; a spare shared between instances would hand b the
// value a cached.
TEST(CRandomGen, SpareBelongsToEachGenerator) {
  CRandomGen lone;
  lone.SetSeed(99);
  double reference[6];
  for (double& r : reference) r = lone.NextGaussian();

  CRandomGen a;
  CRandomGen b;
  a.SetSeed(99);
  b.SetSeed(99);
  for (double r : reference) {
    EXPECT_EQ(a.NextGaussian(), r);
    EXPECT_EQ(b.NextGaussian(), r);
  }
}

// In every preset the limits sit at two sigma: mode 3 gives plus or minus 120 with sigma 60.
TEST(CRandomGen, ModePresets) {
  struct Preset {
    std::int32_t lower, upper;
    double sigma;
  };
  const Preset presets[] = {{-20, 20, 10}, {-40, 40, 20}, {-60, 60, 30}, {-120, 120, 60}, {-240, 240, 120}};
  CRandomGen g;
  // A new generator starts in mode 2, whose lower limit is -60.
  EXPECT_EQ(g.mode(), 2u);
  EXPECT_EQ(g.lowerLimit(), -60);
  for (std::uint32_t m = 0; m < 5; ++m) {
    EXPECT_EQ(g.SetMode(m), 1u);
    EXPECT_EQ(g.lowerLimit(), presets[m].lower);
    EXPECT_EQ(g.upperLimit(), presets[m].upper);
    EXPECT_EQ(g.sigma(), presets[m].sigma);
  }
  g.SetMode(3);
  // SetMode returns 1 for an accepted mode; mode 5 returns 0 and leaves mode, limits and sigma as
  // SetMode(3) left them.
  EXPECT_EQ(g.SetMode(5), 0u);
  EXPECT_EQ(g.mode(), 3u);
  EXPECT_EQ(g.lowerLimit(), -120);
  EXPECT_EQ(g.upperLimit(), 120);
  EXPECT_EQ(g.sigma(), 60.0);
}

TEST(CRandomGen, BoundedDrawsStayInRange) {
  for (std::uint32_t m = 0; m < 5; ++m) {
    CRandomGen g;
    g.SetSeed(12345 + m);
    g.SetMode(m);
    bool sawLower = false;
    for (int i = 0; i < 20000; ++i) {
      const std::int32_t k = g.NextGaussianInt();
      ASSERT_GE(k, g.lowerLimit());
      ASSERT_LE(k, g.upperLimit());
      const double r = g.NextGaussianReal();
      ASSERT_GE(r, g.lowerLimit());
      ASSERT_LE(r, g.upperLimit());
      // With limits at two sigma, about 2.3% of draws fall past the lower one, so 20000 draws land
      // on the clamped lower value many times.
      sawLower = sawLower || k == g.lowerLimit();
    }
    EXPECT_TRUE(sawLower) << "tails are clamped onto the limits, mode " << m;
  }
}

TEST(CRandomGen, GaussianMoments) {
  CRandomGen g;
  g.SetSeed(7);
  double sum = 0.0;
  double sq = 0.0;
  const int n = 40000;
  for (int i = 0; i < n; ++i) {
    const double x = g.NextGaussian();
    sum += x;
    sq += x * x;
  }
  EXPECT_NEAR(sum / n, 0.0, 0.03);
  EXPECT_NEAR(std::sqrt(sq / n), 1.0, 0.03);
}

TEST(CRandomGen, IntDrawsCoverTheirRange) {
  CRandomGen g;
  g.SetSeed(3);
  int seen[7] = {};
  for (int i = 0; i < 7000; ++i) {
    const int k = g.NextInt(7);
    ASSERT_GE(k, 0);
    ASSERT_LT(k, 7);
    ++seen[k];
  }
  // Each of the seven values expects about 1000 of the 7000 draws; every one must get more than
  // 800.
  for (int c : seen) EXPECT_GT(c, 800);
}

}  // namespace
