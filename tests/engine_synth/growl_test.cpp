// Growl: profile layout (mirrored padding, play range), the processor classes (factory,
// weights, harmonic guard, amount clamp), sample choice with hysteresis and the three-frame
// crossfade, the bounded excitation reader, and amount 0 leaving a sung frame untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "growl/growl_profile.h"
#include "sms/sms_region.h"
#include "platform/crt_rand.h"
#include "synth_support.h"
#include "synthetic_voice.h"
#include "voicedb/data_file.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice_kinds.h"
#include "vqm/vq_morph.h"
#include "vqm/vqm_math.h"

namespace {

// The half-sample symmetric extension of x: period 2S, x[0] and x[S - 1] repeated.
float Mirrored(const std::vector<float>& x, long p) {
  const long s = static_cast<long>(x.size());
  long m = p % (2 * s);
  if (m < 0) m += 2 * s;
  return m < s ? x[static_cast<std::size_t>(m)] : x[static_cast<std::size_t>(2 * s - 1 - m)];
}

TEST(GrowlProfile, PaddedWaveformMirrorsAboutBothEnds) {
  for (const int s : {10000, 40000, 16384, 1}) {
    SCOPED_TRACE(s);
    std::vector<float> x(static_cast<std::size_t>(s));
    for (int k = 0; k < s; ++k) x[static_cast<std::size_t>(k)] = static_cast<float>(k);
    std::vector<float> out(static_cast<std::size_t>(s) + 65536, -1.0f);
    BuildPaddedWaveform(x.data(), s, out.data());
    long mismatches = 0;
    for (long i = 0; i < static_cast<long>(out.size()); ++i) {
      if (out[static_cast<std::size_t>(i)] != Mirrored(x, i - 32768)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0);
  }
  // The cases spelled out: S = 10,000 starts with x[7232] forward; S = 40,000 with x[32767]
  // going down and its tail ends with x[7232]; S = 16,384 starts with x[0] forward.
  std::vector<float> x(40000);
  for (int k = 0; k < 40000; ++k) x[static_cast<std::size_t>(k)] = static_cast<float>(k);
  std::vector<float> out(10000 + 65536);
  BuildPaddedWaveform(x.data(), 10000, out.data());
  EXPECT_EQ(out[0], 7232.0f);
  EXPECT_EQ(out[2767], 9999.0f);
  EXPECT_EQ(out[2768], 9999.0f);  // then x reversed
  EXPECT_EQ(out.back(), 2767.0f);
  out.assign(40000 + 65536, 0.0f);
  BuildPaddedWaveform(x.data(), 40000, out.data());
  EXPECT_EQ(out[0], 32767.0f);
  EXPECT_EQ(out[32767], 0.0f);
  EXPECT_EQ(out.back(), 7232.0f);
  out.assign(16384 + 65536, 0.0f);
  BuildPaddedWaveform(x.data(), 16384, out.data());
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[16383], 16383.0f);
  EXPECT_EQ(out[16384], 16383.0f);
}

TEST(GrowlProfile, PlayRangeOfAHundredFramePart) {
  CDBVVQMPhU unit;
  auto* part = new CDBVVQMPhUPart();
  part->frameCount = 100;
  part->sampleCount = 1000;
  part->pitchKey = -1200.0f;
  unit.AddChild(part);
  auto* empty = new CDBVVQMPhUPart();  // no samples: left out
  empty->frameCount = 5;
  unit.AddChild(empty);
  GrowlProfileList list;
  BuildGrowlProfileList(list, unit, nullptr);
  ASSERT_EQ(list.size(), 1u);
  const GrowlProfile& p = *list[0];
  ASSERT_EQ(p.samples.size(), 1u);
  EXPECT_FLOAT_EQ(p.samples[0].startTime, 0.7430385f);
  EXPECT_FLOAT_EQ(p.samples[0].endTime, 1.3235374f);
  EXPECT_FLOAT_EQ(p.samples[0].pitch, 220.0f);
  EXPECT_EQ(p.samples[0].waveform.size(), 1000u + 65536u);
  EXPECT_EQ(p.samples[0].harmonicIndex[499], 499u);
  EXPECT_EQ(p.endFade, 0);
  EXPECT_EQ(p.randomBounds, 1);
  EXPECT_EQ(p.harmonicGuard, 1);
}

TEST(GrowlProfile, SamplesAndFramesComeFromTheSingersFile) {
  CDBSinger& singer = synthtest::SyntheticSinger();
  CDBDataPhU* unit = synthtest::GrowlUnit(singer);
  ASSERT_NE(unit, nullptr);
  GrowlProfileList list;
  BuildGrowlProfileList(list, *unit, singer.GetDataStream()->GetFile());
  ASSERT_EQ(list.size(), 1u);
  ASSERT_EQ(list[0]->samples.size(), 2u);
  // The builder's growl units, in part order (ascending pitch).
  std::vector<voicelib::UnitSpec> specs;
  for (const auto& spec : voicelib::SingerUnits()) {
    if (spec.kind == voicelib::UnitKind::kGrowl) specs.push_back(spec);
  }
  ASSERT_EQ(specs.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const GrowlSample& sample = list[0]->samples[i];
    // The recording starts at the part's origin, the first frame of its default (middle)
    // region; the index form does not bound the stored range, so the part's sample count
    // is read from there.
    const std::vector<std::int16_t> all = voicelib::RenderUnitSamples(specs[i]);
    const std::vector<std::int16_t> pcm(all.begin() + specs[i].FirstFrameOfRegion(1) * voicelib::kHop, all.end());
    // (The last part in the file is cut where the file ends.)
    ASSERT_GE(sample.sampleCount, static_cast<std::int32_t>(pcm.size()));
    ASSERT_LE(sample.sampleCount, static_cast<std::int32_t>(all.size()));
    for (std::size_t k = 64; k < pcm.size(); k += 97) {
      ASSERT_EQ(sample.waveform[32768 + k], pcm[k] * 3.0517578e-5f) << k;
    }
    // The fades: the first and last samples are 0, the 32nd is halved.
    EXPECT_EQ(sample.waveform[32768], 0.0f);
    EXPECT_EQ(sample.waveform[32768 + static_cast<std::size_t>(sample.sampleCount) - 1], 0.0f);
    EXPECT_FLOAT_EQ(sample.waveform[32768 + 32], pcm[32] * 3.0517578e-5f * 0.5f);
    ASSERT_TRUE(sample.region);
    EXPECT_EQ(sample.region->GetFrameCount(), specs[i].middleFrames[0]);
    EXPECT_NEAR(sample.pitch, CentsToFrequency(specs[i].pitchCents), 1e-3);
  }
}

TEST(GrowlProfile, HostileCountsAndPositionsStayInsideTheFile) {
  // A small file of noise; parts claim absurd sample counts and frames all over the file.
  std::vector<std::uint8_t> bytes(4096);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
  auto file = CDataFile::FromBytes(bytes);
  for (const std::uint64_t origin : {0ull, 1ull, 4000ull, 4095ull, 4096ull, 1ull << 40, ~0ull}) {
    SCOPED_TRACE(origin);
    CDBVVQMPhU unit;
    auto* part = new CDBVVQMPhUPart();
    part->sampleCount = 0x7FFFFFFFu;
    part->sampleOrigin = origin;
    part->frameCount = 3;
    part->framePositions = {0, 4090, 1ull << 50};
    unit.AddChild(part);
    GrowlProfileList list;
    BuildGrowlProfileList(list, unit, file.get());
    ASSERT_EQ(list.size(), 1u);
    const std::uint64_t expected = origin < 4096 ? (4096 - origin) / 2 : 0;
    if (expected == 0) {
      EXPECT_TRUE(list[0]->samples.empty());
    } else {
      ASSERT_EQ(list[0]->samples.size(), 1u);
      EXPECT_EQ(static_cast<std::uint64_t>(list[0]->samples[0].sampleCount), expected);
    }
  }
}

TEST(GrowlProcessor, FactoryWeightsAndGuard) {
  EXPECT_EQ(CreateVQModification(0, 2048, 256.0 / 44100.0, 22050.0, 10, 1, 0), nullptr);
  EXPECT_EQ(CreateVQModification(2, 2048, 256.0 / 44100.0, 22050.0, 10, 1, 0), nullptr);
  auto made = CreateVQModification(1, 2048, 256.0 / 44100.0, 22050.0, 10, 1, 0);
  auto* growl = dynamic_cast<CVQMGrowl*>(made.get());
  ASSERT_NE(growl, nullptr);
  EXPECT_FALSE(growl->IsEnabled());
  EXPECT_FALSE(growl->IsActive());
  EXPECT_EQ(growl->GetLevelFactor(0.7f, 1.0f), 1.0f);
  growl->GetWeight(22050.0f, 2048, 200.0f);
  EXPECT_EQ(growl->weights()[0], 0.0f);
  EXPECT_NEAR(growl->weights()[46], 0.99, 0.01);
  for (int k = 47; k < 2048; ++k) ASSERT_EQ(growl->weights()[k], 1.0f) << k;

  // A harmonic at bin 100 of 2,048 (f0 = 100 x 22,050 / 2,048 Hz).
  const float f0 = 100.0f * 22050.0f / 2048.0f + 0.01f;
  for (const std::uint32_t factor : {1u, 2u}) {
    auto p = CreateVQModification(1, 2048, 256.0 / 44100.0, 22050.0, 10, factor, 0);
    auto* g = static_cast<CVQMorph*>(p.get());
    std::fill(g->weights(), g->weights() + 2049, 1.0f);
    g->ProtectHarmonics(f0, 2048, 22050.0f, 1);
    const float* w = g->weights();
    if (factor == 1) {
      EXPECT_EQ(w[99], 0.0f);
      EXPECT_EQ(w[100], 0.0f);
      EXPECT_EQ(w[101], 0.0f);
      EXPECT_EQ(w[98], 1.0f);
      EXPECT_EQ(w[102], 1.0f);
    } else {
      for (int k = 98; k <= 102; ++k) EXPECT_EQ(w[k], 0.0f) << k;
      EXPECT_EQ(w[97], 0.5f);
      EXPECT_EQ(w[103], 0.5f);
      EXPECT_EQ(w[96], 1.0f);
    }
  }
  EXPECT_EQ(vqm::ClampMorphAmount(0.005f), 0.0f);
  EXPECT_EQ(vqm::ClampMorphAmount(0.01f), 0.01f);
  EXPECT_EQ(vqm::ClampMorphAmount(0.99f), 0.99f);
  EXPECT_EQ(vqm::ClampMorphAmount(0.995f), 1.0f);
}

TEST(GrowlProcessor, ExcitationReaderIsBandLimitedAndStaysInsideTheData) {
  const vqm::InterpolationTable& table = vqm::GrowlInterpolationTable();
  ASSERT_EQ(table.taps, 16u);
  // Every phase sums to 1/16 of the gain within 0.1 %: a constant 1.0 comes out at 32,768.
  std::vector<float> ones(64, 1.0f), out(33);
  vqm::InterpolatePolyphase16(table, ones.data(), 0.0, 1.0 / 32.0, out.data(), 33);
  for (float v : out) EXPECT_NEAR(v, 32768.0f, 33.0f);
  // Near the ends, taps outside the data read 0 (no read outside the array under ASan).
  std::vector<float> tiny(20, 1.0f);
  std::vector<float> edge(40);
  vqm::InterpolatePolyphase16Bounded(table, tiny.data(), 20, -30.0, 1.5, edge.data(), 40);
  EXPECT_EQ(edge[0], 0.0f);
  EXPECT_EQ(edge[39], 0.0f);
  vqm::InterpolatePolyphase16Bounded(table, tiny.data(), 20, 20.0, -0.75, edge.data(), 40);
  // A reading in the middle of the data sees the constant.
  vqm::InterpolatePolyphase16Bounded(table, tiny.data(), 20, 2.0, 0.0, edge.data(), 1);
  EXPECT_NEAR(edge[0], 32768.0f, 33.0f);
}

// A growl processor on the synthetic singer's growl profile (220 and 329.6 Hz samples).
struct GrowlRig {
  GrowlProfileList list;
  std::unique_ptr<CVQModification> owned;
  CVQMorph* vqm = nullptr;
  platform::CrtRandom random{23};
  std::unique_ptr<CSMSFrame> unit = synthtest::VowelUnitFrame("a", -1200.0f);
  CSMSFrame frame;

