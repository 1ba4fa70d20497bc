// CSynSpectralShaper: for each voiced frame, a gain per residual bin that lowers the
// aperiodic part of the voice near the harmonics, and an output gain that compensates the
// average loss. The voiced-frame synthesis applies both to the residual it carries over
// from the source unit while the enabled flag is set.
//
// Units: f0 and widths in Hz; gains linear; the amount and the mix 0..1.
// One shaper per engine instance, from Start to Stop; used on the stepping thread only.
// Apply allocates only when a frame has more bins than any before (capacity + 512).
#pragma once

#include <cstdint>
#include <memory>

class CSynTimeline;
class CSMSFrame;

class CSynSpectralShaper {
 public:
  static constexpr std::uint32_t kInitialCapacity = 1025;
  static constexpr std::uint32_t kGrowthStep = 512;

  // `timeline` is borrowed and not used by the shaping; `rate` in Hz.
  CSynSpectralShaper(CSynTimeline* timeline, float rate);
  ~CSynSpectralShaper();
  CSynSpectralShaper(const CSynSpectralShaper&) = delete;
  CSynSpectralShaper& operator=(const CSynSpectralShaper&) = delete;

  // Computes the gains for a frame of `bins` residual bins over 0 .. Nyquist at the
  // fundamental f0 (Hz) and the curve-13 amount. Throws std::bad_alloc on growth only.
  void Apply(std::int32_t bins, std::int32_t frameIndex, float f0, float amount);
  // The same with the frame's residual bin count (its band count).
  void Apply(const CSMSFrame& frame, std::int32_t frameIndex, float f0, float amount);
  // The unit cross-fade weight of the frame, limited to 0..1.
  void SetMix(float mix);

  bool enabled() const { return enabled_ != 0; }
  const float* gains() const { return gains_.get(); }
  std::uint32_t binCount() const { return binCount_; }
  std::uint32_t capacity() const { return capacity_; }
  float outputGain() const { return outputGain_; }
  float mix() const { return mix_; }

 private:
  CSynTimeline* timeline_;
  float rate_;
  float nyquist_;
  std::uint8_t enabled_ = 0;
  std::unique_ptr<float[]> gains_;
  // The bins' frequencies (Hz) for binHzCount_ bins, kept from frame to frame.
  std::unique_ptr<float[]> binHz_;
  std::uint32_t binHzCount_ = 0;
  std::uint32_t capacity_ = kInitialCapacity;
  std::uint32_t binCount_ = 0;
  float outputGain_ = 1.0f;
  float initialOutputGain_ = 1.0f;
  float gainAtHarmonic_ = 0.05f;
  float gainAtInner_ = 0.2f;
  float gainToOuter_ = 0.7f;
  float gainBeyond_ = 1.0f;
  float outerWidth_ = 80.0f;
  float innerWidth_ = 80.0f;
  float mix_ = 0.0f;
};
