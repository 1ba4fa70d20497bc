// Frame renderer: packing, overlap-add latency, sample conversion and the end-to-end
// analysis/resynthesis gain.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "render/frame_renderer.h"

namespace {


// The engine's configuration after a static setting: hop 256, window 2,048 of kind 10.
doz_render::SpectralSettings EngineSettings(float overlap = 50.0f) {
  doz_render::SpectralSettings s;
  s.frameSize = 256;
  s.windowKind = 10;
  s.windowSizeFactor = 8.0f;
  s.overlap = overlap;
  return s;
}

// A frame spectrum owning exactly `bins` values per array, so that any read past the
// frame's count is caught by the address sanitizer.
struct OwnedFrame {
  explicit OwnedFrame(int bins) : re(bins, 0.0f), im(bins, 0.0f) {}
  FrameSpectrum View() { return {re.data(), im.data(), static_cast<int32_t>(re.size())}; }
  std::vector<float> re, im;
};

std::vector<int16_t> Hop(const CSynFrameRenderer& r) {
  return std::vector<int16_t>(r.Output(), r.Output() + r.Hop());
}

TEST(FrameRenderer, EngineConfiguration) {
  CSynFrameRenderer r(EngineSettings(), 44100.0f, 2);
  EXPECT_EQ(r.Hop(), 256);
  EXPECT_EQ(r.WindowLength(), 2048);
  EXPECT_EQ(r.DftSize(), 2048);
  EXPECT_EQ(r.OutputSize(), 1024);
  CSynFrameRenderer defaults(doz_render::SpectralSettings{.frameSize = 256}, 44100.0f, 2);
  EXPECT_EQ(defaults.WindowLength(), 512);
  EXPECT_EQ(defaults.DftSize(), 512);
  EXPECT_THROW(CSynFrameRenderer(doz_render::SpectralSettings{.frameSize = 256, .windowSizeFactor = 1.5f},
                                 44100.0f, 2),
               std::invalid_argument);
}

TEST(FrameRenderer, SynthesisWindowHalvesSumToOneAcrossFrames) {
  CSynFrameRenderer r(EngineSettings(), 44100.0f, 2);
  const float* s = r.SynthesisWindow();
  const float* a = r.SynthesisAnalysisWindow();
  const float g = r.SynthesisNormalisation();
  const int h = r.Hop();
  const int c = r.WindowLength() / 2;
  for (int i = 0; i < h; ++i) {
    // Undo the division by the analysis window: cos^2 falling + sin^2 rising = 1.
    const double falling = s[i] * a[c + i] * g;
    const double rising = s[h + i] * a[c - h + i] * g;
    ASSERT_NEAR(falling + rising, 1.0, 1e-5) << i;
  }
}

TEST(FrameRenderer, LatencyIsOneHopAndZeroFramesFlushTheTail) {
  CSynFrameRenderer r(EngineSettings(), 44100.0f, 2);
  const int h = r.Hop();
  // A flat real spectrum is an impulse at the frame centre; with its neighbours the
  // centre falls on the first sample of the second call.
  OwnedFrame impulse(1025);
  for (int k = 0; k < 1025; ++k) impulse.re[k] = 10.0f;
  r.RenderFrame(impulse.View(), 1.0f);
  const auto first = Hop(r);
  OwnedFrame silent(1025);
  r.RenderFrame(silent.View(), 1.0f);
  const auto second = Hop(r);
  r.RenderFrame(silent.View(), 1.0f);
  const auto third = Hop(r);
  for (int i = 0; i < h; ++i) {
    ASSERT_EQ(first[i], 0) << i;  // the left half of an impulse is empty
    ASSERT_EQ(third[i], 0) << i;  // nothing pending after a silent frame
  }
  EXPECT_NE(second[0], 0);
  for (int i = 1; i < h; ++i) ASSERT_EQ(second[i], 0) << i;
  // Value at the centre: n x 10 (unnormalised inverse) times s[0].
  EXPECT_NEAR(second[0], 2048.0 * 10.0 * r.SynthesisWindow()[0], 1.0);
}

TEST(FrameRenderer, DcAndNyquistUseTheirRealPartsWithPhaseSign) {
  CSynFrameRenderer r(EngineSettings(), 44100.0f, 2);
  const int h = r.Hop();
  auto render_dc = [&](float re0, float im0, float imNyquist) {
    CSynFrameRenderer fresh(EngineSettings(), 44100.0f, 2);
    OwnedFrame f(1025);
    f.re[0] = re0;
    f.im[0] = im0;
    f.im[1024] = imNyquist;
    fresh.RenderFrame(f.View(), 1.0f);
    fresh.RenderFrame(OwnedFrame(1025).View(), 1.0f);
    return std::vector<int16_t>(fresh.Output(), fresh.Output() + h);
  };
  const auto positive = render_dc(4000.0f, 0.0f, 0.0f);
  const auto flipped = render_dc(4000.0f, 3.0f, 0.0f);        // |im| >= pi/2
  const auto edge = render_dc(4000.0f, -1.5707964f, 0.0f);     // just past -pi/2
  const auto kept = render_dc(4000.0f, 1.5707963f, 100.0f);    // below pi/2; Nyquist im ignored
  EXPECT_GT(positive[0], 0);
  EXPECT_EQ(flipped[0], -positive[0]);
  EXPECT_EQ(edge[0], -positive[0]);
  EXPECT_EQ(kept, positive);
}

TEST(FrameRenderer, SampleConversionLimitsAndRounds) {
  struct Case {
    float value;
    int16_t sample;
  };
  const Case cases[] = {{0.5f, 1},          {-0.5f, -1},         {0.49f, 0},   {-0.49f, 0},
                        {1.5f, 2},          {-2.5f, -3},         {32764.6f, 32765},
                        {32766.0f, 32765},  {1e9f, 32765},       {-40000.0f, -32765},
                        {INFINITY, 32765},  {-INFINITY, -32765}, {NAN, 0},     {0.0f, 0}};
  for (const Case& c : cases) EXPECT_EQ(CSynFrameRenderer::ToSample(c.value), c.sample) << c.value;
}

TEST(FrameRenderer, FramesWithFewOrManyBinsNeverReadPastTheirCount) {
  // Counts from none to beyond twice the resolution; the sanitizer checks every read.
  for (int bins : {0, 1, 2, 3, 700, 1025, 1026, 1500, 2048, 2049, 2050, 5000}) {
    SCOPED_TRACE(bins);
    CSynFrameRenderer r(EngineSettings(), 44100.0f, 2);
    OwnedFrame f(bins);
    for (int k = 0; k < bins; ++k) f.re[k] = 1.0f;
    EXPECT_EQ(r.RenderFrame(f.View(), 1.0f), 0);
  }
  CSynFrameRenderer r(EngineSettings(), 44100.0f, 2);
  r.RenderFrame(FrameSpectrum{}, 1.0f);  // no arrays at all: silence
  for (int i = 0; i < r.Hop(); ++i) ASSERT_EQ(r.Output()[i], 0);
}

TEST(FrameRenderer, OverlapValueDoesNotChangeTheOutput) {
  CSynFrameRenderer a(EngineSettings(50.0f), 44100.0f, 2);
  CSynFrameRenderer b(EngineSettings(1.0f), 44100.0f, 2);
  CSynFrameRenderer c(EngineSettings(0.0f), 44100.0f, 2);
  OwnedFrame f(1025);
  for (int k = 0; k < 1025; ++k) {
    f.re[k] = static_cast<float>(500.0 * std::cos(0.1 * k));
    f.im[k] = static_cast<float>(300.0 * std::sin(0.07 * k));
  }
  for (int frame = 0; frame < 3; ++frame) {
    a.RenderFrame(f.View(), 0.7f);
    b.RenderFrame(f.View(), 0.7f);
    c.RenderFrame(f.View(), 0.7f);
    EXPECT_EQ(Hop(a), Hop(b));
    EXPECT_EQ(Hop(a), Hop(c));
  }
}

// Analysing a steady sine with the engine's noise-analysis call and rendering every
// second bin reproduces the input scaled by 46/47 (the kind-10 window's centre value
// 0.92 over twice its mean 0.47, with the synthesis normalisation K = 2).
TEST(FrameRenderer, AnalysisThenRenderingReproducesASineTimes46Over47) {
  CSynFrameRenderer r(EngineSettings(), 44100.0f, 2);
  const int h = r.Hop();
  const int count = r.WindowLength() + 1;  // 2,049 samples centred on the frame
  const double amplitude = 12000.0;
  const int frames = 12;
  const int first = count;  // centre of frame 0
  std::vector<int16_t> input(first + frames * h + count);
  for (size_t i = 0; i < input.size(); ++i) {
    input[i] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * 1000.0 * i / 44100.0)));
  }
  std::vector<float> spectrum(4098);
  std::vector<float> re(2049), im(2049);
  double errorSq = 0.0;
  int compared = 0;
  for (int t = 0; t < frames; ++t) {
    const int centre = first + t * h;
    float* s = spectrum.data();
    uint32_t bins = 0;
    r.AnalyzeInt16(input.data() + centre - (count - 1) / 2, count, r.WindowKind(), 0.0f, nullptr,
                   nullptr, &bins, 3, &s, 2.0f, 0);
    ASSERT_EQ(bins, 2048u);
    for (int k = 0; k <= 2048; ++k) {
      re[k] = spectrum[2 * k];
      im[k] = spectrum[2 * k + 1];
    }
    r.RenderFrame({re.data(), im.data(), 2049}, 1.0f);
    if (t == 0) continue;  // after one hop both halves are present
    for (int i = 0; i < h; ++i) {
      const double expected = 46.0 / 47.0 * input[centre - h + i];
      const double got = r.Output()[i];
      errorSq += (got - expected) * (got - expected);
      ++compared;
    }
  }
  const double relativeRms = std::sqrt(errorSq / compared) / amplitude;
  EXPECT_LT(relativeRms, 1e-3);
}

}  // namespace
