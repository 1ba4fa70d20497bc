// Evaluation of a frame's excitation-plus-resonance spectral model.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

#include "sms/resonance_response.h"
#include "sms/sms_frame.h"

namespace {

namespace g = frame_group;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kStartPhase = 3.7699111843077517;  // 1.2 pi

}  // namespace

// Computes (exp(f * slope) - 1) * depth in float, which is 0 at f = 0. It returns 0 without the
// excitation group, and the selector is ignored.
double CSMSFrame::ExcitationSlope(std::int8_t, float frequency) const {
  if (!HasGroup(g::kExcitation)) return 0.0;
  return static_cast<float>((std::exp(frequency * excitationSlope) - 1.0f) * excitationSlopeDepth);
}

// Defaults to 15000 Hz. When two adjacent non-null resonances straddle 15000, it uses their
// midpoint instead; for example, 12000 and 16000 give 14000. It always returns 0.
std::uint32_t CSMSFrame::PhaseLimitFrequency(float* out, std::int8_t) const {
  if (out == nullptr) return 0;
  *out = 15000.0f;
  if (!HasGroup(g::kResonances) || resonanceCount < 2) return 0;
  const std::int32_t n = std::min(resonanceCount, kMaxFrameResonances);
  for (std::int32_t i = 1; i < n; ++i) {
    if (!resonances[i - 1] || !resonances[i]) continue;
    const double lo = resonances[i - 1]->frequency, hi = resonances[i]->frequency;
    if (lo < 15000.0 && 15000.0 < hi) {
      *out = static_cast<float>((lo + hi) / 2.0);
      break;
    }
  }
  return 0;
}

std::uint32_t CSMSFrame::EvalSpectralEnvelope(float f, float positionScale, float* outLevel, float* outPhase,
                                              std::int8_t selector, const float* phaseLimit, std::uint8_t nearestOnly,
                                              std::int32_t halfWidth) const {
  float levelSink = 0.0f, phaseSink = 0.0f;
  // Null outputs are bound to locals so that the code below can write unconditionally.
  float& level = outLevel ? *outLevel : levelSink;
  float& phaseOut = outPhase ? *outPhase : phaseSink;
  level = 0.0f;
  phaseOut = 0.0f;
  float limit = 0.0f;
  // An explicit limit wins; otherwise the limit is computed only when a phase is wanted, and stays
  // 0 if not.
  if (phaseLimit) limit = *phaseLimit;
  else if (outPhase) PhaseLimitFrequency(&limit, selector);

  const bool excitation = HasGroup(g::kExcitation);
  if (excitation) level += static_cast<float>(ExcitationSlope(selector, f) + excitationGain);
  if (HasGroup(g::kExcitationEnvelope) && excitationEnvelope) level += excitationEnvelope->GetValue(f / positionScale);
  const bool withResonances = HasGroup(g::kResonances);
  const bool withExcitationResonance = excitation && excitationResonanceCount >= 1;
  // Without any resonance source, the level keeps only the excitation part and the phase is 0.
  if (!withResonances && !withExcitationResonance) {
    phaseOut = 0.0f;
    return 0;
  }

  double S = 0.0;
  double phi = kStartPhase;
  const std::int32_t n = withResonances ? std::min(resonanceCount, kMaxFrameResonances) : 0;
  if (n >= 1) {
    std::int32_t first = 0, end = n;
    // Brackets f between resonances lo and hi by bisection, then takes the closer one. Null
    // entries count as infinitely far away.
    if (nearestOnly) {
      std::int32_t lo = 0, hi = n - 1;
      while (hi > lo + 1) {
        const std::int32_t mid = (lo + hi) / 2;
        if (resonances[mid] && resonances[mid]->frequency > f) hi = mid;
        else lo = mid;
      }
      const double dHi = resonances[hi] ? std::fabs(f - resonances[hi]->frequency) : DBL_MAX;
      const double dLo = resonances[lo] ? std::fabs(f - resonances[lo]->frequency) : DBL_MAX;
      const std::int32_t k = dHi > dLo ? lo : hi;
      // The window [k - halfWidth, k + halfWidth) is lopsided: with k = 5 and halfWidth 2, it
      // covers resonances 3 to 6.
      first = std::max(k - halfWidth, 0);
      end = std::min(k + halfWidth, n);
    }
    // Without a phase output only the amplitudes are looked up (the same values).
    const bool accumulatePhase = f < limit && outPhase != nullptr;
    // At or above the limit, phi stays at the start phase of 1.2 pi.
    if (accumulatePhase) {
      for (std::int32_t i = first; i < end; ++i) {
        const CResonance* r = resonances[i].get();
        if (r == nullptr) continue;
        double amplitude = 0.0, phase = 0.0;
        ResonanceResponseAt(*r, f, &amplitude, &phase);
        S += amplitude;
        phi += phase;
      }
      // Table phases are bounded, so this takes a few turns at most.
      while (phi < 0.0) phi += kTwoPi;
    } else {
      S = AddResonanceAmplitudes(resonances.data(), first, end, f, S);
    }
  }
  if (excitation) {
    // Excitation resonances add amplitude only and never touch the phase.
    S = AddResonanceAmplitudes(excitationResonances.data(), 0,
                               std::min(excitationResonanceCount, kMaxExcitationResonances), f, S);
  }
  // S = 32768 adds 0 dB. A sum of zero replaces the whole level, excitation part included, with
  // -FLT_MAX.
  if (S > 0.0) level += static_cast<float>(20.0 * std::log10(S / 32768.0));
  else level = -FLT_MAX;
  phaseOut = static_cast<float>(phi);
  return 0;
}

