/*
 * Tests how CEnvelope blends two envelopes, reports values over ranges and sorts. Interpolate
 * combines two point envelopes on the union of their point positions, or combines two sampled
 * envelopes on the longer sample grid. CreateInterpolated and CreateBlend must produce the same
 * points as Interpolate and Blend, in a new envelope that the caller deletes. The warped variants
 * also take a correspondence envelope, and without one they return an error code. Every input is
 * configured before its values are set.
 */
#include <vector>
// Envelope blending, warped blends, range queries and sorting.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "sms/envelope.h"

namespace {

// Builds a point envelope with ends at 0 and 1 and any inner points. The range -1000..1000 covers
// every value set in these tests.
void Line(CEnvelope& e, float at0, float at1, std::vector<std::pair<double, float>> inner = {}) {
  e.Configure(3, 1, 1, -1000.0f, 1000.0f, 0.0f, 0, 0, 0);
  e.SetValue(0.0, at0);
  e.SetValue(1.0, at1);
  for (auto& [x, v] : inner) e.SetValue(x, v);
}

}  // namespace

TEST(EnvelopeBlend, InterpolateEndsCopyExactly) {
  CEnvelope a, b;
  Line(a, 0.0f, 10.0f, {{0.3, 4.0f}});
  Line(b, 100.0f, 100.0f, {{0.6, 50.0f}, {0.8, 70.0f}});
  CEnvelope out;
  // Weight 0 must reproduce a exactly, including its point count, and weight 1 must reproduce b,
  // so the ends involve no rounding.
  ASSERT_EQ(a.Interpolate(&b, &out, 0.0f, nullptr), 0);
  EXPECT_EQ(out.GetPointCount(), a.GetPointCount());
  for (double x = 0; x <= 1.0; x += 0.05) EXPECT_EQ(out.GetValue(x), a.GetValue(x));
  ASSERT_EQ(a.Interpolate(&b, &out, 1.0f, nullptr), 0);
  EXPECT_EQ(out.GetPointCount(), b.GetPointCount());
  for (double x = 0; x <= 1.0; x += 0.05) EXPECT_EQ(out.GetValue(x), b.GetValue(x));
}

TEST(EnvelopeBlend, InterpolateMergesPointLists) {
  CEnvelope a, b, out;
  Line(a, 0.0f, 10.0f, {{0.3, 4.0f}});
  Line(b, 100.0f, 100.0f, {{0.6, 50.0f}, {0.8, 70.0f}});
  ASSERT_EQ(a.Interpolate(&b, &out, 0.25f, nullptr), 0);
  // Every position of either input carries the blend of both there.
  for (double x : {0.0, 0.3, 0.6, 0.8, 1.0}) {
    // Worked case at 0.3: a is 4 and b, on its line from 100 at 0 to 50 at 0.6, is 75. The blend
    // is 4 + (75 - 4) * 0.25 = 21.75.
    float expected = (b.GetValue(x) - a.GetValue(x)) * 0.25f + a.GetValue(x);
    EXPECT_NEAR(out.GetValue(x), expected, 1e-4) << x;
  }
  EXPECT_EQ(out.GetPointCount(), 5);

  // Two straight lines blend pointwise; a straight line against a list follows the list.
  CEnvelope c, d;
  Line(c, 0.0f, 10.0f);
  Line(d, 20.0f, 40.0f);
  ASSERT_EQ(c.Interpolate(&d, &out, 0.5f, nullptr), 0);
  EXPECT_EQ(out.GetPointCount(), 2);
  // With weight 0.5, the ends blend 0 with 20 to give 10, and 10 with 40 to give 25.
  EXPECT_EQ(out.GetValue(0.0), 10.0f);
  EXPECT_EQ(out.GetValue(1.0), 25.0f);
  ASSERT_EQ(c.Interpolate(&b, &out, 0.5f, nullptr), 0);
  EXPECT_EQ(out.GetPointCount(), b.GetPointCount());
  // At 0.6, c on its line is 6 and b is 50, giving 28.
  EXPECT_NEAR(out.GetValue(0.6), (50.0f + 6.0f) / 2, 1e-4);

  // Different kinds: nothing written.
  CEnvelope sampled(3), untouched;
  // Interpolate still answers 0 here, so the unchanged kind 0 of the output is the only sign that
  // nothing was written.
  EXPECT_EQ(a.Interpolate(&sampled, &untouched, 0.5f, nullptr), 0);
  EXPECT_EQ(untouched.GetKind(), 0);
}

