// CSynFrameRenderer: turns the synthesis spectrum of one frame into one hop of 16-bit
// mono PCM. Per frame it packs the frame's complex spectrum, runs the in-place inverse
// real DFT (unnormalised), applies the synthesis window and adds the result into a
// two-hop overlap-add accumulator, then converts the finished hop to 16-bit samples.
//
// Latency: a frame's centre lands on the start of the accumulator's second hop, so the
// output of call t is the right half of frame t - 1 plus the left half of frame t.
//
// Threads: used only by the thread that steps its engine instance; no lock. All buffers
// are allocated at construction; RenderFrame allocates nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "render/aligned_buffer.h"
#include "render/spectral_processor.h"

// The spectrum of one frame as the renderer reads it: `binCount` bins with real parts
// re[k] and imaginary parts im[k] (bin spacing sampling rate / DFT size). Frames of
// DFT size / 2 + 1 bins map bin for bin; frames of more bins are taken at every second
// bin (a frame analysed at twice the resolution).
struct FrameSpectrum {
  const float* re = nullptr;
  const float* im = nullptr;
  int32_t binCount = 0;
};

class CSynFrameRenderer : public CSpectralProcessor {
 public:
  // Largest magnitude of an output sample.
  static constexpr float kSampleLimit = 32765.0f;

  // Builds the processor from `settings` (see CSpectralProcessor) and zeroes the
  // spectrum buffer (DFT size + 2 floats), the accumulator (2 x hop) and the output
  // (DFT size / 2 samples). Throws std::invalid_argument when the window is shorter
  // than two hops (window size factor below 2), std::bad_alloc when memory runs out.
  CSynFrameRenderer(const doz_render::SpectralSettings& settings, float samplingRate,
                    uint32_t zeroPaddingFactor);
  // The same from the engine instance's parameter set (read now, not kept; the engine
  // passes 44,100 and its frame-resolution factor).
  CSynFrameRenderer(const CSynParameterSet* parameters, float samplingRate,
                    uint32_t zeroPaddingFactor);
  ~CSynFrameRenderer() = default;

  // Renders one frame scaled by the linear `gain` into Output()[0 .. Hop()). A frame
  // without bins (or without arrays) renders silence, still emitting the previous
  // frame's pending half. Returns 0.
  int32_t RenderFrame(const FrameSpectrum& frame, float gain);

  // The output buffer: DFT size / 2 samples, of which each call writes the first Hop().
  const int16_t* Output() const { return output_.get(); }
  int32_t OutputSize() const { return DftSize() / 2; }
  // The accumulator (2 x hop values): the finished hop, then the pending half frame.
  const float* Accumulator() const { return accumulator_.data(); }

  // Converts one accumulated value to a sample: limited to +/-32765, rounded half away
  // from zero in double precision; NaN gives 0.
  static int16_t ToSample(float value);

 private:
  void Pack(const FrameSpectrum& frame);

  doz_render::AlignedFloats spectrum_;
  doz_render::AlignedFloats accumulator_;
  std::unique_ptr<int16_t[]> output_;
};
