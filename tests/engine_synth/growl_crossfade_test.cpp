// The growl blend while the processor switches samples: both channels' spectra mixed by the
// crossfade weight (channel B's share), then blended into the frame's residual bins by the
// per-bin weight and the amount, over the bins both channels hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "growl/growl_profile.h"
#include "platform/crt_rand.h"
#include "synth_support.h"
#include "voicedb/data_file.h"
#include "voicedb/db_singer.h"
#include "synth/frame_synthesis.h"
#include "vqm/vq_morph.h"

namespace growl_crossfade_test {

// A growl processor on the synthetic singer's growl profile, fed by the voiced synthesis of
// the synthetic "a" sung at given pitches (the stage that calls it in the engine).
struct Processor {
  GrowlProfileList list;
  std::unique_ptr<CVQModification> owned;
  CVQMorph* vqm = nullptr;
  std::unique_ptr<CSynFrameRenderer> renderer = synthtest::MakeRenderer();
  CSynFrameSynthesizer synth;
  platform::CrtRandom random{23};
  FrameSynthesisServices services;
  std::unique_ptr<CSMSFrame> unit = synthtest::VowelUnitFrame("a", -1200.0f);
  CSMSFrame frame;
  double glottal = 0.0;
  std::int32_t index = 0;

  Processor() {
    CDBSinger& singer = synthtest::SyntheticSinger();
    BuildGrowlProfileList(list, *synthtest::GrowlUnit(singer), singer.GetDataStream()->GetFile());
    owned = CreateVQModification(1, 2048, 256.0 / 44100.0, 22050.0, 10, 1, 0);
    vqm = static_cast<CVQMorph*>(owned.get());
    vqm->PrepareTransforms();
    vqm->SetProfile(list);
    vqm->Enable();
    synth.Allocate(synthtest::EngineConfig(*renderer));
    synth.MarkReseeded();
    services.renderer = renderer.get();
    services.random = &random;
    services.vqm = vqm;
  }
  // Sings one frame at f Hz with the full growl amount.
  void Step(double f) {
    float ratio = 1.0f;
    const float cents = FrequencyToCents(static_cast<float>(f));
    synthtest::TransposeInto(*unit, cents, frame, &ratio);
    const float control[10] = {cents, 0.5f, 0.0f, 0, 0, 0, 0, 0, 0, 0};
    FrameSynthesisInput in;
    in.frameIndex = index;
    in.control = control;
    in.currentUnit = unit.get();
    in.pitchRatio = ratio;
    in.glottalPhase = glottal;
    in.voicedCounter = ++index;
    in.growlAmount = 1.0f;
    synth.SynthesizeVoicedFrame(frame, in, services);
    glottal += 256.0 / 44100.0 * f;
    glottal -= std::floor(glottal);
  }
};

TEST(GrowlCrossfade, BothChannelsAreBlendedByTheCrossfadeWeight) {
  struct Case {
    float amount;
    float m;  // the amount as the blend uses it
  };
  for (const Case& c : {Case{0.995f, 1.0f}, Case{0.5f, 0.5f}}) {
    SCOPED_TRACE(c.amount);
    Processor p;
    const double p0 = p.list[0]->samples[0].pitch, p1 = p.list[0]->samples[1].pitch;
    for (int q = 0; q < 3; ++q) p.Step(p0);
    const double between = p0 + 0.8 * (p1 - p0);  // past the switching point
    p.Step(between);
    const float x = p.vqm->crossfadeWeight();
    ASSERT_GT(x, 0.0f);
    ASSERT_LT(x, 1.0f);
    const CVQMChannel& a = p.vqm->channelA();
    const CVQMChannel& b = p.vqm->channelB();
    const int top = std::min(a.topBin(), b.topBin());
    ASSERT_GT(top, 100);
    // The two channels hold different spectra, so the share of each shows.
    int differ = 0;
    for (int k = 0; k <= top; ++k) differ += std::fabs(a.re()[k] - b.re()[k]) > 1.0f ? 1 : 0;
    ASSERT_GT(differ, 20);

    std::vector<float> re(1025, 100.0f), im(1025, -50.0f);
    p.vqm->MorphFrame(re.data(), im.data(), c.amount, static_cast<float>(between), p.frame);
    const float* w = p.vqm->weights();
    int weighted = 0;
    for (int k = 0; k <= top; ++k) {
      const double t1 = (1.0 - x) * a.re()[k] + x * b.re()[k];
      const double t2 = (1.0 - x) * a.im()[k] + x * b.im()[k];
      const double want1 = (w[k] * t1 + (1.0 - w[k]) * 100.0) * c.m + (1.0 - c.m) * 100.0;
      const double want2 = (w[k] * t2 + (1.0 - w[k]) * -50.0) * c.m + (1.0 - c.m) * -50.0;
      ASSERT_NEAR(re[k], want1, 1e-3 * (1.0 + std::fabs(want1))) << k;
      ASSERT_NEAR(im[k], want2, 1e-3 * (1.0 + std::fabs(want2))) << k;
      if (w[k] > 0.0f) ++weighted;
    }
    EXPECT_GT(weighted, 100);
    // Bins beyond what both channels hold are left alone.
    for (int k = top + 1; k < 1025; ++k) {
      ASSERT_EQ(re[k], 100.0f) << k;
      ASSERT_EQ(im[k], -50.0f) << k;
    }
  }
}

}  // namespace growl_crossfade_test
