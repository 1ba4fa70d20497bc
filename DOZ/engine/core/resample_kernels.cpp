#include "resample_kernels.h"

#include <algorithm>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define OSMIRA_RESAMPLE_X86 1
#endif

namespace {

// One output of a group, summed alone (the tails of the vector kernels, and the whole of
// the portable one).
inline float SumOne(const float* input, const float* coefficients, std::int32_t base,
                    std::int32_t offset, std::int32_t lane, std::int32_t terms) {
  const float* x = input + base + offset;
  float sum = 0.0f;
  for (std::int32_t m = 0; m < terms; ++m) sum += coefficients[m * 8 + lane] * x[-m];
  return sum;
}

void SumPeriodicPortable(const float* input, const float* coefficients, std::int32_t period,
                         const std::int32_t* base, const std::int32_t* offsets,
                         std::int32_t count, std::int32_t terms, float* out) {
  for (std::int32_t k = 0; k < count; ++k) {
    const std::int32_t g = k / 8;
    out[k] = SumOne(input, coefficients + std::int64_t(g % period) * terms * 8, base[g],
                    offsets[k], k % 8, terms);
  }
}

// Without shared rows: every group its own (a period no block reaches).
constexpr std::int32_t kNoPeriod = 0x7fffffff;

void SumGroupsPortable(const float* input, const float* coefficients, const std::int32_t* base,
                       const std::int32_t* offsets, std::int32_t count, std::int32_t terms,
                       float* out) {
  SumPeriodicPortable(input, coefficients, kNoPeriod, base, offsets, count, terms, out);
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

void ToFloatPortable(const std::int16_t* in, std::int32_t count, float* out) {
  for (std::int32_t k = 0; k < count; ++k) out[k] = static_cast<float>(in[k]);
}

inline std::int16_t ToInt16One(float v, float scale) {
  return static_cast<std::int16_t>(std::min(std::max(scale * v, -32768.0f), 32767.0f));
}

void ToInt16Portable(const float* in, std::int32_t count, float scale, std::int16_t* out) {
  for (std::int32_t k = 0; k < count; ++k) out[k] = ToInt16One(in[k], scale);
}

#ifdef OSMIRA_RESAMPLE_X86

// Lane l of a group reads input[base + offsets[l] - m] (see below). The sums of groups
// [from, count / 8) one group at a time, then of the outputs past the last whole group:
// the tail both machine kernels leave after their wide passes.
__attribute__((target("avx2"))) inline void SumRemainingAvx2(const float* input,
                                                             const float* coefficients,
                                                             std::int32_t period,
                                                             const std::int32_t* base,
                                                             const std::int32_t* offsets,
                                                             std::int32_t from, std::int32_t count,
                                                             std::int32_t terms, float* out) {
  const std::int32_t groups = count / 8;
  const std::int64_t row = std::int64_t(terms) * 8;
  auto rows = [&](std::int32_t g) { return coefficients + (g % period) * row; };
  for (std::int32_t g = from; g < groups; ++g) {
    const float* c = rows(g);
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
    out[k] = SumOne(input, rows(groups), base[groups], offsets[k], k % 8, terms);
  }
}

// Lane l of a group reads input[base + offsets[l] - m]: eight consecutive samples from
// input[base - m] are loaded and the offsets pick each lane's sample out of them.
__attribute__((target("avx2"))) void SumPeriodicAvx2(const float* input,
                                                      const float* coefficients,
                                                      std::int32_t period,
                                                      const std::int32_t* base,
                                                      const std::int32_t* offsets,
                                                      std::int32_t count, std::int32_t terms,
                                                      float* out) {
  const std::int32_t groups = count / 8;
  const std::int64_t row = std::int64_t(terms) * 8;  // one group's coefficients
  auto rows = [&](std::int32_t g) { return coefficients + (g % period) * row; };
  std::int32_t g = 0;
  // Four groups per pass: their sums are independent, so each one's additions fill the
  // others' latency (an addition takes about four cycles before its sum can take the next
  // term).
  for (; g + 4 <= groups; g += 4) {
    const float* c0 = rows(g);
    const float* c1 = rows(g + 1);
    const float* c2 = rows(g + 2);
    const float* c3 = rows(g + 3);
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
  SumRemainingAvx2(input, coefficients, period, base, offsets, g, count, terms, out);
}

__attribute__((target("avx2"))) void SumGroupsAvx2(const float* input,
                                                    const float* coefficients,
                                                    const std::int32_t* base,
                                                    const std::int32_t* offsets,
                                                    std::int32_t count, std::int32_t terms,
                                                    float* out) {
  SumPeriodicAvx2(input, coefficients, kNoPeriod, base, offsets, count, terms, out);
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

__attribute__((target("avx2"))) void ToFloatAvx2(const std::int16_t* in, std::int32_t count,
                                                  float* out) {
  std::int32_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k));
    _mm256_storeu_ps(out + k, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(v)));
  }
  for (; k < count; ++k) out[k] = static_cast<float>(in[k]);
}

