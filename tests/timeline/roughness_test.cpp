// SynRoughnessEffect: amount, pass-through cases, one hand-computed block, saturation.
#include <gtest/gtest.h>

#include <cmath>

#include "timeline/syn_roughness_effect.h"
#include "timeline/syn_timeline.h"

namespace {

// byteCount is two bytes per 16-bit sample: 256 samples give 512.
SynSampleBlock Block(std::int16_t value, int samples = 256) {
  SynSampleBlock b;
  for (int i = 0; i < samples; ++i) b.samples[i] = value;
  b.byteCount = samples * 2;
  return b;
}

TEST(SynRoughnessEffect, Amount) {
  struct Case {
    std::int8_t p12;
    float offset;
    float expected;
  };
  // round(b / 127 x 127.5) / 128 + offset, clamped to 0..1.
  const Case cases[] = {{0, 0.0f, 0.0f},    {127, 0.0f, 128.0f / 128.0f}, {64, 0.0f, 64.0f / 128.0f},
                        {63, 0.0f, 63.0f / 128.0f}, {-10, 0.0f, 0.0f}, {64, 0.25f, 0.75f},
                        {127, 0.5f, 1.0f}, {1, 0.0f, 1.0f / 128.0f}};
  // Byte 64 gives round(64 / 127 x 127.5) = round(64.25) = 64, and 64 / 128 = 0.5; byte 127 gives
  // 127.5, rounded to 128, so 1.0; the negative byte clamps to 0.
  for (const Case& c : cases) {
    std::int8_t p[32] = {};
    p[12] = c.p12;
    EXPECT_FLOAT_EQ(SynRoughnessEffect::GetAmount(p, c.offset), c.expected) << int(c.p12);
  }
  // Without a parameter block only the offset is returned.
  EXPECT_EQ(SynRoughnessEffect::GetAmount(nullptr, 0.3f), 0.3f);
}

TEST(SynRoughnessEffect, PassesAudioUnchanged) {
  CSynTimeline timeline;
  SynRoughnessEffect fx(&timeline, 44100.0f);
  fx.Reset();
  // Disabled.
  SynSampleBlock b = Block(1000);
  // Disabled, the block passes unchanged, yet the write position still advances by its 256
  // samples.
  fx.Process(&b, 0, nullptr);
  EXPECT_EQ(b.samples[100], 1000);
  EXPECT_EQ(fx.writePosition(), 256.0);
  // Enabled without a positive fundamental.
  fx.SetEnabled(true);
  // Zero, negative and NaN fundamentals all leave the audio untouched.
  for (float f0 : {0.0f, -100.0f, NAN}) {
    fx.SetFundamental(f0);
    b = Block(1000);
    fx.Process(&b, 0, nullptr);
    EXPECT_EQ(b.samples[200], 1000) << f0;
  }
  // A single voice.
  fx.SetFundamental(200.0f);
  fx.SetVoiceCount(1);
  b = Block(1000);
  fx.Process(&b, 0, nullptr);
  EXPECT_EQ(b.samples[10], 1000);
  // A null block is accepted.
  fx.Process(nullptr, 0, nullptr);
}

TEST(SynRoughnessEffect, HandComputedFirstBlock) {
  // 441 Hz at 44,100 Hz: period 100 samples, two voices 50 apart, no jitter (amount 0).
  SynRoughnessEffect fx(nullptr, 44100.0f);
  fx.Reset();
  fx.SetEnabled(true);
  fx.SetFundamental(441.0f);
  SynSampleBlock b = Block(1000);
  fx.Process(&b, 0, nullptr);
  // The gain is ((0.2966 - 1) x 0.2 + 1) x 0.55, about 0.4726; at i = 0 the delayed voice reads
  // the sample itself, so 2000 x 0.4726 = 945.3 truncates to 945.
  const double gain = ((130.81 / 441.0 - 1.0) * 0.2 + 1.0) * 0.55;
  for (int i = 0; i < 256; ++i) {
    // The delay moves from 0 (reads the sample itself) to 50 (zeros before sample 50).
    const double t = i / 256.0;
    // The delay ramps linearly across the block: at i = 25, t is 0.0977 and the delayed voice is
    // 902.3, truncated to 902, so (1000 + 902) x 0.4726 = 898.9 gives 898.
    const double delayed = (1.0 - t) * 1000.0 + t * (i >= 50 ? 1000.0 : 0.0);
    const auto expected = static_cast<std::int16_t>(std::trunc((1000.0 + std::trunc(delayed)) * gain));
    ASSERT_EQ(b.samples[i], expected) << i;
  }
  EXPECT_EQ(fx.currentDelay(0), 50.0);
  // The second block reads at the settled delay only.
  SynSampleBlock c = Block(1000);
  fx.Process(&c, 1, nullptr);
  // Sample 0 of the next block reads the settled delay, which falls on the first block's values of
  // 1000, so it is 2000 x gain, 945.
  EXPECT_EQ(c.samples[0], static_cast<std::int16_t>(std::trunc(2000.0 * gain)));
}

TEST(SynRoughnessEffect, SumsSaturate) {
  SynRoughnessEffect fx(nullptr, 44100.0f);
  fx.Reset();
  fx.SetEnabled(true);
  // At 20 Hz the gain is ((130.81 / 20 - 1) x 0.2 + 1) x 0.55, about 1.16, and the period is 2205
  // samples, so once the second voice carries signal the summed 60000 exceeds the 16-bit range.
  fx.SetFundamental(20.0f);  // gain above 1
  for (std::int16_t v : {std::int16_t{30000}, std::int16_t{-30000}}) {
    for (int k = 0; k < 12; ++k) {
      SynSampleBlock b = Block(v);
      fx.Process(&b, k, nullptr);
      for (int i = 0; i < 256; ++i) {
        // A sum that wrapped around would flip sign, which this check detects.
        ASSERT_GE(b.samples[i] * (v > 0 ? 1 : -1), 0) << "wrapped around at " << i;
      }
      if (k == 11) {
        // By block 11 the delayed voice has been carrying signal for many blocks, so the last
        // sample sits at the clamp.
        EXPECT_EQ(b.samples[255], v > 0 ? 32767 : -32768);
      }
    }
  }
}

TEST(SynRoughnessEffect, HostileBlocksAndSettings) {
  CSynTimeline timeline;
  timeline.Init(4, 0, 1);
  // The point at frame 0 also covers frame 3, and byte 127 at index 12 yields an amount of 1.0
  // (see Amount).
  timeline.SetCurvePoint(CurveSampleEffect, 0, 1.0f);
  SynRoughnessEffect fx(&timeline, 44100.0f);
  fx.Reset();
  fx.SetEnabled(true);
  std::int8_t params[40] = {};
  params[12] = 127;
  const float fundamentals[] = {1e-30f, 0.5f, 441.0f, 1e30f, INFINITY};
  const std::int32_t voices[] = {-3, 0, 2, 65, 1000};
  // Each pairing of an extreme fundamental and voice count is processed with an oversized
  // byteCount, zero channels and a negative sample width; the checks only require the voice count
  // to stay within 0 to kMaxVoices.
  for (float f0 : fundamentals) {
    for (std::int32_t v : voices) {
      fx.SetFundamental(f0);
      fx.SetVoiceCount(v);
      SynSampleBlock b = Block(12000, 512);
      b.byteCount = 1 << 30;  // far more than the block holds
      fx.Process(&b, 3, params);
      b.channelCount = 0;
      fx.Process(&b, 3, params);
      b.channelCount = 1;
      b.bytesPerSample = -2;
      fx.Process(&b, 3, params);
      EXPECT_GE(fx.voiceCount(), 0);
      EXPECT_LE(fx.voiceCount(), SynRoughnessEffect::kMaxVoices);
    }
  }
  EXPECT_EQ(fx.jitterScale(), 0.5);  // 0.5 x clamp(1 + 1, 0, 1)
}

}  // namespace
