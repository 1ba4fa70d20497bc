// The numerical routines of the frame stages: pitch and phase helpers, the polyphase
// interpolation table and kernel, the spectral shaper, the slope factor and the boundary
// blends.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "engine_rig.h"
#include "sms/sms_frame.h"
#include "step/frame_operations.h"
#include "step/pitch_phase.h"
#include "step/spectral_shaper.h"
#include "step/transitions.h"
#include "synth/voice_quality.h"
#include "vqm/vqm_math.h"

namespace {

using namespace synstep;
constexpr double kTau = 6.283185307179586;

TEST(PitchPhase, Conversions) {
  EXPECT_FLOAT_EQ(CentsToHz(1200.0f, 440.0f), 880.0f);
  EXPECT_FLOAT_EQ(HzToCents(220.0f, 440.0f), -1200.0f);
  EXPECT_EQ(HzToCents(0.0f, 440.0f), -FLT_MAX);
  EXPECT_EQ(HzToCents(-5.0f, 440.0f), -FLT_MAX);
  EXPECT_EQ(CentsToHz(-FLT_MAX, 440.0f), 0.0f);
  CSMSFrame f;
  f.pitch = 1200.0f;
  f.flags = kFrameFlagPitchInCents;
  EXPECT_FLOAT_EQ(GetPitchHz(f), 880.0f);
  f.pitch = -FLT_MAX;
  EXPECT_EQ(GetPitchHz(f), 0.0f);
  f.flags = 0;
  f.pitch = 330.0f;
  EXPECT_FLOAT_EQ(GetPitchHz(f), 330.0f);
  EXPECT_NEAR(GetFramePitchCents(f), -498.04f, 0.01f);
}

TEST(PitchPhase, WrapDifferenceInterpolate) {
  struct Wrap {
    double x, expected;
  };
  for (const Wrap& w : {Wrap{-kTau, kTau}, Wrap{kTau, 0.0}, Wrap{-0.5, kTau - 0.5}, Wrap{7.0, 7.0 - kTau},
                        Wrap{1.0, 1.0}, Wrap{-7.0, 2.0 * kTau - 7.0}}) {
    EXPECT_NEAR(WrapPhaseTwoPi(w.x), w.expected, 1e-12) << w.x;
  }
  EXPECT_NEAR(PhaseDifference(0.1, 6.2), 0.1 + kTau - 6.2, 1e-12);
  EXPECT_NEAR(PhaseDifference(6.2, 0.1), -(0.1 + kTau - 6.2), 1e-12);
  EXPECT_NEAR(PhaseDifference(1.0, 0.5), 0.5, 1e-12);
  const float phases[2] = {6.0f, 0.2f};
  double offset = -1.0;
  EXPECT_NEAR(InterpolatePhase(phases, 2, 0.5, &offset), 6.2416, 1e-3);
  EXPECT_NEAR(offset, 0.2416, 1e-3);
  EXPECT_NEAR(InterpolatePhase(phases, 2, -1.0, &offset), 6.0, 1e-6);
  EXPECT_EQ(offset, 0.0);
  EXPECT_NEAR(InterpolatePhase(phases, 2, 1.5, &offset), 0.2, 1e-6);
  EXPECT_EQ(offset, 0.0);
  EXPECT_NEAR(InterpolatePhase(phases, 2, 0.25, nullptr), WrapPhaseTwoPi(6.0 + 0.25 * (0.2 + kTau - 6.0)), 1e-6);
  EXPECT_EQ(ClampMorphAmount(0.005f), 0.0f);
  EXPECT_EQ(ClampMorphAmount(0.01f), 0.01f);
  EXPECT_EQ(ClampMorphAmount(0.99f), 0.99f);
  EXPECT_EQ(ClampMorphAmount(0.995f), 1.0f);
}

TEST(PitchPhase, HarmonicPhaseAdvances) {
  // Harmonic m (index m - 1) advances by 2 pi x glottal phase x m, wrapped into 0 .. 2 pi;
  // the retraction takes the same advance off again.
  struct Case {
    double glottal;  // cycles
    float start;     // every harmonic's phase before
  };
  constexpr std::int32_t kCount = 40;
  for (const Case& c : {Case{0.0, 1.0f}, Case{0.25, 0.5f}, Case{0.7303, 6.0f}, Case{0.999, 0.0f}}) {
    SCOPED_TRACE(c.glottal);
    std::vector<float> phases(kCount, c.start);
    AdvanceHarmonicPhases(phases.data(), kCount, c.glottal);
    for (std::int32_t h = 0; h < kCount; ++h) {
      const double advanced = std::fmod(c.start + kTau * c.glottal * (h + 1), kTau);
      EXPECT_GE(phases[h], 0.0f) << h;
      EXPECT_LE(phases[h], static_cast<float>(kTau)) << h;  // wrapped below 2 pi, then narrowed
      // Equal on the circle (a value next to 2 pi may land next to 0).
      EXPECT_NEAR(std::remainder(phases[h] - advanced, kTau), 0.0, 2e-4) << h;
    }
    RetractHarmonicPhases(phases.data(), kCount, c.glottal);
    for (std::int32_t h = 0; h < kCount; ++h) {
      EXPECT_NEAR(std::remainder(phases[h] - c.start, kTau), 0.0, 4e-4) << h;
      EXPECT_GE(phases[h], 0.0f) << h;
      EXPECT_LE(phases[h], static_cast<float>(kTau)) << h;
    }
  }
  // Harmonic m of a phase 1/m cycle advance lands where it started; nothing for count 0.
  float one[4] = {0.5f, 0.5f, 0.5f, 0.5f};
  AdvanceHarmonicPhases(one, 0, 0.3);
  RetractHarmonicPhases(one, -1, 0.3);
  for (float v : one) EXPECT_EQ(v, 0.5f);
}

TEST(PitchPhase, CentredParabola) {
  struct Case {
    float x, expected;
  };
  for (const Case& c : {Case{0.0f, 1.0f}, Case{0.25f, 0.25f}, Case{0.5f, 0.0f}, Case{0.75f, -0.25f}, Case{1.0f, -1.0f},
                        Case{-0.5f, -4.0f}, Case{1.5f, -4.0f}}) {
    EXPECT_FLOAT_EQ(doz_synth::CentredParabola(c.x), c.expected) << c.x;
    EXPECT_EQ(doz_synth::FormantShiftAmount(c.x), doz_synth::CentredParabola(c.x)) << c.x;
  }
}

TEST(FrameOperations, SetPitchGroup) {
  struct Case {
    std::uint64_t flags;
    float pitch;
    bool clear;
    float expected;
  };
  const std::uint64_t kPitchBit = FrameGroup(9);
  for (const Case& c : {Case{0, 300.0f, false, 300.0f}, Case{0, 300.0f, true, 0.0f},
                        Case{kPitchBit | kFrameFlagPitchInCents, -FLT_MAX, false, -FLT_MAX},
                        Case{kFrameFlagPitchInCents, -1200.0f, true, 0.0f}}) {
    CSMSFrame f;
    f.flags = c.flags;
    f.pitch = c.pitch;
    SetPitchGroup(f, c.clear);
    EXPECT_EQ(f.flags, c.flags | kPitchBit);  // no other flag changes
    EXPECT_EQ(f.pitch, c.expected);
  }
}

TEST(FrameOperations, ResonanceCopyScalesTheExcitationSlope) {
  CSMSFrame from;
  SMSFrameRequest request;
  request.mask = FrameGroup(9) | FrameGroup(21) | FrameGroup(22) | FrameGroup(23);
  request.resonanceCount = 2;
  request.excitationResonanceCount = 1;
  ASSERT_EQ(from.Allocate(request, 1), 0u);
  from.pitch = 200.0f;
  from.resonances[0]->Set(700.0, -8.0, 90.0);
  from.resonances[1]->Set(1200.0, -12.0, 110.0);
  from.excitationResonances[0]->Set(220.0, -3.0, 150.0);
  from.excitationGain = -20.0f;
  from.excitationSlope = -0.0004f;
  from.excitationSlopeDepth = -30.0f;
  from.excitationEnvelope->SetValue(0.5, -6.0f);

  struct Case {
    float slopeFactor, depthFactor;
  };
  for (const Case& c : {Case{1.0f, 1.0f}, Case{0.5f, 1.5f}, Case{1.25f, 0.75f}}) {
    SCOPED_TRACE(c.slopeFactor);
    CSMSFrame to;
    ASSERT_EQ(CopyResonanceGroupsScaled(from, to, c.slopeFactor, c.depthFactor), 0u);
    EXPECT_EQ(to.flags & kFrameFullMask, kResonanceDataMask);  // the resonance groups only
    ASSERT_EQ(to.resonanceCount, 2);
    EXPECT_EQ(to.resonances[1]->frequency, 1200.0);
    EXPECT_EQ(to.resonances[1]->gain, -12.0);
    EXPECT_EQ(to.excitationResonances[0]->bandwidth, 150.0);
    EXPECT_EQ(to.excitationGain, -20.0f);
    EXPECT_FLOAT_EQ(to.excitationSlope, -0.0004f * c.slopeFactor);
    EXPECT_FLOAT_EQ(to.excitationSlopeDepth, -30.0f * c.depthFactor);
    EXPECT_FLOAT_EQ(to.excitationEnvelope->GetValue(0.5), -6.0f);
    // The source keeps its values.
    EXPECT_EQ(from.excitationSlope, -0.0004f);
    EXPECT_EQ(from.excitationSlopeDepth, -30.0f);
  }
  // Without an excitation in the source the target's slope values are left alone.
  CSMSFrame resonancesOnly, to;
  resonancesOnly.AllocateResonances(1, 1);
  to.excitationSlope = -0.001f;
  to.excitationSlopeDepth = 40.0f;
  ASSERT_EQ(CopyResonanceGroupsScaled(resonancesOnly, to, 2.0f, 2.0f), 0u);
  EXPECT_EQ(to.excitationSlope, -0.001f);
  EXPECT_EQ(to.excitationSlopeDepth, 40.0f);
  EXPECT_TRUE(to.HasGroup(21));
}

// The prototype's frequency response at f cycles per tap (linear phase removed).
constexpr int kPrototypeTaps = 257;
double Response(const double* a, double f) {
  double re = 0.0;
  for (int n = 0; n < kPrototypeTaps; ++n) re += a[n] * std::cos(kTau * f * (n - 128));
  return re;
}

// The polyphase table the growl excitation reader uses.
TEST(Polyphase, PrototypeAndTableProperties) {
  const double* a = vqm::GrowlInterpolationPrototype();
  double sum = 0.0;
  for (int n = 0; n < kPrototypeTaps; ++n) {
    sum += a[n];
    EXPECT_NEAR(a[n], a[kPrototypeTaps - 1 - n], 1e-15);  // linear phase
  }
  EXPECT_NEAR(sum, 1.0, 1e-4);
  for (int r = 0; r < 16; ++r) {
    double phase = 0.0;
    for (int k = 0; k < 16; ++k) phase += a[(k + 1) * 16 - r];
    EXPECT_NEAR(phase, 1.0 / 16.0, 1e-3 / 16.0) << r;  // within 0.1 %
  }
  for (double f = 0.0; f <= 0.02; f += 0.002) EXPECT_NEAR(20.0 * std::log10(std::fabs(Response(a, f))), 0.0, 0.01) << f;
  EXPECT_NEAR(20.0 * std::log10(std::fabs(Response(a, 0.03))), -6.0, 0.5);
  for (double f = 0.04; f <= 0.5; f += 0.001) EXPECT_LT(20.0 * std::log10(std::fabs(Response(a, f)) + 1e-30), -58.0) << f;

  const vqm::InterpolationTable& table = vqm::GrowlInterpolationTable();
  EXPECT_EQ(table.taps, 16u);
  EXPECT_EQ(table.phases, 16u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.coefficients.data()) % 16, 0u);
  for (std::uint32_t r = 0; r <= 16; ++r) {
    for (std::uint32_t k = 0; k < 16; ++k) {
      EXPECT_FLOAT_EQ(table.coefficients.data()[r * 16 + k], static_cast<float>(524288.0 * a[(k + 1) * 16 - r]));
    }
  }
  EXPECT_EQ(&vqm::GrowlInterpolationTable(), &table);  // built once
}

