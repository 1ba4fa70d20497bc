// Expansion of a compactly stored frame: sample, band and sinusoid gains, band levels from
// the band envelope, harmonic frequencies from the pitch (Hz or cents), and magnitudes
// from the magnitude envelope or the resonance model, against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sms/sms_frame.h"

namespace {

namespace g = frame_group;

// A linear point envelope through the given (position, value) points (ends included).
void SetPoints(CEnvelope& e, const std::vector<std::pair<double, float>>& points) {
  e.Configure(3, 1, 1, -200.0f, 200.0f, 0.0f, 1, 0, 0);
  for (const auto& [x, v] : points) e.SetValue(x, v);
  ASSERT_EQ(e.GetPointCount(), static_cast<std::int32_t>(points.size()));
}

void SetFrequencies(CSMSFrame& f, const std::vector<float>& values, std::uint64_t groups) {
  ASSERT_EQ(f.AllocateSinusoids(static_cast<std::int32_t>(values.size()), groups, 1), 0u);
  for (std::size_t i = 0; i < values.size(); ++i) f.frequencies[i] = values[i];
}

void SetPitch(CSMSFrame& f, float value, bool cents) {
  f.flags |= FrameGroup(g::kPitch);
  if (cents) f.flags |= kFrameFlagPitchInCents;
  f.pitch = value;
}

TEST(FrameExpand, SampleBandAndBandGainSteps) {
  for (int bands : {3, 5}) {
    SCOPED_TRACE(bands);
    CSMSFrame f;
    SMSFrameRequest r;
    r.mask = FrameGroup(g::kSamples) | FrameGroup(g::kSampleGain) | FrameGroup(g::kBandEnvelope) |
             FrameGroup(g::kBandGain);
    r.sampleCount = 3;
    ASSERT_EQ(f.Allocate(r, 1), 0u);
    f.samples[0] = 100;
    f.samples[1] = -300;
    f.samples[2] = 7;
    f.sampleGain = 0.5f;
    f.bandGain = 2.0f;
    SetPoints(*f.bandEnvelope, {{0.0, -10.0f}, {0.5, -20.0f}, {1.0, -30.0f}});
    f.Expand(0x38, bands - 1, 0.0f, nullptr, 1.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 0);

    EXPECT_EQ(f.samples[0], 50);
    EXPECT_EQ(f.samples[1], -150);
    EXPECT_EQ(f.samples[2], 3);  // 3.5 truncated
    ASSERT_EQ(f.bandCount, bands);
    ASSERT_TRUE(f.HasGroup(g::kBandLevels));
    // Three bands copy the three points; five read the envelope at i / 4.
    const std::vector<float> expected =
        bands == 3 ? std::vector<float>{-8.0f, -18.0f, -28.0f} : std::vector<float>{-8.0f, -13.0f, -18.0f, -23.0f, -28.0f};
    for (int i = 0; i < bands; ++i) EXPECT_NEAR(f.bandLevels[i], expected[static_cast<std::size_t>(i)], 1e-5) << i;
    EXPECT_FALSE(f.HasGroup(g::kSampleGain));
    EXPECT_FALSE(f.HasGroup(g::kBandEnvelope));
    EXPECT_FALSE(f.HasGroup(g::kBandGain));
  }
}

TEST(FrameExpand, HarmonicsFromAPitchInHzOrCents) {
  struct Case {
    float pitch;
    bool cents;
    double hz;
  } pitches[] = {{220.0f, false, 220.0}, {-1200.0f, true, 220.0}, {1200.0f, true, 880.0}};
  for (const Case& c : pitches) {
    SCOPED_TRACE(testing::Message() << c.pitch << (c.cents ? " cents" : " Hz"));
    // No frequencies: a limit record makes min(count, trunc(max / f0)) harmonics.
    {
      CSMSFrame f;
      SetPitch(f, c.pitch, c.cents);
      FrameHarmonicLimit limit{6, 0.0f, 0.0f};
      f.Expand(0x04, 0, 0.0f, &limit, 1.0f, 2000.0f, 0.0f, nullptr, 0.0f, 0, 0);
      const int count = std::min(6, static_cast<int>(2000.0 / c.hz));
      ASSERT_EQ(f.sinusoidCount, count);
      for (int i = 0; i < count; ++i) EXPECT_NEAR(f.frequencies[i], (i + 1) * c.hz, 1e-3);
      EXPECT_FALSE(f.HasGroup(g::kPitch));
    }
    // Harmonic numbers, snapped, scaled and extended by the limit record.
    {
      CSMSFrame f;
      SetFrequencies(f, {0.0f, 5.5f, 300.0f}, FrameGroup(g::kFrequencies));
      SetPitch(f, c.pitch, c.cents);
      FrameHarmonicLimit limit{5, 0.0f, 0.0f};
      f.Expand(0x04, 0, 1.0f, &limit, 1.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 0);
      ASSERT_EQ(f.sinusoidCount, 5);
      for (int i = 0; i < 5; ++i) EXPECT_NEAR(f.frequencies[i], (i + 1) * c.hz, 1e-3) << i;
      EXPECT_FALSE(f.HasGroup(g::kPitch));
    }
    // Frequencies already in Hz stay as they are.
    {
      CSMSFrame f;
      SetFrequencies(f, {210.0f, 415.0f}, FrameGroup(g::kFrequencies));
      SetPitch(f, c.pitch, c.cents);
      f.Expand(0x04, 0, 0.0f, nullptr, 1.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 0);
      EXPECT_EQ(f.frequencies[0], 210.0f);
      EXPECT_EQ(f.frequencies[1], 415.0f);
    }
  }
  // No pitch (cents): nothing happens.
  CSMSFrame f;
  SetPitch(f, kNoLevel, true);
  FrameHarmonicLimit limit{4, 0.0f, 0.0f};
  f.Expand(0x04, 0, 0.0f, &limit, 1.0f, 2000.0f, 0.0f, nullptr, 0.0f, 0, 0);
  EXPECT_FALSE(f.HasGroup(g::kFrequencies));
  EXPECT_TRUE(f.HasGroup(g::kPitch));
}

// Envelope points (0, -40), (0.2, -10), (0.5, -20), (0.8, -30), (1, -60) at 1000 Hz per
// position unit: the span runs from point 1 (200 Hz) to point 3 (800 Hz).
TEST(FrameExpand, MagnitudesFromTheEnvelopeScaleHarmonicNumbersByThePitchInHz) {
  struct Case {
    float pitch;
    bool cents;
  } pitches[] = {{220.0f, false}, {-1200.0f, true}};
  for (const Case& c : pitches) {
    for (bool withLimit : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.pitch << (c.cents ? " cents" : " Hz") << (withLimit ? " limit" : ""));
      CSMSFrame f;
      // Harmonic numbers (the first is below 5): 110, 440, 660, 880 Hz and a silent one.
      SetFrequencies(f, {0.5f, 2.0f, 3.0f, 4.0f, 0.0f}, FrameGroup(g::kFrequencies));
      SetPitch(f, c.pitch, c.cents);
      ASSERT_EQ(f.AllocateScalars(FrameGroup(g::kMagnitudeEnvelope) | FrameGroup(g::kSinusoidGain), 1), 0u);
      SetPoints(*f.magnitudeEnvelope, {{0.0, -40.0f}, {0.2, -10.0f}, {0.5, -20.0f}, {0.8, -30.0f}, {1.0, -60.0f}});
      f.sinusoidGain = 3.0f;
      FrameHarmonicLimit limit{0, -0.01f, 1.0f};
      f.Expand(0x03, 0, 0.0f, withLimit ? &limit : nullptr, 1000.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 0);
      ASSERT_TRUE(f.HasGroup(g::kMagnitudes));
      const double above = withLimit ? (880.0 - 800.0) * -0.01 - 30.0 + 1.0  // past the span: the record's line
                                     : -30.0 - 30.0 * (0.08 / 0.2);          // the envelope at 0.88
      const double expected[5] = {
          -10.0 - (200.0 - 110.0) / 200.0 * 15.0 + 3.0,  // below the span: 15 dB per span start
          -10.0 - 10.0 * (0.24 / 0.3) + 3.0,             // envelope at 0.44
          -20.0 - 10.0 * (0.16 / 0.3) + 3.0,             // envelope at 0.66
          above + 3.0,
          10000.0,  // no frequency: no magnitude, and no gain
      };
      for (int i = 0; i < 5; ++i) EXPECT_NEAR(f.magnitudes[i], expected[i], 1e-4) << i;
      EXPECT_FALSE(f.HasGroup(g::kMagnitudeEnvelope));
      EXPECT_FALSE(f.HasGroup(g::kSinusoidGain));
      EXPECT_EQ(f.frequencies[1], 2.0f) << "the frequencies themselves are not changed";
    }
  }
}

