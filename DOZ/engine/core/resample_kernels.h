// The inner loops of the output rate converter (CReSample): the interpolation sums, the
// post filter and the sample conversions, each in a portable form and, where the processor
// has AVX2 or AVX-512F, an eight- or sixteen-lane form. Every form adds each sum's products
// in the same order from +0 with separate multiplies and adds, so they give the same bits;
// the choice only changes speed.
//
// Samples and coefficients are 32-bit floats on the 16-bit sample scale (no units beyond
// that). Nothing here allocates, keeps state or touches shared data: any thread may call
// these on its own buffers.
#pragma once

#include <cstdint>

struct ResampleKernels {
  // Interpolation sums of `count` outputs, taken in groups of eight: output k = 8g + l is
  //   sum over m = 0 .. terms - 1, in that order, of
  //   coefficients[(g * terms + m) * 8 + l] * input[base[g] + offsets[k] - m].
  // `coefficients` holds one row of eight per group and term;
  // `base` one entry per group, `offsets` one per output, each in 0 .. 7.
  // input[base[g] - terms + 1 .. base[g] + 7] must be readable (finite or not: only the
  // samples the offsets select enter a sum). Writes out[0 .. count).
  void (*sumGroups)(const float* input, const float* coefficients, const std::int32_t* base,
                    const std::int32_t* offsets, std::int32_t count, std::int32_t terms,
                    float* out);

  // The same sums where group g takes the coefficient rows of group g % period
  // (period >= 1): `coefficients` holds the rows of the first min(period, groups) groups.
  // The sixteen-lane form sums the groups that share rows together, reading each row once
  // for all of them.
  void (*sumPeriodic)(const float* input, const float* coefficients, std::int32_t period,
                      const std::int32_t* base, const std::int32_t* offsets, std::int32_t count,
                      std::int32_t terms, float* out);

  // Post filter of `count` outputs:
  //   out[k] = sum over i = 0 .. tapCount - 1, in that order, of taps[i] * line[tapCount - 1 + k - i],
  // reading line[0 .. tapCount - 1 + count). `out` must not overlap `line`.
  void (*postFilter)(const float* taps, std::int32_t tapCount, const float* line,
                     std::int32_t count, float* out);

  // Samples in: out[k] = (float)in[k], k = 0 .. count - 1.
  void (*toFloat)(const std::int16_t* in, std::int32_t count, float* out);

  // Samples out: out[k] = the truncation toward zero of min(max(scale * in[k], -32768),
  // 32767); `in` must hold no NaN.
  void (*toInt16)(const float* in, std::int32_t count, float scale, std::int16_t* out);
};

// The portable kernels.
const ResampleKernels& PortableResampleKernels();

// The fastest kernels this processor runs (chosen once, on first use).
const ResampleKernels& ResampleKernelsForThisMachine();
