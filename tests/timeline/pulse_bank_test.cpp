// Pulse spectrum bank: stored spectra, the walk, the tilt, strides, amounts and a
// hand-computed bin, checked against a naive reference of the shaping.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "alloc_probe.h"
#include "timeline/pulse_envelope.h"
#include "timeline/pulse_spectrum_bank.h"
#include "timeline/pulse_spectrum_data.h"

namespace {

// A sinusoid as a frequency in Hz and a level in dB.
struct Sinusoid {
  float hz;
  float db;
};

// A frame with its own storage.
struct TestFrame {
  // The view points into this object's vectors. A copy would still point at the original's
  // storage.
  std::vector<float> hz, db, re, im;
  PulseFrameView view;

  // The bands are prefilled with the sentinels 123 and 456, so a bin the bank leaves untouched is
  // visible.
  TestFrame(std::int32_t bins, std::vector<Sinusoid> sinusoids) : re(bins, 123.0f), im(bins, 456.0f) {
    for (const Sinusoid& s : sinusoids) {
      hz.push_back(s.hz);
      db.push_back(s.db);
    }
    view.sinusoidCount = static_cast<std::int32_t>(sinusoids.size());
    view.frequencies = hz.data();
    view.magnitudes = db.data();
    view.binCount = bins;
    view.band1 = re.data();
    view.band2 = im.data();
  }
};

// Naive reference of the shaping for spectrum `s` at 22,050 Hz: the envelope as a sorted
// list of (position, dB) points, interpolated linearly; the tilt written out piecewise.
std::pair<double, double> ReferenceBin(const std::vector<Sinusoid>& sinusoids, std::int32_t bins, std::int32_t k,
                                       std::int32_t s, double amount) {
  // The envelope starts at position 0 with the first sinusoid's level minus 3 dB and ends at
  // position 1 with −200 dB. Each sinusoid strictly between 0 and 22,050 Hz adds a point at hz /
  // 22050. A NaN frequency fails both comparisons and is left out.
  std::vector<std::pair<double, double>> pts = {{0.0, sinusoids[0].db - 3.0}, {1.0, -200.0}};
  for (const Sinusoid& x : sinusoids) {
    if (x.hz > 0 && x.hz < 22050.0f) pts.push_back({x.hz / 22050.0, x.db});
  }
  std::sort(pts.begin(), pts.end());
  // Bin 0 sits at position 0 and the last bin at position 1.
  const double pos = static_cast<double>(k) / (bins - 1);
  // The search intervals are half-open, so position 1 matches none of them and keeps the last
  // point's value.
  double env = pts.back().second;
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    if (pos >= pts[i].first && pos < pts[i + 1].first) {
      const double w = (pos - pts[i].first) / (pts[i + 1].first - pts[i].first);
      env = pts[i].second + w * (pts[i + 1].second - pts[i].second);
      break;
    }
  }
  // The tilt is −30 dB below 1 kHz, rises linearly to 0 dB at 2 kHz, and stays flat up to 10 kHz.
  // It then falls linearly to −6 dB at 22,050 Hz, a span of 12,050 Hz.
  const double f = k * 22050.0 / (bins - 1);
  double tilt = 0.0;
  if (f < 1000) {
    tilt = -30;
  } else if (f < 2000) {
    tilt = -30 + 30 * (f - 1000) / 1000;
  } else if (f >= 10000) {
    tilt = -6 * (f - 10000) / 12050;
  }
  // The level is the envelope plus the tilt plus 80 dB. At or below −200 dB the bin is exactly
  // zero. Otherwise the amplitude is 10^(level / 20), scaled by the amount capped at 1.
  const double level = env + tilt + 80.0;
  if (level <= -200.0) return {0.0, 0.0};
  const double a = std::pow(10.0, level / 20.0) * std::min(amount, 1.0);
  // The stored spectra hold re/im pairs, so frame bin k reads stored bin k · stride at index
  // 2·k·stride. By integer division, 1025 or 2049 bins give stride 1 and 512 give stride 4. 3000
  // bins give stride 0, so every bin reads stored bin 0.
  const std::int32_t stride = kPulseSpectrumBins / bins;
  const float* v = PulseSpectrumValues(s);
  return {a * v[2 * k * stride], a * v[2 * k * stride + 1]};
}

