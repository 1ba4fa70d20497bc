#include "resample_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSMIRA_RESAMPLE_AVX2 1
#endif

namespace {

// One output of a group, summed alone (the tail of the eight-lane kernel, and the whole of
// the portable one).
inline float SumOne(const float* input, const float* coefficients, std::int32_t base,
                    std::int32_t offset, std::int32_t lane, std::int32_t terms) {
  const float* x = input + base + offset;
  float sum = 0.0f;
  for (std::int32_t m = 0; m < terms; ++m) sum += coefficients[m * 8 + lane] * x[-m];
  return sum;
}

void SumGroupsPortable(const float* input, const float* coefficients, const std::int32_t* base,
                       const std::int32_t* offsets, std::int32_t count, std::int32_t terms,
                       float* out) {
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t g = k / 8;
    out[k] = SumOne(input, coefficients + std::int64_t(g) * terms * 8, base[g], offsets[k], k % 8,
                    terms);
  }
}

inline float PostOne(const float* taps, std::int32_t tapCount, const float* x) {
  float y = 0.0f;
  for (std::int32_t i = 0; i < tapCount; ++i) y += taps[i] * x[-i];
  return y;
}

void PostFilterPortable(const float* taps, std::int32_t tapCount, const float* line,
                        std::int32_t count, float* out) {
  // Four outputs share the tap loop (each sum keeps its own order), which lets the
  // compiler use four-lane vectors.
  const float* x = line + (tapCount - 1);
  std::int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    float y[4] = {};
    for (std::int32_t i = 0; i < tapCount; ++i) {
      for (std::int32_t l = 0; l < 4; ++l) y[l] += taps[i] * x[k + l - i];
    }
    for (std::int32_t l = 0; l < 4; ++l) out[k + l] = y[l];
  }
  for (; k < count; ++k) out[k] = PostOne(taps, tapCount, x + k);
}

#ifdef OSMIRA_RESAMPLE_AVX2

// Lane l of a group reads input[base + offsets[l] - m]: eight consecutive samples from
// input[base - m] are loaded and the offsets pick each lane's sample out of them.
__attribute__((target("avx2"))) void SumGroupsAvx2(const float* input,
                                                    const float* coefficients,
                                                    const std::int32_t* base,
                                                    const std::int32_t* offsets,
                                                    std::int32_t count, std::int32_t terms,
                                                    float* out) {
  const std::int32_t groups = count / 8;
  std::int32_t g = 0;
  // Four groups per pass: their sums are independent, so each one's additions fill the
  // others' latency (an addition takes about four cycles before its sum can take the next
  // term).
  for (; g + 4 <= groups; g += 4) {
    const float* c0 = coefficients + std::int64_t(g) * terms * 8;
    const float* c1 = c0 + std::int64_t(terms) * 8;
    const float* c2 = c1 + std::int64_t(terms) * 8;
    const float* c3 = c2 + std::int64_t(terms) * 8;
    const float* x0 = input + base[g];
    const float* x1 = input + base[g + 1];
    const float* x2 = input + base[g + 2];
    const float* x3 = input + base[g + 3];
    const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8 * g));
    const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8 * g + 8));
    const __m256i d2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8 * g + 16));
    const __m256i d3 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8 * g + 24));
    __m256 s0 = _mm256_setzero_ps();
    __m256 s1 = _mm256_setzero_ps();
    __m256 s2 = _mm256_setzero_ps();
    __m256 s3 = _mm256_setzero_ps();
    for (std::int32_t m = 0; m < terms; ++m) {
      const __m256 w0 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(x0 - m), d0);
      const __m256 w1 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(x1 - m), d1);
      const __m256 w2 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(x2 - m), d2);
      const __m256 w3 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(x3 - m), d3);
      s0 = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_loadu_ps(c0 + 8 * m), w0));
      s1 = _mm256_add_ps(s1, _mm256_mul_ps(_mm256_loadu_ps(c1 + 8 * m), w1));
      s2 = _mm256_add_ps(s2, _mm256_mul_ps(_mm256_loadu_ps(c2 + 8 * m), w2));
      s3 = _mm256_add_ps(s3, _mm256_mul_ps(_mm256_loadu_ps(c3 + 8 * m), w3));
    }
    _mm256_storeu_ps(out + 8 * g, s0);
    _mm256_storeu_ps(out + 8 * g + 8, s1);
    _mm256_storeu_ps(out + 8 * g + 16, s2);
    _mm256_storeu_ps(out + 8 * g + 24, s3);
  }
  for (; g + 2 <= groups; g += 2) {
    const float* c0 = coefficients + std::int64_t(g) * terms * 8;
    const float* c1 = c0 + std::int64_t(terms) * 8;
    const float* x0 = input + base[g];
    const float* x1 = input + base[g + 1];
    const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8 * g));
    const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8 * g + 8));
    __m256 s0 = _mm256_setzero_ps();
    __m256 s1 = _mm256_setzero_ps();
    for (std::int32_t m = 0; m < terms; ++m) {
      const __m256 w0 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(x0 - m), d0);
      const __m256 w1 = _mm256_permutevar8x32_ps(_mm256_loadu_ps(x1 - m), d1);
      s0 = _mm256_add_ps(s0, _mm256_mul_ps(_mm256_loadu_ps(c0 + 8 * m), w0));
      s1 = _mm256_add_ps(s1, _mm256_mul_ps(_mm256_loadu_ps(c1 + 8 * m), w1));
    }
    _mm256_storeu_ps(out + 8 * g, s0);
    _mm256_storeu_ps(out + 8 * g + 8, s1);
  }
  for (; g < groups; ++g) {
    const float* c = coefficients + std::int64_t(g) * terms * 8;
    const float* x = input + base[g];
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8 * g));
    __m256 s = _mm256_setzero_ps();
    for (std::int32_t m = 0; m < terms; ++m) {
      const __m256 w = _mm256_permutevar8x32_ps(_mm256_loadu_ps(x - m), d);
      s = _mm256_add_ps(s, _mm256_mul_ps(_mm256_loadu_ps(c + 8 * m), w));
    }
    _mm256_storeu_ps(out + 8 * g, s);
  }
  for (std::int32_t k = groups * 8; k < count; ++k) {
    out[k] = SumOne(input, coefficients + std::int64_t(groups) * terms * 8, base[groups],
                    offsets[k], k % 8, terms);
  }
}

