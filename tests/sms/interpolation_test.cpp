// Blending spectral frames.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>

#include "frame_fixtures.h"
#include "sms/resonance_response.h"

namespace {

namespace g = frame_group;
using smstest::ChunkBytes;
using smstest::MakeRichFrame;

// Fixes the Interpolate arguments 44100, 128 and the null last argument; by default all groups are
// blended in mode 0 with scale 1 and no crossfade.
std::int32_t Blend(const CSMSFrame& a, const CSMSFrame& b, CSMSFrame& out, float w, std::uint64_t mask = kFrameFullMask,
                   std::int8_t mode = 0, float scale = 1.0f, std::int32_t crossfade = 0) {
  return CSMSFrame::Interpolate(a, b, out, mask, w, mode, 44100, 128, scale, crossfade, nullptr);
}

// Everything but the groups that a blend does not reproduce by construction (group 16 is
// never blended; group 17's interpolation is the envelope library's).
constexpr std::uint64_t kBlendedGroups = kFrameFullMask & ~FrameGroup(g::kCodes);

// Weight 0 must give frame a and weight 1 frame b, group by group, over every group in
// kBlendedGroups.
TEST(SMSFrameInterpolation, EndWeightsReproduceEachInputInEveryGroup) {
  auto a = MakeRichFrame(1.0f);
  auto b = MakeRichFrame(2.0f);
  for (float w : {0.0f, 1.0f}) {
    SCOPED_TRACE(w);
    const CSMSFrame& src = w == 0.0f ? *a : *b;
    CSMSFrame out;
    Blend(*a, *b, out, w, kBlendedGroups);
    CSMSFrame expected;
    const_cast<CSMSFrame&>(src).CopyTo(&expected, kBlendedGroups, 1);
    EXPECT_EQ(out.time, src.time);
    for (int i = 0; i < 6; ++i) {
      EXPECT_FLOAT_EQ(out.frequencies[i], src.frequencies[i]);
      EXPECT_FLOAT_EQ(out.magnitudes[i], src.magnitudes[i]);
    }
    EXPECT_NEAR(out.phases[3], src.phases[3], 1e-6);
    EXPECT_FLOAT_EQ(out.pitch, src.pitch);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out.bandLevels[i], src.bandLevels[i]);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(out.bandPhases[i], src.bandPhases[i]);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(out.samples[i], src.samples[i]);
    // Word 0 is skipped because it is a bit mask that a blend intersects rather than averages (see
    // the next test).
    for (int k = 1; k < kAnalysisBlockWords; ++k) EXPECT_FLOAT_EQ(out.AnalysisValue(k), src.AnalysisValue(k)) << k;
    EXPECT_FLOAT_EQ(out.sinusoidGain, src.sinusoidGain);
    EXPECT_FLOAT_EQ(out.voicedValue, src.voicedValue);
    EXPECT_FLOAT_EQ(out.excitationSlopeDepth, src.excitationSlopeDepth);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(out.resonances[i]->frequency, src.resonances[i]->frequency, 1e-2);
      EXPECT_DOUBLE_EQ(out.resonances[i]->gain, src.resonances[i]->gain);
    }
    EXPECT_NEAR(out.excitationResonances[0]->frequency, src.excitationResonances[0]->frequency, 1e-2);
    // The envelopes are compared at one position each, not point by point.
    EXPECT_FLOAT_EQ(out.magnitudeEnvelope->GetValue(0.5), src.magnitudeEnvelope->GetValue(0.5));
    EXPECT_FLOAT_EQ(out.bandEnvelope->GetValue(0.0), src.bandEnvelope->GetValue(0.0));
    EXPECT_FLOAT_EQ(out.excitationEnvelope->GetValue(0.5), src.excitationEnvelope->GetValue(0.5));
  }
  // Carried groups come from a whatever the weight, each side block into its own slot.
  CSMSFrame out;
  // With the full mask the carried groups still come from a at weight 1, and the codes group is
  // not produced.
  Blend(*a, *b, out, 1.0f);
  EXPECT_EQ(out.group27SideB[3], a->group27SideB[3]);
  EXPECT_EQ(out.group33ValueD, a->group33ValueD);
  EXPECT_EQ(out.group34Values[2], a->group34Values[2]);
  EXPECT_FALSE(out.HasGroup(g::kCodes));
}

