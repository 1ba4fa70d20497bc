#include "re_sample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "fir_filter.h"

namespace {

std::int64_t Available(std::int64_t writeLap, std::int32_t writeIndex, std::int64_t readLap,
                       std::int32_t readIndex, std::int32_t size) {
  return (writeLap - readLap) * size + writeIndex - readIndex;
}

void Advance(std::int32_t* index, std::int64_t* lap, std::int32_t count, std::int32_t size) {
  *index += count;
  while (*index >= size) {
    *index -= size;
    ++*lap;
  }
}

}  // namespace

CReSample::CReSample() { ReadConfig(); }

CReSample::CReSample(const ResampleConfig& config) { SetConfig(config); }

CReSample::~CReSample() = default;

void CReSample::ReadConfig() { SetConfig(ReadResampleConfig()); }

void CReSample::SetConfig(const ResampleConfig& config) {
  revision_ = std::min<std::uint32_t>(config.revision, 2);
  quality_ = revision_ == 2 ? std::min<std::uint32_t>(config.quality, 2) : 0;
}

std::int64_t CReSample::availableInput() const {
  return Available(in_.writeLap, in_.writeIndex, in_.readLap, in_.readIndex, kInputRingSize);
}

std::int64_t CReSample::availableOutput() const {
  return Available(out_.writeLap, out_.writeIndex, out_.readLap, out_.readIndex, kOutputRingSize);
}

bool CReSample::Setup(float inputRate, float outputRate) {
  const bool same = outputRate == inputRate;
  std::int32_t factor = 6;
  if (same || revision_ == 0) {
    factor = 1;
  } else if (revision_ == 2 && quality_ == 2) {
    factor = 10;
  }
  const auto inputBlock = static_cast<std::int32_t>(inputRate / 100.0f);
  const std::int32_t upsampledBlock = inputBlock * factor;
  const auto outputBlock = static_cast<std::int32_t>(outputRate / 100.0f);

  CFIRFilter filter(revision_, quality_);
  const bool designed = !same && filter.Design(static_cast<float>(factor) * inputRate,
                                               outputRate, factor);

  // Allocate everything first, so that a failure leaves the converter untouched. Without a
  // conversion (equal rates) nothing is allocated: no ring is ever used then.
  std::unique_ptr<std::int16_t[]> inputRing, outputRing;
  std::unique_ptr<float[]> floats;
  std::int32_t workLength = std::max(upsampledBlock, outputBlock);
  std::int32_t outputCapacity = 0;
  std::int32_t mainCount = 0, postCount = 0;
  if (designed) {
    mainCount = static_cast<std::int32_t>(filter.MainTaps().size());
    postCount = static_cast<std::int32_t>(filter.PostTaps().size());
    // A block yields up to output block + 1 outputs; keep room for them whatever W is.
    outputCapacity = std::max(workLength, outputBlock + 2);
    const std::size_t total = 2 * std::size_t(mainCount) + mainCount + workLength +
                              outputCapacity + 2 * std::size_t(postCount) + outputCapacity;
    inputRing = std::make_unique<std::int16_t[]>(kInputRingSize);
    outputRing = std::make_unique<std::int16_t[]>(kOutputRingSize);
    floats = std::make_unique<float[]>(total);  // value-initialised: zeros
  } else {
    workLength = inputBlock;
  }

  pending_ = ended_ = false;
  in_ = Ring{};
  out_ = Ring{};
  inputRing_ = std::move(inputRing);
  outputRing_ = std::move(outputRing);
  floats_ = std::move(floats);
  factor_ = factor;
  inputBlock_ = inputBlock;
  upsampledBlock_ = upsampledBlock;
  workLength_ = workLength;
  outputCapacity_ = outputCapacity;
  mainTapCount_ = mainCount;
  postTapCount_ = postCount;
  fraction_ = 0.0;
  position_ = 0;
  taps_ = terms_ = work_ = postTaps_ = delay_ = nullptr;
  if (!designed) {
    // No conversion: equal block sizes make Push, Pull and Flush fail.
    outputBlock_ = inputBlock_;
    step_ = 1.0;
    return same;
  }
  outputBlock_ = outputBlock;

  taps_ = floats_.get();
  terms_ = taps_ + mainCount;
  work_ = terms_ + mainCount;
  postTaps_ = work_ + mainCount + workLength + outputCapacity;
  delay_ = postTaps_ + postCount;

  const auto& t = filter.MainTaps();
  std::copy(t.begin(), t.end(), taps_);
  const std::int32_t n = mainCount;
  if (quality_ == 0) {
    for (std::int32_t i = 0; i + 1 < n; ++i) terms_[i] = taps_[i + 1] - taps_[i];
    terms_[n - 1] = 0.0f;
  } else {
    terms_[0] = terms_[n - 1] = 0.0f;
    for (std::int32_t i = 1; i + 1 < n; ++i) {
      terms_[i] = (taps_[i + 1] - 2.0f * taps_[i] + taps_[i - 1]) / 12.0f;
    }
  }
  std::copy(filter.PostTaps().begin(), filter.PostTaps().end(), postTaps_);
  step_ = static_cast<double>(upsampledBlock) / static_cast<double>(outputBlock);
  for (std::int32_t first = 0; first < factor; ++first) {
    termsByPhase_[first] = first <= n - 2 ? (n - 2 - first) / factor + 1 : 0;
  }
  return true;
}