__attribute__((target("avx2"))) void ToInt16Avx2(const float* in, std::int32_t count,
                                                  float scale, std::int16_t* out) {
  const __m256 s = _mm256_set1_ps(scale);
  const __m256 low = _mm256_set1_ps(-32768.0f);
  const __m256 high = _mm256_set1_ps(32767.0f);
  std::int32_t k = 0;
  for (; k + 16 <= count; k += 16) {
    // Clipped, then truncated; the pack's saturation never acts on clipped values.
    const __m256 a = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(s, _mm256_loadu_ps(in + k)), low), high);
    const __m256 b = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(s, _mm256_loadu_ps(in + k + 8)), low), high);
    const __m256i packed = _mm256_packs_epi32(_mm256_cvttps_epi32(a), _mm256_cvttps_epi32(b));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                        _mm256_permute4x64_epi64(packed, 0xD8));  // undo the per-lane packing
  }
  for (; k < count; ++k) out[k] = ToInt16One(in[k], scale);
}

// Sixteen lanes: two groups of eight share each vector, the first group in the low half and
// the second in the high half, so a pair's coefficients are its two groups' rows side by
// side. When the second group starts at most eight samples after the first, one load from
// the first group's base covers both (lanes past the second group's last sample are not
// loaded), else each half is loaded from its own base.
// (The merge-masked forms with every lane selected are the plain instructions; they are
// used where GCC 12 warns that the plain intrinsics' undefined pass-through value may be
// used uninitialised.)
__attribute__((target("avx512f"))) inline __m512 Join(__m256 low, __m256 high) {
  const __m512d wide = _mm512_castpd256_pd512(_mm256_castps_pd(low));
  return _mm512_castpd_ps(_mm512_mask_insertf64x4(wide, 0xFF, wide, _mm256_castps_pd(high), 1));
}

__attribute__((target("avx512f"))) inline __m512 Permute(__m512i index, __m512 v) {
  return _mm512_mask_permutexvar_ps(v, 0xFFFF, index, v);
}

struct PairInput {
  const float* x0;
  const float* x1;
  __m512i index;       // lane offsets into the one load from x0 (when shared)
  __m512i splitIndex;  // lane offsets into the loads from x0 and x1, one per half
  __mmask16 mask;      // the lanes of the one load from x0 both groups read
  bool shared;         // one load can serve both halves
};

__attribute__((target("avx512f"))) inline PairInput MakePairInput(const float* input,
                                                                  const std::int32_t* base,
                                                                  const std::int32_t* offsets,
                                                                  std::int32_t g) {
  PairInput p;
  p.x0 = input + base[g];
  p.x1 = input + base[g + 1];
  const std::int32_t gap = base[g + 1] - base[g];
  p.shared = gap >= 0 && gap <= 8;
  const __m256i d0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8 * g));
  const __m256i d1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8 * g + 8));
  const __m512i wide = _mm512_castsi256_si512(d0);
  p.index = _mm512_mask_inserti64x4(wide, 0xFF, wide,
                                    _mm256_add_epi32(d1, _mm256_set1_epi32(p.shared ? gap : 0)), 1);
  p.splitIndex = _mm512_mask_inserti64x4(wide, 0xFF, wide,
                                         _mm256_add_epi32(d1, _mm256_set1_epi32(8)), 1);
  p.mask = p.shared ? static_cast<__mmask16>((1u << (gap + 8)) - 1u) : __mmask16{0};
  return p;
}

