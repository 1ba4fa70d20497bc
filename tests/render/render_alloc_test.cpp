// Rendering a frame and analysing a window allocate nothing once the processor exists.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/allocation_counter.h"
#include "render/frame_renderer.h"

namespace {

TEST(RenderAllocations, RenderFrameAndAnalysisAllocateNothing) {
  doz_render::SpectralSettings settings;
  settings.frameSize = 256;
  settings.windowKind = 10;
  settings.windowSizeFactor = 8.0f;
  CSynFrameRenderer renderer(settings, 44100.0f, 2);

  std::vector<int16_t> noise(4096);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<int16_t>((i * 7919) % 2001 - 1000);
  std::vector<float> spectrum(4098), re(2049), im(2049), level(2049), phase(2049), work(4098);
  std::vector<float> floats(2049, 0.25f);
  float* spectrumPtr = spectrum.data();
  float* levelPtr = level.data();
  float* phasePtr = phase.data();
  uint32_t bins = 0;

  testsupport::ProcessAllocationScope scope;
  for (int frame = 0; frame < 8; ++frame) {
    // The engine's noise analysis (mode 3 into its own spectrum buffer) ...
    renderer.AnalyzeInt16(noise.data() + frame * 100, 2049, renderer.WindowKind(), 0.0f, nullptr,
                          nullptr, &bins, 3, &spectrumPtr, 2.0f, 0);
    // ... a table-windowed dB analysis with caller arrays, as the growl path does ...
    renderer.AnalyzeFloat(floats.data(), 1025 + frame, 10, 0.0f, &levelPtr, &phasePtr, &bins, 0,
                          nullptr, 2.0f, 1);
    // ... the voiced path's own transforms ...
    renderer.ForwardDft(work.data(), 4096);
    renderer.InverseDft(work.data(), 4096);
    // ... and the frame itself.
    for (int k = 0; k <= 2048; ++k) {
      re[k] = spectrum[2 * k];
      im[k] = spectrum[2 * k + 1];
    }
    renderer.RenderFrame({re.data(), im.data(), 2049}, 0.8f);
  }
  EXPECT_EQ(scope.Count(), 0u);
}

}  // namespace
