// Expansion of a compactly stored frame into explicit sinusoids and bands.
#include <algorithm>
#include <cmath>

#include "sms/sms_frame.h"

namespace {

namespace g = frame_group;
constexpr std::uint64_t Bit(int b) { return FrameGroup(b); }

// A pitch stored in cents is relative to 440 Hz, so 1200 cents gives 880 Hz; a value at or below
// kNoLevel gives 0.
double PitchInHz(const CSMSFrame& f) {
  if (!(f.flags & kFrameFlagPitchInCents)) return f.pitch;
  if (f.pitch <= kNoLevel) return 0.0;
  return 440.0 * std::pow(2.0, f.pitch / 1200.0);
}

// Maps a frequency through the warp record; `top` stays where it is.
double Warp(const FrameWarp* warp, double f, double top) {
  if (warp == nullptr || !(warp->width1 > 0.0f)) return f;
  const double lo1 = warp->centre1 - warp->width1 * 0.5, hi1 = warp->centre1 + warp->width1 * 0.5;
  const double lo2 = warp->centre2 - warp->width2 * 0.5, hi2 = warp->centre2 + warp->width2 * 0.5;
  if (f < lo1) {
    if (warp->keepBelow || !(lo1 > 0.0)) return f;
    return f * lo2 / lo1;
  }
  if (f <= hi1) {
    double u = (f - lo1) / (hi1 - lo1);
    double v = warp->map ? warp->map->GetValue(u) : u;
    return lo2 + v * (hi2 - lo2);
  }
  if (warp->keepAbove || !(top > hi1) || f > top) return f;
  return hi2 + (f - hi1) * (top - hi2) / (top - hi1);
}

}  // namespace

