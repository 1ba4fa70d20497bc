#include "step/spectral_shaper.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "sms/sms_frame.h"

namespace {

// a where c holds, else b, picked bit by bit: a select the compiler keeps branch-free (a
// conditional expression lets it move the division that makes a into a branch).
inline float Pick(bool c, float a, float b) {
  const std::uint32_t mask = 0u - static_cast<std::uint32_t>(c);
  return std::bit_cast<float>((std::bit_cast<std::uint32_t>(a) & mask) | (std::bit_cast<std::uint32_t>(b) & ~mask));
}

// The gain as a factor of the product of the gains that lower the level (counted in
// *counted), or 1 for one that does not; picked bit by bit, like Pick, to vectorise.
inline double LoweringGain(float gain, std::int32_t* counted) {
  const bool lowers = (gain >= 0.0001f) & (gain != 1.0f);
  *counted += lowers ? 1 : 0;
  const std::uint64_t mask = 0ull - static_cast<std::uint64_t>(lowers);
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(static_cast<double>(gain)) & mask) |
                               (std::bit_cast<std::uint64_t>(1.0) & ~mask));
}

}  // namespace

CSynSpectralShaper::CSynSpectralShaper(CSynTimeline* timeline, float rate)
    : timeline_(timeline), rate_(rate), nyquist_(rate / 2.0f),
      gains_(new float[kInitialCapacity]()),
      binHz_(new float[kInitialCapacity]()) {}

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
    binHz_.reset(new float[n + kGrowthStep]());
    binHzCount_ = 0;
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
  // The bins' frequencies depend on the bin count alone: computed when it changes.
  const float span = static_cast<float>(n - 1);
  const float nyquist = nyquist_;
  const std::int32_t total = static_cast<std::int32_t>(n);
  const float* hz = binHz_.get();
  if (binHzCount_ != n) {
    float* out = binHz_.get();
    for (std::int32_t i = 0; i < total; ++i) out[i] = static_cast<float>(i) * nyquist / span;
    binHzCount_ = n;
  }
  // Harmonic m owns the bins from the one at (m - 0.5) f0 up to the one below (m + 0.5) f0.
  const double binsPerHz = static_cast<double>(span) / nyquist;
  const float slope = g0 - g1;
  std::int32_t b = 0;
  for (std::int32_t m = 1; b < total; ++m) {
    const float upper = (static_cast<float>(m) + 0.5f) * f0;
    // The first bin at or above `upper`: an estimate, then the bins' own frequencies.
    const double estimate = static_cast<double>(upper) * binsPerHz;
    std::int32_t end = !(estimate < total) ? total : std::max(b, static_cast<std::int32_t>(estimate));
    while (end > b && hz[end - 1] >= upper) --end;
    while (end < total && hz[end] < upper) ++end;
    // The array holds each bin's harmonic frequency until the pass below.
    std::fill(g + b, g + end, static_cast<float>(m) * f0);
    b = end;
  }
  // Every value is computed and then picked, so that the loops vectorise.
  if (w2 > 0.0f) {
    for (std::int32_t i = 0; i < total; ++i) {
      const float d = std::fabs(g[i] - hz[i]);
      const float ramp = g0 - d * slope / w2;
      const float flat = d <= w1 ? g2 : g3;
      g[i] = Pick(d <= w2, ramp, flat);
    }
  } else {
    for (std::int32_t i = 0; i < total; ++i) {
      const float d = std::fabs(g[i] - hz[i]);
      const float flat = d <= w1 ? g2 : g3;
      g[i] = d <= w2 ? g0 : flat;
    }
  }
  // The mean dB loss over the bins that lower the level: the sum of the gains' logarithms
  // is taken as the logarithm of their product, kept in range block by block.
  double product = 1.0;
  std::int32_t exponent = 0;
  std::int32_t counted = 0;
  constexpr std::int32_t kBlock = 64;  // 64 gains of at least 1e-4 stay above 1e-256
  for (std::int32_t block = 0; block < total; block += kBlock) {
    const std::int32_t stop = std::min(total, block + kBlock);
    // Four running products (bins i, i + 1, i + 2, i + 3) keep the multiplications independent.
    double p0 = 1.0, p1 = 1.0, p2 = 1.0, p3 = 1.0;
    std::int32_t i = block;
    for (; i + 4 <= stop; i += 4) {
      p0 *= LoweringGain(g[i], &counted);
      p1 *= LoweringGain(g[i + 1], &counted);
      p2 *= LoweringGain(g[i + 2], &counted);
      p3 *= LoweringGain(g[i + 3], &counted);
    }
    for (; i < stop; ++i) p0 *= LoweringGain(g[i], &counted);
    int e = 0;
    product = std::frexp(product * ((p0 * p1) * (p2 * p3)), &e);
    exponent += e;
  }
  const double sum = -20.0 * (std::log10(product) + exponent * 0.30102999566398119521);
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
