// Frame collections past the short cases: the bisecting insert and time lookup of
// collections of many unevenly spaced frames, each against a linear scan of the same rule,
// and the fetch of a frame at any time with its expansion, its clamp to the end time and
// the resampling of the frame's samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "sms/sms_frame_collection.h"

namespace collection_search_test {

namespace g = frame_group;

CSMSFrame* Frame(double t, std::int32_t tag) {
  auto* f = new CSMSFrame();
  f->time = t;
  f->tag = static_cast<std::uint32_t>(tag);
  return f;
}

// Where a frame of time t goes, by the rule scanned from the front: first for a time at 0,
// else after every frame whose time is not later than t (within 1e-8 s).
std::size_t NaiveInsertAt(const std::vector<double>& times, double t) {
  if (t <= 1e-8) return 0;
  std::size_t p = 0;
  while (p < times.size() && times[p] <= t + 1e-8) ++p;
  return p;
}

// Uneven times with repeats and a few at 0, frame k of `n` in a fixed shuffled order; `dense`
// packs them 0.1 ms apart, closer than any step of the search but the tolerance.
std::vector<double> UnevenTimes(int n, bool dense) {
  std::vector<double> t;
  for (int k = 0; k < n; ++k) {
    const int slot = (k * 7 + 3) % n;  // 7 is prime to every n used here, so a permutation
    const double unit = dense ? 1e-4 : 1e-3;
    t.push_back(slot % 5 == 0 ? std::floor(slot / 5.0) * 13.0 * unit : unit * slot * (dense ? 1 : slot));
  }
  return t;
}

TEST(SMSFrameCollectionSearch, InsertOfManyUnevenFramesFollowsTheRule) {
  for (int n : {5, 6, 9, 17, 33, 64, -5, -17, -64}) {  // negative: dense
    SCOPED_TRACE(n);
    const bool dense = n < 0;
    n = std::abs(n);
    CSMSFrameCollection c;
    std::vector<double> times;   // the expected order
    std::vector<std::int32_t> tags;
    const std::vector<double> added = UnevenTimes(n, dense);
    for (int k = 0; k < n; ++k) {
      const std::size_t p = NaiveInsertAt(times, added[k]);
      times.insert(times.begin() + static_cast<std::ptrdiff_t>(p), added[k]);
      tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(p), k);
      ASSERT_EQ(c.AddFrame(Frame(added[k], k)), 0);
    }
    // A repeat of a middle time goes after the frames already there.
    const double middle = times[times.size() / 2];
    const std::size_t p = NaiveInsertAt(times, middle);
    times.insert(times.begin() + static_cast<std::ptrdiff_t>(p), middle);
    tags.insert(tags.begin() + static_cast<std::ptrdiff_t>(p), 1000);
    c.AddFrame(Frame(middle, 1000));

    ASSERT_EQ(c.GetFrameCount(), static_cast<std::int32_t>(times.size()));
    for (std::size_t i = 0; i < times.size(); ++i) {
      EXPECT_EQ(c.FrameAt(static_cast<std::int32_t>(i))->tag, static_cast<std::uint32_t>(tags[i])) << i;
    }
    EXPECT_EQ(c.GetEndTime(), *std::max_element(times.begin(), times.end()));
  }
}

// The lookup of a collection without the uniform flag: the frame before the first frame at
// or after t, weight (t - its time) / p clamped to 0..1, p the period or frame 1's time.
struct Located {
  std::int32_t index;
  float weight;
};
Located NaiveLocate(const std::vector<double>& times, double t, double period) {
  const auto n = static_cast<std::int32_t>(times.size());
  if (t < 1e-8) return {0, 0.0f};
  if (t >= times.back() - 1e-8) return {n - 1, 0.0f};
  std::int32_t first = -1;
  for (std::int32_t k = 0; k < n; ++k) {
    if (times[static_cast<std::size_t>(k)] >= t) {
      first = k;
      break;
    }
  }
  const std::int32_t i = first < 0 ? n - 1 : std::max(first - 1, 0);
  const double p = period == -1.0 ? times[1] : period;
  return {i, static_cast<float>(std::clamp((t - times[static_cast<std::size_t>(i)]) / p, 0.0, 1.0))};
}