TEST(SMSFrameInterpolation, AnalysisBlendCoversEveryWordAndIntersectsMasks) {
  auto a = MakeRichFrame(0.0f);
  auto b = MakeRichFrame(4.0f);
  b->analysisBlock[0] = 0xF0F0F;
  CSMSFrame out;
  Blend(*a, *b, out, 0.5f);
  // Word 0 is combined with AND: a's expected 0xFFFFF with b's 0xF0F0F gives 0xF0F0F.
  EXPECT_EQ(out.analysisBlock[0], 0xFFFFFu & 0xF0F0Fu);
  // The frames are seeded 0 and 4 and blended at weight 0.5, so word 137 lies halfway between
  // them.
  EXPECT_FLOAT_EQ(out.AnalysisValue(137), 0.137f + 2.0f);
}

TEST(SMSFrameInterpolation, WorkedExamples) {
  // A sinusoid present only in b.
  auto a = smstest::MakeSinusoidFrame(1, 100.0f, 0.0f);
  auto b = smstest::MakeSinusoidFrame(1, 100.0f, 0.0f);
  a->frequencies[0] = 0.0f;
  b->frequencies[0] = 300.0f;
  // A frequency of 0 in a is not averaged: the output takes a's 0 at weights 0.25 and 0.5 and b's
  // 300 only at 0.75.
  for (auto [w, expected] : {std::pair{0.25f, 0.0f}, std::pair{0.5f, 0.0f}, std::pair{0.75f, 300.0f}}) {
    CSMSFrame out;
    Blend(*a, *b, out, w);
    EXPECT_EQ(out.frequencies[0], expected) << w;
  }
  // Fades of magnitudes.
  a->magnitudes[0] = -20.0f;
  b->magnitudes[0] = kNoMagnitude;
  CSMSFrame out;
  // In mode 1, with b's magnitude absent, a's -20 at weight 0.25 comes out -30.
  Blend(*a, *b, out, 0.25f, kFrameFullMask, 1);
  EXPECT_FLOAT_EQ(out.magnitudes[0], -30.0f);
  a->magnitudes[0] = kNoMagnitude;
  Blend(*a, *b, out, 0.25f, kFrameFullMask, 1);
  // With both sides absent the result stays kNoMagnitude.
  EXPECT_EQ(out.magnitudes[0], kNoMagnitude);
  // Phases across 2 pi.
  auto pa = smstest::MakeSinusoidFrame(2, 100.0f, 0.0f);
  auto pb = smstest::MakeSinusoidFrame(2, 100.0f, 0.0f);
  pa->phases[1] = 6.0f;
  pb->phases[1] = 0.2f;
  Blend(*pa, *pb, out, 0.5f);
  // 0.2 is taken as 0.2 + 2π ≈ 6.4832, so the midpoint with 6.0 is (6.0 + 6.4832) / 2 ≈ 6.2416,
  // not 3.1.
  EXPECT_NEAR(out.phases[1], 6.2416, 1e-4);
  Blend(*pa, *pb, out, 1.0f);
  // At weight 1 the result is b's 0.2 again, back within one turn.
  EXPECT_NEAR(out.phases[1], 0.2, 1e-5);
  // Pitch 0 Hz against 220 Hz.
  pa->pitch = 0.0f;
  pb->pitch = 220.0f;
  for (float w : {0.0f, 0.3f, 1.0f}) {
    Blend(*pa, *pb, out, w);
    // A pitch of 0 is not blended: every weight, 0 included, gives b's 220.
    EXPECT_FLOAT_EQ(out.pitch, 220.0f);
  }
}

TEST(SMSFrameInterpolation, CrossfadedResonancesAndTheTableLimit) {
  auto make = [](int n, double base) {
    auto f = std::make_unique<CSMSFrame>();
    f->AllocateResonances(n, 0);
    for (int i = 0; i < n; ++i) f->resonances[i]->Set(base + 300.0 * i, -6.0, 100.0);
    return f;
  };
  auto a = make(3, 500.0), b = make(3, 600.0);
  CSMSFrame out;
  // With crossfade 1, two lists of three resonances give five, and entry 1 carries half of a -6 dB
  // amplitude: -6 - 6.02 ≈ -12.02 dB.
  Blend(*a, *b, out, 0.5f, kResonanceDataMask, 0, 1.0f, 1);
  EXPECT_EQ(out.resonanceCount, 5);
  EXPECT_NEAR(out.resonances[1]->gain, AmplitudeToDB(0.5f * DBToAmplitude(-6.0f)), 1e-5);
  // Two lists of 14 would make 27: the table holds 25, the first ones kept in order.
  auto c = make(14, 500.0), d = make(14, 550.0);
  Blend(*c, *d, out, 0.5f, kResonanceDataMask, 0, 1.0f, 1);
  EXPECT_EQ(out.resonanceCount, 25);
  // Entries 23 and 24 are c's and d's thirteenth resonances, the last that fit in the 25-entry
  // table.
  EXPECT_EQ(out.resonances[23]->frequency, c->resonances[12]->frequency);
  EXPECT_EQ(out.resonances[24]->frequency, d->resonances[12]->frequency);
}