TEST(Polyphase, KernelReadsConstantsAndRamps) {
  const vqm::InterpolationTable& table = vqm::GrowlInterpolationTable();
  std::vector<float> ones(64, 1.0f);
  std::vector<float> out(19);
  vqm::InterpolatePolyphase16(table, ones.data(), 0.0, 1.0 / 16.0, out.data(), static_cast<std::uint32_t>(out.size()));
  for (float v : out) {
    EXPECT_GT(v, 32750.0f);
    EXPECT_LT(v, 32800.0f);
  }
  // A slow ramp comes out band-limited as itself, delayed by 7 samples.
  std::vector<float> ramp(80);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i) / 1000.0f;
  std::vector<float> r(21);
  vqm::InterpolatePolyphase16(table, ramp.data(), 3.25, 0.75, r.data(), static_cast<std::uint32_t>(r.size()));
  for (std::size_t n = 0; n < r.size(); ++n) {
    const double x = 3.25 + 0.75 * n + 7.0;
    EXPECT_NEAR(r[n] / 32768.0, x / 1000.0, 2e-4) << n;
  }
}

TEST(SpectralShaper, EnableRulesWidthsAndGains) {
  CSynSpectralShaper shaper(nullptr, 44100.0f);
  EXPECT_EQ(shaper.capacity(), 1025u);
  shaper.Apply(1025, 0, 200.0f, 0.0f);  // amount 0 and mix 0
  EXPECT_FALSE(shaper.enabled());
  shaper.Apply(513, 0, 100.0f, 1.0f);  // 43 Hz bins: harmonics closer than 2.5 bins
  EXPECT_FALSE(shaper.enabled());
  shaper.Apply(513, 0, 110.0f, 1.0f);
  EXPECT_TRUE(shaper.enabled());

  // f0 = 150 Hz: widths 75 (outer) and 60 (inner) Hz; full amount.
  shaper.Apply(2049, 0, 150.0f, 1.0f);
  ASSERT_TRUE(shaper.enabled());
  const float hz = 22050.0f / 2048.0f;
  for (std::uint32_t b = 0; b < 2049; ++b) {
    const float f = static_cast<float>(b) * hz;
    int m = 1;
    while (f >= (m + 0.5f) * 150.0f) ++m;
    const float d = std::fabs(m * 150.0f - f);
    float want;
    if (d <= 60.0f) {
      want = 0.05f - d * (0.05f - 0.2f) / 60.0f;
    } else if (d <= 75.0f) {
      want = 0.7f;
    } else {
      want = 1.0f;
    }
    ASSERT_NEAR(shaper.gains()[b], want, 1e-5) << b;
  }
  // a = 1 at 350 Hz: pitch weight 1.6, output gain (1 - 0.48) x base.
  shaper.Apply(1025, 0, 350.0f, 1.0f);
  double sum = 0.0;
  int n = 0;
  for (std::uint32_t b = 0; b < 1025; ++b) {
    const float g = shaper.gains()[b];
    if (g >= 0.0001f && g != 1.0f) {
      sum += -20.0 * std::log10(g);
      ++n;
    }
  }
  EXPECT_NEAR(shaper.outputGain(), 0.52 * std::pow(10.0, sum / n / 20.0), 1e-4);
  // The mix adds half its weight; more bins than the capacity grow it.
  shaper.SetMix(3.0f);
  EXPECT_EQ(shaper.mix(), 1.0f);
  shaper.Apply(1100, 0, 400.0f, 0.0f);
  EXPECT_TRUE(shaper.enabled());
  EXPECT_EQ(shaper.capacity(), 2049u + 512u);  // grown once, by the 2,049-bin frame
}