template <bool kShared>
__attribute__((target("avx512f"))) inline __m512 PairSamples(const PairInput& p,
                                                             std::int32_t m) {
  if (kShared) return Permute(p.index, _mm512_maskz_loadu_ps(p.mask, p.x0 - m));
  return Permute(p.splitIndex, Join(_mm256_loadu_ps(p.x0 - m), _mm256_loadu_ps(p.x1 - m)));
}

// S pair rows, each summed for R pairs of groups that share it: S x R sums in flight, so
// that each one's additions fill the others' latency, and each row is loaded once per term
// for its R pairs. rows[2s], rows[2s + 1] are pair s's two coefficient rows; pairs[s * R + r]
// and outs[s * R + r] the r-th pair summed with them and where its sixteen sums go.
template <int S, int R, bool kShared>
__attribute__((target("avx512f"))) void SumPairsAvx512(const float* const* rows,
                                                       const PairInput* pairs,
                                                       std::int32_t terms, float* const* outs) {
  __m512 s[S * R];
  for (__m512& v : s) v = _mm512_setzero_ps();
  for (std::int32_t m = 0; m < terms; ++m) {
    for (int a = 0; a < S; ++a) {
      const __m512 w = Join(_mm256_loadu_ps(rows[2 * a] + 8 * m), _mm256_loadu_ps(rows[2 * a + 1] + 8 * m));
      for (int r = 0; r < R; ++r) {
        s[a * R + r] = _mm512_add_ps(s[a * R + r],
                                     _mm512_mul_ps(w, PairSamples<kShared>(pairs[a * R + r], m)));
      }
    }
  }
  for (int j = 0; j < S * R; ++j) _mm512_storeu_ps(outs[j], s[j]);
}

// The same where the R pairs of each row lie `stride` samples apart with the same lane
// offsets and one load each (the block repeating itself): each row's pairs share one
// pointer, index and mask.
template <int S, int R>
__attribute__((target("avx512f"))) void SumRepeatsAvx512(const float* const* rows,
                                                         const PairInput* pairs,
                                                         std::int32_t stride,
                                                         std::int32_t terms, float* const* outs) {
  __m512 s[S * R];
  for (__m512& v : s) v = _mm512_setzero_ps();
  for (std::int32_t m = 0; m < terms; ++m) {
    for (int a = 0; a < S; ++a) {
      const __m512 w = Join(_mm256_loadu_ps(rows[2 * a] + 8 * m), _mm256_loadu_ps(rows[2 * a + 1] + 8 * m));
      const float* x = pairs[a * R].x0 - m;
      for (int r = 0; r < R; ++r) {
        const __m512 v = _mm512_maskz_loadu_ps(pairs[a * R].mask, x + r * stride);
        s[a * R + r] = _mm512_add_ps(s[a * R + r], _mm512_mul_ps(w, Permute(pairs[a * R].index, v)));
      }
    }
  }
  for (int j = 0; j < S * R; ++j) _mm512_storeu_ps(outs[j], s[j]);
}

