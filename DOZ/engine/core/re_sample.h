// CReSample: the output rate converter of one instance slot, from the engine's 44,100 Hz
// to 48,000 or 96,000 Hz, 16-bit mono in and out.
//
// Each block of 441 input samples is zero-stuffed by the oversampling factor L (1, 6 or
// 10), a low-pass FIR is evaluated at fractional positions of the upsampled block (its
// taps interpolated linearly, or by a cubic spline for quality 1 and 2), the result is
// smoothed by a short post FIR and scaled by L. The zero-stuffing is never materialised:
// each output evaluates only the taps that meet an input sample (polyphase), which gives
// the same sums bit for bit. Two sample rings decouple the engine's
// 256-sample steps from the 441-sample blocks and the caller's output capacity: a step
// yields nothing while fewer than 441 input samples wait, otherwise one block of about
// output rate / 100 samples (480 or 960). The interpolation position is carried from
// block to block, so the output is one continuous stream.
//
// Memory: Setup allocates everything (nothing at equal rates); Push, Pull and Flush never
// allocate.
// Cost: only the non-zero products of the zero-stuffed block are evaluated (one in L);
// each output's interpolated coefficients are kept from block to block and recomputed only
// when its position within the block changed, and the whole per-output schedule is reused
// while blocks start at the same position; outputs whose coefficients repeat within the
// block share them; the sums run eight or sixteen outputs at a time where the processor
// allows (resample_kernels.h).
// Threads: none of its own; one caller at a time (the slot's host thread).
#pragma once

#include <cstdint>
#include <memory>

#include "osmira/doz_records.h"
#include "resample_config.h"
#include "resample_kernels.h"

class CReSample {
 public:
  static constexpr std::int32_t kInputRingSize = 112896;   // 256 x 441 samples
  static constexpr std::int32_t kOutputRingSize = 245760;  // samples
  static constexpr std::int32_t kLinePadding = 8;  // floats readable past the input line
  static constexpr std::int32_t kCoefficientAlignment = 16;  // floats (one cache line)

  CReSample();  // revision 2, quality 0, then ReadConfig()
  explicit CReSample(const ResampleConfig& config);
  virtual ~CReSample();
  CReSample(const CReSample&) = delete;
  CReSample& operator=(const CReSample&) = delete;

  // Reads the configuration file (registry value ROOT_PATH) into revision and quality.
  void ReadConfig();
  void SetConfig(const ResampleConfig& config);

  // Prepares conversion from inputRate to outputRate (Hz); clears both rings, the carried
  // position and the ended flag. Equal rates leave no conversion set up (Push, Pull and
  // Flush then fail). Returns false, with no conversion set up, for an output rate the
  // tables do not cover. Allocation failure throws std::bad_alloc and leaves the
  // converter as it was.
  bool Setup(float inputRate, float outputRate);

  // Appends `count` input samples. False when no conversion is set up, for a negative
  // count, or when the input ring lacks room (nothing is written then).
  bool Push(const std::int16_t* samples, std::int32_t count);

  // Converts every waiting input block, then copies up to out->count (the capacity) of the
  // converted samples into `samples` and writes the number copied into out->count (0
  // while the converter waits for input). False when no conversion is set up or the
  // converter has ended.
  bool Pull(std::int16_t* samples, DOZOutputBuffer* out);

  // Drains at the end of input: the waiting input is padded with zeros to one block and
  // converted, and only the outputs that stand for real input are kept; the converted
  // samples are then delivered like Pull. Call until a call delivers 0 samples: that call
  // ends the converter, and every later Pull or Flush fails until the next Setup.
  bool Flush(std::int16_t* samples, DOZOutputBuffer* out);

  // Inspection (tests and diagnostics).
  std::uint32_t revision() const { return revision_; }
  std::uint32_t quality() const { return quality_; }
  std::int32_t factor() const { return factor_; }
  std::int32_t mainTapCount() const { return mainTapCount_; }
  std::int32_t postTapCount() const { return postTapCount_; }
  std::int32_t outputBlockSize() const { return outputBlock_; }
  std::int64_t availableInput() const;
  std::int64_t availableOutput() const;
  bool ended() const { return ended_; }