TEST(Transitions, SlopeFactorAndBoundaryWeights) {
  EXPECT_FLOAT_EQ(SlopeFactor(0.25f), 2.0f);
  EXPECT_FLOAT_EQ(SlopeFactor(0.0f), 4.0f);
  EXPECT_FLOAT_EQ(SlopeFactor(0.5f), 1.0f);
  EXPECT_NEAR(SlopeFactor(1.0f), 0.85f, 1e-6);
  EXPECT_EQ(BoundaryWeight(92, 100, 8), 0.0f);
  EXPECT_EQ(BoundaryWeight(96, 100, 8), 0.25f);
  EXPECT_EQ(BoundaryWeight(100, 100, 8), -0.5f);
  EXPECT_EQ(BoundaryWeight(109, 100, 8), 0.0f);
  EXPECT_EQ(BoundaryWeight(100, 100, 0), -0.5f);  // a width of at least 1
}

// Boundary frames A and B with a pitch, one resonance and an excitation.
void MakeVoiced(CSMSFrame& f, float cents, float gain, float resonanceHz) {
  SMSFrameRequest request;
  request.mask = FrameGroup(9) | FrameGroup(21) | FrameGroup(22) | kFrameSinusoidGroups;
  request.sinusoidCount = 3;
  request.resonanceCount = 1;
  request.excitationResonanceCount = 1;
  f.Allocate(request, 1);
  f.flags |= kFrameFlagPitchInCents;
  f.pitch = cents;
  const float f0 = CentsToHz(cents);
  for (int k = 0; k < 3; ++k) {
    f.frequencies[k] = (k + 1) * f0;
    f.magnitudes[k] = -20.0f;
  }
  f.excitationGain = gain;
  f.excitationSlope = -0.0002f;
  f.excitationSlopeDepth = -30.0f;
  f.resonances[0]->Set(resonanceHz, -10.0, 100.0);
  f.excitationResonances[0]->Set(f0, -6.0, 200.0);
}