TEST(SMSFrameCollectionSearch, LookupInManyUnevenFramesFindsTheFrameBefore) {
  for (int n : {5, 8, 13, 40}) {
    for (double period : {-1.0, 0.004}) {
      SCOPED_TRACE(testing::Message() << n << " frames, period " << period);
      CSMSFrameCollection c;
      std::vector<double> times;
      for (int k = 0; k < n; ++k) times.push_back(0.002 * k + 0.0007 * k * k);  // widening gaps
      for (int k = n - 1; k >= 0; --k) c.AddFrame(Frame(times[static_cast<std::size_t>(k)], k));
      c.SetPeriod(period);
      ASSERT_EQ(c.IsUniform(), 0u);
      std::vector<double> queries{0.0, 5e-9, times.back(), times.back() + 1.0};
      for (int k = 1; k < n; ++k) {
        const double a = times[static_cast<std::size_t>(k - 1)], b = times[static_cast<std::size_t>(k)];
        for (double q : {a + 1e-6, (a + b) / 2.0, b - 1e-6, b}) queries.push_back(q);
      }
      for (double t : queries) {
        const Located want = NaiveLocate(times, t, period);
        std::int32_t index = -7;
        float weight = -7.0f;
        ASSERT_EQ(c.LocateTime(t, &index, &weight), 0) << t;
        EXPECT_EQ(index, want.index) << t;
        EXPECT_FLOAT_EQ(weight, want.weight) << t;
      }
    }
  }
}

// --- The frame at any time -------------------------------------------------------------

// A linear point envelope through the given (position, value) points (ends included).
void SetPoints(CEnvelope& e, const std::vector<std::pair<double, float>>& points) {
  e.Configure(3, 1, 1, -200.0f, 200.0f, 0.0f, 1, 0, 0);
  for (const auto& [x, v] : points) e.SetValue(x, v);
}

// A compactly stored frame: harmonic numbers 2 and 3 of 220 Hz, magnitudes to come from its
// magnitude envelope (shifted by `shift` dB), five samples 0, 100, .., 400 + `shift`.
CSMSFrame* StoredFrame(double t, float shift) {
  auto* f = new CSMSFrame();
  f->time = t;
  f->AllocateSinusoids(2, FrameGroup(g::kFrequencies), 1);
  f->frequencies[0] = 2.0f;
  f->frequencies[1] = 3.0f;
  f->flags |= FrameGroup(g::kPitch);
  f->pitch = 220.0f;
  f->AllocateScalars(FrameGroup(g::kMagnitudeEnvelope), 1);
  SetPoints(*f->magnitudeEnvelope,
            {{0.0, -40.0f + shift}, {0.2, -10.0f + shift}, {0.5, -20.0f + shift}, {0.8, -30.0f + shift}, {1.0, -60.0f + shift}});
  SMSFrameRequest r;
  r.mask = FrameGroup(g::kSamples);
  r.sampleCount = 5;
  f->Allocate(r, 0);
  for (int k = 0; k < 5; ++k) f->samples[k] = static_cast<std::int16_t>(100 * k + static_cast<int>(shift));
  return f;
}

// The magnitude envelope of StoredFrame at frequency f Hz for a position unit of `scale` Hz
// (linear between the points), worked out from the points.
double EnvelopeAt(double f, double scale, float shift) {
  const double x = f / scale;
  const double px[5] = {0.0, 0.2, 0.5, 0.8, 1.0}, pv[5] = {-40.0, -10.0, -20.0, -30.0, -60.0};
  for (int k = 1; k < 5; ++k) {
    if (x <= px[k]) return pv[k - 1] + (pv[k] - pv[k - 1]) * (x - px[k - 1]) / (px[k] - px[k - 1]) + shift;
  }
  return pv[4] + shift;
}