template <int S, int R>
__attribute__((target("avx512f"))) void SumPairsAvx512(const float* const* rows,
                                                       const PairInput* pairs,
                                                       const std::int32_t* offsets,
                                                       const std::int32_t* groupOf,
                                                       std::int32_t terms, float* const* outs) {
  bool shared = true;
  for (int j = 0; j < S * R; ++j) shared = shared && pairs[j].shared;
  if (shared && R > 1) {
    // Repeats: the same gap, lane offsets and sample distance for every pair of a row.
    const std::int32_t stride = static_cast<std::int32_t>(pairs[1].x0 - pairs[0].x0);
    bool repeats = true;
    for (int a = 0; a < S && repeats; ++a) {
      const PairInput& first = pairs[a * R];
      for (int r = 1; r < R && repeats; ++r) {
        const PairInput& p = pairs[a * R + r];
        repeats = p.mask == first.mask && p.x0 - first.x0 == std::ptrdiff_t(r) * stride &&
                  std::equal(offsets + 8 * groupOf[a * R], offsets + 8 * groupOf[a * R] + 16,
                             offsets + 8 * groupOf[a * R + r]);
      }
    }
    if (repeats) {
      SumRepeatsAvx512<S, R>(rows, pairs, stride, terms, outs);
      return;
    }
  }
  if (shared) {
    SumPairsAvx512<S, R, true>(rows, pairs, terms, outs);
  } else {
    SumPairsAvx512<S, R, false>(rows, pairs, terms, outs);
  }
}

__attribute__((target("avx512f"))) void SumPeriodicAvx512(const float* input,
                                                        const float* coefficients,
                                                        std::int32_t period,
                                                        const std::int32_t* base,
                                                        const std::int32_t* offsets,
                                                        std::int32_t count,
                                                        std::int32_t terms, float* out) {
  const std::int32_t groups = count / 8;
  const std::int64_t row = std::int64_t(terms) * 8;  // one group's coefficients
  auto rows = [&](std::int32_t g) { return coefficients + (g % period) * row; };
  // Pairs start at even groups, so the span after which a pair's rows repeat is an even
  // multiple of the period; without a repeat within the block, the span is all whole pairs.
  const std::int32_t pairedGroups = groups - groups % 2;
  std::int32_t span = pairedGroups;
  if (period < groups) span = std::min(period % 2 == 0 ? period : 2 * period, pairedGroups);
  const std::int32_t repeats = span > 0 ? groups / span : 0;
  // Pair rows b, b + 2, ... of the span, each summed for `repeats` pairs b + j * span, in
  // passes of up to eight sums.
  for (std::int32_t j0 = 0; j0 < repeats; j0 += 4) {
    const std::int32_t r = std::min<std::int32_t>(repeats - j0, 4);
    for (std::int32_t b = 0; b < span;) {
      const std::int32_t left = (span - b) / 2;  // pair rows not summed yet
      const std::int32_t s = r == 1 ? (left >= 4 ? 4 : 1) : (left >= 2 ? 2 : 1);
      const float* pairRows[8];
      PairInput pairs[8];
      float* outs[8];
      std::int32_t groupOf[8];
      for (std::int32_t a = 0; a < s; ++a) {
        pairRows[2 * a] = rows(b + 2 * a);
        pairRows[2 * a + 1] = rows(b + 2 * a + 1);
        for (std::int32_t q = 0; q < r; ++q) {
          const std::int32_t g = b + 2 * a + (j0 + q) * span;
          pairs[a * r + q] = MakePairInput(input, base, offsets, g);
          outs[a * r + q] = out + 8 * g;
          groupOf[a * r + q] = g;
        }
      }
      switch (s * 8 + r) {
        case 4 * 8 + 1: SumPairsAvx512<4, 1>(pairRows, pairs, offsets, groupOf, terms, outs); break;
        case 1 * 8 + 1: SumPairsAvx512<1, 1>(pairRows, pairs, offsets, groupOf, terms, outs); break;
        case 2 * 8 + 2: SumPairsAvx512<2, 2>(pairRows, pairs, offsets, groupOf, terms, outs); break;
        case 1 * 8 + 2: SumPairsAvx512<1, 2>(pairRows, pairs, offsets, groupOf, terms, outs); break;
        case 2 * 8 + 3: SumPairsAvx512<2, 3>(pairRows, pairs, offsets, groupOf, terms, outs); break;
        case 1 * 8 + 3: SumPairsAvx512<1, 3>(pairRows, pairs, offsets, groupOf, terms, outs); break;
        case 2 * 8 + 4: SumPairsAvx512<2, 4>(pairRows, pairs, offsets, groupOf, terms, outs); break;
        default: SumPairsAvx512<1, 4>(pairRows, pairs, offsets, groupOf, terms, outs); break;
      }
      b += 2 * s;
    }
  }
  // The whole groups after the last whole span, one at a time, then the last part group.
  SumRemainingAvx2(input, coefficients, period, base, offsets, repeats * span, count, terms, out);
}

