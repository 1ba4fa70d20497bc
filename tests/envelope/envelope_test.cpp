// Envelope configuration, evaluation and editing.
#include <gtest/gtest.h>

#include <cmath>

#include "sms/envelope.h"

namespace {

// Copies the envelope's points in index order, from 0 to GetPointCount() - 1, so a test can
// compare positions and values as a plain vector.
std::vector<EnvelopePoint> Points(const CEnvelope& e) {
  std::vector<EnvelopePoint> out;
  for (std::int32_t i = 0; i < e.GetPointCount(); ++i) out.push_back(e.PointAt(i));
  return out;
}

}  // namespace

// Each preset sets a kind and a value range: types 0 and 6 give kind 3 over -200..200, 3 and 7
// kind 2 over the same range, 8 and 10 kind 3 over 0..100000, and 1 and 5 kind 0 over 0..0. Type
// 11 is the only one in this table that returns 2 rather than 0.
TEST(Envelope, InitAsTypePresets) {
  struct Case {
    std::uint8_t type;
    std::uint8_t kind;
    float min, max;
    std::int32_t result;
  };
  const Case cases[] = {
      {0, 3, -200, 200, 0}, {6, 3, -200, 200, 0}, {3, 2, -200, 200, 0}, {7, 2, -200, 200, 0},
      {8, 3, 0, 100000, 0}, {10, 3, 0, 100000, 0}, {1, 0, 0, 0, 0},     {5, 0, 0, 0, 0},
      {11, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    CEnvelope e;
    EXPECT_EQ(e.InitAsType(c.type), c.result) << int(c.type);
    EXPECT_EQ(e.GetKind(), c.kind) << int(c.type);
    EXPECT_EQ(e.GetMinValue(), c.min);
    EXPECT_EQ(e.GetMaxValue(), c.max);
  }
  // Constructing with type 3 gives one sample and the chunk id made from "ENV ".
  CEnvelope typed(3);
  EXPECT_EQ(typed.GetSampleCount(), 1);
  EXPECT_EQ(typed.GetId(), MakeChunkId("ENV "));
  // An envelope given no type evaluates to 0 at the position checked.
  CEnvelope untyped;
  EXPECT_EQ(untyped.GetValue(0.5), 0.0f);
}

TEST(Envelope, ConfigureRangesDefaultsAndUniformGrid) {
  CEnvelope e;
  e.Configure(3, 1, 1, 5.0f, 1.0f, 9.0f, 0, 0, 0);
  EXPECT_EQ(e.GetMaxValue(), 5.0f);     // max below min becomes min
  EXPECT_EQ(e.GetDefaultValue(), 5.0f);  // a default outside the range becomes max
  // A freshly configured envelope reports itself pristine; the first SetValue clears that, as the
  // next test shows.
  EXPECT_EQ(e.IsPristine(), 1u);

  // Five points with the eighth argument 1 are spread evenly, each at i / 4 for i from 0 to 4.
  e.Configure(3, 1, 1, -5.0f, 5.0f, 1.0f, 5, 1, 0);
  auto p = Points(e);
  ASSERT_EQ(p.size(), 5u);
  const double positions[] = {0.0, 0.25, 0.5, 0.75, 1.0};
  const float values[] = {1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(p[i].position, positions[i]) << i;
    EXPECT_EQ(p[i].value, values[i]) << i;
  }
  // At 0.375, halfway between 1 at 0.25 and 0 at 0.5, the line gives 0.5.
  EXPECT_EQ(e.IsUniform(), 1u);
  // Uniform evaluation finds the segment by division.
  EXPECT_FLOAT_EQ(e.GetValue(0.375), 0.5f);

  // A kind-2 envelope configured with a count of 0 still holds one sample, set to the default 4.
  e.Configure(2, 1, 1, 0.0f, 10.0f, 4.0f, 0, 0, 0);
  EXPECT_EQ(e.GetSampleCount(), 1);
  EXPECT_EQ(e.GetValue(0.0), 4.0f);
}

TEST(Envelope, PointInsertionAndLinearEvaluation) {
  CEnvelope e;
  // With no points requested the envelope starts flat at its default, 10 everywhere.
  e.Configure(3, 1, 1, -100.0f, 100.0f, 10.0f, 0, 0, 0);
  EXPECT_EQ(e.GetValue(0.3), 10.0f);
  // Writing between the two end points inserts a third; at 0.25, halfway between 10 at 0.0 and 30
  // at 0.5, the line gives 20.
  e.SetValue(0.5, 30.0f);
  EXPECT_EQ(e.GetPointCount(), 3);
  EXPECT_EQ(e.IsPristine(), 0u);
  EXPECT_FLOAT_EQ(e.GetValue(0.25), 20.0f);
  EXPECT_EQ(e.GetValue(0.5), 30.0f);
  e.SetValue(0.25, -10.0f);  // inserted between 0.0 and 0.5
  e.SetValue(0.5, 40.0f);    // an existing position is overwritten
  // Positions this close to 0 and 1 overwrite the end points instead of inserting, as p[0] and
  // p[4] show, so five points remain: 0, 0.25, 0.5, 0.9 and 1.
  e.SetValue(1e-9, 1.0f);    // the first point
  e.SetValue(0.999999995, 2.0f);  // the last point
  // 500 lies above the maximum 100 and is stored as 100.
  e.SetValue(0.9, 500.0f);   // clamped
  auto p = Points(e);
  ASSERT_EQ(p.size(), 5u);
  EXPECT_EQ(p[0].value, 1.0f);
  EXPECT_EQ(p[1].position, 0.25);
  EXPECT_EQ(p[1].value, -10.0f);
  EXPECT_EQ(p[2].value, 40.0f);
  EXPECT_EQ(p[3].position, 0.9);
  EXPECT_EQ(p[3].value, 100.0f);
  EXPECT_EQ(p[4].value, 2.0f);
  // Positions before the first point or after the last read the end values, and a NaN position
  // reads the first point.
  EXPECT_EQ(e.GetValue(-1.0), 1.0f);
  EXPECT_EQ(e.GetValue(7.0), 2.0f);
  EXPECT_EQ(e.GetValue(std::nan("")), 1.0f);

  // Many insertions grow the storage in blocks and keep the points sorted.
  for (int i = 1; i < 60; ++i) e.SetValue(i / 61.0, static_cast<float>(i));
  EXPECT_EQ(e.GetPointCapacity() % kEnvelopeBlock, 0);
  for (std::int32_t i = 1; i < e.GetPointCount(); ++i) EXPECT_LT(e.PointAt(i - 1).position, e.PointAt(i).position);
  EXPECT_FLOAT_EQ(e.GetValue(30 / 61.0), 30.0f);

  // Step interpolation gives the point at or before the position.
  CEnvelope step;
  // Interpolation 2 holds each point's value up to the next point instead of drawing a line.
  step.Configure(3, 1, 2, 0.0f, 10.0f, 1.0f, 0, 0, 0);
  step.SetValue(0.5, 5.0f);
  EXPECT_EQ(step.GetValue(0.49), 1.0f);
  EXPECT_EQ(step.GetValue(0.75), 5.0f);

  // Position 123456.0 makes the list flat.
  e.SetValue(kEnvelopeWholePosition, 7.0f);
  EXPECT_EQ(e.GetPointCount(), 2);
  EXPECT_EQ(e.GetValue(0.5), 7.0f);
}

TEST(Envelope, ReferencePointsBehaveLikeInlinePoints) {
  CEnvelope byRef, inlined;
  // Kind 1 and kind 3 receive the same 39 writes at i * 0.37 wrapped into [0, 1); their
  // evaluations must match exactly.
  byRef.Configure(1, 1, 1, -10.0f, 10.0f, 0.0f, 0, 0, 0);
  inlined.Configure(3, 1, 1, -10.0f, 10.0f, 0.0f, 0, 0, 0);
  for (int i = 1; i < 40; ++i) {
    double x = std::fmod(i * 0.37, 1.0);
    byRef.SetValue(x, static_cast<float>(i % 7));
    inlined.SetValue(x, static_cast<float>(i % 7));
  }
  ASSERT_EQ(byRef.GetPointCount(), inlined.GetPointCount());
  for (double x = 0.0; x <= 1.0; x += 0.01) EXPECT_EQ(byRef.GetValue(x), inlined.GetValue(x)) << x;
  CEnvelope copy;
  byRef.CopyTo(&copy);
  EXPECT_EQ(copy.GetKind(), 1);
  EXPECT_EQ(copy.GetPointCount(), byRef.GetPointCount());
  // Switching the kind of an envelope releases the other storage.
  copy.Configure(3, 1, 1, 0.0f, 1.0f, 0.0f, 0, 0, 0);
  // Going from kind 3 back to kind 1 with a count of 30 yields exactly 30 points.
  copy.Configure(1, 1, 1, 0.0f, 1.0f, 0.0f, 30, 0, 0);
  EXPECT_EQ(copy.GetPointCount(), 30);
}

TEST(Envelope, FloorGate) {
  CEnvelope e;
  // The last argument 1 turns the floor gate on. For a segment between -200, the range minimum,
  // and -10, every checked position reads -10 instead of the line's -105 at 0.5, whichever end
  // holds the minimum.
  e.Configure(3, 1, 1, -200.0f, 200.0f, 0.0f, 0, 0, 1);
  e.SetValue(0.0, -200.0f);
  e.SetValue(1.0, -10.0f);
  EXPECT_EQ(e.GetValue(0.5), -10.0f);
  EXPECT_EQ(e.GetValue(0.01), -10.0f);
  e.SetValue(0.0, -10.0f);
  e.SetValue(1.0, -200.0f);
  EXPECT_EQ(e.GetValue(0.5), -10.0f);
  EXPECT_EQ(e.GetValue(0.0), -10.0f);
}

TEST(Envelope, SampledReadsWritesAndExtension) {
  CEnvelope e;
  e.Configure(2, 1, 1, -100.0f, 100.0f, -1.0f, 10, 0, 0);
  for (int i = 0; i < 10; ++i) e.SetPointValue(i, static_cast<float>(i));
  // Samples 0..9 hold 0..9 and the default is -1; 9.4 still reads sample 9 while 9.6 counts as
  // past the end.
  EXPECT_EQ(e.GetValue(9.4), 9.0f);
  EXPECT_EQ(e.GetValue(9.6), -1.0f);  // past the end with extension: the default
  EXPECT_FLOAT_EQ(e.GetValue(2.25), 2.25f);
  // A negative position reads sample 0.
  EXPECT_EQ(e.GetValue(-3.0), 0.0f);
  // Writing at 12 with extension on grows the list to 13 samples; the new samples 10 and 11 read
  // 0, not the default -1.
  e.SetValue(12.0, 5.0f);
  ASSERT_EQ(e.GetSampleCount(), 13);
  EXPECT_EQ(e.GetPointValue(10), 0.0f);
  EXPECT_EQ(e.GetPointValue(11), 0.0f);
  EXPECT_EQ(e.GetPointValue(12), 5.0f);
  e.SetValue(3.4, 50.0f);
  EXPECT_EQ(e.GetPointValue(3), 50.0f);
  e.SetValue(kEnvelopeWholePosition, 8.0f);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(e.GetPointValue(i), 8.0f);
  e.SetPointValue(99, 1.0f);  // out of range: nothing
  EXPECT_EQ(e.GetPointValue(99), 0.0f);

  // With extension off, reads past the end give the last sample, 8, and a write at 30 lands on the
  // last index, 12, without growing the list.
  e.SetExtendOnWrite(0);
  EXPECT_EQ(e.GetValue(20.0), 8.0f);
  e.SetValue(30.0, 3.0f);
  EXPECT_EQ(e.GetSampleCount(), 13);
  EXPECT_EQ(e.GetPointValue(12), 3.0f);

  CEnvelope nearest;
  // With interpolation 2 on samples the nearest index wins: 0.6 reads sample 1, 0.4 reads sample
  // 0.
  nearest.Configure(2, 1, 2, 0.0f, 10.0f, 0.0f, 3, 0, 0);
  nearest.SetPointValue(1, 4.0f);
  EXPECT_EQ(nearest.GetValue(0.6), 4.0f);
  EXPECT_EQ(nearest.GetValue(0.4), 0.0f);
}

TEST(Envelope, IntegerValueMode) {
  CEnvelope e;
  e.Configure(3, 2, 1, -10.0f, 10.0f, 2.5f, 0, 0, 0);
  EXPECT_EQ(e.GetValue(0.5), 2.5f);  // Configure keeps the default as given
  e.SetValue(0.5, 2.7f);
  // Written values are truncated toward zero: 2.7 becomes 2 and -2.7 becomes -2.
  EXPECT_EQ(e.GetValue(0.5), 2.0f);
  e.SetValue(0.5, -2.7f);
  EXPECT_EQ(e.GetValue(0.5), -2.0f);
  // ResetToDefault leaves two points at 3, the default 2.5 rounded rather than truncated.
  e.ResetToDefault();
  EXPECT_EQ(e.GetPointCount(), 2);
  EXPECT_EQ(e.GetValue(0.0), 3.0f);
  EXPECT_EQ(e.GetValue(1.0), 3.0f);
}

TEST(Envelope, CubicWeightsAreTheLagrangeBasis) {
  // Steps of 1/64 are exact in binary, so t takes 64 values. The formulas are the Lagrange basis
  // on nodes -1, 0, 1 and 2, so w[k] weighs the value k - 1 places from the segment start.
  for (double t = 0.0; t < 1.0; t += 1.0 / 64) {
    float w[4];
    EnvelopeCubicWeights(t, w);
    const double lagrange[4] = {
        -t * (t - 1) * (t - 2) / 6.0,
        (t + 1) * (t - 1) * (t - 2) / 2.0,
        -(t + 1) * t * (t - 2) / 2.0,
        (t + 1) * t * (t - 1) / 6.0,
    };
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(w[k], lagrange[k], 1e-6) << t << " " << k;
  }
}

TEST(Envelope, CubicPassesThroughPointsAndRepeatsEnds) {
  CEnvelope samples;
  samples.Configure(2, 1, 3, -100.0f, 100.0f, 0.0f, 5, 0, 0);
  const float v[] = {1.0f, 4.0f, 9.0f, 16.0f, 25.0f};
  for (int i = 0; i < 5; ++i) samples.SetPointValue(i, v[i]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(samples.GetValue(i), v[i]);
  // At 1.5 the nodes are samples 0..3 (1, 4, 9, 16), and a cubic through squares gives 2.5
  // squared, 6.25.
  EXPECT_FLOAT_EQ(samples.GetValue(1.5), 6.25f);  // a cubic through squares is exact inside
  // First segment: the missing left neighbour repeats the first value.
  float w[4];
  EnvelopeCubicWeights(0.5, w);
  // In segment 0 the node at -1 is absent, so the first value fills it: 1, 1, 4, 9.
  EXPECT_FLOAT_EQ(samples.GetValue(0.5), w[0] * 1.0f + w[1] * 1.0f + w[2] * 4.0f + w[3] * 9.0f);

  CEnvelope two;
  two.Configure(3, 1, 3, -10.0f, 10.0f, 0.0f, 0, 0, 0);
  two.SetValue(0.0, 2.0f);
  two.SetValue(1.0, 6.0f);
  EXPECT_EQ(two.GetValue(0.0), 2.0f);
  // With two points, nodes -1 and 0 carry 2 and nodes 1 and 2 carry 6, so the value at 0.25 is (u0
  // + u1) * 2 + (u2 + u3) * 6.
  EXPECT_FLOAT_EQ(two.GetValue(0.25), w[0] * 0 + 0 + 0 + 0 + [] {
    float u[4];
    EnvelopeCubicWeights(0.25, u);
    return (u[0] + u[1]) * 2.0f + (u[2] + u[3]) * 6.0f;
  }());
}

TEST(Envelope, EmptyEnvelopesRestoreTheirDefaultShape) {
  CEnvelope points;
  points.Configure(3, 1, 1, 0.0f, 10.0f, 4.0f, 0, 0, 0);
  // Clear(1) removes every point, and an empty envelope evaluates to 0.
  points.Clear(1);
  EXPECT_EQ(points.GetPointCount(), 0);
  EXPECT_EQ(points.GetValue(0.5), 0.0f);
  // Writing to an emptied list first restores the flat default, ends at 4, then inserts 8 at 0.5:
  // three points.
  points.SetValue(0.5, 8.0f);
  EXPECT_EQ(points.GetPointCount(), 3);
  EXPECT_EQ(points.GetValue(0.0), 4.0f);
  EXPECT_EQ(points.GetValue(0.5), 8.0f);

  CEnvelope samples;
  samples.Configure(2, 1, 1, 0.0f, 10.0f, 4.0f, 3, 0, 0);
  samples.Clear(0);
  EXPECT_EQ(samples.GetValue(1.0), 0.0f);
  // Writing to the cleared samples restores three samples at the default 4 before setting index 2
  // to 6.
  samples.SetValue(2.0, 6.0f);
  EXPECT_EQ(samples.GetSampleCount(), 3);
  EXPECT_EQ(samples.GetPointValue(0), 4.0f);
  EXPECT_EQ(samples.GetPointValue(2), 6.0f);

  // Range queries on an emptied list do not index before the start.
  points.Clear(1);
  EXPECT_EQ(points.FindNearestPoint(0.5), 0);
  EXPECT_EQ(points.FindSegmentIndex(0.5), 0);
  EXPECT_EQ(points.AverageInRange(nullptr, nullptr, 0.0, 1.0), 5);
  float value;
  EXPECT_EQ(points.FindMaximumInRange(&value, nullptr, 0.0, 1.0, nullptr), 5);
}

TEST(Envelope, CopyCloneOffsetAndPointAccess) {
  CEnvelope a;
  a.Configure(3, 1, 3, -50.0f, 50.0f, 1.0f, 0, 0, 1);
  a.SetValue(0.3, 20.0f);
  a.SetQuantisation(1);
  CEnvelope* clone = nullptr;
  a.Clone(&clone);
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetPointCount(), 3);
  EXPECT_EQ(clone->GetInterpolation(), 3);
  EXPECT_EQ(clone->GetFloorGate(), 1u);
  EXPECT_EQ(clone->GetQuantisation(), 0);  // not copied
  EXPECT_EQ(clone->GetValue(0.3), 20.0f);
  delete clone;
  // OffsetValues adds without clamping: 20 becomes 120 though the maximum is 50.
  a.OffsetValues(100.0f);
  EXPECT_EQ(a.GetPointValue(1), 120.0f);  // no clamp
  double position;
  float value;
  a.GetPoint(1, &position, &value);
  EXPECT_EQ(position, 0.3);
  // An index past the last point sets both outputs to zero.
  a.GetPoint(9, &position, &value);
  EXPECT_EQ(position, 0.0);
  EXPECT_EQ(value, 0.0f);
}