TEST(Transitions, VoicedBoundaryBlend) {
  enginetest::EngineRig rig(false);
  SynNoteUnitData t;
  SetupTransition(t, enginetest::Phoneme("i"), enginetest::Phoneme("a"), true, true, 20, 20, 10, 10, 44100.0f);
  EXPECT_EQ(t.ready, 1u);
  EXPECT_EQ(t.work[499], 100.0f);
  MakeVoiced(*t.previousFrame, -1200.0f, -20.0f, 800.0f);
  MakeVoiced(*t.nextFrame, -600.0f, -10.0f, 1000.0f);
  struct Case {
    std::int32_t frame;
    float x;  // expected weight
  };
  // Both sides single, next phoneme a vowel: the weight stays as the window gives it.
  for (const Case& c : {Case{96, 0.25f}, Case{100, -0.5f}, Case{92, 0.0f}, Case{104, -0.25f}}) {
    SCOPED_TRACE(c.frame);
    CSMSFrame out;
    MakeVoiced(out, -900.0f, -15.0f, 900.0f);
    EXPECT_TRUE(BlendAtBoundary(t, out, c.frame, 100, 22050.0f, rig.singer(), nullptr, false));
    EXPECT_NEAR(out.pitch, -900.0f + 600.0f * c.x, 1e-3);
    EXPECT_NEAR(out.frequencies[1], 2.0f * CentsToHz(out.pitch), 1e-2);  // harmonics follow
    EXPECT_EQ(out.excitationGain, -15.0f);  // into a single phoneme: no resonance blend
    EXPECT_EQ(out.resonances[0]->frequency, 900.0);
  }
  // Far from the boundary nothing happens.
  CSMSFrame far;
  MakeVoiced(far, -900.0f, -15.0f, 900.0f);
  EXPECT_FALSE(BlendAtBoundary(t, far, 80, 100, 22050.0f, rig.singer(), nullptr, false));
  EXPECT_EQ(far.pitch, -900.0f);
  // Between notes of two phonemes into a vowel: frames before the boundary stay, the pull
  // after it doubles, and the excitation and resonances move away from A.
  t.previousSingle = 0;
  t.nextSingle = 0;
  CSMSFrame before, after;
  MakeVoiced(before, -900.0f, -15.0f, 900.0f);
  MakeVoiced(after, -900.0f, -15.0f, 900.0f);
  BlendAtBoundary(t, before, 96, 100, 22050.0f, rig.singer(), nullptr, false);
  BlendAtBoundary(t, after, 104, 100, 22050.0f, rig.singer(), nullptr, false);
  EXPECT_EQ(before.pitch, -900.0f);
  EXPECT_EQ(before.excitationGain, -15.0f);
  EXPECT_NEAR(after.pitch, -900.0f - 600.0f * 0.5f, 1e-3);
  EXPECT_NEAR(after.excitationGain, -15.0f + (-15.0f + 20.0f) * -0.5f, 1e-4);
  EXPECT_NEAR(after.resonances[0]->frequency, 900.0 + (900.0 - 800.0) * -0.5, 1e-3);
  EXPECT_NEAR(after.excitationSlopeDepth, -30.0f, 1e-4);
  // Toward B before the boundary when the next phoneme is not a vowel.
  t.nextPhoneme = static_cast<std::uint32_t>(enginetest::Phoneme("m"));
  CSMSFrame toward;
  MakeVoiced(toward, -900.0f, -15.0f, 900.0f);
  BlendAtBoundary(t, toward, 96, 100, 22050.0f, rig.singer(), nullptr, false);
  EXPECT_NEAR(toward.excitationGain, -15.0f + (-10.0f + 15.0f) * 0.25f, 1e-4);
  EXPECT_NEAR(toward.resonances[0]->frequency, 900.0 + (1000.0 - 900.0) * 0.25, 1e-3);
}