  GrowlRig() {
    CDBSinger& singer = synthtest::SyntheticSinger();
    BuildGrowlProfileList(list, *synthtest::GrowlUnit(singer), singer.GetDataStream()->GetFile());
    owned = CreateVQModification(1, 2048, 256.0 / 44100.0, 22050.0, 10, 1, 0);
    vqm = static_cast<CVQMorph*>(owned.get());
    vqm->SetProfile(list);
    vqm->Enable();
  }
  // One frame at f Hz; returns nothing, the processor's state tells.
  void Step(double f, std::int32_t counter, float amount) {
    float ratio = 1.0f;
    synthtest::TransposeInto(*unit, FrequencyToCents(static_cast<float>(f)), frame, &ratio);
    frame.AllocateSinusoids(frame.sinusoidCount, FrameGroup(frame_group::kPhases), 1);
    frame.AllocateBandArrays(1025, kFrameBandGroups, 1);
    vqm->ProcessFrame(frame, static_cast<float>(f), 0.0f, counter, frame.phases.data(), amount, 0, random);
  }
};

TEST(GrowlProcessor, SampleChoiceHysteresisAndCrossfade) {
  GrowlRig rig;
  const double p0 = rig.list[0]->samples[0].pitch, p1 = rig.list[0]->samples[1].pitch;
  ASSERT_LT(p0, p1);
  std::int32_t counter = 1;
  rig.Step(p0, counter++, 0.8f);
  EXPECT_EQ(rig.vqm->currentSample(), 0);
  EXPECT_GT(rig.vqm->channelA().topBin(), 0);
  // Up: 70 % of the way keeps sample 0; 80 % starts the switch.
  rig.Step(p0 + 0.7 * (p1 - p0), counter++, 0.8f);
  EXPECT_EQ(rig.vqm->currentSample(), 0);
  EXPECT_EQ(rig.vqm->crossfadeWeight(), 0.0f);
  std::vector<float> weights;
  for (int i = 0; i < 4; ++i) {
    rig.Step(p0 + 0.8 * (p1 - p0), counter++, 0.8f);
    weights.push_back(rig.vqm->crossfadeWeight());
  }
  EXPECT_EQ(weights, (std::vector<float>{0.75f, 0.5f, 0.25f, 0.0f}));
  EXPECT_EQ(rig.vqm->currentSample(), 1);
  EXPECT_EQ(rig.vqm->channelA().sample(), 1);
  // Down: 30 % above the lower sample keeps sample 1; 20 % switches back.
  rig.Step(p0 + 0.3 * (p1 - p0), counter++, 0.8f);
  EXPECT_EQ(rig.vqm->crossfadeWeight(), 0.0f);
  EXPECT_EQ(rig.vqm->currentSample(), 1);
  rig.Step(p0 + 0.2 * (p1 - p0), counter++, 0.8f);
  EXPECT_EQ(rig.vqm->crossfadeWeight(), 0.75f);
  // Amount 0: no sample, both channels empty.
  rig.Step(p0, counter++, 0.0f);
  EXPECT_EQ(rig.vqm->currentSample(), -1);
  EXPECT_EQ(rig.vqm->channelA().topBin(), 0);
  EXPECT_EQ(rig.vqm->channelB().topBin(), 0);
}

TEST(GrowlProcessor, PitchRatioOversamplingAndMorphAmounts) {
  GrowlRig rig;
  const double p0 = rig.list[0]->samples[0].pitch, p1 = rig.list[0]->samples[1].pitch;
  // At the sample's pitch: no oversampling, L = N + 1. A note above the nearest sample:
  // rho = 0.6 doubles the excitation (L = 2N + 1); rho = 0.4 takes four times.
  rig.Step(p1, 1, 1.0f);
  EXPECT_EQ(rig.vqm->channelA().oversampling(), 1);
  EXPECT_EQ(rig.vqm->channelA().excitationLength(), 2048 + 1);
  rig.Step(p1 / 0.6, 1, 1.0f);
  EXPECT_EQ(rig.vqm->channelA().oversampling(), 2);
  EXPECT_EQ(rig.vqm->channelA().excitationLength(), 2 * 2048 + 1);
  rig.Step(p1 / 0.4, 1, 1.0f);
  EXPECT_EQ(rig.vqm->channelA().oversampling(), 4);

  // Morph: 0.005 leaves the bands, 0.995 replaces the weighted bins by the growl spectrum.
  rig.Step(p0, 1, 1.0f);
  std::vector<float> re(1025, 100.0f), im(1025, -50.0f);
  rig.vqm->MorphFrame(re.data(), im.data(), 0.005f, static_cast<float>(p0), rig.frame);
  EXPECT_EQ(re, std::vector<float>(1025, 100.0f));
  rig.vqm->MorphFrame(re.data(), im.data(), 0.995f, static_cast<float>(p0), rig.frame);
  const CVQMChannel& a = rig.vqm->channelA();
  const float* w = rig.vqm->weights();
  int changed = 0;
  for (int k = 0; k <= a.topBin(); ++k) {
    const float expected = w[k] * a.re()[k] + (1.0f - w[k]) * 100.0f;
    EXPECT_NEAR(re[k], expected, 1e-3f * (1.0f + std::fabs(expected))) << k;
    if (w[k] > 0.0f) ++changed;
  }
  EXPECT_GT(changed, 100);
  for (int k = a.topBin() + 1; k < 1025; ++k) ASSERT_EQ(re[k], 100.0f) << k;
}

TEST(GrowlProcessor, EndFadeStopsAtTheForwardEnd) {
  GrowlRig rig;
  GrowlProfile& profile = *rig.list[0];
  profile.endFade = 1;
  const double p0 = profile.samples[0].pitch;
  std::int32_t counter = 1;
  int framesBeforeEnd = 0;
  while (!rig.vqm->channelA().ended() && framesBeforeEnd < 200) {
    rig.Step(p0, counter++, 1.0f);
    if (!rig.vqm->channelA().ended()) {
      std::vector<float> re(1025, 100.0f), im(1025, 0.0f);
      rig.vqm->MorphFrame(re.data(), im.data(), 1.0f, static_cast<float>(p0), rig.frame);
      EXPECT_NE(re, std::vector<float>(1025, 100.0f));
      ++framesBeforeEnd;
    }
  }
  // The play range is the part's frames at one hop per frame.
  EXPECT_GT(framesBeforeEnd, 10);
  EXPECT_LT(framesBeforeEnd, 200);
  std::vector<float> re(1025, 100.0f), im(1025, 0.0f);
  rig.vqm->MorphFrame(re.data(), im.data(), 1.0f, static_cast<float>(p0), rig.frame);
  EXPECT_EQ(re, std::vector<float>(1025, 100.0f));
}

TEST(GrowlProcessor, AmountZeroIsBitIdenticalToNoGrowl) {
  auto renderer = synthtest::MakeRenderer();
  GrowlRig rig;
  auto run = [&](CVQModification* vqm, float amount) {
    CSynFrameSynthesizer synth;
    synth.Allocate(synthtest::EngineConfig(*renderer));
    synth.MarkReseeded();
    platform::CrtRandom random(23);
    FrameSynthesisServices services;
    services.renderer = renderer.get();
    services.random = &random;
    services.vqm = vqm;
    auto unit = synthtest::VowelUnitFrame("a", -1200.0f);
    std::vector<float> bands;
    CSMSFrame target;
    double glottal = 0.0;
    for (int i = 0; i < 6; ++i) {
      float ratio = 1.0f;
      synthtest::TransposeInto(*unit, -1100.0f, target, &ratio);
      const float control[10] = {-1100.0f, 0.5f, 0.0f, 0, 0, 0, 0, 0, 0, 0};
      FrameSynthesisInput in;
      in.frameIndex = i;
      in.control = control;
      in.currentUnit = unit.get();
      in.pitchRatio = ratio;
      in.glottalPhase = glottal;
      in.voicedCounter = i + 1;
      in.growlAmount = amount;
      synth.SynthesizeVoicedFrame(target, in, services);
      bands.insert(bands.end(), target.bandLevels.data(), target.bandLevels.data() + target.bandCount);
      bands.insert(bands.end(), target.bandPhases.data(), target.bandPhases.data() + target.bandCount);
      glottal += 256.0 / 44100.0 * 233.08;
      glottal -= std::floor(glottal);
    }
    return bands;
  };
  const auto off = run(nullptr, 0.0f);
  const auto zero = run(rig.vqm, 0.0f);
  const auto half = run(rig.vqm, 0.5f);
  ASSERT_EQ(off.size(), zero.size());
  EXPECT_EQ(0, std::memcmp(off.data(), zero.data(), off.size() * sizeof(float)));
  EXPECT_NE(off, half);
}

}  // namespace