// Runs up to six steps in a fixed order, each gated by a bit of `what`: 0x20 sample gain, 0x08
// band levels, 0x10 band gain, 0x04 harmonics, 0x01 magnitudes, 0x02 sinusoid gain. Groups
// consumed along the way are released through ReleaseGroups. The order matters because band gain
// must see the levels built just before it. Sinusoid gain is skipped when the magnitudes came from
// the resonance model. It always returns 0.
std::uint32_t CSMSFrame::Expand(std::uint32_t what, std::int32_t bandCountMinusOne, float snapWeight,
                                const FrameHarmonicLimit* limit, float envelopeScale, float maxFrequency,
                                float frequencyOffset, const FrameWarp* warp, float stretch, std::int32_t nearestPoint,
                                std::uint32_t keepStorage) {
  auto drop = [&](int bit) { ReleaseGroups(Bit(bit), keepStorage, 0); };

  // 1. Sample gain.
  if ((what & 0x20) && HasGroup(g::kSamples) && HasGroup(g::kSampleGain)) {
    for (std::int32_t i = 0; i < sampleCount && samples.data(); ++i) {
      // Each scaled sample is truncated and clamped into int16 range, and NaN becomes 0.
      double v = std::trunc(samples[i] * static_cast<double>(sampleGain));
      samples[i] = static_cast<std::int16_t>(std::clamp(std::isnan(v) ? 0.0 : v, -32768.0, 32767.0));
    }
    drop(g::kSampleGain);
  }
  // 2. Band levels from the band envelope.
  if ((what & 0x08) && HasGroup(g::kBandEnvelope) && bandEnvelope) {
    // Keeps the existing band count when band phases exist; otherwise it uses bandCountMinusOne +
    // 1.
    const std::int32_t count = HasGroup(g::kBandPhases) ? bandCount : bandCountMinusOne + 1;
    if (count >= 1 && AllocateBandArrays(count, Bit(g::kBandLevels), 0) == 0 && bandLevels.data()) {
      bandCount = count;
      const CEnvelope& e = *bandEnvelope;
      const bool sampled = e.GetKind() == 2;
      const std::int32_t stored = sampled ? e.GetSampleCount() : e.GetPointCount();
      for (std::int32_t i = 0; i < count; ++i) {
        // When the stored count matches, values are copied directly. Otherwise, x spans 0..1 for
        // point envelopes and 0..stored - 1 for sampled ones; for example, 5 bands over 9 samples
        // put band 2 at sample 4.
        if (stored == count) {
          bandLevels[i] = sampled ? e.GetSamples()[i] : e.PointAt(i).value;
          continue;
        }
        double x = count > 1 ? static_cast<double>(i) / (count - 1) : 0.0;
        if (sampled) x *= std::max(stored - 1, 0);
        bandLevels[i] = e.GetValue(x);
      }
    }
    // The envelope is dropped even when allocation failed.
    drop(g::kBandEnvelope);
  }
  // 3. Band gain.
  if ((what & 0x10) && HasGroup(g::kBandLevels) && HasGroup(g::kBandGain)) {
    for (std::int32_t i = 0; i < bandCount && bandLevels.data(); ++i) bandLevels[i] += bandGain;
    drop(g::kBandGain);
  }
  const double f0 = HasGroup(g::kPitch) ? PitchInHz(*this) : 0.0;
  // 4. Harmonic frequencies from the pitch.
  if ((what & 0x04) && HasGroup(g::kPitch) && f0 > 0.0) {
    // Counts the harmonics below maxFrequency; for example, 8000 Hz at a 220 Hz pitch gives 36.
    const double reach = std::min(std::trunc(maxFrequency / f0), 65536.0);
    if (!HasGroup(g::kFrequencies)) {
      if (limit != nullptr && limit->count >= 1) {
        const std::int32_t count = static_cast<std::int32_t>(std::max(0.0, std::min<double>(limit->count, reach)));
        if (sinusoidCount > count) sinusoidCount = count;
        if (count >= 1 && AllocateSinusoids(count, Bit(g::kFrequencies), 0) == 0 && frequencies.data()) {
          sinusoidCount = count;
          for (std::int32_t i = 0; i < count; ++i) frequencies[i] = static_cast<float>((i + 1) * f0);
        }
        drop(g::kPitch);
      }
    } else if (frequencies.data()) {
      // A snap weight of exactly 1 replaces every nonzero entry with its harmonic number, i + 1.
      if (snapWeight == 1.0f) {
        for (std::int32_t i = 0; i < sinusoidCount; ++i) {
          if (frequencies[i] != 0.0f) frequencies[i] = static_cast<float>(i + 1);
        }
      }
      // Entries between 0 and 10 in the first or second slot are read as harmonic numbers and
      // scaled by the pitch.
      const bool harmonicNumbers = (sinusoidCount > 0 && frequencies[0] > 0.0f && frequencies[0] < 10.0f) ||
                                   (sinusoidCount > 1 && frequencies[1] > 0.0f && frequencies[1] < 10.0f);
      if (harmonicNumbers) {
        for (std::int32_t i = 0; i < sinusoidCount; ++i) frequencies[i] = static_cast<float>(frequencies[i] * f0);
      }
      drop(g::kPitch);
      if (limit != nullptr) {
        const std::int32_t count = static_cast<std::int32_t>(std::max(0.0, std::min<double>(limit->count, reach)));
        // When growing for the limit, empty slots are then filled with the plain harmonics (i + 1)
        // * f0.
        if (count > sinusoidCount) AllocateSinusoids(count, flags & kFrameSinusoidGroups, 0);
        for (std::int32_t i = 0; i < sinusoidCount && frequencies.data(); ++i) {
          if (frequencies[i] <= 0.0f) frequencies[i] = static_cast<float>((i + 1) * f0);
        }
      }
    }
  }
  // 5. Magnitudes from the model.
  bool resonanceForm = false;
  auto remap = [&](double f) {
    f = Warp(warp, f, maxFrequency);
    f -= frequencyOffset;
    if (f0 > 0.0) f -= stretch * f0;
    return f;
  };
  if ((what & 0x01) && HasGroup(g::kFrequencies) && frequencies.data() && sinusoidCount >= 1) {
    // Any resonance or excitation group selects the model path instead of the magnitude envelope.
    const bool resonance = Has(kResonanceGroupMask | kExcitationGroupMask);
    // Harmonic numbers scale by the pitch in Hz (a pitch in cents is negative below 440 Hz);
    // once the harmonics step consumed the pitch, the frequencies are already in Hz.
    const bool pitchScaled = frequencies[0] < 5.0f && HasGroup(g::kPitch) && f0 > 0.0;
    if (!HasGroup(g::kMagnitudes) && HasGroup(g::kMagnitudeEnvelope) && magnitudeEnvelope &&
        magnitudeEnvelope->GetPointCount() >= 1 && !resonance) {
      const CEnvelope& e = *magnitudeEnvelope;
      const std::int32_t points = e.GetPointCount();
      // With three or more points, the first and last points are left out of the covered range.
      const std::int32_t firstPoint = points < 3 ? 0 : 1;
      const std::int32_t lastPoint = points < 3 ? points - 1 : points - 2;
      const double lo = envelopeScale * e.PointAt(firstPoint).position;
      const double hi = envelopeScale * e.PointAt(lastPoint).position;
      if (AllocateSinusoids(sinusoidCount, Bit(g::kMagnitudes), 0) == 0 && magnitudes.data()) {
        for (std::int32_t i = 0; i < sinusoidCount; ++i) {
          double f = frequencies[i];
          if (pitchScaled) f *= f0;
          if (!(f > 0.0)) {
            magnitudes[i] = kNoMagnitude;
            continue;
          }
          f = remap(f);
          float v;
          if (!(f > 0.0)) v = kNoMagnitude;
          else if (lo > 0.0 && f < lo) v = static_cast<float>(e.PointAt(firstPoint).value - (lo - f) / lo * 15.0);
          else if (f >= hi && limit != nullptr) v = static_cast<float>((f - hi) * limit->slope + e.PointAt(lastPoint).value + limit->offset);
          else if (f < hi && nearestPoint && envelopeScale != 0.0f) v = e.PointAt(std::max(e.FindNearestPoint(f / envelopeScale), 0)).value;
          else v = e.GetValue(envelopeScale != 0.0f ? f / envelopeScale : 0.0);
          magnitudes[i] = v;
        }
      }
      drop(g::kMagnitudeEnvelope);
    } else if (resonance) {
      resonanceForm = true;
      const bool hadPhases = HasGroup(g::kPhases);
      AllocateSinusoids(sinusoidCount, Bit(g::kMagnitudes) | Bit(g::kPhases), 0);
      if (magnitudes.data() && phases.data()) {
        // The resonances stay as they are through the loop: their phase limit is found once.
        float phaseLimit = 0.0f;
        PhaseLimitFrequency(&phaseLimit, 0);
        for (std::int32_t i = 0; i < sinusoidCount; ++i) {
          double f = frequencies[i];
          if (pitchScaled) f *= f0;
          f = f > 0.0 ? remap(f) : f;
          // Frequencies outside (0, maxFrequency) get no magnitude.
          if (!(f > 0.0) || !(f < maxFrequency)) {
            magnitudes[i] = kNoMagnitude;
            continue;
          }
          float level = 0.0f, phase = 0.0f;
          // Evaluates only the two resonances on either side of the nearest one.
          EvalSpectralEnvelope(static_cast<float>(f), maxFrequency, &level, &phase, 0, &phaseLimit, 1, 2);
          magnitudes[i] = level;
          // Phases that already existed are kept, and only their magnitudes are replaced.
          if (!hadPhases) phases[i] = phase;
        }
      }
      drop(g::kMagnitudeEnvelope);
    }
  }
  // 6. Sinusoid gain.
  if ((what & 0x02) && !resonanceForm && HasGroup(g::kMagnitudes) && HasGroup(g::kSinusoidGain)) {
    for (std::int32_t i = 0; i < sinusoidCount && magnitudes.data(); ++i) {
      // Entries marked kNoMagnitude keep that marker instead of gaining.
      if (magnitudes[i] != kNoMagnitude) magnitudes[i] += sinusoidGain;
    }
    drop(g::kSinusoidGain);
  }
  return 0;
}