TEST(Transitions, BothSidesCarryAPitch) {
  struct Case {
    bool previousPitched, nextPitched;
    float previousPitch;
    bool expected;
  };
  for (const Case& c : {Case{true, true, -1200.0f, true}, Case{false, true, -1200.0f, false},
                        Case{true, false, -1200.0f, false}, Case{true, true, -FLT_MAX, false}}) {
    SynNoteUnitData t;
    SetupTransition(t, 0, 1, true, true, 20, 20, 10, 10, 44100.0f);
    if (c.previousPitched) MakeVoiced(*t.previousFrame, c.previousPitch, -20.0f, 800.0f);
    if (c.nextPitched) MakeVoiced(*t.nextFrame, -600.0f, -10.0f, 1000.0f);
    EXPECT_EQ(BothCarryPitch(t), c.expected);
  }
  SynNoteUnitData empty;  // no boundary frames at all
  EXPECT_FALSE(BothCarryPitch(empty));
}

TEST(Transitions, PitchOnlyBoundaryBlend) {
  enginetest::EngineRig rig(false);
  // A at -1200 cents, B at -600; out at -900 with its own excitation and resonance. The
  // pitch moves by 600 x the weight the voiced blend would use; nothing else changes.
  struct Case {
    const char* what;
    bool previousSingle, nextSingle;
    const char* next;
    std::int32_t frame;
    bool result;
    float x;
  };
  const Case cases[] = {
      {"single sides, 4 before", true, true, "a", 96, true, 0.25f},
      {"single sides, at the boundary", true, true, "a", 100, true, -0.5f},
      {"single sides, 8 before (weight 0)", true, true, "a", 92, true, 0.0f},
      {"single sides, far", true, true, "a", 80, false, 0.0f},
      {"two phonemes into a vowel, before", false, false, "a", 96, true, 0.0f},
      {"two phonemes into a vowel, after", false, false, "a", 104, true, -0.5f},
      {"two phonemes into a nasal, before", false, false, "m", 96, true, 0.25f},
      {"after a stationary note, before: W 20", true, false, "m", 90, true, 0.25f},
      {"after a stationary note, after: gain only", true, false, "m", 106, true, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SynNoteUnitData t;
    SetupTransition(t, enginetest::Phoneme("i"), enginetest::Phoneme(c.next), c.previousSingle, c.nextSingle, 20, 20,
                    10, 6, 44100.0f);
    MakeVoiced(*t.previousFrame, -1200.0f, -20.0f, 800.0f);
    MakeVoiced(*t.nextFrame, -600.0f, -10.0f, 1000.0f);
    CSMSFrame out;
    MakeVoiced(out, -900.0f, -15.0f, 900.0f);
    EXPECT_EQ(BlendPitchAtBoundary(t, out, c.frame, 100, rig.singer(), false), c.result);
    EXPECT_NEAR(out.pitch, -900.0f + 600.0f * c.x, 1e-3);
    EXPECT_NEAR(out.frequencies[2], 3.0f * CentsToHz(out.pitch), 1e-2);  // harmonics follow
    EXPECT_EQ(out.excitationGain, -15.0f);
    EXPECT_EQ(out.excitationSlope, -0.0002f);
    EXPECT_EQ(out.excitationSlopeDepth, -30.0f);
    EXPECT_EQ(out.resonances[0]->frequency, 900.0);
  }
  // An unvoiced boundary: false and nothing changes, also into a fricative.
  SynNoteUnitData t;
  SetupTransition(t, enginetest::Phoneme("a"), enginetest::Phoneme("s"), true, true, 20, 40, 10, 30, 44100.0f);
  t.previousLevel = 1.0f;
  t.nextLevel = 4.0f;
  CSMSFrame out;
  MakeVoiced(out, -900.0f, -15.0f, 900.0f);
  EXPECT_FALSE(BlendPitchAtBoundary(t, out, 101, 100, rig.singer(), false));
  EXPECT_EQ(out.pitch, -900.0f);
}

TEST(Transitions, UnvoicedBoundaryRampsTheLevel) {
  enginetest::EngineRig rig(false);
  SynNoteUnitData t;
  // Into "s" (an unvoiced fricative), levels 1 and 4, a head of 30 frames: min(19, 16).
  SetupTransition(t, enginetest::Phoneme("a"), enginetest::Phoneme("s"), true, true, 20, 40, 10, 30, 44100.0f);
  t.previousLevel = 1.0f;
  t.nextLevel = 4.0f;
  CSMSFrame out;  // no pitch on either side
  std::vector<float> ramp;
  for (std::int32_t f = 98; f < 120; ++f) {
    float level = 1.0f;
    EXPECT_FALSE(BlendAtBoundary(t, out, f, 100, 22050.0f, rig.singer(), &level, false));
    ramp.push_back(level);
  }
  EXPECT_EQ(ramp[0], 1.0f);  // before the boundary
  EXPECT_FLOAT_EQ(ramp[2], 0.25f);
  EXPECT_FLOAT_EQ(ramp[2 + 8], 0.25f + 0.75f * 8.0f / 16.0f);
  EXPECT_EQ(ramp[2 + 16], 1.0f);  // the ramp is 16 frames long
  // Real time caps it at 8 frames; equal levels and a vowel do nothing.
  float level = 1.0f;
  BlendAtBoundary(t, out, 108, 100, 22050.0f, rig.singer(), &level, true);
  EXPECT_EQ(level, 1.0f);
  t.nextLevel = 1.0f;
  BlendAtBoundary(t, out, 101, 100, 22050.0f, rig.singer(), &level, false);
  EXPECT_EQ(level, 1.0f);
  t.nextLevel = 4.0f;
  t.nextPhoneme = static_cast<std::uint32_t>(enginetest::Phoneme("a"));
  BlendAtBoundary(t, out, 101, 100, 22050.0f, rig.singer(), &level, false);
  EXPECT_EQ(level, 1.0f);
}

TEST(Transitions, TwoFrameBlendSwapsPastHalf) {
  CSMSFrame a, b, out;
  MakeVoiced(a, -1200.0f, -20.0f, 800.0f);
  MakeVoiced(b, -600.0f, -10.0f, 1000.0f);
  CSMSFrame* x = &a;
  CSMSFrame* y = &b;
  float w = 0.75f;
  BlendTransitionFrames(x, y, w, out, kFrameFullMask);
  EXPECT_EQ(x, &b);
  EXPECT_EQ(y, &a);
  EXPECT_FLOAT_EQ(w, 0.25f);
  EXPECT_EQ(out.sinusoidCount, 3);
  // An unvoiced side: the voiced one is copied and the weight becomes 0.
  CSMSFrame unvoiced;
  x = &a;
  y = &unvoiced;
  w = 0.3f;
  BlendTransitionFrames(x, y, w, out, kFrameFullMask);
  EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(x, &a);
  EXPECT_EQ(out.pitch, a.pitch);
}

}  // namespace

