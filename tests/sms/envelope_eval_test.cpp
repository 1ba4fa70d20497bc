// Resonance response tables and the frame's spectral envelope.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "frame_fixtures.h"
#include "sms/resonance_response.h"

namespace {

namespace g = frame_group;

// One quoted row: a resonance bandwidth in Hz, a distance from its centre in Hz, the value the
// table should give there, and the allowed error (0 demands an exact match).
struct Row {
  double bandwidth, distance, value, tolerance;
};

// Each row is looked up in the amplitude and phase tables by distance and bandwidth. Wider
// resonances fall off more slowly: at 500 Hz away, 20 Hz gives 0.00038 and 1500 Hz still gives
// 0.65146.
TEST(ResonanceResponse, QuotedAmplitudeAndPhaseRowsAreReproduced) {
  const Row amplitudes[] = {
      {20, 0, 1.0, 5e-6},       {20, 5, 0.8, 5e-6},        {20, 10, 0.49999, 5e-6},  {20, 20, 0.19998, 5e-6},
      {20, 50, 0.03844, 5e-6},  {20, 500, 0.00038, 5e-6},  {120, 5, 0.99310, 5e-6},  {120, 20, 0.89991, 5e-6},
      {120, 50, 0.58981, 5e-6}, {120, 100, 0.26406, 5e-6}, {120, 500, 0.01336, 5e-6}, {120, 2000, 0.00034, 5e-6},
      {1500, 50, 0.99497, 5e-6}, {1500, 500, 0.65146, 5e-6}, {1500, 2000, 0.0466, 5e-5}, {20, 8000, 0.0, 0.0},
  };
  for (const Row& r : amplitudes) {
    SCOPED_TRACE(testing::Message() << r.bandwidth << " Hz at " << r.distance);
    // The argument order is table, distance, bandwidth.
    EXPECT_NEAR(LookupResonanceTable(ResonanceAmplitudeTable(), r.distance, r.bandwidth), r.value, r.tolerance);
  }
  // Phases start at exactly 0 on the centre and turn negative with distance.
  const Row phases[] = {
      {20, 0, 0.0, 0.0},           {20, 5, -0.92587, 5e-6},    {20, 10, -1.56795, 5e-6},   {20, 500, -2.95919, 5e-6},
      {20, 8000, -0.86067, 5e-6},  {120, 5, -0.16486, 5e-6},   {120, 50, -1.37527, 5e-6},  {120, 500, -2.76067, 5e-6},
      {1500, 5, -0.01196, 5e-6},   {1500, 500, -1.0386, 5e-5}, {1500, 8000, -0.76416, 5e-6},
  };
  for (const Row& r : phases) {
    SCOPED_TRACE(testing::Message() << r.bandwidth << " Hz at " << r.distance);
    EXPECT_NEAR(LookupResonanceTable(ResonancePhaseTable(), r.distance, r.bandwidth), r.value, r.tolerance);
  }
}

// A 0 dB resonance at 1000 Hz with a 20 Hz bandwidth. At 1005 Hz the table amplitude is 0.8, and
// 20 log10(0.8) is about -1.94 dB. At 990 Hz the distance is 10 and the amplitude 0.49999, about
// -6.02 dB.
TEST(ResonanceResponse, LevelsNearANarrowResonance) {
  CResonance r;
  r.Set(1000.0, 0.0, 20.0);
  EXPECT_NEAR(ResonanceLevelAt(r, 1000.0), 0.0, 1e-4);
  EXPECT_NEAR(ResonanceLevelAt(r, 1005.0), -1.94, 0.01);
  EXPECT_NEAR(ResonanceLevelAt(r, 990.0), -6.02, 0.01);
  double amplitude = 0.0, phase = 1.0;
  ResonanceResponseAt(r, 995.0, &amplitude, &phase);
  // Only frequencies above the centre take a phase, so 995 Hz gives 0.
  EXPECT_EQ(phase, 0.0);  // below the centre
  // Far and odd inputs use the last column and row.
  EXPECT_EQ(ResonanceAmplitudeAt(r, 1e9), 0.0);
  // A NaN bandwidth and a NaN frequency must still yield a finite amplitude.
  r.bandwidth = NAN;
  EXPECT_TRUE(std::isfinite(ResonanceAmplitudeAt(r, NAN)));
}

TEST(ResonanceResponse, LevelConversions) {
  // 32768 is the 0 dB reference. Zero amplitude maps to -FLT_MAX and back again, and -6.0206 dB
  // halves the reference to 16384.
  EXPECT_FLOAT_EQ(AmplitudeToDB(32768.0f), 0.0f);
  EXPECT_EQ(AmplitudeToDB(0.0f), -FLT_MAX);
  EXPECT_NEAR(DBToAmplitude(-6.0206f), 16384.0f, 0.1f);
  EXPECT_EQ(DBToAmplitude(-FLT_MAX), 0.0f);
}

// A frame with an excitation, an envelope and resonances at the given centres.
std::unique_ptr<CSMSFrame> ModelFrame(std::initializer_list<double> centres) {
  auto f = std::make_unique<CSMSFrame>();
  SMSFrameRequest r;
  r.mask = kResonanceDataMask;
  r.resonanceCount = static_cast<std::int32_t>(centres.size());
  r.excitationResonanceCount = 1;
  f->Allocate(r, 1);
  int i = 0;
  for (double c : centres) {
    // Resonance i has gain -6 - 3i dB and bandwidth 80 + 40i Hz, so they differ in both.
    f->resonances[i]->Set(c, -6.0 - 3.0 * i, 80.0 + 40.0 * i);
    ++i;
  }
  f->excitationGain = -4.0f;
  f->excitationSlopeDepth = 10.0f;
  f->excitationSlope = -0.0003f;
  // The excitation has one resonance at 200 Hz and an envelope value of -3 dB at position 0.5.
  f->excitationResonances[0]->Set(200.0, -12.0, 150.0);
  f->excitationEnvelope->SetValue(0.5, -3.0f);
  return f;
}

// The level is checked against a sum of every resonance's falloff times 32768 × 10^(gain/20),
// converted to dB. Phases come only from the four vocal resonances and only where the frequency is
// at or above their centre.
TEST(FrameSpectralEnvelope, AgreesWithADoublePrecisionSumOfTheModel) {
  auto f = ModelFrame({500.0, 1500.0, 2500.0, 3500.0});
  const double half = 22050.0;
  for (double freq : {100.0, 480.0, 1000.0, 2222.0, 3600.0, 7000.0}) {
    SCOPED_TRACE(freq);
    float level = 0.0f, phase = 0.0f;
    f->EvalSpectralEnvelope(static_cast<float>(freq), static_cast<float>(half), &level, &phase, 0, nullptr, 0, 2);
    // Reference: analytic responses, every resonance.
    double sum = 0.0, phi = 3.7699111843077517;
    auto add = [&](double centre, double gain, double bw, bool withPhase) {
      const double d = freq - centre, x = 2.0 * d / bw;
      sum += std::exp(-2.4323e-7 * d * d) / (1.0 + x * x) * 32768.0 * std::pow(10.0, gain / 20.0);
      if (withPhase && d >= 0.0) {
        phi += -2.0 * std::atan(x) + 4.0 * M_PI / 44100.0 * d - 6.7549e-9 * bw * d - 8.4122e-14 * bw * d * d;
      }
    };
    int i = 0;
    for (double c : {500.0, 1500.0, 2500.0, 3500.0}) {
      add(c, -6.0 - 3.0 * i, 80.0 + 40.0 * i, true);
      ++i;
    }
    add(200.0, -12.0, 150.0, false);
    while (phi < 0.0) phi += 2.0 * M_PI;
    // At 1000 Hz this is (e^-0.3 - 1) × 10, about -2.59 dB.
    const double slope = (std::exp(freq * -0.0003) - 1.0) * 10.0;
    // The envelope position is the frequency over half the rate, so 1000 Hz reads it at about
    // 0.045.
    const double envelope = f->excitationEnvelope->GetValue(freq / half);
    const double expected = slope - 4.0 + envelope + 20.0 * std::log10(sum / 32768.0);
    EXPECT_NEAR(level, expected, 2e-3);
    EXPECT_NEAR(phase, phi, 2e-3);
  }
}

TEST(FrameSpectralEnvelope, NearestWindowAndFarFrequencies) {
  auto f = ModelFrame({500.0, 1500.0, 2500.0, 3500.0});
  // With the excitation released, the level comes from the resonances alone.
  f->ReleaseGroups(kExcitationGroupMask | kExcitationEnvelopeMask, 0, 0);
  // Nearest resonance 0: only 0 and 1 take part.
  float level = 0.0f, phase = 0.0f;
  // 520 Hz lies nearest resonance 0 at 500 Hz. With a window of 1, only resonances 0 and 1 are
  // summed.
  f->EvalSpectralEnvelope(520.0f, 22050.0f, &level, &phase, 0, nullptr, 1, 2);
  const double expected = ResonanceAmplitudeAt(*f->resonances[0], 520.0) + ResonanceAmplitudeAt(*f->resonances[1], 520.0);
  EXPECT_NEAR(level, 20.0 * std::log10(expected / 32768.0), 1e-4);
  // Far from every resonance the level is no level.
  f->EvalSpectralEnvelope(13000.0f, 22050.0f, &level, &phase, 0, nullptr, 1, 2);
  EXPECT_EQ(level, -FLT_MAX);
  // Phases accumulate only below the limit (15000 Hz without a pair around it).
  float limit = 0.0f;
  f->PhaseLimitFrequency(&limit, 0);
  EXPECT_EQ(limit, 15000.0f);
  const float low = 1000.0f;
  // Passing 1000 Hz as the limit and evaluating at 1000 Hz leaves the phase at its starting value,
  // so nothing accumulates there.
  f->EvalSpectralEnvelope(low, 22050.0f, &level, &phase, 0, &low, 1, 2);
  EXPECT_NEAR(phase, 3.7699111843077517, 1e-6);
}

TEST(FrameSpectralEnvelope, EmptyAndSingleResonanceFramesAreSafe) {
  CSMSFrame empty;
  float level = 1.0f, phase = 1.0f;
  empty.EvalSpectralEnvelope(440.0f, 22050.0f, &level, &phase, 0, nullptr, 1, 2);
  // A frame with no resonance flag gives 0 for both outputs. Setting the flag without any
  // resonances instead gives -FLT_MAX.
  EXPECT_EQ(level, 0.0f);
  EXPECT_EQ(phase, 0.0f);
  CSMSFrame flagged;
  flagged.flags |= kResonanceGroupMask;  // a flag without resonances
  flagged.EvalSpectralEnvelope(440.0f, 22050.0f, &level, &phase, 0, nullptr, 1, 2);
  EXPECT_EQ(level, -FLT_MAX);
  auto one = ModelFrame({800.0});
  one->EvalSpectralEnvelope(800.0f, 22050.0f, &level, &phase, 0, nullptr, 1, 2);
  EXPECT_TRUE(std::isfinite(level));
  ResonanceRegions regions;
  CSMSFrame::BuildResonanceRegions(nullptr, 0, 22050.0f, &regions);
  EXPECT_EQ(regions.count, 0);
  const CResonance* list[1] = {one->resonances[0].get()};
  CSMSFrame::BuildResonanceRegions(list, 1, 22050.0f, &regions);
  ASSERT_EQ(regions.count, 1);
  // A single resonance forms one region, and -1 marks that nothing lies above it.
  EXPECT_EQ(regions.upper[0], -1);
  std::int32_t cursor = 0;
  // The cursor starts at region 0 and is advanced by the call.
  one->EvalSpectralEnvelopeAt(list, 1, 0, regions, &cursor, 900.0f, 22050.0f, &level, &phase);
  EXPECT_TRUE(std::isfinite(level));
  EXPECT_GE(phase, 0.0f);
}

TEST(FrameSpectralEnvelope, ExpandMakesHarmonicsAndModelMagnitudes) {
  auto f = ModelFrame({700.0, 1200.0});
  f->flags |= FrameGroup(g::kPitch);
  f->pitch = 200.0f;  // Hz
  FrameHarmonicLimit limit{10, 0.0f, 0.0f};
  // With a pitch of 200 Hz and a limit of 10, Expand creates ten harmonics, and index 3 is 4 × 200
  // = 800 Hz. The pitch group is consumed, and each magnitude equals the envelope level at its
  // frequency.
  f->Expand(0x7, 0, 0.0f, &limit, 22050.0f, 22050.0f, 0.0f, nullptr, 0.0f, 0, 0);
  ASSERT_EQ(f->sinusoidCount, 10);
  EXPECT_FALSE(f->HasGroup(g::kPitch));
  EXPECT_EQ(f->frequencies[3], 800.0f);
  float level = 0.0f, phase = 0.0f;
  f->EvalSpectralEnvelope(800.0f, 22050.0f, &level, &phase, 0, nullptr, 1, 2);
  EXPECT_EQ(f->magnitudes[3], level);
}

}  // namespace