// Region i ends at the frequency of resonance i + 1 and lies between resonances i and i + 1; the
// last region reuses the previous pair and ends at endFrequency. For frequencies 100, 300, 800
// with an end of 5000, the ends are 300, 800, 5000, lower is 0, 1, 1 and upper is 1, 2, 2.
void CSMSFrame::BuildResonanceRegions(const CResonance* const* list, std::int32_t n, float endFrequency,
                                      ResonanceRegions* out) {
  if (out == nullptr) return;
  out->endFrequency.reset();
  out->lower.reset();
  out->upper.reset();
  out->count = 0;
  if (list == nullptr || n < 1) return;
  out->endFrequency.reset(new (std::nothrow) float[n]);
  out->lower.reset(new (std::nothrow) std::int32_t[n]);
  out->upper.reset(new (std::nothrow) std::int32_t[n]);
  // If any allocation fails, count stays 0, so the regions read as empty.
  if (!out->endFrequency || !out->lower || !out->upper) return;
  out->count = n;
  if (n == 1) {
    out->endFrequency[0] = endFrequency;
    out->lower[0] = 0;
    out->upper[0] = -1;
    return;
  }
  for (std::int32_t i = 0; i + 1 < n; ++i) {
    out->endFrequency[i] = list[i + 1] ? static_cast<float>(list[i + 1]->frequency) : endFrequency;
    out->lower[i] = i;
    out->upper[i] = i + 1;
  }
  out->endFrequency[n - 1] = endFrequency;
  out->lower[n - 1] = out->lower[n - 2];
  out->upper[n - 1] = out->upper[n - 2];
}

// Evaluates one frequency against prebuilt regions. The caller keeps the cursor, which only moves
// forward, so a sweep must go in rising f; a lower f keeps the region found earlier.
std::uint32_t CSMSFrame::EvalSpectralEnvelopeAt(const CResonance* const* list, std::int32_t n, std::int32_t lowest,
                                                const ResonanceRegions& regions, std::int32_t* cursor, float f,
                                                float positionScale, float* outLevel, float* outPhase) const {
  float level = 0.0f;
  if (HasGroup(g::kExcitation)) level += static_cast<float>(ExcitationSlope(0, f) + excitationGain);
  if (HasGroup(g::kExcitationEnvelope) && excitationEnvelope) level += excitationEnvelope->GetValue(f / positionScale);
  // Below 400 Hz the phase starts at 0.9 pi and rises linearly toward 1.2 pi; for example, f = 200
  // starts at 1.05 pi.
  double phase = f < 400.0f ? (0.9 + f * 0.3 / 400.0) * kPi : kStartPhase;
  if (list == nullptr || n < 1 || regions.count < 1 || cursor == nullptr) {
    if (outLevel) *outLevel = level;
    if (outPhase) *outPhase = static_cast<float>(phase);
    return 0;
  }
  std::int32_t c = std::clamp(*cursor, 0, regions.count - 1);
  while (c + 1 < regions.count && f > regions.endFrequency[c]) ++c;
  *cursor = c;
  double best = -FLT_MAX;
  // The level uses the louder of the two resonances bounding the region.
  for (std::int32_t side : {regions.lower[c], regions.upper[c]}) {
    if (side < 0 || side >= n || list[side] == nullptr) continue;
    best = std::max(best, ResonanceLevelAt(*list[side], f));
  }
  level = best <= -FLT_MAX ? -FLT_MAX : static_cast<float>(level + best);
  const std::int32_t above = std::min(regions.upper[c] >= 0 ? regions.upper[c] : regions.lower[c], n - 1);
  // Walks down from the upper resonance. Each resonance within W of f subtracts part of 0.8 pi,
  // growing from 0 at fc = f + W to 0.8 pi at fc = f - W. The first resonance below f - W
  // subtracts the full 0.8 pi and ends the walk.
  for (std::int32_t i = above; i >= std::max(lowest, 0); --i) {
    if (list[i] == nullptr) continue;
    const double fc = list[i]->frequency;
    // W is 200 Hz up to 1 kHz, grows 100 Hz per kHz beyond that, and is capped at 500 Hz; for
    // example, fc = 2000 gives W = 300.
    const double W = fc > 1000.0 ? 200.0 + std::min(300.0, (fc - 1000.0) * 100.0 / 1000.0) : 200.0;
    if (fc < f - W) {
      phase -= 0.8 * kPi;
      break;
    }
    if (fc <= f + W) phase -= 0.8 * kPi * (f - fc + W) / (2.0 * W);
  }
  while (phase < 0.0) phase += kTwoPi;
  if (outLevel) *outLevel = level;
  if (outPhase) *outPhase = static_cast<float>(phase);
  return 0;
}
