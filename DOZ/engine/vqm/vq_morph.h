// The growl processor's classes: CVQMorph (the spectral morph with its two synthesis
// channels), CVQMGrowl (the growl weights) and CVQMChannel (one channel: plays a growl
// sample on a bouncing time line, extracts and analyses a pitch-shifted excitation
// segment, and transplants its spectrum harmonic by harmonic onto the note's harmonics).
//
// Units: times in seconds on a sample's padded time line, frequencies in Hz, levels in dB
// re 32768, phases in radians. Every array is allocated by the constructors; the per-frame
// operations allocate nothing once the work frames have reached their steady size.
// Used by one engine instance on its thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/aligned_buffer.h"
#include "sms/envelope.h"
#include "sms/sms_frame.h"
#include "vqm/vq_modification.h"

class CSpectralProcessor;
class CVQMorph;

class CVQMChannel {
 public:
  explicit CVQMChannel(CVQMorph* owner);
  ~CVQMChannel();
  CVQMChannel(const CVQMChannel&) = delete;
  CVQMChannel& operator=(const CVQMChannel&) = delete;

  // Restarts the channel on sample s at the start of its play range.
  void ResetForSample(std::int32_t s);
  // One frame of growl spectrum for sample s onto `frame`'s harmonics. Returns 1.
  std::int32_t SynthesizeFrame(std::int32_t s, CSMSFrame& frame, float F, float tau, std::int32_t counter,
                               const float* phases, float amount, std::int32_t extra, platform::CrtRandom& random);

  const float* re() const { return re_.data(); }
  const float* im() const { return im_.data(); }
  std::int32_t topBin() const { return topBin_; }
  void setTopBin(std::int32_t b) { topBin_ = b; }
  std::int32_t sample() const { return sample_; }
  double position() const { return position_; }
  void setPosition(double p) { position_ = p; }
  float direction() const { return direction_; }
  double lowerBound() const { return lower_; }
  double upperBound() const { return upper_; }
  bool ended() const { return ended_ != 0; }
  float relativePosition() const { return relative_; }
  std::int32_t frameCounter() const { return frameCounter_; }
  // The excitation of the last frame: length L and oversampling factor.
  std::int32_t excitationLength() const { return excitationLength_; }
  std::int32_t oversampling() const { return oversampling_; }

 private:
  const GrowlSample* Sample(std::int32_t s) const;
  // Reads the sample's frames around padded time `position` into the work frames and the
  // channel frame; *weight receives the blend weight.
  void ReadFramesAround(const GrowlSample& sample, double position, float* weight);
  void ExtractExcitation(const GrowlSample& sample, double rho, float F, CSMSFrame** a, CSMSFrame** b,
                         float* w, float* fs);
  void BuildEnvelopes(float F, CSMSFrame& voice, const CSMSFrame& a, const CSMSFrame& b, float w, double rho);
  void TransplantHarmonics(std::int32_t counter, std::int32_t H, double rho, float F, std::int32_t n,
                           std::int32_t bins, const CSMSFrame& a, const CSMSFrame& b, float w,
                           const GrowlSample& sample, float tau, const float* phases, std::int32_t phaseCount);

  CVQMorph* owner_;
  float amount_ = 0.0f;
  std::unique_ptr<CSMSFrame> frame_;
  CEnvelope growlEnvelope_;
  const CEnvelope* voiceEnvelope_ = nullptr;
  std::vector<float> re_;
  std::vector<float> im_;
  std::int32_t topBin_ = -1;
  std::int32_t sample_ = -1;
  double position_ = -1.0;
  std::uint32_t map_[kGrowlHarmonics] = {};
  std::uint32_t previousMap_[kGrowlHarmonics] = {};
  std::uint32_t mapAge_[kGrowlHarmonics] = {};
  float direction_ = 1.0f;
  double lower_ = -1.0;
  double upper_ = -1.0;
  std::int32_t frameCounter_ = -1;
  std::uint8_t ended_ = 0;
  float relative_ = -1.0f;
  CSMSFrame work1_;
  CSMSFrame work2_;
  std::int32_t excitationLength_ = 0;
  std::int32_t oversampling_ = 1;
  std::int32_t upperLimitCount_ = 0;
  const float* excitationSpectrum_ = nullptr;  // the processor's packed spectrum of this frame
};