__attribute__((target("avx2"))) void PostFilterAvx2(const float* taps, std::int32_t tapCount,
                                                     const float* line, std::int32_t count,
                                                     float* out) {
  const float* x = line + (tapCount - 1);
  std::int32_t k = 0;
  // Eight sums of eight outputs each in flight, so that the additions' latency is covered.
  for (; k + 64 <= count; k += 64) {
    __m256 y[8];
    for (__m256& v : y) v = _mm256_setzero_ps();
    for (std::int32_t i = 0; i < tapCount; ++i) {
      const __m256 c = _mm256_broadcast_ss(taps + i);
      const float* xi = x + k - i;
      for (int l = 0; l < 8; ++l) y[l] = _mm256_add_ps(y[l], _mm256_mul_ps(c, _mm256_loadu_ps(xi + 8 * l)));
    }
    for (int l = 0; l < 8; ++l) _mm256_storeu_ps(out + k + 8 * l, y[l]);
  }
  for (; k + 32 <= count; k += 32) {
    __m256 y0 = _mm256_setzero_ps(), y1 = _mm256_setzero_ps();
    __m256 y2 = _mm256_setzero_ps(), y3 = _mm256_setzero_ps();
    for (std::int32_t i = 0; i < tapCount; ++i) {
      const __m256 c = _mm256_broadcast_ss(taps + i);
      const float* xi = x + k - i;
      y0 = _mm256_add_ps(y0, _mm256_mul_ps(c, _mm256_loadu_ps(xi)));
      y1 = _mm256_add_ps(y1, _mm256_mul_ps(c, _mm256_loadu_ps(xi + 8)));
      y2 = _mm256_add_ps(y2, _mm256_mul_ps(c, _mm256_loadu_ps(xi + 16)));
      y3 = _mm256_add_ps(y3, _mm256_mul_ps(c, _mm256_loadu_ps(xi + 24)));
    }
    _mm256_storeu_ps(out + k, y0);
    _mm256_storeu_ps(out + k + 8, y1);
    _mm256_storeu_ps(out + k + 16, y2);
    _mm256_storeu_ps(out + k + 24, y3);
  }
  for (; k + 8 <= count; k += 8) {
    __m256 y = _mm256_setzero_ps();
    for (std::int32_t i = 0; i < tapCount; ++i) {
      y = _mm256_add_ps(y, _mm256_mul_ps(_mm256_broadcast_ss(taps + i), _mm256_loadu_ps(x + k - i)));
    }
    _mm256_storeu_ps(out + k, y);
  }
  for (; k < count; ++k) out[k] = PostOne(taps, tapCount, x + k);
}

#endif

constexpr ResampleKernels kPortable{SumGroupsPortable, PostFilterPortable};

}  // namespace

const ResampleKernels& PortableResampleKernels() { return kPortable; }

const ResampleKernels& ResampleKernelsForThisMachine() {
#ifdef OSMIRA_RESAMPLE_AVX2
  static const ResampleKernels kernels = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? ResampleKernels{SumGroupsAvx2, PostFilterAvx2}
                                          : kPortable;
  }();
  return kernels;
#else
  return kPortable;
#endif
}
