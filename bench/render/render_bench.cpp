// One RenderFrame and one 2,049-sample analysis at the engine's configuration (hop 256,
// window 2,048 of kind 10, zero-padding factor 2). Each benchmark reports the heap
// allocations it made per iteration ("allocs_per_iter") and fails when there were any.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <vector>

#include "support/allocation_counter.h"
#include "render/frame_renderer.h"

namespace {

// The window size factor times the frame size gives the window: 8 × 256 = 2,048 samples.
doz_render::SpectralSettings EngineSettings() {
  doz_render::SpectralSettings s;
  s.frameSize = 256;
  s.windowKind = 10;
  s.windowSizeFactor = 8.0f;
  return s;
}

// Allocations are counted around the measured call only, not around the benchmark
// library's own bookkeeping.
void ReportAllocations(benchmark::State& state, uint64_t allocations) {
  // Taking the maximum with 1 avoids a division by zero when no iterations ran.
  state.counters["allocs_per_iter"] =
      static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
  if (allocations != 0) state.SkipWithError("heap allocation on the per-frame path");
}

void BM_RenderFrame(benchmark::State& state) {
  CSynFrameRenderer renderer(EngineSettings(), 44100.0f, 2);
  // A 2,048-point real transform has 2,048 / 2 + 1 = 1,025 bins, hence the two arrays of 1,025
  // values.
  std::vector<float> re(1025), im(1025);
  for (int k = 0; k < 1025; ++k) {
    re[k] = static_cast<float>(100.0 * std::cos(0.3 * k));
    im[k] = static_cast<float>(100.0 * std::sin(0.2 * k));
  }
  const FrameSpectrum frame{re.data(), im.data(), 1025};
  uint64_t allocations = 0;
  for (auto _ : state) {
    const testsupport::ProcessAllocationScope scope;
    renderer.RenderFrame(frame, 0.9f);
    allocations += scope.Count();
    benchmark::DoNotOptimize(renderer.Output());
  }
  ReportAllocations(state, allocations);
}
BENCHMARK(BM_RenderFrame);

void BM_AnalyzeInt16Noise(benchmark::State& state) {
  CSynFrameRenderer renderer(EngineSettings(), 44100.0f, 2);
  std::vector<int16_t> noise(2049);
  uint32_t seed = 1;
  for (auto& s : noise) {
    // The linear congruential step keeps bits 16 to 30 of the seed (0 to 32,767). Subtracting
    // 16,384 centres them on zero, giving samples from -16,384 to 16,383.
    seed = seed * 214013u + 2531011u;
    s = static_cast<int16_t>(((seed >> 16) & 32767) - 16384);
  }
  std::vector<float> spectrum(4098);
  // The analysis takes the address of an output pointer, so the pointer must live in its own
  // variable.
  float* spectrumPtr = spectrum.data();
  uint32_t bins = 0;
  uint64_t allocations = 0;
  for (auto _ : state) {
    const testsupport::ProcessAllocationScope scope;
    renderer.AnalyzeInt16(noise.data(), 2049, renderer.WindowKind(), 0.0f, nullptr, nullptr, &bins,
                          3, &spectrumPtr, 2.0f, 0);
    allocations += scope.Count();
    benchmark::DoNotOptimize(spectrum.data());
  }
  ReportAllocations(state, allocations);
}
BENCHMARK(BM_AnalyzeInt16Noise);

void BM_AnalyzeFloatDecibels(benchmark::State& state) {
  CSpectralProcessor processor(512, 10, 4.0f, 50, 0, 0.0f, 2);
  std::vector<float> x(2049);
  for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(8000.0 * std::sin(0.05 * i));
  std::vector<float> level(2049), phase(2049);
  float* levelPtr = level.data();
  float* phasePtr = phase.data();
  uint32_t bins = 0;
  uint64_t allocations = 0;
  // Preparing the transforms for this analysis size before the loop keeps their set-up out of the
  // counted iterations.
  processor.PrepareTransforms(CSpectralProcessor::AnalysisSizeFor(2049, 2.0f));
  for (auto _ : state) {
    const testsupport::ProcessAllocationScope scope;
    processor.AnalyzeFloat(x.data(), 2049, 10, 0.0f, &levelPtr, &phasePtr, &bins, 0, nullptr, 2.0f, 1);
    allocations += scope.Count();
    benchmark::DoNotOptimize(level.data());
  }
  ReportAllocations(state, allocations);
}
BENCHMARK(BM_AnalyzeFloatDecibels);

// One frame's transforms as the renderer and the analysis run them (two 4,096-point
// forward transforms, one 2,048-point inverse) through the DFT layer, against the same
// transforms made straight with FFTW on its own aligned buffers (the floor). The ratio of
// the two is the layer's overhead.
void BM_FrameTransformsThroughTheLayer(benchmark::State& state) {
  CSynFrameRenderer renderer(EngineSettings(), 44100.0f, 2);
  // The extra two floats in 4,098 and 2,050 give an in-place real transform of 4,096 or 2,048
  // points the room for its N/2 + 1 complex values.
  std::vector<float> a(4098), b(4098), c(2050);
  for (size_t i = 0; i < a.size(); ++i) a[i] = b[i] = static_cast<float>(std::sin(0.01 * i));
  for (size_t i = 0; i < c.size(); ++i) c[i] = static_cast<float>(std::cos(0.02 * i));
  uint64_t allocations = 0;
  for (auto _ : state) {
    const testsupport::ProcessAllocationScope scope;
    renderer.ForwardDft(a.data(), 4096);
    renderer.ForwardDft(b.data(), 4096);
    renderer.InverseDft(c.data(), 2048);
    allocations += scope.Count();
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(c.data());
  }
  ReportAllocations(state, allocations);
}
BENCHMARK(BM_FrameTransformsThroughTheLayer);

void BM_FrameTransformsBareFftw(benchmark::State& state) {
  float* in4 = fftwf_alloc_real(4098);
  float* out4 = fftwf_alloc_real(4098);
  float* in2 = fftwf_alloc_real(2050);
  float* out2 = fftwf_alloc_real(2050);
  for (int i = 0; i < 4098; ++i) in4[i] = static_cast<float>(std::sin(0.01 * i));
  for (int i = 0; i < 2050; ++i) in2[i] = static_cast<float>(std::cos(0.02 * i));
  // FFTW_ESTIMATE builds the plans without trial runs, so planning leaves the filled buffers as
  // they are. FFTW_PRESERVE_INPUT keeps in4 unchanged across the repeated forward executions.
  fftwf_plan forward = fftwf_plan_dft_r2c_1d(4096, in4, reinterpret_cast<fftwf_complex*>(out4),
                                             FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
  fftwf_plan backward = fftwf_plan_dft_c2r_1d(2048, reinterpret_cast<fftwf_complex*>(in2), out2,
                                              FFTW_ESTIMATE);
  for (auto _ : state) {
    // Both forward executions run the same plan on the same buffers, matching the two 4,096-point
    // transforms of a frame.
    fftwf_execute(forward);
    fftwf_execute(forward);
    fftwf_execute(backward);
    benchmark::DoNotOptimize(out4);
    benchmark::DoNotOptimize(out2);
  }
  fftwf_destroy_plan(forward);
  fftwf_destroy_plan(backward);
  // Buffers from fftwf_alloc_real are released with fftwf_free.
  for (float* p : {in4, out4, in2, out2}) fftwf_free(p);
}
BENCHMARK(BM_FrameTransformsBareFftw);

}  // namespace

BENCHMARK_MAIN();
