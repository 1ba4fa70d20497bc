// The per-frame paths allocate nothing once their storage has reached its steady size.
#include <gtest/gtest.h>

#include <cmath>

#include "growl/growl_profile.h"
#include "platform/crt_rand.h"
#include "support/allocation_counter.h"
#include "synth_support.h"
#include "timeline/pulse_spectrum_bank.h"
#include "voicedb/db_singer.h"
#include "vqm/vq_modification.h"

namespace {

// Runs forty identical voiced frames, once without and once with the growl modification, and
// expects no allocations once the first eight frames have passed.
TEST(FrameSynthesisAllocations, SteadyVoicedFramesWithAndWithoutGrowl) {
  CDBSinger& singer = synthtest::SyntheticSinger();
  GrowlProfileList profile;
  BuildGrowlProfileList(profile, *synthtest::GrowlUnit(singer), singer.GetDataStream()->GetFile());
  // Each pass builds its own renderer, synthesizer and bank, so the growl pass cannot reuse
  // storage grown by the plain pass.
  for (const bool growl : {false, true}) {
    SCOPED_TRACE(growl);
    auto renderer = synthtest::MakeRenderer();
    CSynFrameSynthesizer synth;
    synth.Allocate(synthtest::EngineConfig(*renderer));
    platform::CrtRandom random(23);
    CPulseSpectrumBank bank;
    auto vqm = CreateVQModification(1, 2048, 256.0 / 44100.0, 22050.0, 10, 1, 0);
    vqm->PrepareTransforms();  // as an instance's start does
    vqm->SetProfile(profile);
    vqm->Enable();
    FrameSynthesisServices services;
    services.renderer = renderer.get();
    services.pulseBank = &bank;
    services.random = &random;
    services.vqm = growl ? vqm.get() : nullptr;
    auto unit = synthtest::VowelUnitFrame("a", -1200.0f);
    unit->AllocateBandArrays(2049, kFrameBandGroups, 1);
    // Band levels span [-50, 50] and vary across bins: bin 1 gives 7919 % 101 = 41, so 41 - 50 =
    // -9.
    for (int i = 0; i < 2049; ++i) unit->bandLevels[i] = static_cast<float>((i * 7919) % 101) - 50.0f;
    CSMSFrame target;
    const float control[10] = {-1000.0f, 0.5f, 0.2f, 0, 0, 0, 0, 0, 0, 0};
    float ratio = 1.0f;
    synthtest::TransposeInto(*unit, -1000.0f, target, &ratio);
    FrameSynthesisInput in;
    in.control = control;
    in.currentUnit = unit.get();
    in.pitchRatio = ratio;
    in.growlAmount = 0.8f;
    double glottal = 0.0;
    std::size_t made = 0;
    for (int i = 0; i < 40; ++i) {
      // The frame step releases the frame's groups (keeping storage) and rebuilds it; here
      // the pitch, harmonics and resonances are kept and only the stage runs again.
      in.frameIndex = i;
      in.voicedCounter = i + 1;
      in.glottalPhase = glottal;
      // Each frame gets the same harmonics of 246.94 Hz again: 246.94, 493.88 and so on.
      for (int k = 0; k < target.sinusoidCount; ++k) target.frequencies[k] = static_cast<float>((k + 1) * 246.94);
      target.pitch = -1000.0f;
      // Only the synthesis and rendering of this one frame are counted. The input setup above
      // falls outside the scope.
      testsupport::AllocationScope scope;
      synth.SynthesizeVoicedFrame(target, in, services);
      renderer->RenderFrame(FrameSpectrum{target.bandLevels.data(), target.bandPhases.data(), target.bandCount}, 1.0f);
      const auto counts = scope.Stop();
      // Frames 0 to 7 may still grow storage. Only frames 8 to 39 (32 frames) are counted.
      if (i >= 8) made += counts.count;
      // One 256-sample hop at 44100 Hz advances about 1.4335 cycles at 246.94 Hz. The floor keeps
      // the fractional part, for example 0.4335 after the first frame.
      glottal += 256.0 / 44100.0 * 246.94;
      glottal -= std::floor(glottal);
    }
    EXPECT_EQ(made, 0u);
  }
}

}  // namespace
