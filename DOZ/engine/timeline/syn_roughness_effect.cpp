/*
 * Roughens each block in place. The block's samples are appended to a history ring, and each extra
 * voice's delayed copy is read back from that ring with fractional delays. A sample accumulator
 * decides when a new jitter is applied. Each voice's last delay is kept, so the next block
 * cross-fades from it.
 */
#include "timeline/syn_roughness_effect.h"

#include <algorithm>
#include <cmath>

#include "timeline/syn_curve_id.h"
#include "timeline/syn_timeline.h"

namespace {

constexpr std::int32_t kHistory = SynRoughnessEffect::kHistoryLength;

// Samples in use of a block with `bytesPerSample`-byte samples, within the block.
std::int32_t SamplesInUse(const SynSampleBlock& b, std::int32_t bytesPerSample) {
  // Example: 1024 bytes, one channel, 2-byte samples gives 512. A zero or negative field gives 0,
  // and no count exceeds the 512-sample buffer.
  if (b.channelCount <= 0 || bytesPerSample <= 0 || b.byteCount <= 0) return 0;
  return std::min(b.byteCount / b.channelCount / bytesPerSample, SynSampleBlock::kMaxSamples);
}

// C++ `%` keeps the sign of the dividend, so a negative remainder is moved up into 0..kHistory-1.
std::int64_t WrapHistory(std::int64_t i) {
  std::int64_t r = i % kHistory;
  return r < 0 ? r + kHistory : r;
}

}  // namespace

SynRoughnessEffect::SynRoughnessEffect(CSynTimeline* timeline, float rate)
    : timeline_(timeline),
      rate_(rate),
      halfRate_(rate * 0.5f),
      history_(new std::int16_t[kHistory]()) {
  // A new effect's generator starts in mode 2, while Reset leaves it in mode 0.
  generator_.SetMode(2);
}

void SynRoughnessEffect::Reset() {
  writePosition_ = 0.0;
  std::fill_n(history_.get(), kHistory, std::int16_t{0});
  delays_.fill(0.0);
  generator_.SetSeed(0);
  generator_.SetMode(0);
  generator_.ClearSpare();
  accumulator_ = 0.0;
}

void SynRoughnessEffect::SetVoiceCount(std::int32_t n) { voiceCount_ = std::clamp(n, 0, kMaxVoices); }

float SynRoughnessEffect::GetAmount(const std::int8_t* voiceParameters, float offset) {
  const double b = voiceParameters ? voiceParameters[kVoiceParameterIndex] : 0;
  // Byte 127 gives round(127.5) = 128, and 128/128 = 1.0. Byte 64 gives round(64.25) = 64, which
  // is 0.5. Negative bytes go below 0 before the offset, and the clamp then limits the result.
  const double p = std::round(b / 127.0 * 127.5) / 128.0;
  return std::clamp(static_cast<float>(p + offset), 0.0f, 1.0f);
}

double SynRoughnessEffect::ReadAt(std::int64_t origin, std::int32_t i, double delay) const {
  // Delays beyond the history cannot be heard; keep them within it.
  const double e = std::clamp(delay, -static_cast<double>(kHistory - 1), static_cast<double>(kHistory - 1));
  // Adding kHistory keeps the value positive, so trunc acts as floor. Example: origin+i = 100 and
  // delay 2.25 give 43617, which wraps to slot 97 with phi 0.25.
  const std::int64_t q = static_cast<std::int64_t>(std::trunc(static_cast<double>(origin + i) - e + kHistory));
  const double phi = e - std::floor(e);
  const double a = history_[WrapHistory(q)];
  const double b = history_[WrapHistory(q + 1)];
  return a * (1.0 - phi) + b * phi;
}

void SynRoughnessEffect::Process(SynSampleBlock* block, std::int32_t frame, const std::int8_t* voiceParameters) {
  if (block == nullptr) return;
  // 1. Append the block (zeros when disabled) to the history.
  const std::int64_t origin = static_cast<std::int64_t>(writePosition_);
  const std::int32_t n = SamplesInUse(*block, block->bytesPerSample);
  std::int64_t w = origin;
  for (std::int32_t i = 0; i < n; ++i) {
    history_[WrapHistory(w)] = enabled_ ? block->samples[i] : std::int16_t{0};
    w = WrapHistory(w + 1);
  }
  writePosition_ = static_cast<double>(w);
  // 2. Disabled, or no pitch to follow: the audio passes unchanged.
  if (!enabled_ || !(fundamental_ > 0.0f)) return;

  // 3. Jitter scale from the voice parameter and the sample-effect curve.
  const float curve = timeline_ ? timeline_->GetCurveValue(CurveSampleEffect, frame) : 0.0f;
  // GetAmount is within 0..1, so the scale stays within 0..0.5.
  jitterScale_ = std::max(0.0, 0.5 * GetAmount(voiceParameters, curve));

  // 4. Period, block length and voice spacing; renew the jitter once per spacing.
  const double period = static_cast<double>(rate_) / fundamental_;
  const std::int32_t length = SamplesInUse(*block, 2);
  const double spacing = voiceCount_ > 0 ? period / voiceCount_ : period;
  // Only one spacing is subtracted per block. With blocks longer than the spacing, the accumulator
  // keeps growing and renews on every block.
  accumulator_ += length;
  bool renew = false;
  if (accumulator_ > spacing) {
    accumulator_ -= spacing;
    renew = true;
  }
  // 5. Gain.
  const double gain = ((130.81 / fundamental_ - 1.0) * 0.2 + 1.0) * 0.55;
  // 6. A single voice adds nothing.
  if (voiceCount_ < 2 || length <= 0) return;

  // 7. One delayed copy per extra voice.
  for (std::int32_t k = 1; k < voiceCount_; ++k) {
    // A deviate is drawn for every voice even when it is not renewed, so the generator advances on
    // every block.
    const double jitter = generator_.NextGaussianReal() * jitterScale_;
    const double delay = k * spacing + (renew ? jitter : 0.0);
    double& current = delays_[static_cast<std::size_t>(k - 1)];
    for (std::int32_t i = 0; i < length; ++i) {
      double delayed = ReadAt(origin, i, delay);
      if (delay != current) {
        // The blend weight runs from 0 at the first sample to (length-1)/length at the last. The
        // old delay dominates at the start.
        const double t = static_cast<double>(i) / length;
        delayed = (1.0 - t) * ReadAt(origin, i, current) + t * delayed;
      }
      // The sample already carries earlier voices' mix and gain, so with 3 voices the dry part is
      // scaled by gain twice.
      const double mixed = (block->samples[i] + std::trunc(delayed)) * gain;
      block->samples[i] = static_cast<std::int16_t>(std::trunc(std::clamp(mixed, -32768.0, 32767.0)));
    }
    // The block's final delay becomes the starting point of the next block's cross-fade.
    current = delay;
  }
}
