// Two synthesis stages on two threads, sharing one growl profile (read-only), give what
// each gives alone: nothing the stages write is shared between instances.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "growl/growl_profile.h"
#include "platform/crt_rand.h"
#include "synth_support.h"
#include "voicedb/db_singer.h"
#include "vqm/vq_modification.h"

namespace {

// Each call builds its own renderer, synthesizer, random sequence seeded 23 and growl
// modification, so the only thing two calls share is the profile, passed by const reference. It
// renders 24 hops of the synthetic "a" at `cents` and returns the concatenated float output.
std::vector<float> SingWithGrowl(const GrowlProfileList& profile, float cents, float amount) {
  auto renderer = synthtest::MakeRenderer();
  CSynFrameSynthesizer synth;
  synth.Allocate(synthtest::EngineConfig(*renderer));
  synth.MarkReseeded();
  platform::CrtRandom random(23);
  auto vqm = CreateVQModification(1, 2048, 256.0 / 44100.0, 22050.0, 10, 1, 0);
  vqm->SetProfile(profile);
  vqm->Enable();
  FrameSynthesisServices services;
  services.renderer = renderer.get();
  services.random = &random;
  services.vqm = vqm.get();
  auto unit = synthtest::UnitFrameWithSpectrum(*renderer, "a");
  std::vector<float> out;
  CSMSFrame target;
  double glottal = 0.0;
  // The control record holds the pitch in cents, a level of 0.5 and no cross-fade, so the growl
  // path is not skipped.
  const float control[10] = {cents, 0.5f, 0.0f, 0, 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 24; ++i) {
    float ratio = 1.0f;
    synthtest::TransposeInto(*unit, cents, target, &ratio);
    FrameSynthesisInput in;
    in.frameIndex = i;
    in.control = control;
    in.currentUnit = unit.get();
    in.pitchRatio = ratio;
    in.glottalPhase = glottal;
    in.voicedCounter = i + 1;
    in.consonantFade = 0.3f;
    in.growlAmount = amount;
    synth.SynthesizeVoicedFrame(target, in, services);
    renderer->RenderFrame(FrameSpectrum{target.bandLevels.data(), target.bandPhases.data(), target.bandCount}, 1.0f);
    out.insert(out.end(), renderer->Output(), renderer->Output() + renderer->Hop());
    // The glottal phase advances by one hop times f0 and wraps into [0, 1). At -1,000 cents, f0 is
    // about 246.9 Hz: 256 / 44100 x 246.9 ≈ 1.433, which wraps to 0.433.
    glottal += 256.0 / 44100.0 * CentsToFrequency(cents);
    glottal -= std::floor(glottal);
  }
  return out;
}

// The sequential runs give the reference output. The threaded runs must match it bit for bit.
// EXPECT_NE keeps the check from passing trivially when both settings render the same thing.
TEST(FrameSynthesisThreads, TwoInstancesRenderWhatEachRendersAlone) {
  CDBSinger& singer = synthtest::SyntheticSinger();
  GrowlProfileList profile;
  BuildGrowlProfileList(profile, *synthtest::GrowlUnit(singer), singer.GetDataStream()->GetFile());
  const std::vector<float> aloneA = SingWithGrowl(profile, -1000.0f, 0.7f);
  const std::vector<float> aloneB = SingWithGrowl(profile, -500.0f, 0.4f);
  std::vector<float> a, b;
  // Each lambda writes only its own result vector, captured by reference. Both threads read the
  // same profile at the same time.
  std::thread ta([&] { a = SingWithGrowl(profile, -1000.0f, 0.7f); });
  std::thread tb([&] { b = SingWithGrowl(profile, -500.0f, 0.4f); });
  ta.join();
  tb.join();
  EXPECT_EQ(a, aloneA);
  EXPECT_EQ(b, aloneB);
  EXPECT_NE(aloneA, aloneB);
}

}  // namespace