void CReSample::WriteInput(const std::int16_t* samples, std::int32_t count) {
  while (count > 0) {
    const std::int32_t run = std::min(count, kInputRingSize - in_.writeIndex);
    std::memcpy(inputRing_.get() + in_.writeIndex, samples, sizeof(std::int16_t) * run);
    Advance(&in_.writeIndex, &in_.writeLap, run, kInputRingSize);
    samples += run;
    count -= run;
  }
}

void CReSample::WriteInputZeros(std::int32_t count) {
  while (count > 0) {
    const std::int32_t run = std::min(count, kInputRingSize - in_.writeIndex);
    std::fill_n(inputRing_.get() + in_.writeIndex, run, std::int16_t{0});
    Advance(&in_.writeIndex, &in_.writeLap, run, kInputRingSize);
    count -= run;
  }
}

bool CReSample::Push(const std::int16_t* samples, std::int32_t count) {
  if (!Converting() || count < 0 || (samples == nullptr && count > 0)) return false;
  // Never overwrite input that was not converted yet.
  if (availableInput() + count > kInputRingSize) return false;
  WriteInput(samples, count);
  pending_ = availableInput() >= inputBlock_;
  return true;
}

namespace {

// One output of the interpolation: where its taps meet the work buffer, its fraction and
// which taps are evaluated (first, first + L, ... up to N - 2: only every L-th work value
// can be non-zero, see Interpolate).
struct Lane {
  const float* base;  // work + ip + N - 2: base[-j] meets tap j
  float f;
  std::int32_t first;
  std::int32_t terms;
};

// The tap of index j at fraction f: linear (quality 0) or cubic (quality 1 and 2).
inline float LinearTap(const float* t, const float* s, std::int32_t j, float f) {
  return t[j] + f * s[j];
}
inline float CubicTap(const float* t, const float* s, std::int32_t j, float f, float g, float g3,
                      float f3) {
  return s[j] * g3 + s[j + 1] * f3 + (t[j] - s[j]) * g + (t[j + 1] - s[j + 1]) * f;
}

constexpr std::int32_t kLanes = 8;

// Sums of `count` lanes (at most kLanes). Each lane's sum adds its terms in the order of j,
// exactly as one output alone does; the lanes only share the loop, so that independent
// sums overlap instead of each waiting on its own additions.
template <bool kCubic>
void SumLanes(const Lane* lanes, std::int32_t count, const float* t, const float* s,
              std::int32_t factor, float* out) {
  float sum[kLanes] = {};
  float g[kLanes], g3[kLanes], f3[kLanes];
  std::int32_t common = lanes[0].terms;
  for (std::int32_t k = 0; k < count; ++k) {
    common = std::min(common, lanes[k].terms);
    const float f = lanes[k].f;
    g[k] = 1.0f - f;
    g3[k] = g[k] * g[k] * g[k];
    f3[k] = f * f * f;
  }
  auto term = [&](std::int32_t k, std::int32_t m) {
    const std::int32_t j = lanes[k].first + m * factor;
    const float c = kCubic ? CubicTap(t, s, j, lanes[k].f, g[k], g3[k], f3[k])
                           : LinearTap(t, s, j, lanes[k].f);
    return c * lanes[k].base[-j];
  };
  if (count == kLanes) {
    for (std::int32_t m = 0; m < common; ++m) {
      for (std::int32_t k = 0; k < kLanes; ++k) sum[k] += term(k, m);
    }
  } else {
    common = 0;
  }
  for (std::int32_t k = 0; k < count; ++k) {
    for (std::int32_t m = common; m < lanes[k].terms; ++m) sum[k] += term(k, m);
    out[k] = sum[k];
  }
}

}  // namespace

