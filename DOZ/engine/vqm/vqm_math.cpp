/*
 * Implements the phase helpers and the band-limited resampler of the growl excitation. Every phase
 * result is brought into 0 .. 2 pi by WrapPhaseTwoPi, and neighbouring phases are moved by one
 * turn before they are differenced or blended. The resampler is built in two stages: a
 * Kaiser-windowed sinc prototype, made once as a function-local static, is split into a 17-row,
 * 16-tap polyphase table under std::call_once. The two readers walk a 32.32 fixed-point position
 * over that table and blend the two rows around each position linearly, so callers take the table
 * from GrowlInterpolationTable, which builds it on its first call.
 */
#include "vqm/vqm_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace vqm {

double WrapPhaseTwoPi(double x) {
  const double m = std::trunc(x / kTwoPi) * kTwoPi;
  if (x < 0.0) return x - (m - kTwoPi);
  if (x >= kTwoPi) return x - m;
  return x;
}

// The cycle count is narrowed to f32 first. For glottalPhase 0.25, index 1 (harmonic number 2)
// advances by 2 pi x 0.25 x 2 = pi before it is added and wrapped.
void AdvanceHarmonicPhases(float* phases, std::int32_t count, double glottalPhase) {
  const float cycles = static_cast<float>(glottalPhase);
  for (std::int32_t h = 0; h < count; ++h) {
    const float advance = kTwoPiF * cycles * static_cast<float>(h + 1);
    phases[h] = static_cast<float>(WrapPhaseTwoPi(static_cast<double>(advance) + phases[h]));
  }
}

void RetractHarmonicPhases(float* phases, std::int32_t count, double glottalPhase) {
  for (std::int32_t h = 0; h < count; ++h) {
    phases[h] = static_cast<float>(WrapPhaseTwoPi(phases[h] - kTwoPi * glottalPhase * (h + 1)));
  }
}

// Example: a = 6.0 and b = 0.2 lie more than pi apart, so the result is 6.0 - 2 pi - 0.2, about
// -0.48, the short way round instead of 5.8.
double PhaseDifference(double a, double b) {
  if (a > b + kPi) return a - kTwoPi - b;
  if (b - kPi > a) return a + kTwoPi - b;
  return a - b;
}

double InterpolatePhase(const float* phases, std::int32_t count, double position, double* offset) {
  if (count <= 0 || phases == nullptr) {
    if (offset) *offset = 0.0;
    return 0.0;
  }
  // Positions outside 0 .. count - 1 clamp to the end phase with a zero offset rather than
  // extrapolating.
  if (position < 0.0) {
    if (offset) *offset = 0.0;
    return phases[0];
  }
  if (position > count - 1) {
    if (offset) *offset = 0.0;
    return phases[count - 1];
  }
  const std::int32_t i = static_cast<std::int32_t>(position);
  const double a = phases[i];
  // The min keeps the read inside the array when position is exactly count - 1 (w is then 0).
  double b = phases[std::min(count - 1, i + 1)];
  const double w = position - i;
  // Moving b by one turn makes the blend take the short way: phases 6.1 and 0.1 at w = 0.5 become
  // 6.1 and 6.383, giving about 6.24 rather than 3.1.
  if (b > a + kPi) b -= kTwoPi;
  else if (a - kPi > b) b += kTwoPi;
  const double result = WrapPhaseTwoPi(a + (b - a) * w);
  if (offset) *offset = WrapPhaseTwoPi((w >= 0.5 ? b : a) - result);
  return result;
}

float ClampMorphAmount(float v) {
  if (v < 0.01f) return 0.0f;
  if (v > 0.99f) return 1.0f;
  return v;
}

void BuildInterpolationTable(InterpolationTable& table, const double* prototype, std::int32_t taps,
                             std::int32_t phases, double gain) {
  table.taps = static_cast<std::uint32_t>(taps);
  table.phases = static_cast<std::uint32_t>(phases);
  table.coefficients = doz_render::AlignedFloats(static_cast<std::size_t>(phases + 1) * taps);
  // The prototype sums to about 1 over all its taps and each row takes only every P-th one, so a
  // row sums to about 1 / P; a gain of P brings it back to about unity.
  if (gain == 0.0) gain = phases;
  // Rows run 0 .. P inclusive so a reader can always blend row p with row p + 1. Row r, tap k
  // reads index (k + 1)P - r, so the whole table spans kP .. T x P and needs the prototype's T x P
  // + 1 taps.
  for (std::int32_t r = 0; r <= phases; ++r) {
    for (std::int32_t k = 0; k < taps; ++k) {
      table.coefficients[static_cast<std::size_t>(r) * taps + k] =
          static_cast<float>(gain * prototype[(k + 1) * phases - r]);
    }
  }
}

