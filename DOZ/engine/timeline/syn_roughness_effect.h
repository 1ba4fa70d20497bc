// SynRoughnessEffect: a sample-domain effect that adds pitch-synchronous delayed copies of
// the output with random jitter, roughening the voice.
//
// Process() works in place on one block of 16-bit samples: it appends the block to a
// history ring of 43,520 samples and, when enabled with a positive fundamental, mixes into
// every output sample the history read at one delay per extra voice (k x period / voices,
// plus Gaussian jitter when the jitter is renewed), cross-fading from each voice's old delay
// to its new one over the block. Sums beyond the 16-bit range saturate.
//
// Owned by the engine instance (which also owns the timeline it reads), used on its thread.
// Construction allocates the history ring (std::bad_alloc passes on); Process allocates
// nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "timeline/random_gen.h"

class CSynTimeline;

// The block the effect works on, in place.
struct SynSampleBlock {
  static constexpr int kMaxSamples = 512;
  std::int16_t samples[kMaxSamples] = {};
  std::int32_t channelCount = 1;
  std::int32_t byteCount = 0;  // bytes of the samples in use
  std::int32_t bytesPerSample = 2;
};

class SynRoughnessEffect {
 public:
  static constexpr std::int32_t kHistoryLength = 43520;
  static constexpr std::int32_t kMaxVoices = 65;  // 64 extra voices
  static constexpr std::int32_t kVoiceParameterIndex = 12;

  // `timeline` (not owned, may be null) gives CurveSampleEffect; `rate` in Hz.
  SynRoughnessEffect(CSynTimeline* timeline, float rate);
  ~SynRoughnessEffect() = default;
  SynRoughnessEffect(const SynRoughnessEffect&) = delete;
  SynRoughnessEffect& operator=(const SynRoughnessEffect&) = delete;

  // Write position 0, history and delays zeroed, generator state 0 and mode 0,
  // accumulator 0.
  void Reset();

  // clamp(round(p[12] / 127 x 127.5) / 128 + offset, 0, 1), p[12] a signed byte (null
  // parameters read as 0).
  static float GetAmount(const std::int8_t* voiceParameters, float offset);

  // Processes `block` in place at timeline frame `frame`; `voiceParameters` (may be null)
  // are the voice's parameter bytes, of which byte 12 sets the jitter.
  void Process(SynSampleBlock* block, std::int32_t frame, const std::int8_t* voiceParameters);

  void SetEnabled(bool on) { enabled_ = on ? 1 : 0; }
  // Fundamental frequency in Hz; a value that is not positive passes the audio unchanged.
  void SetFundamental(float hz) { fundamental_ = hz; }
  // Number of voices including the dry one, kept within 0..kMaxVoices.
  void SetVoiceCount(std::int32_t n);

  bool enabled() const { return enabled_ != 0; }
  double writePosition() const { return writePosition_; }
  double jitterScale() const { return jitterScale_; }
  std::int32_t voiceCount() const { return voiceCount_; }
  double currentDelay(std::int32_t voice) const { return delays_[static_cast<std::size_t>(voice)]; }
  CRandomGen& generator() { return generator_; }

 private:
  double ReadAt(std::int64_t origin, std::int32_t i, double delay) const;

  CSynTimeline* timeline_;
  float rate_;
  float halfRate_;
  std::unique_ptr<std::int16_t[]> history_;
  double writePosition_ = 0.0;
  std::array<double, kMaxVoices - 1> delays_{};
  CRandomGen generator_;
  std::uint8_t enabled_ = 0;
  float fundamental_ = 0.0f;
  double accumulator_ = 0.0;
  std::int32_t voiceCount_ = 2;
  double jitterScale_ = 0.5;
};