__attribute__((target("avx512f"))) void SumGroupsAvx512(const float* input,
                                                      const float* coefficients,
                                                      const std::int32_t* base,
                                                      const std::int32_t* offsets,
                                                      std::int32_t count, std::int32_t terms,
                                                      float* out) {
  SumPeriodicAvx512(input, coefficients, kNoPeriod, base, offsets, count, terms, out);
}

// N sums of sixteen outputs in flight (the first `count` kept): only the lanes of outputs
// that are kept are read and written.
template <int N>
__attribute__((target("avx512f"))) void PostMaskedAvx512(const float* taps,
                                                        std::int32_t tapCount, const float* x,
                                                        std::int32_t count, float* out) {
  __mmask16 mask[N];
  for (int l = 0; l < N; ++l) {
    const std::int32_t lanes = count - 16 * l;
    mask[l] = lanes >= 16 ? __mmask16(0xFFFF)
                          : lanes <= 0 ? __mmask16(0) : __mmask16((1u << lanes) - 1u);
  }
  __m512 y[N];
  for (__m512& v : y) v = _mm512_setzero_ps();
  for (std::int32_t i = 0; i < tapCount; ++i) {
    const __m512 c = _mm512_set1_ps(taps[i]);
    for (int l = 0; l < N; ++l) {
      y[l] = _mm512_add_ps(y[l], _mm512_mul_ps(c, _mm512_maskz_loadu_ps(mask[l], x - i + 16 * l)));
    }
  }
  for (int l = 0; l < N; ++l) _mm512_mask_storeu_ps(out + 16 * l, mask[l], y[l]);
}

constexpr int kSkewedParts = 3;  // parts of a skewed run (below)
constexpr int kSkewedSums = 5;   // sums of sixteen outputs per part
constexpr std::int32_t kSkewedRun = kSkewedParts * kSkewedSums * 16;  // outputs: 960 and 480
                                                                      // are whole runs

// Sums l = Lo .. Hi of every part of a skewed run over steps t0 .. t1 - 1.
template <int Lo, int Hi>
__attribute__((target("avx512f"), always_inline)) inline void SkewedSteps(
    const float* taps, const float* x, std::int32_t t0, std::int32_t t1,
    __m512 (*y)[kSkewedSums]) {
  for (std::int32_t t = t0; t < t1; ++t) {
    __m512 v[kSkewedParts];
    for (int g = 0; g < kSkewedParts; ++g) v[g] = _mm512_loadu_ps(x + g * kSkewedSums * 16 - t);
    for (int l = Lo; l <= Hi; ++l) {
      const __m512 c = _mm512_set1_ps(taps[t + 16 * l]);
      for (int g = 0; g < kSkewedParts; ++g) y[g][l] = _mm512_add_ps(y[g][l], _mm512_mul_ps(c, v[g]));
    }
  }
}