TEST(EnvelopeBlend, InterpolateSampledRows) {
  CEnvelope a, b, out;
  a.Configure(2, 1, 1, -100.0f, 100.0f, 0.0f, 4, 0, 0);
  b.Configure(2, 1, 1, -100.0f, 100.0f, 0.0f, 8, 0, 0);
  for (int i = 0; i < 4; ++i) a.SetPointValue(i, 10.0f * i);
  for (int i = 0; i < 8; ++i) b.SetPointValue(i, 50.0f);
  ASSERT_EQ(a.Interpolate(&b, &out, 0.5f, nullptr), 0);
  // The output takes the larger of the two sample counts, 8.
  ASSERT_EQ(out.GetSampleCount(), 8);
  // Sample i of the output lies at i x 4 / 8 in a.
  EXPECT_FLOAT_EQ(out.GetPointValue(1), (50.0f + 5.0f) / 2);
  // Sample 7 sits at 3.5 in a, beyond a's last sample, so a's last value 30 is used.
  EXPECT_FLOAT_EQ(out.GetPointValue(7), (50.0f + 30.0f) / 2);
  // Swapping the operands still gives 8 samples. Sample 3 maps to 1.5 in a, where a is 15.
  ASSERT_EQ(b.Interpolate(&a, &out, 0.5f, nullptr), 0);
  EXPECT_EQ(out.GetSampleCount(), 8);
  EXPECT_FLOAT_EQ(out.GetPointValue(3), (50.0f + 15.0f) / 2);

  CEnvelope same;
  same.Configure(2, 1, 1, -100.0f, 100.0f, 0.0f, 4, 0, 0);
  for (int i = 0; i < 4; ++i) same.SetPointValue(i, 1.0f);
  ASSERT_EQ(a.Interpolate(&same, &out, 0.5f, nullptr), 0);
  // With equal counts the samples pair directly: 20 from a and 1 from same give 10.5.
  EXPECT_FLOAT_EQ(out.GetPointValue(2), 10.5f);
}

TEST(EnvelopeBlend, CreateInterpolatedMakesWhatInterpolateWrites) {
  CEnvelope a, b;
  Line(a, 0.0f, 10.0f, {{0.3, 4.0f}});
  Line(b, 100.0f, 100.0f, {{0.6, 50.0f}, {0.8, 70.0f}});
  for (float w : {0.0f, 0.25f, 1.0f}) {
    SCOPED_TRACE(w);
    CEnvelope expected;
    ASSERT_EQ(a.Interpolate(&b, &expected, w, nullptr), 0);
    CEnvelope* made = nullptr;
    ASSERT_EQ(a.CreateInterpolated(&b, &made, w, nullptr), 0);
    ASSERT_NE(made, nullptr);
    // The created envelope belongs to the caller, so it is wrapped here to be deleted.
    std::unique_ptr<CEnvelope> owned(made);
    ASSERT_EQ(made->GetPointCount(), expected.GetPointCount());
    for (std::int32_t k = 0; k < made->GetPointCount(); ++k) {
      double p = 0.0, q = 0.0;
      float v = 0.0f, u = 0.0f;
      made->GetPoint(k, &p, &v);
      expected.GetPoint(k, &q, &u);
      // Positions and values must match exactly, not just approximately.
      EXPECT_EQ(p, q);
      EXPECT_EQ(v, u);
    }
  }
  // A failed interpolation (typeless inputs, or no second envelope) leaves no envelope and
  // answers 2; so does a missing output pointer.
  CEnvelope typeless, typeless2;
  // made starts non-null so that the test can see a failure reset it to nullptr.
  CEnvelope* made = &a;
  EXPECT_EQ(typeless.CreateInterpolated(&typeless2, &made, 0.5f, nullptr), 2);
  EXPECT_EQ(made, nullptr);
  made = &a;
  EXPECT_EQ(a.CreateInterpolated(nullptr, &made, 0.5f, nullptr), 2);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(a.CreateInterpolated(&b, nullptr, 0.5f, nullptr), 2);
}