namespace {

TEST(Transitions, WindowAfterAStationaryNote) {
  enginetest::EngineRig rig(false);
  SynNoteUnitData t;
  // From a stationary note into a note of two phonemes starting with a nasal.
  SetupTransition(t, enginetest::Phoneme("a"), enginetest::Phoneme("m"), true, false, 20, 20, 10, 6, 44100.0f);
  MakeVoiced(*t.previousFrame, -1200.0f, -20.0f, 800.0f);
  MakeVoiced(*t.nextFrame, -600.0f, -10.0f, 1000.0f);
  auto pitchAt = [&](std::int32_t frame) {
    CSMSFrame out;
    MakeVoiced(out, -900.0f, -15.0f, 900.0f);
    BlendAtBoundary(t, out, frame, 100, 22050.0f, rig.singer(), nullptr, false);
    return out.pitch;
  };
  // A's gain is less than 15 dB above B's: W = 20 before the boundary.
  EXPECT_NEAR(pitchAt(90), -900.0f + 600.0f * 0.25f, 1e-3);
  EXPECT_NEAR(pitchAt(81), -900.0f + 600.0f * 0.025f, 1e-3);
  t.previousFrame->excitationGain = 10.0f;  // 20 dB above: W = 15
  EXPECT_NEAR(pitchAt(90), -900.0f + 600.0f * (1.0f - 10.0f / 15.0f) * 0.5f, 1e-3);
  EXPECT_EQ(pitchAt(84), -900.0f);
  // From the boundary on only the gain moves, over twice the next head (12 frames).
  EXPECT_EQ(pitchAt(100), -900.0f);
  CSMSFrame out;
  MakeVoiced(out, -900.0f, -15.0f, 900.0f);
  EXPECT_TRUE(BlendAtBoundary(t, out, 106, 100, 22050.0f, rig.singer(), nullptr, false));
  EXPECT_EQ(out.pitch, -900.0f);
  // x = -(1 - 6/12) x 0.5 = -0.25; B's gain is not above A's: e = out - B = -5.
  EXPECT_NEAR(out.excitationGain, -15.0f, 1e-4);  // min(-15, -5 x -0.25 - 15) = -15
  t.previousFrame->excitationGain = -20.0f;       // B above A: e = out - A = 5
  MakeVoiced(out, -900.0f, -15.0f, 900.0f);
  BlendAtBoundary(t, out, 106, 100, 22050.0f, rig.singer(), nullptr, false);
  EXPECT_NEAR(out.excitationGain, -15.0f + 5.0f * -0.25f, 1e-4);
  CSMSFrame far;
  MakeVoiced(far, -900.0f, -15.0f, 900.0f);
  EXPECT_FALSE(BlendAtBoundary(t, far, 113, 100, 22050.0f, rig.singer(), nullptr, false));
}

}  // namespace