// Parts of five sums of sixteen outputs each: sum l of a part covers x[16 l ..) from the
// part's start. Sum l takes tap i at step t = i - 16 l, when it reads
// x[16 l + lane - i] = x[lane - t]: at each step every sum of a part reads the same sixteen
// samples, so one load serves them all (an unaligned load, which mostly straddles two cache
// lines, is the costly part), and the parts' sums l take the same tap, so one broadcast
// serves them all; each sum still takes its taps in order. A sum takes part only in the
// steps of its own taps.
__attribute__((target("avx512f"))) void PostSkewedAvx512(const float* taps,
                                                        std::int32_t tapCount, const float* x,
                                                        float* out) {
  constexpr int kSums = kSkewedSums;
  __m512 y[kSkewedParts][kSums];
  for (auto& part : y) {
    for (__m512& v : part) v = _mm512_setzero_ps();
  }
  std::int32_t t = -16 * (kSums - 1);
  while (t < tapCount) {
    // Sums lo .. hi take part in step t; the range holds until the next step where a sum
    // begins (t + 16 lo' = 0) or ends (t + 16 hi = tapCount).
    const std::int32_t lo = t >= 0 ? 0 : (-t + 15) / 16;
    const std::int32_t hi = std::min(kSums - 1, (tapCount - 1 - t) / 16);
    std::int32_t next = tapCount - 16 * hi;  // where sum hi ends
    if (lo > 0) next = std::min(next, -16 * (lo - 1));  // where sum lo - 1 begins
    switch (lo * kSums + hi) {
#define OSMIRA_SKEW_CASE(LO, HI) \
  case LO * kSums + HI: SkewedSteps<LO, HI>(taps, x, t, next, y); break;
#define OSMIRA_SKEW_ROW(LO)                                                  \
  OSMIRA_SKEW_CASE(LO, 0) OSMIRA_SKEW_CASE(LO, 1) OSMIRA_SKEW_CASE(LO, 2) \
  OSMIRA_SKEW_CASE(LO, 3) OSMIRA_SKEW_CASE(LO, 4)
      OSMIRA_SKEW_ROW(0) OSMIRA_SKEW_ROW(1) OSMIRA_SKEW_ROW(2) OSMIRA_SKEW_ROW(3)
      OSMIRA_SKEW_ROW(4)
#undef OSMIRA_SKEW_ROW
#undef OSMIRA_SKEW_CASE
      default: break;
    }
    t = next;
  }
  for (int g = 0; g < kSkewedParts; ++g) {
    for (int l = 0; l < kSums; ++l) _mm512_storeu_ps(out + 16 * (g * kSums + l), y[g][l]);
  }
}

__attribute__((target("avx512f"))) void PostFilterAvx512(const float* taps, std::int32_t tapCount,
                                                       const float* line, std::int32_t count,
                                                       float* out) {
  const float* x = line + (tapCount - 1);
  std::int32_t k = 0;
  for (; k + kSkewedRun <= count; k += kSkewedRun) PostSkewedAvx512(taps, tapCount, x + k, out + k);
  // What is left, in runs of up to eight vectors.
  for (; k < count; k += 128) {
    const std::int32_t rest = std::min<std::int32_t>(count - k, 128);
    switch ((rest + 15) / 16) {
      case 8: PostMaskedAvx512<8>(taps, tapCount, x + k, rest, out + k); break;
      case 7: PostMaskedAvx512<7>(taps, tapCount, x + k, rest, out + k); break;
      case 6: PostMaskedAvx512<6>(taps, tapCount, x + k, rest, out + k); break;
      case 5: PostMaskedAvx512<5>(taps, tapCount, x + k, rest, out + k); break;
      case 4: PostMaskedAvx512<4>(taps, tapCount, x + k, rest, out + k); break;
      case 3: PostMaskedAvx512<3>(taps, tapCount, x + k, rest, out + k); break;
      case 2: PostMaskedAvx512<2>(taps, tapCount, x + k, rest, out + k); break;
      default: PostMaskedAvx512<1>(taps, tapCount, x + k, rest, out + k); break;
    }
  }
}

#endif

constexpr ResampleKernels kPortable{SumGroupsPortable, SumPeriodicPortable, PostFilterPortable,
                                    ToFloatPortable, ToInt16Portable};

}  // namespace

const ResampleKernels& PortableResampleKernels() { return kPortable; }

const ResampleKernels& ResampleKernelsForThisMachine() {
#ifdef OSMIRA_RESAMPLE_X86
  static const ResampleKernels kernels = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) {
      return ResampleKernels{SumGroupsAvx512, SumPeriodicAvx512, PostFilterAvx512, ToFloatAvx2,
                             ToInt16Avx2};
    }
    if (__builtin_cpu_supports("avx2")) {
      return ResampleKernels{SumGroupsAvx2, SumPeriodicAvx2, PostFilterAvx2, ToFloatAvx2,
                             ToInt16Avx2};
    }
    return kPortable;
  }();
  return kernels;
#else
  return kPortable;
#endif
}