TEST(SMSFrameInterpolation, ResonanceWithOneSideMissingKeepsTheOtherFrequency) {
  CResonance a, b, out;
  a.Set(0.0, -10.0, 100.0);
  b.Set(1000.0, -20.0, 200.0);
  // A frequency of 0 in a takes b's 1000 Hz, while the gain is still linear: -10 + 0.25 × (-20 +
  // 10) = -12.5.
  CSMSFrame::InterpolateResonance(a, b, &out, 0.25f);
  EXPECT_EQ(out.frequency, 1000.0);
  EXPECT_DOUBLE_EQ(out.gain, -12.5);
  CSMSFrame::InterpolateResonance(b, a, &out, 0.75f);
  EXPECT_EQ(out.frequency, 1000.0);
  // With both frequencies zero the frequency stays 0.
  CSMSFrame::InterpolateResonance(a, a, &out, 0.5f);
  EXPECT_EQ(out.frequency, 0.0);
  // A null output returns 0 and writes nothing.
  EXPECT_EQ(CSMSFrame::InterpolateResonance(a, b, nullptr, 0.5f), 0u);
}

TEST(SMSFrameInterpolation, TailsFadeToMinus100AndCountsFollowInputs) {
  auto a = std::make_unique<CSMSFrame>();
  auto b = std::make_unique<CSMSFrame>();
  a->AllocateResonances(2, 0);
  b->AllocateResonances(1, 0);
  a->resonances[0]->Set(500, -10, 100);
  a->resonances[1]->Set(1500, -20, 100);
  b->resonances[0]->Set(600, -10, 100);
  CSMSFrame out;
  out.AllocateResonances(7, 0);
  Blend(*a, *b, out, 0.5f, kResonanceDataMask);
  // The count follows the inputs' larger count (2), not the 7 already allocated in out.
  EXPECT_EQ(out.resonanceCount, 2);
  // b has no entry 1, so a's -20 fades toward -100: -20 + 0.5 × (-100 + 20) = -60, at a's
  // frequency.
  EXPECT_DOUBLE_EQ(out.resonances[1]->gain, -60.0);
  EXPECT_EQ(out.resonances[1]->frequency, 1500.0);
  // A reused out frame with more sinusoids takes the inputs' count; the tail of a side
  // that has fewer values holds no value.
  auto s = smstest::MakeSinusoidFrame(3, 100.0f, 0.0f);
  auto t = smstest::MakeSinusoidFrame(5, 100.0f, 0.0f);
  t->ReleaseGroups(FrameGroup(0), 0, 0);
  CSMSFrame reused;
  reused.AllocateSinusoids(9, kFrameSinusoidGroups, 1);
  Blend(*s, *t, reused, 0.5f);
  // Five is the larger input count; the nine sinusoids allocated in reused do not carry over.
  EXPECT_EQ(reused.sinusoidCount, 5);
  EXPECT_EQ(reused.magnitudes[2], s->magnitudes[2]);
  EXPECT_EQ(reused.magnitudes[4], kNoMagnitude);
}