TEST(SMSFrameCollectionFetch, ExpansionReadsTheEnvelopeAtAHalfOfATimesS) {
  // Frames at 0, 0.01 and 0.02 (the second 6 dB lower), the collection's end time 0.05.
  CSMSFrameCollection c;
  c.AddFrame(StoredFrame(0.0, 0.0f));
  c.AddFrame(StoredFrame(0.01, -6.0f));
  c.AddFrame(StoredFrame(0.02, 0.0f));
  c.SetEndTime(0.05);
  FrameFetchExpansion x;
  x.what = 0x05;  // magnitudes from the envelope, harmonics from the pitch
  struct Case {
    double t;
    float a, s;
    double time;      // the out frame's time
    double weightB;   // how much of the second frame's shift the magnitudes carry
  };
  // a x s x 0.5 = 1000 Hz is the envelope's position unit in every case; a x 0.5 (the
  // highest frequency) stays above the harmonics.
  const Case cases[] = {
      {0.0, 2000.0f, 1.0f, 0.0, 0.0},     // on the first frame
      {0.0025, 2000.0f, 1.0f, 0.0025, 0.25},  // between: both expanded, then blended
      {0.01, 4000.0f, 0.5f, 0.01, 1.0},   // on the second frame, another a and s
      {0.0075, 4000.0f, 0.5f, 0.0075, 0.75},
      {0.03, 2000.0f, 1.0f, 0.03, 0.0},   // past the last frame, before the end time
      {7.0, 2000.0f, 1.0f, 0.05, 0.0},    // past the end time: clamped to it
      {-1.0, 2000.0f, 1.0f, 0.0, 0.0},    // before 0: clamped to 0
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "t " << k.t << ", a " << k.a << ", s " << k.s);
    CSMSFrame out;
    ASSERT_EQ(c.GetFrameAtTime(k.t, &out, kFrameFullMask, &x, k.a, k.s, 1), 0);
    EXPECT_EQ(out.time, k.time);
    ASSERT_TRUE(out.HasGroup(g::kMagnitudes));
    for (int h = 0; h < 2; ++h) {
      const double f = 220.0 * (h + 2);
      EXPECT_NEAR(out.frequencies[h], f, 1e-3) << h;
      EXPECT_NEAR(out.magnitudes[h], EnvelopeAt(f, 1000.0, 0.0f) - 6.0 * k.weightB, 1e-3) << h;
    }
  }
  // Without an expansion the stored form comes back as it is.
  CSMSFrame plain;
  ASSERT_EQ(c.GetFrameAtTime(0.03, &plain, kFrameFullMask, nullptr, 2000.0f, 1.0f, 1), 0);
  EXPECT_FALSE(plain.HasGroup(g::kMagnitudes));
  EXPECT_EQ(plain.frequencies[1], 3.0f);
}

TEST(SMSFrameCollectionFetch, SamplesOfAFrameFetchedAtItsTimeAreResampledByS) {
  CSMSFrameCollection c;
  c.AddFrame(StoredFrame(0.0, 0.0f));
  c.AddFrame(StoredFrame(0.01, 0.0f));
  c.AddFrame(StoredFrame(0.02, 0.0f));
  struct Case {
    double t;
    float s;
    std::uint64_t mask;
    std::vector<std::int16_t> samples;
  };
  const std::uint64_t all = kFrameFullMask;
  const std::uint64_t noSamples = kFrameFullMask & ~FrameGroup(g::kSamples);
  const Case cases[] = {
      // s < 1: trunc(5 / s) entries, linear between entries trunc(k s) and the next (the
      // last repeating itself).
      {0.0, 0.5f, all, {0, 50, 100, 150, 200, 250, 300, 350, 400, 400}},
      {0.01, 0.8f, all, {0, 80, 160, 240, 320, 400}},
      // s >= 1: entry trunc(k s).
      {0.0, 2.0f, all, {0, 200}},
      {0.01 + 5e-9, 1.5f, all, {0, 100, 300}},  // within the tolerance of the second frame
      {0.0, 1.0f, all, {0, 100, 200, 300, 400}},
      // The last frame is fetched as stored.
      {0.02, 2.0f, all, {0, 100, 200, 300, 400}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "t " << k.t << ", s " << k.s);
    CSMSFrame out;
    ASSERT_EQ(c.GetFrameAtTime(k.t, &out, k.mask, nullptr, 44100.0f, k.s, 1), 0);
    ASSERT_EQ(out.sampleCount, static_cast<std::int32_t>(k.samples.size()));
    for (std::size_t i = 0; i < k.samples.size(); ++i) EXPECT_EQ(out.samples[i], k.samples[i]) << i;
  }
  // A mask without the samples group fetches no samples to resample.
  CSMSFrame out;
  ASSERT_EQ(c.GetFrameAtTime(0.0, &out, noSamples, nullptr, 44100.0f, 2.0f, 1), 0);
  EXPECT_FALSE(out.HasGroup(g::kSamples));
}

}  // namespace collection_search_test