namespace {

constexpr int kTaps = 16;
constexpr int kPhases = 16;
constexpr int kPrototypeTaps = kTaps * kPhases + 1;  // 257

// Power series of I0: each term is the previous one times (x / 2k)^2, i.e. ((x / 2)^k / k!)^2,
// summed over 49 terms.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

struct Prototype {
  double taps[kPrototypeTaps];
  Prototype() {
    // Kaiser-windowed sinc, cut-off 0.03 cycles per tap at the 16-fold rate: flat to about
    // 0.02, -6 dB at 0.03, more than 60 dB down from 0.04. Normalised to a sum of 1.
    const double fc = 0.03;
    const double beta = 7.0;
    const int centre = kPrototypeTaps / 2;
    double sum = 0.0;
    for (int i = 0; i < kPrototypeTaps; ++i) {
      const double t = i - centre;
      // At t = 0 the sinc's limit 2 fc is used, avoiding a division by zero.
      const double sinc = t == 0.0 ? 2.0 * fc : std::sin(2.0 * kPi * fc * t) / (kPi * t);
      // r runs -1 .. 1 across the 257 taps (centre 128); the max keeps the square root's argument
      // from going below zero through rounding at the ends.
      const double r = t / centre;
      const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / BesselI0(beta);
      taps[i] = sinc * window;
      sum += taps[i];
    }
    for (double& v : taps) v /= sum;
  }
};

// A function-local static is initialised once, thread-safely, on first use.
const Prototype& SharedPrototype() {
  static const Prototype prototype;
  return prototype;
}

}  // namespace

const double* GrowlInterpolationPrototype() { return SharedPrototype().taps; }

const InterpolationTable& GrowlInterpolationTable() {
  static InterpolationTable table;
  static std::once_flag once;
  // call_once makes concurrent first callers wait for the one build; afterwards the table is only
  // read.
  std::call_once(once, [] {
    BuildInterpolationTable(table, GrowlInterpolationPrototype(), kTaps, kPhases, 524288.0);
  });
  return table;
}

namespace {

// Four lanes at a time: the dot products of 16 samples with a row and with the next row.
typedef float Lanes __attribute__((vector_size(16)));

inline Lanes Load(const float* p) {
  Lanes v;
  // memcpy removes the alignment requirement, since x + i can start at any sample.
  std::memcpy(&v, p, sizeof(v));
  return v;
}

// row + 16 is the next phase row, so one pass over the 16 samples yields both dot products the
// reader blends.
inline void Dot16(const float* x, const float* row, float* a, float* b) {
  Lanes sa = {0.0f, 0.0f, 0.0f, 0.0f};
  Lanes sb = sa;
  for (int k = 0; k < 16; k += 4) {
    const Lanes xv = Load(x + k);
    sa += xv * Load(row + k);
    sb += xv * Load(row + 16 + k);
  }
  *a = (sa[0] + sa[1]) + (sa[2] + sa[3]);
  *b = (sb[0] + sb[1]) + (sb[2] + sb[3]);
}

}  // namespace

void InterpolatePolyphase16(const InterpolationTable& table, const float* x, double start, double step,
                            float* out, std::uint32_t count) {
  // Positions become 32.32 fixed point: the high word is the sample index, the top 4 bits of the
  // low word pick one of 16 phase rows, and the other 28 bits, scaled to 0 .. 1, blend that row
  // with the next. Example: 3.53125 gives i = 3, p = 8, f = 0.5.
  std::int64_t s = static_cast<std::int64_t>(start * 4294967296.0);
  const std::int64_t d = static_cast<std::int64_t>(step * 4294967296.0);
  const float* c = table.coefficients.data();
  for (std::uint32_t n = 0; n < count; ++n) {
    const std::uint64_t u = static_cast<std::uint64_t>(s);
    const std::uint32_t i = static_cast<std::uint32_t>(u >> 32);
    const std::uint32_t lower = static_cast<std::uint32_t>(u);
    const std::uint32_t p = lower >> 28;
    const float f = static_cast<float>((lower & 0x0FFFFFFFu) * 3.7252902984619140625e-9);
    const float* row = c + p * 16;
    const float* xi = x + i;
    float a = 0.0f, b = 0.0f;
    Dot16(xi, row, &a, &b);
    out[n] = a + f * (b - a);
    s += d;
  }
}

void InterpolatePolyphase16Bounded(const InterpolationTable& table, const float* x, std::int64_t length, double start,
                                   double step, float* out, std::uint32_t count) {
  if (count == 0) return;
  // The first and last positions read (the fixed-point walk stays within them).
  const double last = start + step * (count - 1);
  const double lo = std::min(start, last), hi = std::max(start, last);
  // The fast path reads x[i] .. x[i + 15] and takes the high word as unsigned, so it runs only
  // when both end positions are non-negative and leave room for the taps.
  if (x != nullptr && lo >= 0.0 && hi + 17.0 < static_cast<double>(length)) {
    InterpolatePolyphase16(table, x, start, step, out, count);
    return;
  }
  std::int64_t s = static_cast<std::int64_t>(start * 4294967296.0);
  const std::int64_t d = static_cast<std::int64_t>(step * 4294967296.0);
  const float* c = table.coefficients.data();
  for (std::uint32_t n = 0; n < count; ++n) {
    // Example: -0.25 gives i = -1 and a low word worth 0.75, so the first tap falls one sample
    // before the data and reads 0.
    const std::int64_t i = s >> 32;  // arithmetic shift: the integer part, floor for negatives
    const std::uint32_t lower = static_cast<std::uint32_t>(static_cast<std::uint64_t>(s));
    const std::uint32_t p = lower >> 28;
    const float f = static_cast<float>((lower & 0x0FFFFFFFu) * 3.7252902984619140625e-9);
    const float* row = c + p * 16;
    const float* next = row + 16;
    float a = 0.0f, b = 0.0f;
    for (int k = 0; k < 16; ++k) {
      const std::int64_t j = i + k;
      const float v = (x != nullptr && j >= 0 && j < length) ? x[j] : 0.0f;
      a += v * row[k];
      b += v * next[k];
    }
    out[n] = a + f * (b - a);
    s += d;
  }
}

}  // namespace vqm
