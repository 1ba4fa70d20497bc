#include "re_sample.h"

#include <algorithm>
#include <bit>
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
  std::unique_ptr<std::int32_t[]> ints;
  std::int32_t groups = 0;
  const std::int32_t workLength = std::max(upsampledBlock, outputBlock);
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
    groups = (outputCapacity + 7) / 8;
    const std::size_t total = 2 * std::size_t(mainCount) +
                              std::size_t(factor) * maxTerms * coefficientsPerTerm +
                              std::size_t(history) + inputBlock + kLinePadding +
                              kCoefficientAlignment + std::size_t(groups) * 8 * maxTerms +
                              outputCapacity +
                              outputCapacity + 2 * std::size_t(postCount) + outputCapacity;
    // The rings are read only where they were written, so they need no clearing (which
    // would touch all of their 700 KB at once).
    inputRing = std::make_unique_for_overwrite<std::int16_t[]>(kInputRingSize);
    outputRing = std::make_unique_for_overwrite<std::int16_t[]>(kOutputRingSize);
    floats = std::make_unique<float[]>(total);  // value-initialised: zeros
    ints = std::make_unique<std::int32_t[]>(std::size_t(outputCapacity) + groups +
                                            std::size_t(groups) * 8);
  }

  pending_ = ended_ = false;
  in_ = Ring{};
  out_ = Ring{};
  inputRing_ = std::move(inputRing);
  outputRing_ = std::move(outputRing);
  floats_ = std::move(floats);
  ints_ = std::move(ints);
  factor_ = factor;
  inputBlock_ = inputBlock;
  upsampledBlock_ = upsampledBlock;
  outputCapacity_ = outputCapacity;
  mainTapCount_ = mainCount;
  postTapCount_ = postCount;
  fraction_ = 0.0;
  position_ = 0;
  scheduled_ = false;
  taps_ = terms_ = phaseCoefficients_ = line_ = groupCoefficients_ = slotFraction_ = output_ =
      postTaps_ = delay_ = nullptr;
  slotPhase_ = groupBase_ = laneOffsets_ = nullptr;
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
  // Each group's coefficient rows start on a cache line, so that no row straddles two.
  groupCoefficients_ = line_ + history + inputBlock + kLinePadding;
  groupCoefficients_ += (kCoefficientAlignment -
                         reinterpret_cast<std::uintptr_t>(groupCoefficients_) / sizeof(float) %
                             kCoefficientAlignment) %
                        kCoefficientAlignment;
  slotFraction_ = groupCoefficients_ + std::size_t(groups) * 8 * maxTerms;
  output_ = slotFraction_ + outputCapacity;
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
  slotPhase_ = ints_.get();
  groupBase_ = slotPhase_ + outputCapacity;
  laneOffsets_ = groupBase_ + groups;
  std::fill_n(slotPhase_, outputCapacity, -1);  // no slot holds coefficients yet
  step_ = static_cast<double>(upsampledBlock) / static_cast<double>(outputBlock);
  // The eight-lane kernel needs the eight outputs of a group to reach back from at most
  // eight consecutive input samples: at most one input sample per output, which holds
  // whenever the rate goes up.
  kernels_ = step_ <= factor ? &ResampleKernelsForThisMachine() : &PortableResampleKernels();
  // Per first tap index (the phase), the taps it evaluates, in order, one contiguous row
  // per coefficient: linear t[j], s[j]; cubic s[j], s[j+1], t[j] - s[j], t[j+1] - s[j+1].
  for (std::int32_t first = 0; first < factor; ++first) {
    const std::int32_t terms = first <= n - 2 ? (n - 2 - first) / factor + 1 : 0;
    termsByPhase_[first] = terms;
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

std::uint32_t Bits(float v) { return std::bit_cast<std::uint32_t>(v); }

}  // namespace

void CReSample::WriteCoefficients(std::int32_t slot, std::int32_t phase, float f) {
  // Slot k's coefficients are column k % 8 of its group's rows; the taps its phase does not
  // evaluate stay 0, which adds exactly nothing to a sum that starts at +0.
  float* column = groupCoefficients_ + std::size_t(slot / 8) * maxTerms_ * 8 + slot % 8;
  const float* c = phaseRows_[phase];
  const std::int32_t terms = termsByPhase_[phase];
  const std::int32_t stride = maxTerms_;
  if (quality_ == 0) {
    // Linear: t[j] + f s[j].
    for (std::int32_t m = 0; m < terms; ++m) column[8 * m] = c[m] + f * c[stride + m];
  } else {
    // Cubic: s[j] g^3 + s[j+1] f^3 + (t[j] - s[j]) g + (t[j+1] - s[j+1]) f, g = 1 - f.
    const float g = 1.0f - f;
    const float g3 = g * g * g, f3 = f * f * f;
    for (std::int32_t m = 0; m < terms; ++m) {
      column[8 * m] = c[m] * g3 + c[stride + m] * f3 + c[2 * stride + m] * g +
                      c[3 * stride + m] * f;
    }
  }
  for (std::int32_t m = terms; m < maxTerms_; ++m) column[8 * m] = 0.0f;
  slotPhase_[slot] = phase;
  slotFraction_[slot] = f;
}