std::int32_t CReSample::Interpolate(const float* work, float* output) {
  const std::int32_t n = mainTapCount_;
  const std::int32_t factor = factor_;
  // The carried position (integer part and fraction) is where this block's first output
  // lies; every later output is one step further, so block joins stay seamless.
  double x = position_ + fraction_;
  std::int32_t ip = position_;
  double frac = fraction_;
  std::int32_t count = 0;
  Lane lanes[kLanes];
  std::int32_t pending = 0;
  // ip - 2 modulo the factor, kept up to date as ip grows (no division per output).
  std::int32_t phase = (ip - 2) % factor;
  if (phase < 0) phase += factor;
  auto flush = [&] {
    if (quality_ == 0) {
      SumLanes<false>(lanes, pending, taps_, terms_, factor, output + count - pending);
    } else {
      SumLanes<true>(lanes, pending, taps_, terms_, factor, output + count - pending);
    }
    pending = 0;
  };
  while (x < upsampledBlock_ && count < outputCapacity_) {
    // Only every factor-th work value can be non-zero (the stuffed input samples sit at
    // work indices n + multiples of the factor, the history repeats that pattern), so
    // only those taps are evaluated. A product with an exact zero adds exactly nothing
    // to a sum that starts at +0, so the result is the same bit for bit.
    const std::int32_t top = ip + n - 2;
    lanes[pending++] = Lane{work + top, static_cast<float>(frac), phase, termsByPhase_[phase]};
    ++count;
    if (pending == kLanes) flush();
    x += step_;
    // x is never negative, so truncation is its floor.
    const auto next = static_cast<std::int32_t>(x);
    frac = x - static_cast<double>(next);
    phase += next - ip;
    while (phase >= factor) phase -= factor;
    ip = next;
  }
  if (pending > 0) flush();
  position_ = ip - upsampledBlock_;
  fraction_ = frac;
  return count;
}

void CReSample::PostFilter(float* output, std::int32_t count) {
  // y[k] = sum of p[i] x[k - i], i = 0 .. M - 1, in that order, as a shifted delay line
  // gives it. The inputs follow the M - 1 newest of the previous block in one line, so
  // nothing shifts per output; sixteen outputs at a time share the loop (each sum keeps
  // its own order).
  const std::int32_t m = postTapCount_;
  const float* p = postTaps_;
  float* line = delay_;  // [M - 1 carried inputs][this block's inputs]
  std::copy(output, output + count, line + (m - 1));
  // Four vectors of four outputs: lane l of vector q is output k + 4q + l.
  typedef float Float4 __attribute__((vector_size(16)));
  auto load = [](const float* at) {
    Float4 v;
    std::memcpy(&v, at, sizeof v);
    return v;
  };
  constexpr std::int32_t kBlock = 16;
  std::int32_t k = 0;
  for (; k + kBlock <= count; k += kBlock) {
    const float* x = line + (m - 1) + k;  // x[l - i] is input k + l - i
    Float4 y0 = {}, y1 = {}, y2 = {}, y3 = {};
    for (std::int32_t i = 0; i < m; ++i) {
      const Float4 c = {p[i], p[i], p[i], p[i]};
      const float* xi = x - i;
      y0 += c * load(xi);
      y1 += c * load(xi + 4);
      y2 += c * load(xi + 8);
      y3 += c * load(xi + 12);
    }
    std::memcpy(output + k, &y0, sizeof y0);
    std::memcpy(output + k + 4, &y1, sizeof y1);
    std::memcpy(output + k + 8, &y2, sizeof y2);
    std::memcpy(output + k + 12, &y3, sizeof y3);
  }
  for (; k < count; ++k) {
    const float* x = line + (m - 1) + k;
    float y = 0.0f;
    for (std::int32_t i = 0; i < m; ++i) y += p[i] * x[-i];
    output[k] = y;
  }
  // The newest M - 1 inputs lead the next block's line.
  std::copy(line + count, line + count + (m - 1), line);
}