TEST(EnvelopeBlend, BlendIsAWeightedSum) {
  CEnvelope a, b, out;
  Line(a, 0.0f, 10.0f, {{0.3, 4.0f}});
  Line(b, 100.0f, 100.0f, {{0.6, 50.0f}});
  // The two weights need not sum to 1. At 0.3 the result is 2 * 4 + 0.5 * 75 = 45.5.
  ASSERT_EQ(a.Blend(&b, &out, 2.0f, 0.5f), 0);
  for (double x : {0.0, 0.3, 0.6, 1.0}) EXPECT_NEAR(out.GetValue(x), 2.0f * a.GetValue(x) + 0.5f * b.GetValue(x), 1e-4);
  CEnvelope sampled(3), other(3);
  // Unlike Interpolate, which answers 0, Blend reports the refusal with 2.
  EXPECT_EQ(sampled.Blend(&other, &out, 1.0f, 1.0f), 2);
  CEnvelope* made = nullptr;
  ASSERT_EQ(a.CreateBlend(&b, &made, 1.0f, 1.0f), 0);
  ASSERT_NE(made, nullptr);
  // a is 6 at 0.6, so the sum there is 56.
  EXPECT_NEAR(made->GetValue(0.6), a.GetValue(0.6) + 50.0f, 1e-4);
  delete made;
  EXPECT_EQ(sampled.CreateBlend(&other, &made, 1.0f, 1.0f), 2);
  EXPECT_EQ(made, nullptr);
}

TEST(EnvelopeBlend, WarpedBlendsWithIdentityCorrespondence) {
  CEnvelope a, b;
  a.Configure(3, 1, 1, -100.0f, 100.0f, 0.0f, 5, 1, 0);
  b.Configure(3, 1, 1, -100.0f, 100.0f, 0.0f, 5, 1, 0);
  for (int i = 0; i < 5; ++i) {
    a.SetPointValue(i, 10.0f * i);
    b.SetPointValue(i, 20.0f);
  }
  CEnvelope identity;
  // The identity correspondence maps 0 to 0 and 1 to 1, so each position of a meets the same
  // position in b.
  identity.Configure(3, 1, 1, 0.0f, 1.0f, 0.0f, 0, 0, 0);
  identity.SetValue(0.0, 0.0f);
  identity.SetValue(1.0, 1.0f);
  CEnvelope out;
  ASSERT_EQ(a.InterpolateWarped(&b, &out, 0.5f, 0.5f, &identity), 0);
  ASSERT_EQ(out.GetPointCount(), 5);
  // Grid points after each segment start are written (kind 3 leaves point 0 as configured).
  EXPECT_EQ(out.PointAt(0).value, 0.0f);
  // Point i blends 10 * i with 20. For example, point 4 gives (40 + 20) / 2 = 30.
  for (int i = 1; i < 5; ++i) EXPECT_NEAR(out.PointAt(i).value, (10.0f * i + 20.0f) / 2, 1e-4) << i;

  CEnvelope notUniform;
  Line(notUniform, 0.0f, 1.0f);
  // An input built by Line, which passes 0 where a and b pass 1, is refused with 7. A missing
  // correspondence is refused with 6.
  EXPECT_EQ(a.InterpolateWarped(&notUniform, &out, 0.5f, 0.5f, &identity), 7);
  EXPECT_EQ(a.InterpolateWarped(&b, &out, 0.5f, 0.5f, nullptr), 6);

  CEnvelope c, d, sampledOut;
  Line(c, 0.0f, 10.0f, {{0.5, 5.0f}});
  Line(d, 30.0f, 30.0f, {{0.75, 30.0f}});
  // Step 0.0 is used here. At 0, c is 0 and d is 30, giving 15. At 0.5, c is 5 and d is 30, giving
  // 17.5.
  ASSERT_EQ(c.InterpolateWarpedSampled(&d, &sampledOut, 0.5f, 0.5f, &identity, 0.0), 0);
  EXPECT_NEAR(sampledOut.GetValue(0.0), 15.0f, 1e-4);
  EXPECT_NEAR(sampledOut.GetValue(0.5), 17.5f, 1e-4);
  // The end is blended while each input's last point carries the value before it.
  EXPECT_NEAR(sampledOut.GetValue(1.0), 17.5f, 1e-4);
  // The inputs get their last values back.
  EXPECT_EQ(c.GetValue(1.0), 10.0f);
  EXPECT_EQ(d.GetValue(1.0), 30.0f);
  // With a step of 0.125 the output is uniform, and every position is a whole multiple of the
  // step.
  ASSERT_EQ(c.InterpolateWarpedSampled(&d, &sampledOut, 0.5f, 0.5f, &identity, 0.125), 0);
  EXPECT_EQ(sampledOut.IsUniform(), 1u);
  for (std::int32_t i = 0; i < sampledOut.GetPointCount(); ++i) {
    double grid = sampledOut.PointAt(i).position / 0.125;
    EXPECT_NEAR(grid, std::round(grid), 1e-9);
  }
}

