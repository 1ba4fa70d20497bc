// Processors created, used and destroyed on four threads at once: the process-wide DFT
// plans and the window table are made under their locks. Meaningful in a
// ThreadSanitizer build (label "tsan"); a plain concurrency smoke test otherwise.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "render/frame_renderer.h"

namespace {

TEST(ProcessorThreads, ConcurrentCreationUseAndDestruction) {
  constexpr int kThreads = 4;
  std::vector<double> checksums(kThreads, 0.0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &checksums] {
      double checksum = 0.0;
      for (int round = 0; round < 3; ++round) {
        // Different configurations per thread, so plans of new sizes are made concurrently.
        CSpectralProcessor processor(64 << ((t + round) % 4), static_cast<uint8_t>(8 + t), 4.0f,
                                     50, 0, 0.0f, 2);
        std::vector<float> x(processor.WindowLength() + 1);
        for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(std::sin(0.05 * i) * 1000);
        float* level = nullptr;
        uint32_t bins = 0;
        processor.AnalyzeFloat(x.data(), static_cast<uint32_t>(x.size()), processor.WindowKind(),
                               0.0f, &level, nullptr, &bins, 1, nullptr, 2.0f, round % 2);
        checksum += level[bins / 4];
        delete[] level;
        doz_render::SpectralSettings settings{.frameSize = 256, .windowKind = 10,
                                              .windowSizeFactor = 8.0f};
        CSynFrameRenderer renderer(settings, 44100.0f, 2);
        std::vector<float> re(1025, 1.0f), im(1025, 0.0f);
        renderer.RenderFrame({re.data(), im.data(), 1025}, 1.0f);
        renderer.RenderFrame({re.data(), im.data(), 1025}, 1.0f);
        checksum += renderer.Output()[0];
      }
      checksums[t] = checksum;
    });
  }
  for (auto& thread : threads) thread.join();
  for (double c : checksums) EXPECT_TRUE(std::isfinite(c));
}

}  // namespace
