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
  std::int32_t mainCount = 0, postCount = 0, maxTerms = 0, history = 0;
  const std::int32_t coefficientsPerTerm = quality_ == 0 ? 2 : 4;
  if (designed) {
    mainCount = static_cast<std::int32_t>(filter.MainTaps().size());
    postCount = static_cast<std::int32_t>(filter.PostTaps().size());
    // A block yields up to output block + 1 outputs; keep room for them whatever W is.
    outputCapacity = std::max(workLength, outputBlock + 2);
    maxTerms = (mainCount - 2) / factor + 1;
    history = maxTerms + 1;  // input samples of the previous block an output can reach
    const std::size_t total = 2 * std::size_t(mainCount) +
                              std::size_t(factor) * maxTerms * coefficientsPerTerm +
                              2 * (std::size_t(history) + inputBlock) + outputCapacity +
                              2 * std::size_t(postCount) + outputCapacity;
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
  taps_ = terms_ = phaseCoefficients_ = line_ = reversed_ = output_ = postTaps_ = delay_ = nullptr;
  maxTerms_ = maxTerms;
  history_ = history;
  if (!designed) {
    // No conversion: equal block sizes make Push, Pull and Flush fail.
    outputBlock_ = inputBlock_;
    step_ = 1.0;
    return same;
  }
  outputBlock_ = outputBlock;

  taps_ = floats_.get();
  terms_ = taps_ + mainCount;
  phaseCoefficients_ = terms_ + mainCount;
  line_ = phaseCoefficients_ + std::size_t(factor) * maxTerms * coefficientsPerTerm;
  reversed_ = line_ + history + inputBlock;
  output_ = reversed_ + history + inputBlock;
  postTaps_ = output_ + outputCapacity;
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
  // Per first tap index (the phase), the taps it evaluates, in order, one contiguous row
  // per coefficient: linear t[j], s[j]; cubic s[j], s[j+1], t[j] - s[j], t[j+1] - s[j+1].
  uniformTerms_ = n >= 2 ? (n - 2) / factor + 1 : 0;
  for (std::int32_t first = 0; first < factor; ++first) {
    const std::int32_t terms = first <= n - 2 ? (n - 2 - first) / factor + 1 : 0;
    termsByPhase_[first] = terms;
    if (terms != uniformTerms_) uniformTerms_ = 0;
    float* c = phaseCoefficients_ + std::size_t(first) * maxTerms * coefficientsPerTerm;
    phaseRows_[first] = c;
    for (std::int32_t m = 0; m < terms; ++m) {
      const std::int32_t j = first + m * factor;
      if (quality_ == 0) {
        c[m] = taps_[j];
        c[maxTerms + m] = terms_[j];
      } else {
        c[m] = terms_[j];
        c[maxTerms + m] = terms_[j + 1];
        c[2 * maxTerms + m] = taps_[j] - terms_[j];
        c[3 * maxTerms + m] = taps_[j + 1] - terms_[j + 1];
      }
    }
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

// One output of the interpolation: its fraction, its phase's coefficients and how many
// taps it evaluates, and the input samples they meet.
struct Lane {
  const float* x;  // x[m]: the input sample the m-th evaluated tap meets
  const float* c;
  float f;
  std::int32_t terms;
};

constexpr std::int32_t kLanes = 8;

constexpr std::int32_t kMaxTerms = 64;  // at most 45 taps meet a sample (448 taps, L = 10)

// A lane's products, each computed as the zero-stuffed evaluation computes its term:
// linear (t + f s) x, or cubic (s g^3 + s' f^3 + (t - s) g + (t' - s') f) x with g = 1 - f.
// Independent of each other, so the loop vectorises; only the sum is sequential.
template <bool kCubic, std::int32_t kTerms>
void LaneProducts(const Lane& lane, std::int32_t stride, float* out) {
  const float f = lane.f;
  const float* x = lane.x;
  const float* c = lane.c;
  const std::int32_t terms = kTerms > 0 ? kTerms : lane.terms;
  if (kCubic) {
    const float g = 1.0f - f;
    const float g3 = g * g * g, f3 = f * f * f;
    const float* a = c;
    const float* b = c + stride;
    const float* d = c + 2 * stride;
    const float* e = c + 3 * stride;
    for (std::int32_t m = 0; m < terms; ++m) {
      out[m] = (a[m] * g3 + b[m] * f3 + d[m] * g + e[m] * f) * x[m];
    }
  } else {
    const float* t = c;
    const float* s = c + stride;
    for (std::int32_t m = 0; m < terms; ++m) out[m] = (t[m] + f * s[m]) * x[m];
  }
}

// Sums of `count` lanes (at most kLanes). Each lane's sum adds its products in order,
// exactly as one output alone does; the lanes only share the loop, so that independent sums
// overlap instead of each waiting on its own additions. kTerms > 0: every lane evaluates
// that many taps (known when the converter is set up), which lets the loops unroll.
template <bool kCubic, std::int32_t kTerms>
void SumLanes(const Lane* lanes, std::int32_t count, std::int32_t stride, float* out) {
  float products[kLanes][kMaxTerms];
  float sum[kLanes] = {};
  std::int32_t common = kTerms > 0 ? kTerms : lanes[0].terms;
  for (std::int32_t k = 0; k < count; ++k) {
    LaneProducts<kCubic, kTerms>(lanes[k], stride, products[k]);
    if (kTerms == 0) common = std::min(common, lanes[k].terms);
  }
  if (count == kLanes) {
    for (std::int32_t m = 0; m < common; ++m) {
      for (std::int32_t k = 0; k < kLanes; ++k) sum[k] += products[k][m];
    }
  } else {
    common = 0;
  }
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t terms = kTerms > 0 ? kTerms : lanes[k].terms;
    for (std::int32_t m = common; m < terms; ++m) sum[k] += products[k][m];
    out[k] = sum[k];
  }
}

}  // namespace