bool CReSample::Process(std::int32_t forcedCount) {
  if (ended_) return false;
  if (!pending_) return true;
  const std::int32_t n = mainTapCount_;
  float* history = work_;
  float* block = work_ + n;
  float* output = block + workLength_;
  while (availableInput() >= inputBlock_) {
    std::fill_n(block, workLength_, 0.0f);
    for (std::int32_t i = 0; i < inputBlock_; ++i) {
      block[factor_ * i] = static_cast<float>(inputRing_[in_.readIndex]);
      Advance(&in_.readIndex, &in_.readLap, 1, kInputRingSize);
    }
    const std::int32_t count = Interpolate(work_, output);
    std::copy(block + upsampledBlock_ - n, block + upsampledBlock_, history);
    PostFilter(output, count);

    const std::int32_t keep = forcedCount != 0 ? std::min(forcedCount, count) : count;
    // Never overwrite output the caller has not read yet.
    if (availableOutput() + keep > kOutputRingSize) return false;
    const float scale = static_cast<float>(factor_);
    for (std::int32_t k = 0; k < keep; ++k) {
      const float v = scale * output[k];
      std::int16_t sample;
      if (v > 32767.0f) {
        sample = 32767;
      } else if (v < -32768.0f) {
        sample = -32768;
      } else {
        sample = static_cast<std::int16_t>(v);  // truncation toward zero
      }
      outputRing_[out_.writeIndex] = sample;
      Advance(&out_.writeIndex, &out_.writeLap, 1, kOutputRingSize);
    }
  }
  pending_ = false;
  return true;
}

bool CReSample::ReadOutput(std::int16_t* samples, DOZOutputBuffer* out) {
  const std::int64_t available = availableOutput();
  if (available < 0) {
    out->count = 0;
    return false;
  }
  const std::int64_t capacity = std::max<std::int32_t>(out->count, 0);
  const auto count = static_cast<std::int32_t>(std::min(available, capacity));
  std::int32_t done = 0;
  while (done < count) {
    const std::int32_t run = std::min(count - done, kOutputRingSize - out_.readIndex);
    std::memcpy(samples + done, outputRing_.get() + out_.readIndex, sizeof(std::int16_t) * run);
    Advance(&out_.readIndex, &out_.readLap, run, kOutputRingSize);
    done += run;
  }
  out->count = count;
  return true;
}

bool CReSample::Pull(std::int16_t* samples, DOZOutputBuffer* out) {
  if (!Converting() || out == nullptr) return false;
  if (!Process(0)) return false;
  return ReadOutput(samples, out);
}

bool CReSample::Flush(std::int16_t* samples, DOZOutputBuffer* out) {
  if (!Converting() || out == nullptr) return false;
  if (!Process(0)) return false;
  const std::int64_t leftover = availableInput();
  if (leftover < 0 || leftover > inputBlock_) return false;
  if (leftover == 0) {
    // Converted samples the caller has not taken yet are delivered before the end.
    if (availableOutput() > 0) return ReadOutput(samples, out);
    ended_ = true;
    out->count = 0;
    return true;
  }
  WriteInputZeros(inputBlock_ - static_cast<std::int32_t>(leftover));
  pending_ = true;
  const auto forced = static_cast<std::int32_t>(leftover * outputBlock_ / inputBlock_);
  if (!Process(forced)) return false;
  return ReadOutput(samples, out);
}
