// The output rate converter as it was first written: every tap of the zero-stuffed block
// is multiplied (most by zero) and the post filter shifts its delay line per output. The
// converter skips the products by zero and keeps the delay line in a ring; since a product
// by zero adds exactly nothing, its output must equal this one bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fir_filter.h"

namespace resampletest {

class ReferenceConverter {
 public:
  // Quality-dependent set-up of revision 2 (factor 6 for quality 0/1, 10 for quality 2).
  ReferenceConverter(std::uint32_t quality, float outputRate) : quality_(quality) {
    factor_ = quality == 2 ? 10 : 6;
    inputBlock_ = 441;
    upsampledBlock_ = inputBlock_ * factor_;
    outputBlock_ = static_cast<std::int32_t>(outputRate / 100.0f);
    CFIRFilter filter(2, quality);
    filter.Design(static_cast<float>(factor_) * 44100.0f, outputRate, factor_);
    taps_ = filter.MainTaps();
    const std::int32_t n = static_cast<std::int32_t>(taps_.size());
    terms_.assign(n, 0.0f);
    if (quality == 0) {
      for (std::int32_t i = 0; i + 1 < n; ++i) terms_[i] = taps_[i + 1] - taps_[i];
    } else {
      for (std::int32_t i = 1; i + 1 < n; ++i) terms_[i] = (taps_[i + 1] - 2.0f * taps_[i] + taps_[i - 1]) / 12.0f;
    }
    post_.assign(filter.PostTaps().begin(), filter.PostTaps().end());
    delay_.assign(post_.size(), 0.0f);
    workLength_ = std::max(upsampledBlock_, outputBlock_);
    outputCapacity_ = std::max(workLength_, outputBlock_ + 2);
    work_.assign(n + workLength_, 0.0f);
    step_ = static_cast<double>(upsampledBlock_) / static_cast<double>(outputBlock_);
  }

  // Converts one block of 441 input samples; appends the outputs.
  void Block(const std::int16_t* input, std::vector<std::int16_t>* out) {
    const std::int32_t n = static_cast<std::int32_t>(taps_.size());
    float* block = work_.data() + n;
    std::fill_n(block, workLength_, 0.0f);
    for (std::int32_t i = 0; i < inputBlock_; ++i) block[factor_ * i] = static_cast<float>(input[i]);
    std::vector<float> output(outputCapacity_);
    const std::int32_t count = Interpolate(output.data());
    std::copy(block + upsampledBlock_ - n, block + upsampledBlock_, work_.data());
    const std::int32_t m = static_cast<std::int32_t>(post_.size());
    for (std::int32_t k = 0; k < count; ++k) {
      delay_[0] = output[k];
      float y = 0.0f;
      for (std::int32_t i = 0; i < m; ++i) y += post_[i] * delay_[i];
      output[k] = y;
      for (std::int32_t i = m - 2; i >= 0; --i) delay_[i + 1] = delay_[i];
    }
    const float scale = static_cast<float>(factor_);
    for (std::int32_t k = 0; k < count; ++k) {
      const float v = scale * output[k];
      out->push_back(v > 32767.0f ? 32767 : v < -32768.0f ? -32768 : static_cast<std::int16_t>(v));
    }
  }

 private:
  std::int32_t Interpolate(float* output) {
    const std::int32_t n = static_cast<std::int32_t>(taps_.size());
    const float* t = taps_.data();
    const float* s = terms_.data();
    double x = position_ + fraction_;
    std::int32_t ip = position_;
    double frac = fraction_;
    std::int32_t count = 0;
    while (x < upsampledBlock_ && count < outputCapacity_) {
      const float f = static_cast<float>(frac);
      const float* base = work_.data() + ip + n - 2;
      float sum = 0.0f;
      if (quality_ == 0) {
        for (std::int32_t j = 0; j <= n - 2; ++j) sum += (t[j] + f * s[j]) * base[-j];
      } else {
        const float g = 1.0f - f;
        const float g3 = g * g * g, f3 = f * f * f;
        for (std::int32_t j = 0; j <= n - 2; ++j) {
          const float c = s[j] * g3 + s[j + 1] * f3 + (t[j] - s[j]) * g + (t[j + 1] - s[j + 1]) * f;
          sum += c * base[-j];
        }
      }
      output[count++] = sum;
      x += step_;
      const double whole = std::floor(x);
      ip = static_cast<std::int32_t>(whole);
      frac = x - whole;
    }
    position_ = ip - upsampledBlock_;
    fraction_ = frac;
    return count;
  }

  std::uint32_t quality_;
  std::int32_t factor_, inputBlock_, upsampledBlock_, outputBlock_, workLength_, outputCapacity_;
  std::vector<float> taps_, terms_, post_, delay_, work_;
  double step_ = 0.0, fraction_ = 0.0;
  std::int32_t position_ = 0;
};

}  // namespace resampletest