TEST(FrameExpand, FrequenciesAlreadyInHzAreNotScaledAgainAfterTheHarmonicStep) {
  CSMSFrame f;
  SetFrequencies(f, {0.0f, 2.0f, 3.0f}, FrameGroup(g::kFrequencies));
  SetPitch(f, -1200.0f, true);  // 220 Hz
  ASSERT_EQ(f.AllocateScalars(FrameGroup(g::kMagnitudeEnvelope), 1), 0u);
  SetPoints(*f.magnitudeEnvelope, {{0.0, -40.0f}, {0.2, -10.0f}, {0.5, -20.0f}, {0.8, -30.0f}, {1.0, -60.0f}});
  f.Expand(0x05, 0, 0.0f, nullptr, 1000.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 0);
  EXPECT_EQ(f.frequencies[1], 440.0f);
  EXPECT_EQ(f.magnitudes[0], 10000.0f);
  EXPECT_NEAR(f.magnitudes[1], -10.0 - 10.0 * (0.24 / 0.3), 1e-4);
  EXPECT_NEAR(f.magnitudes[2], -20.0 - 10.0 * (0.16 / 0.3), 1e-4);
}

TEST(FrameExpand, ResonanceFormKeepsPhasesAndSkipsTheSinusoidGain) {
  CSMSFrame f;
  SetFrequencies(f, {500.0f, 1000.0f, 30000.0f}, FrameGroup(g::kFrequencies) | FrameGroup(g::kPhases));
  for (int i = 0; i < 3; ++i) f.phases[i] = 0.1f * (i + 1);
  SMSFrameRequest r;
  r.mask = FrameGroup(g::kResonances) | FrameGroup(g::kSinusoidGain);
  r.resonanceCount = 1;
  ASSERT_EQ(f.Allocate(r, 1), 0u);
  f.resonances[0]->Set(1000.0, -6.0, 120.0);
  f.sinusoidGain = 5.0f;
  f.Expand(0x03, 0, 0.0f, nullptr, 1.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 0);
  for (int i = 0; i < 2; ++i) {
    float level = 0.0f, phase = 0.0f;
    f.EvalSpectralEnvelope(f.frequencies[i], 22050.0f, &level, &phase, 0, nullptr, 1, 2);
    EXPECT_GT(level, -100.0f) << i;  // a real level, not the no-level marker
    EXPECT_EQ(f.magnitudes[i], level) << i;
    EXPECT_EQ(f.phases[i], 0.1f * (i + 1)) << i;
  }
  EXPECT_EQ(f.magnitudes[2], 10000.0f);  // at or above the highest frequency
  EXPECT_TRUE(f.HasGroup(g::kSinusoidGain));
}

}  // namespace