TEST(SMSFrameInterpolation, NearestSamplesResampledWithinTheirArray) {
  CSMSFrame a, b;
  SMSFrameRequest r;
  r.mask = FrameGroup(g::kSamples);
  r.sampleCount = 100;
  a.Allocate(r, 1);
  b.Allocate(r, 1);
  for (int i = 0; i < 100; ++i) a.samples[i] = static_cast<std::int16_t>(10 * i);
  CSMSFrame out;
  Blend(a, b, out, 0.2f, kFrameFullMask, 2, 2.0f);
  // In mode 2 at weight 0.2 the samples are a's alone; scale 2 halves 100 samples to 50, so out[7]
  // is a[14] = 140.
  ASSERT_EQ(out.sampleCount, 50);
  EXPECT_EQ(out.samples[7], 140);
  Blend(a, b, out, 0.2f, kFrameFullMask, 2, 0.5f);
  ASSERT_EQ(out.sampleCount, 200);
  ASSERT_GE(out.samples.capacity(), 200u);
  // Scale 0.5 doubles them to 200: out[3] sits at a position of 1.5, between a[1] = 10 and a[2] =
  // 20, giving 15.
  EXPECT_EQ(out.samples[3], 15);
  EXPECT_EQ(out.samples[199], 990);
  // The last two outputs both hold a's last sample, 990.
  EXPECT_EQ(out.samples[198], 990);
  // Blended samples.
  for (int i = 0; i < 100; ++i) b.samples[i] = 1000;
  Blend(a, b, out, 0.5f, kFrameFullMask, 0);
  EXPECT_EQ(out.sampleCount, 100);
  // In mode 0 the samples are averaged: a[10] = 100 and b's 1000 give 550 at weight 0.5.
  EXPECT_EQ(out.samples[10], 550);
}

TEST(SMSFrameInterpolation, WarpedBlendWithIdentityMapEqualsPlainBlend) {
  auto a = MakeRichFrame(1.0f);
  auto b = MakeRichFrame(3.0f);
  for (CSMSFrame* f : {a.get(), b.get()}) {
    f->magnitudeEnvelope->Configure(3, 1, 1, -200.0f, 200.0f, 0.0f, 1, 0, 0);
    f->warpEnvelope->Configure(3, 1, 1, 0.0f, 100.0f, 0.0f, 1, 0, 0);
    for (int k = 1; k < 8; ++k) f->warpEnvelope->SetValue(k / 8.0, static_cast<float>(k));
  }
  // The warped walk holds an envelope's last point at the value before it, so these
  // envelopes end flat, as spectral envelopes do.
  for (int k = 0; k <= 10; ++k) {
    a->magnitudeEnvelope->SetValue(k / 10.0, -40.0f + 3.0f * std::min(k, 9));
    b->magnitudeEnvelope->SetValue(k / 10.0, -20.0f - 2.0f * std::min(k, 9));
  }
  CSMSFrame warped, plain;
  // Both frames carry the same warp envelope, so the warped blend must match a plain
  // CEnvelope::Interpolate at 0.3 at 21 positions.
  Blend(*a, *b, warped, 0.3f, FrameGroup(g::kMagnitudeEnvelope) | FrameGroup(g::kWarpEnvelope));
  CEnvelope expected;
  a->magnitudeEnvelope->Interpolate(b->magnitudeEnvelope.get(), &expected, 0.3f, nullptr);
  for (int k = 0; k <= 20; ++k) {
    EXPECT_NEAR(warped.magnitudeEnvelope->GetValue(k / 20.0), expected.GetValue(k / 20.0), 1e-4) << k;
  }
  // Resonances at the same place make the excitation-envelope map the identity too.
  for (CSMSFrame* f : {a.get(), b.get()}) {
    for (int i = 0; i < 4; ++i) f->resonances[i]->Set(1000.0 * (i + 1), -6.0, 80.0);
    f->excitationEnvelope->Configure(3, 1, 1, -100.0f, 10.0f, 0.0f, 1, 0, 0);
  }
  for (int k = 0; k <= 10; ++k) {
    a->excitationEnvelope->SetValue(k / 10.0, -30.0f + std::min(k, 9));
    b->excitationEnvelope->SetValue(k / 10.0, -10.0f - std::min(k, 9));
  }
  // This blend uses the resonance mask, and the resonances are equal in both frames, so the
  // excitation envelopes must blend as a plain interpolation at 0.6.
  Blend(*a, *b, warped, 0.6f, kResonanceDataMask);
  CEnvelope expected23;
  a->excitationEnvelope->Interpolate(b->excitationEnvelope.get(), &expected23, 0.6f, nullptr);
  for (int k = 0; k <= 20; ++k) {
    EXPECT_NEAR(warped.excitationEnvelope->GetValue(k / 20.0), expected23.GetValue(k / 20.0), 1e-4) << k;
  }
}

}  // namespace