class CVQMorph : public CVQModification {
 public:
  // n: analysis length (2,048); hop: frame period (s); span: frequency of the last bin (Hz);
  // factor: 1 or 2. Throws std::bad_alloc.
  CVQMorph(std::int32_t n, double hop, double span, std::uint32_t windowKind, std::uint32_t factor,
           std::uint8_t extra);
  ~CVQMorph() override;

  std::int32_t SetProfile(const GrowlProfileList& list) override;
  // The excitation analyses: n x 1, 2 or 4 + 1 samples at the factor.
  void PrepareTransforms() override;
  bool IsEnabled() const override { return enabled_ != 0; }
  void Enable() override { enabled_ = 1; }
  void Disable() override { enabled_ = 0; }
  void ProcessFrame(CSMSFrame& frame, float f0, float tau, std::int32_t counter, const float* phases, float amount,
                    std::int32_t extra, platform::CrtRandom& random) override;
  void MorphFrame(float* bands1, float* bands2, float amount, float f0, CSMSFrame& frame) override;

  virtual void GetWeight(float span, std::int32_t n, float f0);
  virtual float MapAmount(const CSMSFrame& frame, float amount) const;
  // Zero weight around each harmonic up to 5 kHz, ramping back over `factor` bins.
  void ProtectHarmonics(float f0, std::int32_t n, float span, std::int32_t count);

  // State read by the channels and by tests.
  const GrowlProfile* growlProfile() const { return profile_; }
  std::int32_t currentSample() const { return currentSample_; }
  std::int32_t crossfadeStep() const { return crossfadeStep_; }
  float crossfadeWeight() const { return crossfadeWeight_; }
  CVQMChannel& channelA() { return *channelA_; }
  CVQMChannel& channelB() { return *channelB_; }
  float* weights() { return weights_.data(); }
  std::int32_t analysisLength() const { return n_; }
  std::uint32_t factor() const { return factor_; }
  double hop() const { return hop_; }
  float span() const { return span_; }
  std::uint32_t windowKind() const { return windowKind_; }
  bool optionFlag1() const { return option1_ != 0; }
  CSpectralProcessor& processor() { return *processor_; }
  float* targetLevel() { return targetLevel_.data(); }
  float* targetPhase() { return targetPhase_.data(); }
  float* excitationLevel() { return excitationLevel_.data(); }
  float* excitationPhase() { return excitationPhase_.data(); }
  float* excitation() { return excitation_.data(); }
  std::int32_t bufferSize() const { return 4 * (n_ + 1); }

 protected:
  std::uint8_t option1_ = 0;
  std::uint8_t option2_ = 0;

 private:
  std::unique_ptr<CSpectralProcessor> processor_;
  std::unique_ptr<CVQMChannel> channelA_;
  std::unique_ptr<CVQMChannel> channelB_;
  std::int32_t channelCount_ = 2;
  std::int32_t crossfadeStep_ = 0;
  float crossfadeWeight_ = 0.0f;
  std::int32_t n_;
  std::uint32_t factor_;
  std::int32_t bins_;
  double hop_;
  float span_;
  std::uint32_t windowKind_;
  std::int32_t currentSample_ = -1;
  std::vector<float> targetLevel_;
  std::vector<float> targetPhase_;
  std::vector<float> excitationLevel_;
  std::vector<float> excitationPhase_;
  doz_render::AlignedFloats excitation_;
  std::vector<float> weights_;
  std::uint32_t enabled_ = 0;
};

class CVQMGrowl : public CVQMorph {
 public:
  CVQMGrowl(std::int32_t n, double hop, double span, std::uint32_t windowKind, std::uint32_t factor,
            std::uint8_t extra);
  ~CVQMGrowl() override;
  // weight[k] = min(1, (k x span / n) / (2.5 x f0)) for k < n; weight n is kept.
  void GetWeight(float span, std::int32_t n, float f0) override;
};
