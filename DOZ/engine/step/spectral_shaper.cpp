#include "step/spectral_shaper.h"

#include <algorithm>
#include <cmath>

#include "sms/sms_frame.h"

CSynSpectralShaper::CSynSpectralShaper(CSynTimeline* timeline, float rate)
    : timeline_(timeline), rate_(rate), nyquist_(rate / 2.0f), gains_(new float[kInitialCapacity]()) {}

CSynSpectralShaper::~CSynSpectralShaper() = default;

void CSynSpectralShaper::SetMix(float mix) { mix_ = std::clamp(mix, 0.0f, 1.0f); }

void CSynSpectralShaper::Apply(const CSMSFrame& frame, std::int32_t frameIndex, float f0, float amount) {
  Apply(frame.bandCount, frameIndex, f0, amount);
}

void CSynSpectralShaper::Apply(std::int32_t bins, std::int32_t frameIndex, float f0, float amount) {
  const auto n = static_cast<std::uint32_t>(std::max(bins, 0));
  binCount_ = n;
  if (n > capacity_) {
    gains_.reset(new float[n + kGrowthStep]());
    capacity_ = n + kGrowthStep;
  }
  const float a = std::min(0.5f * mix_ + amount, 1.0f);
  const float s = std::pow(a, 0.25f);
  if (!(a > 0.0f && a <= 1.0f) || n < 2 || !(f0 >= 2.5f * nyquist_ / static_cast<float>(n))) {
    enabled_ = 0;
    return;
  }
  enabled_ = 1;
  const float g0 = 1.0f - 0.95f * s;
  const float g1 = 1.0f - 0.8f * s;
  const float g2 = 1.0f - 0.3f * s;
  const float g3 = 1.0f;
  float w1 = outerWidth_;
  float w2 = innerWidth_;
  if (1.25f * 80.0f > f0 / 2.0f) {
    w1 = f0 / 2.0f;
    w2 = 0.4f * f0;
  }
  w2 = std::min(w2, w1);
  float* g = gains_.get();
  std::int32_t m = 1;
  double sum = 0.0;
  std::int32_t counted = 0;
  for (std::uint32_t b = 0; b < n; ++b) {
    const float f = static_cast<float>(b) * nyquist_ / static_cast<float>(n - 1);
    while (f >= (static_cast<float>(m) + 0.5f) * f0) ++m;
    const float d = std::fabs(static_cast<float>(m) * f0 - f);
    float gain;
    if (d <= w2) {
      gain = w2 > 0.0f ? g0 - d * (g0 - g1) / w2 : g0;
    } else if (d <= w1) {
      gain = g2;
    } else {
      gain = g3;
    }
    g[b] = gain;
    if (gain >= 0.0001f && gain != 1.0f) {
      sum += -20.0 * std::log10(static_cast<double>(gain));
      ++counted;
    }
  }
  double level = counted > 0 ? sum / counted : 0.0;
  if (f0 < 200.0f) level *= 1.4;
  const double base = std::pow(10.0, level / 20.0);
  float p;
  if (f0 < 200.0f) {
    p = 0.5f;
  } else if (f0 <= 300.0f) {
    p = 0.5f + 1.1f * (f0 - 200.0f) / 100.0f;
  } else if (f0 <= 400.0f) {
    p = 1.6f;
  } else if (f0 <= 700.0f) {
    p = 1.6f - 0.6f * (f0 - 400.0f) / 300.0f;
  } else {
    p = 1.0f;
  }
  outputGain_ = static_cast<float>((1.0 - 0.3 * a * a * p) * base);
}