std::int32_t CReSample::Interpolate(float* output) {
  if (scheduled_ && position_ == scheduleStart_ &&
      std::bit_cast<std::uint64_t>(fraction_) == std::bit_cast<std::uint64_t>(scheduleStartFraction_)) {
    // The same start gives the same schedule, which the slots still hold: this is the case
    // of every block when the step and the block's span are exact binary fractions (as the
    // quality-2 steps are), so no per-output bookkeeping runs then.
    kernels_->sumPeriodic(line_ + history_, groupCoefficients_, schedulePeriod_, groupBase_,
                          laneOffsets_, scheduleCount_, maxTerms_, output);
    position_ = scheduleEnd_;
    fraction_ = scheduleEndFraction_;
    return scheduleCount_;
  }
  const std::int32_t factor = factor_;
  // The block as the filter sees it is the input zero-stuffed by the factor: upsampled
  // position w holds input sample w / L when L divides w, else 0. Tap j of an output at
  // integer position ip meets upsampled position ip - 2 - j (relative to the block), so only
  // the taps j = first, first + L, ... with first = (ip - 2) mod L (the phase) meet a
  // sample; the others multiply an exact zero and add exactly nothing to a sum that starts
  // at +0, so they are skipped with the result unchanged bit for bit. The samples they meet
  // are consecutive input samples going back from (ip - 2 - first) / L.
  //
  // An output's coefficients depend only on its phase and its fraction, and the outputs of
  // consecutive blocks repeat them almost exactly (the carried position drifts by rounding
  // only), so each output slot keeps its coefficients and recomputes them only when its
  // phase or fraction changed.
  //
  // The carried position (integer part and fraction) is where this block's first output
  // lies; every later output is one step further, so block joins stay seamless.
  // Locals throughout: the loop writes through int and float pointers, which could alias
  // the members otherwise.
  const std::int32_t upsampled = upsampledBlock_;
  const std::int32_t capacity = outputCapacity_;
  const double step = step_;
  std::int32_t* const slotPhase = slotPhase_;
  const float* const slotFraction = slotFraction_;
  std::int32_t* const groupBase = groupBase_;
  std::int32_t* const laneOffsets = laneOffsets_;
  double x = position_ + fraction_;
  std::int32_t ip = position_;
  double frac = fraction_;
  std::int32_t count = 0;
  // ip - 2 split into whole multiples of the factor and a phase, kept up to date as ip grows
  // (no division per output).
  std::int32_t phase = (ip - 2) % factor;
  if (phase < 0) phase += factor;
  std::int32_t sample = (ip - 2 - phase) / factor;
  std::int32_t base = sample;
  while (x < upsampled && count < capacity) {
    const auto f = static_cast<float>(frac);
    if (slotPhase[count] != phase || Bits(slotFraction[count]) != Bits(f)) {
      WriteCoefficients(count, phase, f);
    }
    if (count % 8 == 0) {
      base = sample;
      groupBase[count / 8] = base;
    }
    laneOffsets[count] = sample - base;
    ++count;
    x += step;
    // x is never negative, so truncation is its floor.
    const auto next = static_cast<std::int32_t>(x);
    frac = x - static_cast<double>(next);
    phase += next - ip;
    ip = next;
    // One wrap at most while the step is within the factor (the rate goes up); the loop
    // covers any other step.
    const bool wrap = phase >= factor;
    phase -= wrap ? factor : 0;
    sample += wrap ? 1 : 0;
    while (phase >= factor) {
      phase -= factor;
      ++sample;
    }
  }
  // Groups whose slots all repeat the phases and fractions of the slots a whole number of
  // groups earlier hold the same coefficients: the smallest such number lets the sums read
  // each distinct group's coefficients once (it is the whole block when nothing repeats).
  const std::int32_t groups = (count + 7) / 8;
  std::int32_t period = std::max(groups, 1);
  for (std::int32_t p = 1; p < groups; ++p) {
    std::int32_t k = 8 * p;
    while (k < count && slotPhase[k] == slotPhase[k - 8 * p] &&
           Bits(slotFraction[k]) == Bits(slotFraction[k - 8 * p])) {
      ++k;
    }
    if (k == count) {
      period = p;
      break;
    }
  }
  kernels_->sumPeriodic(line_ + history_, groupCoefficients_, period, groupBase_, laneOffsets_,
                        count, maxTerms_, output);
  scheduled_ = true;
  schedulePeriod_ = period;
  scheduleStart_ = position_;
  scheduleStartFraction_ = fraction_;
  scheduleCount_ = count;
  position_ = ip - upsampledBlock_;
  fraction_ = frac;
  scheduleEnd_ = position_;
  scheduleEndFraction_ = fraction_;
  return count;
}

void CReSample::PostFilter(float* output, std::int32_t count) {
  // y[k] = sum of p[i] x[k - i], i = 0 .. M - 1, in that order, as a shifted delay line
  // gives it. The inputs (written by Interpolate) follow the M - 1 newest of the previous
  // block in one line, so nothing shifts per output.
  const std::int32_t m = postTapCount_;
  float* line = delay_;  // [M - 1 carried inputs][this block's inputs]
  kernels_->postFilter(postTaps_, m, line, count, output);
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
      kernels_->toFloat(inputRing_.get() + in_.readIndex, run, samples + done);
      Advance(&in_.readIndex, &in_.readLap, run, kInputRingSize);
      done += run;
    }
    // The interpolated block goes straight into the post filter's line.
    const std::int32_t count = Interpolate(delay_ + (postTapCount_ - 1));
    // The newest input samples lead the next block's line.
    std::copy(samples + inputBlock_ - history_, samples + inputBlock_, line_);
    PostFilter(output, count);

    const std::int32_t keep = forcedCount != 0 ? std::min(forcedCount, count) : count;
    // Never overwrite output the caller has not read yet.
    if (availableOutput() + keep > kOutputRingSize) return false;
    const float scale = static_cast<float>(factor_);
    for (std::int32_t done = 0; done < keep;) {
      const std::int32_t run = std::min(keep - done, kOutputRingSize - out_.writeIndex);
      // Clipped, else truncated toward zero.
      kernels_->toInt16(output + done, run, scale, outputRing_.get() + out_.writeIndex);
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
