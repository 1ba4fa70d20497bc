// Processors and renderers built from a synthesis parameter set.
#include <gtest/gtest.h>

#include "params/syn_parameter_set.h"
#include "render/frame_renderer.h"

namespace {

// Frame size 256 with window size 8 gives a 2048-point window (256 × 8), and the DFT takes the
// same length; an empty set falls back to 512 points and kind 11.
TEST(RendererFromParameters, StaticSettingValuesGiveTheEngineConfiguration) {
  CSynParameterSet parameters;
  // What the engine's static setting writes.
  parameters.SetValue(ToId(SynParameterId::FrameSize), 256.0f, 0.0);
  parameters.SetValue(ToId(SynParameterId::WindowSize), 8.0f, 0.0);
  parameters.SetValue(ToId(SynParameterId::WindowType), 10.0f, 0.0);
  CSynFrameRenderer renderer(&parameters, 44100.0f, 2);
  EXPECT_EQ(renderer.Hop(), 256);
  EXPECT_EQ(renderer.WindowLength(), 2048);
  EXPECT_EQ(renderer.DftSize(), 2048);
  EXPECT_EQ(renderer.WindowKind(), 10);
  EXPECT_EQ(renderer.Overlap(), 50.0f);
  EXPECT_EQ(renderer.ZeroPaddingFactor(), 2u);

  CSynParameterSet defaults;
  CSynFrameRenderer untouched(&defaults, 44100.0f, 2);
  EXPECT_EQ(untouched.WindowLength(), 512);
  EXPECT_EQ(untouched.DftSize(), 512);
  EXPECT_EQ(untouched.WindowKind(), 11);

  // The cast selects the constructor that takes a parameter set; with a null set the processor
  // still gets hop 128, kind 11 and a window size factor of 2.
  CSpectralProcessor none(static_cast<const CSynParameterSet*>(nullptr), 0.0f, 1);
  EXPECT_EQ(none.Hop(), 128);
  EXPECT_EQ(none.WindowKind(), 11);
  EXPECT_EQ(none.WindowSizeFactor(), 2.0f);
}

// Pulse synthesis turns the analysis window into all ones, yet WindowKind still reports the
// requested kind 9, so only the window data changes.
TEST(RendererFromParameters, PulseSynthesisUsesRectangularWindowsButKeepsTheKind) {
  CSynParameterSet parameters;
  parameters.SetValue(ToId(SynParameterId::WindowType), 9.0f, 0.0);
  parameters.SetValue(ToId(SynParameterId::PulseSynthesis), 1.0f, 0.0);
  CSynFrameRenderer renderer(&parameters, 44100.0f, 2);
  EXPECT_EQ(renderer.WindowKind(), 9);
  const float* a = renderer.SynthesisAnalysisWindow();
  for (int i = 0; i < renderer.WindowLength(); ++i) ASSERT_EQ(a[i], 1.0f) << i;
  // K = 1 for the rectangular window: g = 2 x n / L.
  EXPECT_FLOAT_EQ(renderer.SynthesisNormalisation(), 2.0f);
  // The synthesis window must start above zero, which a window tapering to zero at its ends would
  // not.
  EXPECT_GT(renderer.SynthesisWindow()[0], 0.0f);
}

}  // namespace