TEST(EnvelopeBlend, RangeQueries) {
  CEnvelope e;
  Line(e, 0.0f, 10.0f, {{0.2, 5.0f}, {0.4, -3.0f}, {0.8, 8.0f}});
  // The points are at 0, 0.2, 0.4, 0.8 and 1. 0.28 is 0.08 from 0.2 and 0.12 from 0.4, so index 1
  // wins. 0.32 is nearer 0.4, so index 2 wins.
  EXPECT_EQ(e.FindNearestPoint(0.05), 0);
  EXPECT_EQ(e.FindNearestPoint(0.28), 1);
  EXPECT_EQ(e.FindNearestPoint(0.32), 2);
  EXPECT_EQ(e.FindNearestPoint(0.95), 4);
  EXPECT_EQ(e.FindSegmentIndex(0.5), 2);
  // Position 0.5 falls in the segment that starts at point 2 (0.4). Position 1.0 gives the last
  // point's own index.
  EXPECT_EQ(e.FindSegmentIndex(1.0), 4);
  std::uint32_t index = 0;
  double position = 0;
  float value = 0;
  e.GetNearestPoint(0.41, &index, &position, &value);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(value, -3.0f);
  std::uint32_t first = 0;
  // Points 0.2, 0.4 and 0.8 lie in 0.1..0.9, and the first of them is index 1. An empty range
  // counts no points.
  EXPECT_EQ(e.CountPointsInRange(0.1, 0.9, &first), 3);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(e.CountPointsInRange(0.5, 0.5, &first), 0);
  float meanPosition = 0, meanValue = 0;
  // The points 0.2 and 0.4 average to position 0.3 and value (5 - 3) / 2 = 1.
  ASSERT_EQ(e.AverageInRange(&meanPosition, &meanValue, 0.1, 0.5), 0);
  EXPECT_FLOAT_EQ(meanPosition, 0.3f);
  EXPECT_FLOAT_EQ(meanValue, 1.0f);
  // A range with no points gives its midpoint 0.6 and the envelope's value there.
  ASSERT_EQ(e.AverageInRange(&meanPosition, &meanValue, 0.5, 0.7), 0);
  EXPECT_FLOAT_EQ(meanPosition, 0.6f);
  EXPECT_FLOAT_EQ(meanValue, e.GetValue(0.6f));
  ASSERT_EQ(e.FindMaximumInRange(&value, &position, 0.1, 0.9, &index), 0);
  EXPECT_EQ(value, 8.0f);
  EXPECT_EQ(index, 3u);
  ASSERT_EQ(e.FindMinimumInRange(&value, &position, 0.0, 1.0), 0);
  EXPECT_EQ(value, -3.0f);
  EXPECT_EQ(position, 0.4);

  CEnvelope samples;
  // In a sampled envelope, positions are sample indices.
  samples.Configure(2, 1, 1, -10.0f, 10.0f, 0.0f, 5, 0, 0);
  const float v[] = {3.0f, 1.0f, 2.0f, 7.0f, 1.0f};
  for (int i = 0; i < 5; ++i) samples.SetPointValue(i, v[i]);
  // The range 0.6..2.4 covers samples 1 and 2, so the 3 at sample 0 is excluded and the maximum is
  // 2.
  ASSERT_EQ(samples.FindMaximumInRange(&value, &position, 0.6, 2.4, &index), 0);
  EXPECT_EQ(value, 2.0f);
  EXPECT_EQ(index, 2u);
  // Reversed bounds are still searched, covering samples 2 and 3 and finding the 7.
  ASSERT_EQ(samples.FindMaximumInRange(&value, &position, 3.2, 2.0, &index), 0);
  EXPECT_EQ(value, 7.0f);
  EXPECT_EQ(samples.AverageInRange(nullptr, nullptr, 0, 1), 2);
  // A point envelope refuses to sort with 1. The samples are sorted ascending and the duplicate 1
  // is kept.
  EXPECT_EQ(e.SortValues(), 1);
  ASSERT_EQ(samples.SortValues(), 0);
  const float sorted[] = {1.0f, 1.0f, 2.0f, 3.0f, 7.0f};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(samples.GetPointValue(i), sorted[i]);
}