 private:
  struct Ring {
    std::int32_t writeIndex = 0;
    std::int64_t writeLap = 0;
    std::int32_t readIndex = 0;
    std::int64_t readLap = 0;
  };

  bool Converting() const { return inputBlock_ != outputBlock_; }
  bool Process(std::int32_t forcedCount);
  void WriteCoefficients(std::int32_t slot, std::int32_t phase, float f);
  std::int32_t Interpolate(float* output);
  void PostFilter(float* output, std::int32_t count);
  bool ReadOutput(std::int16_t* samples, DOZOutputBuffer* out);
  void WriteInput(const std::int16_t* samples, std::int32_t count);
  void WriteInputZeros(std::int32_t count);

  bool pending_ = false;
  bool ended_ = false;
  Ring in_;
  Ring out_;
  std::int32_t inputBlock_ = 0;
  std::int32_t upsampledBlock_ = 0;
  std::int32_t outputBlock_ = 0;
  std::int32_t factor_ = 6;
  std::int32_t mainTapCount_ = 0;
  std::int32_t outputCapacity_ = 0;  // room for one block's outputs (W or output block + 2)
  // One allocation: main taps t[N], tap terms s[N], the per-phase coefficient tables
  // (factor x maxTerms x 2 or 4), the input line (history, then one block of input samples,
  // then padding the kernels may read past the block), the output slots' coefficients (per
  // group of eight outputs, maxTerms rows of eight, from a cache-line boundary) and
  // fractions, one block's outputs, post taps p[M], the post-filter input line (M - 1
  // carried inputs, then one block's, where the interpolation sums are written).
  std::unique_ptr<float[]> floats_;
  float* taps_ = nullptr;
  float* terms_ = nullptr;
  float* phaseCoefficients_ = nullptr;
  float* line_ = nullptr;
  float* groupCoefficients_ = nullptr;
  float* slotFraction_ = nullptr;  // the fraction each slot's coefficients were made for
  float* output_ = nullptr;
  float* postTaps_ = nullptr;
  float* delay_ = nullptr;
  // One allocation: each output slot's phase (-1: no coefficients yet), each group's first
  // input sample and each output's offset from it.
  std::unique_ptr<std::int32_t[]> ints_;
  std::int32_t* slotPhase_ = nullptr;
  std::int32_t* groupBase_ = nullptr;
  std::int32_t* laneOffsets_ = nullptr;
  const ResampleKernels* kernels_ = nullptr;
  std::int32_t maxTerms_ = 0;  // taps an output evaluates at most
  std::int32_t history_ = 0;   // input samples kept from the previous block
  double fraction_ = 0.0;
  double step_ = 0.0;
  std::int32_t position_ = 0;  // integer part of the carried interpolation position
  // The block schedule (each output's phase, fraction, group base and lane offset) is a
  // function of the block's starting position alone; the last one made is kept with the
  // start it was made for, the outputs it gave and the position it ended at, so that a
  // block starting where it started reuses it whole.
  bool scheduled_ = false;
  std::int32_t scheduleStart_ = 0;
  double scheduleStartFraction_ = 0.0;
  std::int32_t scheduleCount_ = 0;
  std::int32_t schedulePeriod_ = 1;  // groups after which the slots' coefficients repeat
  std::int32_t scheduleEnd_ = 0;
  double scheduleEndFraction_ = 0.0;
  std::int32_t postTapCount_ = 0;
  // Taps evaluated per output for each first tap index 0 .. factor - 1.
  std::int32_t termsByPhase_[10] = {};
  const float* phaseRows_[10] = {};  // each phase's coefficient rows
  std::unique_ptr<std::int16_t[]> inputRing_;
  std::unique_ptr<std::int16_t[]> outputRing_;
  std::uint32_t revision_ = 2;
  std::uint32_t quality_ = 0;
};