std::int32_t CReSample::Interpolate(float* output) {
  const std::int32_t factor = factor_;
  // The block as the filter sees it is the input zero-stuffed by the factor: upsampled
  // position w holds input sample w / L when L divides w, else 0. Tap j of an output at
  // integer position ip meets upsampled position ip - 2 - j (relative to the block), so only
  // the taps j = first, first + L, ... with first = (ip - 2) mod L meet a sample; the others
  // multiply an exact zero and add exactly nothing to a sum that starts at +0, so they are
  // skipped with the result unchanged bit for bit. The samples they meet are consecutive
  // input samples going back from (ip - 2 - first) / L.
  // The input line stored backwards: back[-k] is input sample k of this block, so the
  // samples an output's taps meet, going back in time, lie forwards in memory.
  const float* back = reversed_ + (inputBlock_ - 1);
  // The carried position (integer part and fraction) is where this block's first output
  // lies; every later output is one step further, so block joins stay seamless.
  double x = position_ + fraction_;
  std::int32_t ip = position_;
  double frac = fraction_;
  std::int32_t count = 0;
  Lane lanes[kLanes];
  std::int32_t pending = 0;
  auto flush = [&] {
    // The usual tables (49 taps, factor 6) give every output 8 taps.
    const bool eight = uniformTerms_ == 8;
    if (quality_ == 0) {
      if (eight) {
        SumLanes<false, 8>(lanes, pending, maxTerms_, output + count - pending);
      } else {
        SumLanes<false, 0>(lanes, pending, maxTerms_, output + count - pending);
      }
    } else if (eight) {
      SumLanes<true, 8>(lanes, pending, maxTerms_, output + count - pending);
    } else {
      SumLanes<true, 0>(lanes, pending, maxTerms_, output + count - pending);
    }
    pending = 0;
  };
  // ip - 2 split into whole multiples of the factor and a phase, kept up to date as ip grows
  // (no division per output).
  std::int32_t phase = (ip - 2) % factor;
  if (phase < 0) phase += factor;
  std::int32_t sample = (ip - 2 - phase) / factor;
  while (x < upsampledBlock_ && count < outputCapacity_) {
    lanes[pending++] =
        Lane{back - sample, phaseRows_[phase], static_cast<float>(frac), termsByPhase_[phase]};
    ++count;
    if (pending == kLanes) flush();
    x += step_;
    // x is never negative, so truncation is its floor.
    const auto next = static_cast<std::int32_t>(x);
    frac = x - static_cast<double>(next);
    phase += next - ip;
    while (phase >= factor) {
      phase -= factor;
      ++sample;
    }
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
  float* samples = line_ + history_;
  float* output = output_;
  while (availableInput() >= inputBlock_) {
    for (std::int32_t done = 0; done < inputBlock_;) {
      const std::int32_t run = std::min(inputBlock_ - done, kInputRingSize - in_.readIndex);
      const std::int16_t* from = inputRing_.get() + in_.readIndex;
      for (std::int32_t i = 0; i < run; ++i) samples[done + i] = static_cast<float>(from[i]);
      Advance(&in_.readIndex, &in_.readLap, run, kInputRingSize);
      done += run;
    }
    const std::int32_t length = history_ + inputBlock_;
    for (std::int32_t i = 0; i < length; ++i) reversed_[length - 1 - i] = line_[i];
    const std::int32_t count = Interpolate(output);
    // The newest input samples lead the next block's line.
    std::copy(samples + inputBlock_ - history_, samples + inputBlock_, line_);
    PostFilter(output, count);

    const std::int32_t keep = forcedCount != 0 ? std::min(forcedCount, count) : count;
    // Never overwrite output the caller has not read yet.
    if (availableOutput() + keep > kOutputRingSize) return false;
    const float scale = static_cast<float>(factor_);
    for (std::int32_t done = 0; done < keep;) {
      const std::int32_t run = std::min(keep - done, kOutputRingSize - out_.writeIndex);
      std::int16_t* to = outputRing_.get() + out_.writeIndex;
      for (std::int32_t k = 0; k < run; ++k) {
        const float v = scale * output[done + k];
        // Clipped, else truncated toward zero.
        to[k] = v > 32767.0f ? std::int16_t{32767}
                : v < -32768.0f ? std::int16_t{-32768}
                                : static_cast<std::int16_t>(v);
      }
      Advance(&out_.writeIndex, &out_.writeLap, run, kOutputRingSize);
      done += run;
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