// Three sinusoids at 1, 2 and 3 kHz, at −10, −20 and −30 dB.
const std::vector<Sinusoid> kThree = {{1000.0f, -10.0f}, {2000.0f, -20.0f}, {3000.0f, -30.0f}};

TEST(PulseSpectrumData, StoredSpectraHaveTheDescribedMagnitudes) {
  // The block starts with the spectrum count (175) and bins per spectrum (2049). Then come 175 ×
  // 2049 complex pairs, then two trailing values, 44100 and 80.
  const float* block = PulseSpectrumData();
  EXPECT_EQ(block[0], 175.0f);
  EXPECT_EQ(block[1], 2049.0f);
  EXPECT_EQ(block[2 + 175 * 2049 * 2], 44100.0f);
  EXPECT_EQ(block[3 + 175 * 2049 * 2], 80.0f);
  // The mean complex magnitude over bins [from, to).
  auto meanMagnitude = [](std::int32_t s, std::int32_t from, std::int32_t to) {
    const float* v = PulseSpectrumValues(s);
    double sum = 0.0;
    for (std::int32_t k = from; k < to; ++k) sum += std::hypot(v[2 * k], v[2 * k + 1]);
    return sum / (to - from);
  };
  EXPECT_NEAR(meanMagnitude(0, 0, 2049), 0.54, 0.01);
  EXPECT_NEAR(meanMagnitude(174, 0, 2049), 0.30, 0.01);
  double previous = 1.0;
  // The sampled spectra 0, 25, …, 150 must grow strictly quieter.
  for (std::int32_t s = 0; s < 175; s += 25) {
    const double m = meanMagnitude(s, 0, 2049);
    EXPECT_LT(m, previous);
    previous = m;
  }
  // Bins below 5 kHz (0..464) carry more than the rest early on, about the same at the end.
  EXPECT_GT(meanMagnitude(0, 0, 464) / meanMagnitude(0, 600, 2049), 1.8);
  EXPECT_NEAR(meanMagnitude(174, 0, 464) / meanMagnitude(174, 600, 2049), 1.0, 0.15);
  // The imaginary parts of bin 0 and of the last bin (2048) are zero in every spectrum checked.
  for (std::int32_t s : {0, 99, 174}) {
    EXPECT_EQ(PulseSpectrumValues(s)[1], 0.0f);
    EXPECT_EQ(PulseSpectrumValues(s)[2 * 2048 + 1], 0.0f);
  }
}

// Banks built either way expose the same stored values pointer, so the data is shared, not copied.
// Entries are locked, complex-only and not owning.
TEST(PulseSpectrumTable, SharedNotCopied) {
  CPulseSpectrumBank a;
  CPulseSpectrumBank b(nullptr, 44100.0f);
  ASSERT_EQ(a.table().count(), 175);
  EXPECT_EQ(a.table().entry(3).complexValues(), b.table().entry(3).complexValues());
  EXPECT_EQ(a.table().entry(3).complexValues(), PulseSpectrumValues(3));
  const PulseSpectrum& e = a.table().entry(0);
  EXPECT_TRUE(e.locked());
  EXPECT_TRUE(e.holdsComplex());
  EXPECT_FALSE(e.holdsPolar());
  EXPECT_FALSE(e.ownsArrays());
  EXPECT_EQ(e.binCount(), 2049);
  EXPECT_EQ(e.halfRate(), 22050.0f);
}

