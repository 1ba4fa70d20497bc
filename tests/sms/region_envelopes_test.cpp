// The level envelope and the formant peaks of a region, from hand-placed points of its
// sine-envelope union and peak envelope, against values worked out by hand.
#include <gtest/gtest.h>

#include <vector>

#include "sms/sms_frame.h"
#include "sms/sms_region.h"

namespace {

struct Point {
  double position;
  float value;
};

std::vector<Point> PointsOf(const CEnvelope& e) {
  std::vector<Point> out;
  for (std::int32_t i = 0; i < e.GetPointCount(); ++i) out.push_back({e.PointAt(i).position, e.PointAt(i).value});
  return out;
}

void ExpectPoints(const CEnvelope& e, const std::vector<Point>& expected) {
  const std::vector<Point> got = PointsOf(e);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].position, expected[i].position, 1e-6) << i;
    EXPECT_NEAR(got[i].value, expected[i].value, 1e-4) << i;
  }
}

TEST(RegionLevelEnvelope, MeansOfOverlappingWindowsBetweenFixedEnds) {
  // Union points (with its end points (0, 0) and (1, 0)); scale 100 gives the windows
  // [-0.15, 0.45], [0.15, 0.75] and [0.45, 1.05].
  CSMSRegion region;
  region.analysisFlags = 1;
  region.unionEnvelope.SetValue(0.2, -10.0f);
  region.unionEnvelope.SetValue(0.3, -20.0f);
  region.unionEnvelope.SetValue(0.6, -30.0f);
  region.BuildLevelEnvelope(100.0f);
  EXPECT_EQ(region.envelopeBits & 1, 1);
  ExpectPoints(region.envelopes[0], {{0.0, -50.0f},
                                     {0.5 / 3.0, -30.0f / 3.0f},    // 0, 0.2, 0.3
                                     {1.1 / 3.0, -60.0f / 3.0f},    // 0.2, 0.3, 0.6
                                     {0.8, -15.0f},                 // 0.6, 1
                                     {1.0, -50.0f}});

  // Scale 15 or less: the two ends only. Without analysis bit 0 nothing changes.
  CSMSRegion narrow;
  narrow.analysisFlags = 1;
  narrow.unionEnvelope.SetValue(0.5, -10.0f);
  narrow.BuildLevelEnvelope(15.0f);
  ExpectPoints(narrow.envelopes[0], {{0.0, -50.0f}, {1.0, -50.0f}});
  CSMSRegion off;
  off.analysisFlags = 4;
  off.BuildLevelEnvelope(100.0f);
  EXPECT_EQ(off.envelopeBits & 1, 0);
}

// Two clusters of peak-envelope points (2 frames, so each point counts 0.5): A at 1988,
// 2003, 2012 Hz and B at 2138, 2146, 2153 Hz. Densities (window f +- 50): 1950: 0.5,
// 2000: 1.5, 2050: 1.0, 2100: 1.0, 2150: 1.5, 2200: 0.5. Peaks are found at f = 2050
// (mean 2001 Hz, density 1.0) and f = 2200 (mean 2145.67 Hz, density 0.5).
struct PeakCase {
  float levelA, levelB;
  std::vector<int> kept;  // 0 = A, 1 = B
};

TEST(RegionFormantPeaks, DensityMaximaAndNeighbourPruning) {
  const float scale = 8000.0f;
  const double a[3] = {1988.0, 2003.0, 2012.0}, b[3] = {2138.0, 2146.0, 2153.0};
  const PeakCase cases[] = {
      {-10.0f, -15.0f, {0, 1}},  // within 10 dB: both stay
      {-30.0f, -10.0f, {1}},     // B 20 dB higher and A above 0.8 x B: A goes
      {-10.0f, -30.0f, {0}},     // B 20 dB lower and below 1.1 x A: B goes
  };
  for (const PeakCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.levelA << " / " << c.levelB);
    CSMSRegion region;
    for (int i = 0; i < 2; ++i) {
      auto frame = std::make_unique<CSMSFrame>();
      frame->time = 0.01 * i;
      region.AddFrame(frame.release());
    }
    region.analysisFlags = 2;
    for (double f : a) region.peakEnvelope.SetValue(f / scale, c.levelA);
    for (double f : b) region.peakEnvelope.SetValue(f / scale, c.levelB);
    region.FindFormantPeaks(scale);

    const float found[2][3] = {{2001.0f, c.levelA, 1.0f}, {(2138.0f + 2146.0f + 2153.0f) / 3.0f, c.levelB, 0.5f}};
    ASSERT_EQ(region.peakCount, static_cast<std::int32_t>(c.kept.size()));
    for (std::size_t k = 0; k < c.kept.size(); ++k) {
      const float* want = found[c.kept[k]];
      EXPECT_NEAR(region.peaks[k][0], want[0], 2e-3) << k;
      EXPECT_NEAR(region.peaks[k][1], want[1], 1e-4) << k;
      EXPECT_NEAR(region.peaks[k][2], want[2], 1e-6) << k;
    }
    // The density envelope holds the densities at f / scale.
    const double densities[][2] = {{1950, 0.5}, {2000, 1.5}, {2050, 1.0}, {2100, 1.0}, {2150, 1.5}, {2200, 0.5}, {3000, 0.0}};
    for (const auto& d : densities) EXPECT_NEAR(region.densityEnvelope.GetValue(d[0] / scale), d[1], 1e-5) << d[0];
  }
}

TEST(RegionFormantPeaks, NothingBelow350HzOrWithoutAnalysisBit1) {
  CSMSRegion low;
  low.AddFrame(new CSMSFrame());
  low.analysisFlags = 2;
  for (double f : {190.0, 205.0, 212.0}) low.peakEnvelope.SetValue(f / 8000.0, -5.0f);
  low.FindFormantPeaks(8000.0f);
  EXPECT_EQ(low.peakCount, 0);  // its maximum (f = 250) is below 350 Hz

  CSMSRegion off;
  off.AddFrame(new CSMSFrame());
  off.analysisFlags = 4;
  for (double f : {1988.0, 2003.0, 2012.0}) off.peakEnvelope.SetValue(f / 8000.0, -5.0f);
  off.FindFormantPeaks(8000.0f);
  EXPECT_EQ(off.peakCount, 0);
}

}  // namespace
