// Generator-mode fluctuation draws its deviate from CRandomFunction::Gaussian, seeded from
// the C-runtime sequence, without any start-up call.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/crt_rand.h"
#include "timeline/syn_fluctuation.h"
#include "voicedb/random_function.h"

namespace {

TEST(SynFluctuationGaussian, GeneratorModeDrawsFromRandomFunction) {
  SynFluctuation f;
  f.Init();
  f.SetTableMode(false);
  SynFluctuation::SetGaussianSource(nullptr);  // the default source

  for (std::uint32_t start : {1u, 77u, 12345u}) {
    SCOPED_TRACE(start);
    // The expected value, drawn the same way from a fresh shared generator.
    platform::CrtRandom mirror(start);
    std::int32_t seed = mirror.Next() * -100 / 32768;
    CRandomFunction::ResetSharedState();
    CRandomFunction random;
    const float g = random.Gaussian(seed);

    CRandomFunction::ResetSharedState();
    platform::CrtSrand(start);
    const float value = f.Apply(2.0f, 5.0f, 0.0);
    EXPECT_FLOAT_EQ(value, g * 5.0f / 2.5f + 2.0f);
    EXPECT_NE(value, 2.0f);
  }

  // Many draws: a zero-mean spread around the base, about depth / 2.5 wide.
  CRandomFunction::ResetSharedState();
  platform::CrtSrand(9);
  double sum = 0.0, squares = 0.0;
  const int n = 4000;
  for (int i = 0; i < n; ++i) {
    const double v = f.Apply(0.0f, 2.5f, 0.0);
    ASSERT_TRUE(std::isfinite(v));
    sum += v;
    squares += v * v;
  }
  const double mean = sum / n;
  EXPECT_NEAR(mean, 0.0, 0.1);
  EXPECT_NEAR(std::sqrt(squares / n - mean * mean), 1.0, 0.15);
}

}  // namespace