// NextSpectrum gives nothing before Fill and after Free. The walk runs 0..174, repeats 174, runs
// down to 0, repeats 0 and climbs again, a period of 350 calls.
TEST(PulseSpectrumTable, WalksBackAndForth) {
  PulseSpectrumTable t;
  EXPECT_EQ(t.NextSpectrum(), nullptr);
  t.Fill();
  std::vector<std::int32_t> order;
  for (int i = 0; i < 352; ++i) order.push_back(static_cast<std::int32_t>(t.NextSpectrum() - &t.entry(0)));
  for (int i = 0; i < 175; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(order[175], 174);  // the top end repeated once
  EXPECT_EQ(order[176], 173);
  EXPECT_EQ(order[349], 0);
  EXPECT_EQ(order[350], 0);  // the bottom end repeated once
  EXPECT_EQ(order[351], 1);
  t.Free();
  EXPECT_EQ(t.count(), 0);
  EXPECT_EQ(t.NextSpectrum(), nullptr);
}

TEST(PulseSpectrum, Tilt) {
  const std::pair<float, float> cases[] = {{0.0f, -30.0f},   {500.0f, -30.0f}, {1000.0f, -30.0f}, {1500.0f, -15.0f},
                                           {2000.0f, 0.0f},  {5000.0f, 0.0f},  {10000.0f, 0.0f},  {16025.0f, -3.0f},
                                           {22050.0f, -6.0f}};
  // The 1,500 Hz case is halfway up the rise, so −15 dB. The 16,025 Hz case is halfway down the
  // falling span, so −3 dB.
  for (auto [hz, db] : cases) EXPECT_NEAR(PulseSpectrumTilt(hz), db, 1e-5) << hz;
}

// Resize allocates a polar spectrum. Switching to complex-only writes magnitude · cos(phase) and
// magnitude · sin(phase) to indices 2k and 2k+1: bin 5 goes to 10 and 11. Asking to hold neither
// representation is refused.
TEST(PulseSpectrum, RepresentationsAndBins) {
  PulseSpectrum s;
  EXPECT_TRUE(s.Resize(2049));
  EXPECT_TRUE(s.holdsPolar());
  ASSERT_NE(s.magnitudes(), nullptr);
  EXPECT_EQ(s.complexValues(), nullptr);
  s.mutableMagnitudes()[5] = 2.0f;
  s.mutablePhases()[5] = 0.5f;
  EXPECT_TRUE(s.SetRepresentation(true, false));
  ASSERT_NE(s.complexValues(), nullptr);
  EXPECT_EQ(s.magnitudes(), nullptr);
  EXPECT_FLOAT_EQ(s.complexValues()[10], 2.0f * std::cos(0.5f));
  EXPECT_FLOAT_EQ(s.complexValues()[11], 2.0f * std::sin(0.5f));
  EXPECT_TRUE(s.ToPolar());
  EXPECT_FLOAT_EQ(s.magnitudes()[5], 2.0f);
  EXPECT_NEAR(s.phases()[5], 0.5f, 1e-6);
  EXPECT_FALSE(s.SetRepresentation(false, false));

  // The bin is the frequency over 22,050 Hz times 2048, rounded. 1000 Hz gives 92.88, so 93.
  // Negative frequencies clamp to 0.
  EXPECT_EQ(s.FrequencyToBin(0.0f), 0u);
  EXPECT_EQ(s.FrequencyToBin(22050.0f), 2048u);
  EXPECT_EQ(s.FrequencyToBin(11025.0f), 1024u);
  EXPECT_EQ(s.FrequencyToBin(1000.0f), 93u);  // 92.88
  EXPECT_EQ(s.FrequencyToBin(-500.0f), 0u);

  // A spectrum attached to shared values refuses anything that would change or drop them. ToPolar
  // is allowed and adds a polar copy beside them.
  PulseSpectrum shared;
  shared.AttachShared(PulseSpectrumValues(0), 2049, 22050.0f);
  EXPECT_FALSE(shared.Resize(10));
  EXPECT_FALSE(shared.SetRepresentation(false, true));
  EXPECT_FALSE(shared.ToComplex());
  EXPECT_EQ(shared.binCount(), 2049);
  EXPECT_TRUE(shared.ToPolar());  // a polar copy alongside the shared values
  EXPECT_NEAR(shared.magnitudes()[7], std::hypot(PulseSpectrumValues(0)[14], PulseSpectrumValues(0)[15]), 1e-6);
}

// An empty envelope reads 0. Positions within about 1e-8 of 0 or 1 replace the end points, and
// setting 0.5 twice replaces the first value. The final points are 0:−1, 0.25:20, 0.5:30,
// 0.75:20000 (the 1e9 clamped) and 1:−2, five in all. Position 0.125 reads 9.5, halfway between −1
// and 20. Beyond 1 the last value holds.
TEST(PulseEnvelope, BehavesAsALinearBreakpointEnvelope) {
  PulseEnvelope e(4);
  EXPECT_EQ(e.GetValue(0.5), 0.0);
  e.SetValue(0.0, -13.0f);
  e.SetValue(1.0, -200.0f);
  e.SetValue(0.5, 10.0f);
  e.SetValue(0.25, 20.0f);
  e.SetValue(0.5, 30.0f);  // replaces
  e.SetValue(5e-9, -1.0f);  // the first point
  e.SetValue(0.999999995, -2.0f);  // the last point
  e.SetValue(0.75, 1e9f);  // clamped
  EXPECT_EQ(e.pointCount(), 5);
  EXPECT_DOUBLE_EQ(e.GetValue(0.0), -1.0);
  EXPECT_DOUBLE_EQ(e.GetValue(0.125), 9.5);
  EXPECT_DOUBLE_EQ(e.GetValue(0.5), 30.0);
  EXPECT_DOUBLE_EQ(e.GetValue(0.75), 20000.0);
  EXPECT_DOUBLE_EQ(e.GetValue(2.0), -2.0);
  PulseEnvelope::Cursor c(e);
  // A cursor read at rising positions, including positions outside [0, 1], must give the same
  // values as GetValue.
  for (double p : {-1.0, 0.0, 0.1, 0.25, 0.3, 0.5, 0.6, 0.9, 1.0, 3.0}) EXPECT_DOUBLE_EQ(c.ValueAt(p), e.GetValue(p)) << p;
}

// A zero, negative or NaN amount zeroes both bands and leaves the table position unchanged.
TEST(CPulseSpectrumBank, NonPositiveAmountsSilenceTheBands) {
  CPulseSpectrumBank bank;
  for (float amount : {0.0f, -1.0f, NAN}) {
    TestFrame f(1025, kThree);
    bank.FillPulseSpectrum(&f.view, amount);
    for (std::int32_t k = 0; k < 1025; ++k) {
      ASSERT_EQ(f.re[k], 0.0f);
      ASSERT_EQ(f.im[k], 0.0f);
    }
  }
  EXPECT_EQ(bank.table().position(), 0);  // silenced frames do not walk
}

// A null view, a frame of one bin, or a missing band is skipped. Nothing is written (the sentinel
// 123 survives) and the table does not advance.
TEST(CPulseSpectrumBank, IgnoredFrames) {
  CPulseSpectrumBank bank;
  bank.FillPulseSpectrum(nullptr, 1.0f);
  TestFrame one(1, kThree);
  bank.FillPulseSpectrum(&one.view, 1.0f);
  EXPECT_EQ(one.re[0], 123.0f);
  TestFrame noBands(16, kThree);
  noBands.view.band2 = nullptr;
  bank.FillPulseSpectrum(&noBands.view, 1.0f);
  EXPECT_EQ(bank.table().position(), 0);
}

// Separate banks start at the same stored spectrum, so an amount of 2 must produce exactly what 1
// does.
TEST(CPulseSpectrumBank, AmountAboveOneCountsAsOne) {
  CPulseSpectrumBank a;
  CPulseSpectrumBank b;
  TestFrame fa(1025, kThree);
  TestFrame fb(1025, kThree);
  a.FillPulseSpectrum(&fa.view, 1.0f);
  b.FillPulseSpectrum(&fb.view, 2.0f);
  EXPECT_EQ(fa.re, fb.re);
  EXPECT_EQ(fa.im, fb.im);
}

TEST(CPulseSpectrumBank, MatchesTheReferenceAtBothStrides) {
  struct Case {
    std::int32_t bins, stride;
    float amount;
  };
  // The stride check confirms each case exercises the intended integer division.
  for (const Case& c : {Case{1025, 1, 1.0f}, Case{512, 4, 0.5f}, Case{2049, 1, 0.25f}, Case{3000, 0, 1.0f}}) {
    CPulseSpectrumBank bank;
    ASSERT_EQ(kPulseSpectrumBins / c.bins, c.stride);
    // Each bank shapes two frames in turn. The first must use stored spectrum 0 and the second
    // spectrum 1. The relative tolerance plus 1e-12 absolute also covers bins that are exactly
    // zero.
    for (std::int32_t s = 0; s < 2; ++s) {
      TestFrame f(c.bins, kThree);
      bank.FillPulseSpectrum(&f.view, c.amount);
      for (std::int32_t k = 0; k < c.bins; ++k) {
        const auto [re, im] = ReferenceBin(kThree, c.bins, k, s, c.amount);
        ASSERT_NEAR(f.re[k], re, 1e-5 * std::fabs(re) + 1e-12) << c.bins << " bin " << k;
        ASSERT_NEAR(f.im[k], im, 1e-5 * std::fabs(im) + 1e-12) << c.bins << " bin " << k;
      }
    }
  }
}

TEST(CPulseSpectrumBank, HandComputedBin) {
  // 1,025 bins, first stored spectrum, bin 70: 1507.3242 Hz at position 70 / 1024.
  // Envelope between (1000/22050, -10 dB) and (2000/22050, -20 dB):
  //   -10 - 10 x (70/1024 - 1000/22050) / (1000/22050) = -15.0732422 dB.
  // Tilt: (1507.3242 - 1000) x 0.03 - 30 = -14.7802734 dB. Level: 50.1464844 dB.
  // Amplitude 10^(50.1464844 / 20) = 321.606...
  CPulseSpectrumBank bank;
  TestFrame f(1025, kThree);
  bank.FillPulseSpectrum(&f.view, 1.0f);
  const double level = -15.0732421875 + -14.7802734375 + 80.0;
  const double a = std::pow(10.0, level / 20.0);
  EXPECT_NEAR(a, 321.606, 0.001);
  // Stored bin 70 sits at indices 140 and 141, because the values interleave re and im.
  EXPECT_NEAR(f.re[70], a * PulseSpectrumValues(0)[140], 1e-4);
  EXPECT_NEAR(f.im[70], a * PulseSpectrumValues(0)[141], 1e-4);
  // Bin 0: the first sinusoid minus 3 dB, tilt -30: level 37 dB.
  EXPECT_NEAR(f.re[0], std::pow(10.0, 37.0 / 20.0) * PulseSpectrumValues(0)[0], 1e-4);
}

TEST(CPulseSpectrumBank, VeryLowLevelsAreExactlyZero) {
  CPulseSpectrumBank bank;
  TestFrame f(512, {{100.0f, -400.0f}});
  bank.FillPulseSpectrum(&f.view, 1.0f);
  EXPECT_EQ(f.re[0], 0.0f);  // -403 - 30 + 80 = -353 dB
  EXPECT_EQ(f.im[0], 0.0f);
  EXPECT_EQ(f.re[1], 0.0f);
  EXPECT_NE(f.re[511], 0.0f);  // -200 - 6 + 80 = -126 dB: tiny but not silent

  // With no sinusoids and a null frequency array, every bin must come out at least tiny (below
  // 1e-5).
  TestFrame none(64, {});  // no sinusoids: nothing to shape with
  none.view.frequencies = nullptr;
  bank.FillPulseSpectrum(&none.view, 1.0f);
  for (float v : none.re) EXPECT_LT(std::fabs(v), 1e-5f);
}

TEST(CPulseSpectrumBank, ManySinusoidsAndOddInputs) {
  CPulseSpectrumBank bank;
  std::vector<Sinusoid> many;
  // Frequencies up to 3000 · 7.3 = 21,900 Hz arrive in descending order. Then NaN, negative and
  // above-Nyquist frequencies and a NaN level are added, and every output bin must stay finite.
  for (int i = 3000; i > 0; --i) many.push_back({i * 7.3f, -20.0f - i * 0.01f});  // descending
  many.push_back({NAN, 0.0f});
  many.push_back({-50.0f, 0.0f});
  many.push_back({30000.0f, 0.0f});
  many.push_back({500.0f, NAN});
  TestFrame f(1025, many);
  bank.FillPulseSpectrum(&f.view, 1.0f);
  for (float v : f.re) ASSERT_TRUE(std::isfinite(v));
}

TEST(CPulseSpectrumBank, StartStopCyclesDoNotGrow) {
  auto cycle = [] {
    auto bank = std::make_unique<CPulseSpectrumBank>(nullptr, 44100.0f);
    TestFrame f(1025, kThree);
    bank->FillPulseSpectrum(&f.view, 0.7f);
  };
  // One warm-up cycle runs first, so allocations made only once stay out of the comparison. After
  // that, 100 create-shape-destroy cycles must leave the live heap byte count unchanged.
  cycle();
  const std::size_t before = testprobe::AllocatedBytes();
  for (int i = 0; i < 100; ++i) cycle();
  EXPECT_EQ(testprobe::AllocatedBytes(), before);
}

}  // namespace
