// Voiced and unvoiced frame synthesis (see synth/frame_synthesis.h).
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/crt_rand.h"
#include "render/spectral_processor.h"
#include "sms/envelope.h"
#include "sms/sms_frame.h"
#include "synth/frame_synthesis.h"
#include "synth/harmonic_spectrum.h"
#include "synth/voice_quality.h"
#include "timeline/pulse_frame_adapter.h"
#include "timeline/syn_timeline_records.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"
#include "vqm/vq_modification.h"
#include "vqm/vqm_math.h"

namespace {

namespace g = frame_group;
using doz_synth::ControlSmoothing;

// Turns a target frame's sinusoids and a voice-database unit frame into the frame's band spectrum,
// with a voiced path and an unvoiced path. The voiced path resets the bands, sets harmonic levels
// from the unit's sinusoids or from the frame's spectral envelope under excitation, brightness and
// formant controls, applies a decaying note-start correction, and builds phases from the glottal
// phase, minimum phase and jitter. It then maps each target harmonic to a source harmonic and
// carries the unit's band spectrum around it over, frequency-warped, scaled and rotated. The
// unvoiced path copies the unit's bands and applies timbre, dynamics, fricative shaping, segment
// level, optional noise substitution and a voice-quality level. State holds the smoothing, jitter
// table, harmonic map, note-start offsets and buffers; Allocate must run first, and unvoiced
// frames reset the voiced path's note-boundary state.
constexpr std::int32_t kMapEntries = 500;
// Size of the jitter table, which is read only at harmonic numbers 5 to 999.
constexpr std::int32_t kJitterCount = 1000;
// Harmonics handled per frame (the frame step keeps them below 0.95 x Nyquist).
constexpr std::int32_t kMaxHarmonics = 4096;
constexpr float kFloatPi = 3.14159265f;
constexpr float kFloatTwoPi = vqm::kTwoPiF;

// The control record of a stage called without one: no pitch, neutral level, no cross-fade.
constexpr float kNoControl[SynControlRecord::kCount] = {-FLT_MAX, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
// Every stage reads its control values through this, so a null control record behaves as
// kNoControl.
const float* ControlOf(const FrameSynthesisInput& in) { return in.control ? in.control : kNoControl; }

// Per target harmonic: the chosen source sinusoid's index (-1 for none) and 1-based number, the
// phase difference d to it with its cosine and sine, and the linear gain g. The defaults give no
// rotation and unit gain.
struct MapEntry {
  std::int32_t sourceIndex = -1;
  std::int32_t sourceNumber = -1;
  float d = 0.0f;
  float cosd = 1.0f;
  float sind = 0.0f;
  float g = 1.0f;
};

// Realtime presets, chosen by index 0 to 2; index 1 is also the fallback for an out-of-range
// index.
constexpr RealtimeQualityPreset kPresets[3] = {
    {0.9f, 192, 0, 1, 0, 1},
    {0.6f, 128, 1, 10, 0, 1},
    {0.45f, 64, 1, 20, 1, 2},
};

// A pitch equal to -FLT_MAX marks an unset pitch, as in kNoControl.
bool HasPitch(const CSMSFrame& f) { return f.HasGroup(g::kPitch) && f.pitch > -FLT_MAX; }

// The frame's pitch in Hz (cents about 440 Hz when the pitch is held in cents).
float PitchHz(const CSMSFrame& f) {
  // No pitch group gives 0 Hz, as does a non-positive pitch in Hz.
  if (!f.HasGroup(g::kPitch)) return 0.0f;
  if (f.flags & kFrameFlagPitchInCents) return CentsToFrequency(f.pitch);
  return f.pitch > 0.0f ? f.pitch : 0.0f;
}

// Band arrays of exactly n zeroed bins (storage kept when it is large enough).
bool ResetBands(CSMSFrame& frame, std::int32_t n) {
  // A false result makes the voiced path return at once, leaving no harmonics or residual written.
  frame.ReleaseGroups(kFrameBandGroups, 1, 0);
  frame.AllocateBandArrays(n, kFrameBandGroups, 1);
  return frame.HasGroup(g::kBandLevels) && frame.HasGroup(g::kBandPhases) && frame.bandCount == n &&
         frame.bandLevels.data() && frame.bandPhases.data();
}

// Both band groups, a positive count and non-null storage are all needed before any band is read.
bool HasBands(const CSMSFrame* f) {
  return f && f->HasGroup(g::kBandLevels) && f->HasGroup(g::kBandPhases) && f->bandCount > 0 &&
         f->bandLevels.data() && f->bandPhases.data();
}

void EnsureSinusoidGroup(CSMSFrame& frame, int bit) {
  // The new group is sized to the frame's current sinusoid count.
  if (!frame.HasGroup(bit)) frame.AllocateSinusoids(frame.sinusoidCount, FrameGroup(bit), 1);
}

// The first bin c in [lo, n] with key(c) >= bound, for a key nondecreasing in the bin.
// The estimate only shortens the search: the key itself places the boundary, so its
// rounding decides exactly as a bin-by-bin scan would.
template <class Key>
std::int32_t FirstBinReaching(const Key& key, double bound, double estimate, std::int32_t lo, std::int32_t n) {
  // The estimate is clamped into [lo, n] and then corrected both ways. Example: key(b) = 0.3b +
  // 0.5, bound 1, estimate 1.67: c starts at 1, key(0) = 0.5 stops the downward walk, key(1) = 0.8
  // < 1 moves c to 2, key(2) = 1.1 ends it, giving 2. A NaN estimate fails both tests and starts
  // at n.
  std::int32_t c;
  if (!(estimate < n)) {
    c = n;
  } else if (!(estimate > lo)) {
    c = lo;
  } else {
    c = static_cast<std::int32_t>(estimate);
  }
  while (c > lo && key(c - 1) >= bound) --c;
  while (c < n && key(c) < bound) ++c;
  return c;
}

// Two doubles side by side and a mask over them (all bits set where a comparison holds):
// the residual transfer handles two bins per operation, with the same arithmetic on each.
typedef double Double2 __attribute__((vector_size(16)));
// Comparisons on Double2 give -1 (all bits set) in each lane where they hold and 0 elsewhere.
typedef std::int64_t Mask2 __attribute__((vector_size(16)));

// The residual transfer's frequency warp about a harmonic. A bin at x target harmonics
// lies t (0..1) past a whole number of them; r is the pitch ratio. Bins
// farther than the edge from the harmonic are not carried over; the rest move to the
// offset w from the source harmonic (above 0.5 meaning below the next one) and so to the
// source bin position (q + w) sf0 H of source harmonic q.
class ResidualWarp {
 public:
  // For r <= 1 the edge is 0.5 and the dropped range [edge, 1 - edge) is empty, so no bin is
  // dropped for distance. For r = 2 the edge is 0.25, so bins with t from 0.25 up to 0.75 carry
  // nothing.
  explicit ResidualWarp(double r) : r_(r), edge_(std::min(0.5 * r, 0.5) / r) {}

  // Source positions of the bins [from, to) of target harmonic m (those at m - 0.5 .. m + 0.5
  // harmonics, binScale harmonics per bin) about source harmonic q, into at[0 ..], NaN for
  // a bin that carries nothing; returns the number of carried bins. Bins go two at a
  // time, both sides of every choice computed and then picked; `at` has room for one
  // value past the range when it holds an odd number of bins.
  std::int32_t Positions(std::int32_t from, std::int32_t to, double binScale, double m, double q, float sf0,
                         double H, double* at) const {
    const double none = std::numeric_limits<double>::quiet_NaN();
    const double sf = sf0;
    const double last = to;
    Mask2 carried = {0, 0};
    for (std::int32_t b = from; b < to; b += 2) {
      const Double2 bins = {static_cast<double>(b), static_cast<double>(b + 1)};
      const Double2 x = bins * binScale;
      // Bins below harmonic m (x from m - 0.5) get t in [0.5, 1) measured from m - 1; the rest get
      // t in [0, 0.5) measured from m.
      const Double2 t = x - (x < m ? Double2{m - 1.0, m - 1.0} : Double2{m, m});  // x less its whole part
      // Near a harmonic the distance is scaled by r: with r = 2, t = 0.1 gives v = 0.2 and t = 0.9
      // gives v = 0.8.
      const Double2 v = t < edge_ ? t * r_ : 1.0 - (1.0 - t) * r_;
      // Below returns v at t = 0 and Above returns v at t = 1; at t = 0.5 both give (t + v) / 2,
      // so the warp is continuous across the span's middle.
      const Double2 w = t < 0.5 ? Below(t, v) : Above(t, v);
      // A lane past the end of an odd-sized range fails bins < last, as do bins exactly at the
      // middle or warped onto it.
      const Mask2 kept = ~((t >= edge_) & (t < 1.0 - edge_)) & (t != 0.5) & (w != 0.5) & (bins < last);
      // Subtracting the -1 lanes counts the kept bins per lane.
      carried -= kept;
      // An offset above 0.5 is taken below harmonic q + 1. Example: q = 3, w = 0.2, sf0 = 200 Hz,
      // H = 1024 / 22050 bins per Hz: p = 3.2 x 200 x H, about 29.72 source bins.
      const Double2 p = (q + (w > 0.5 ? w - 1.0 : w)) * sf * H;
      const Double2 out = kept ? p : Double2{none, none};
      // Both lanes are always written, which is why `at` needs one spare slot for an odd count.
      std::memcpy(at + (b - from), &out, sizeof out);
    }
    // Only the count is used by the Nyquist check in TransferResidual; the positions are read from
    // `at`.
    return static_cast<std::int32_t>(carried[0] + carried[1]);
  }

 private:
  // The warped offset of bins in the first and in the second half of a harmonic's span.
  static Double2 Below(Double2 t, Double2 v) { return v + 8.0 * t * t * t * t * (t - v); }
  static Double2 Above(Double2 t, Double2 v) {
    return t + (1.0 - 8.0 * (1.0 - t) * (1.0 - t) * (1.0 - t) * (1.0 - t)) * (v - t);
  }

  double r_;
  double edge_;
};

}  // namespace

// Working state of one synthesizer; its buffers are sized by Allocate and its history is cleared
// by Reset.
struct CSynFrameSynthesizer::State {
  ControlSmoothing excitation;
  ControlSmoothing brightness;
  ControlSmoothing formant;
  float jitter[kJitterCount] = {};
  std::vector<float> phaseWork;    // 2B + 2
  MapEntry map[kMapEntries];        // entries 1 .. the frame's harmonic count are current
  // Note-start level transition.
  std::vector<float> lastFrequencies;
  std::vector<float> lastLevels;
  // Number of valid entries in lastFrequencies and lastLevels.
  std::int32_t lastCount = 0;
  // Set at a note's last voiced frame and cleared by every unvoiced frame, so a note-start
  // transition needs an unbroken run of voiced frames.
  bool previousNoteEnded = false;
  // Per-harmonic level offsets in dB added at a note start, each shrinking by 0.85 every frame.
  std::vector<float> diffs;
  std::int32_t diffCount = 0;
  // Lets the unvoiced path skip refilling diffs while they are still zero.
  bool diffsZeroed = true;
  // Per-frame harmonic work.
  std::vector<float> minimumPhase;
  // The harmonics as they are written into the synthesis spectrum (taken before the growl
  // stage, which rewrites the frame's phases and frequencies for its own use).
  std::vector<float> renderFrequencies;
  std::vector<float> renderLevels;
  std::vector<float> renderPhases;
  CEnvelope levelEnvelope;          // the no-resonance path's level envelope
  CEnvelope noiseEnvelope;          // noise substitution's band envelope
  doz_synth::CHarmonicLobe lobe;
  // Holds whether the last remembered note had no second phoneme.
  bool previousStationary = false;  // the previous frame's note was stationary
};

CSynFrameSynthesizer::CSynFrameSynthesizer() : state_(std::make_unique<State>()) {}
CSynFrameSynthesizer::~CSynFrameSynthesizer() = default;

// Must run before any synthesis: every per-harmonic buffer gets kMaxHarmonics entries, matching
// the cap placed on the harmonic count in SynthesizeVoiced.
void CSynFrameSynthesizer::Allocate(const FrameSynthesisConfig& config) {
  config_ = config;
  State& st = *state_;
  // A bin count below 2 is raised to 2, so the phase work buffer always has at least 6 entries.
  const std::size_t b = static_cast<std::size_t>(std::max(config.binCount, 2));
  st.phaseWork.assign(2 * b + 2, 0.0f);
  st.lastFrequencies.assign(kMaxHarmonics, 0.0f);
  st.lastLevels.assign(kMaxHarmonics, 0.0f);
  st.diffs.assign(kMaxHarmonics, 0.0f);
  st.minimumPhase.assign(kMaxHarmonics, 0.0f);
  st.renderPhases.assign(kMaxHarmonics, 0.0f);
  st.renderFrequencies.assign(kMaxHarmonics, 0.0f);
  st.renderLevels.assign(kMaxHarmonics, 0.0f);
  // Envelope storage for every harmonic, so that the frames never grow it.
  st.levelEnvelope.Configure(3, 1, 3, -20000.0f, 20000.0f, 0.0f, kMaxHarmonics + 2, 0, 0);
  // Room for about one point per 20 bins plus the ends, the spacing SubstituteNoise uses.
  st.noiseEnvelope.Configure(3, 1, 1, -20000.0f, 20000.0f, 0.0f, static_cast<std::int32_t>(b / 20 + 4), 0, 0);
  // Without a renderer the lobe stays unbuilt and AddHarmonics writes nothing.
  if (config.renderer != nullptr) st.lobe.Build(*config.renderer);
  // Reset also marks the jitter table stale, so it is refilled on the next voiced frame.
  Reset();
}

// Clears every piece of history across frames but leaves the buffers and the lobe as they are.
void CSynFrameSynthesizer::Reset() {
  State& st = *state_;
  st.excitation.Reset();
  st.brightness.Reset();
  st.formant.Reset();
  for (MapEntry& e : st.map) e = MapEntry();
  st.lastCount = 0;
  st.previousNoteEnded = false;
  std::fill(st.diffs.begin(), st.diffs.end(), 0.0f);
  st.diffCount = 0;
  st.diffsZeroed = true;
  st.previousStationary = false;
  jitterValid_ = false;
  lastNote_ = nullptr;
}

// Returns null outside indices 0 to 2.
const RealtimeQualityPreset* GetRealtimeQualityPreset(std::int32_t index) {
  return (index >= 0 && index < 3) ? &kPresets[index] : nullptr;
}

bool CSynFrameSynthesizer::SynthesizeVoicedFrame(CSMSFrame& frame, const FrameSynthesisInput& in,
                                                 const FrameSynthesisServices& services) {
  return SynthesizeVoiced(frame, in, services, nullptr);
}

bool CSynFrameSynthesizer::SynthesizeVoicedFrameRealtime(CSMSFrame& frame, const FrameSynthesisInput& in,
                                                         const FrameSynthesisServices& services,
                                                         std::int32_t presetIndex) {
  const RealtimeQualityPreset* preset = GetRealtimeQualityPreset(presetIndex);
  return SynthesizeVoiced(frame, in, services, preset ? preset : &kPresets[1]);
}

// A null preset selects normal mode; a preset selects realtime mode, which caps the harmonic range
// and skips the pulse spectrum, the shaper mix and the cross-fade scaling. Every path returns
// true.
bool CSynFrameSynthesizer::SynthesizeVoiced(CSMSFrame& frame, const FrameSynthesisInput& in,
                                            const FrameSynthesisServices& services,
                                            const RealtimeQualityPreset* preset) {
  State& st = *state_;
  const bool realtime = preset != nullptr;
  const float nyquist = config_.nyquist;
  const std::int32_t B = config_.binCount;
  const float* control = ControlOf(in);
  const float crossfade = control[SynControlRecord::kUnitWeight];
  // Smoothing and the pitch-dependent offsets apply only in normal mode with a unit weight of zero
  // or less.
  const bool withoutCrossfade = realtime ? false : crossfade <= 0.0f;

  // Read by AddHarmonics, which writes harmonic lobes only when the unit frame had no band
  // spectrum.
  sourceHasSpectrum_ = HasBands(in.currentUnit);

  // 1. Residual arrays.
  const std::int32_t n = config_.binHalving == 2 ? (B - 1) / 2 + 1 : B;
  if (!ResetBands(frame, n)) return true;

  // Capped so that every per-harmonic buffer index stays in range.
  const std::int32_t count = std::min(frame.sinusoidCount, kMaxHarmonics);
  const bool pitched = HasPitch(frame) && count > 0 && frame.HasGroup(g::kFrequencies);
  if (pitched) {
    EnsureSinusoidGroup(frame, g::kMagnitudes);
    EnsureSinusoidGroup(frame, g::kPhases);
    float* freq = frame.frequencies.data();
    float* level = frame.magnitudes.data();
    const float f0 = PitchHz(frame);
    // Example: a band ratio of 0.6 at a Nyquist of 22050 Hz gives 13230 Hz; with a limit of 128
    // harmonics at 200 Hz the other bound is 25600 Hz, so 13230 Hz is used.
    const float maxFrequency =
        realtime ? std::min(preset->bandRatio * nyquist, f0 * static_cast<float>(preset->harmonicLimit)) : nyquist;

    // 3. Harmonic levels.
    const bool resonances = frame.HasGroup(g::kResonances) && frame.HasGroup(g::kExcitation) &&
                            frame.excitationResonanceCount >= 1;
    if (!resonances) {
      FillLevelsFromUnit(frame, in, count, maxFrequency);
    } else {
      ApplyExcitationLevel(frame, in, withoutCrossfade, control);
      const float a = GetFormantShift(in, withoutCrossfade, control);
      float phaseLimit = 0.0f;
      frame.PhaseLimitFrequency(&phaseLimit, 0);
      bool first = true;
      for (std::int32_t k = 0; k < count; ++k) {
        const float f = freq[k];
        if (!(f > 0.0f)) continue;
        // Frequencies above the limit are zeroed, and every later stage skips harmonics at zero.
        if (f > maxFrequency) {
          for (std::int32_t j = k; j < count; ++j) freq[j] = 0.0f;
          break;
        }
        float lv = 0.0f;
        // The level is read at the formant-shifted frequency.
        frame.EvalSpectralEnvelope(doz_synth::ShiftFormantFrequency(a, f), nyquist, &lv, nullptr, 0, &phaseLimit, 1, 2);
        // For the first positive harmonic with the pitch raised, the envelope is also read at the
        // frequency divided by the ratio, and the higher level is kept.
        if (first && in.pitchRatio > 1.0f) {
          float low = 0.0f;
          frame.EvalSpectralEnvelope(f / in.pitchRatio, nyquist, &low, nullptr, 0, &phaseLimit, 1, 2);
          lv = std::max(lv, low);
        }
        first = false;
        level[k] = lv;
      }
      ApplyBrightness(frame, in, withoutCrossfade, control, count);
    }

    // 4. Pulse spectrum and the shaper's mix (normal mode).
    if (!realtime) {
      // The pulse spectrum and the shaper mix use the unit weight only in normal mode; the mix is
      // clamped to 0..1.
      if (services.pulseBank) FillPulseSpectrum(*services.pulseBank, frame, crossfade);
      if (services.host) services.host->SetShaperMix(std::clamp(crossfade, 0.0f, 1.0f));
    }

    // 5. Note-start level transition.
    NoteStartTransition(frame, in, count);
  }

  // 6-8. Minimum phase, jitter table, harmonic phases.
  if (pitched) {
    float* freq = frame.frequencies.data();
    float* level = frame.magnitudes.data();
    float* phase = frame.phases.data();
    // Without a renderer the minimum phase is zero, leaving only the glottal phase and jitter.
    if (services.renderer) {
      doz_synth::ComputeMinimumPhase(freq, level, count, B, *services.renderer, st.phaseWork.data(),
                                     st.minimumPhase.data());
    } else {
      std::fill(st.minimumPhase.begin(), st.minimumPhase.begin() + count, 0.0f);
    }
    platform::CrtRandom* random = services.random;
    // The table is filled once after each Reset. For r from 0 to 32767 each value lies within
    // ±0.2π; with no random source every entry is -0.2π.
    if (!jitterValid_) {
      for (float& v : st.jitter) {
        const int r = random ? random->Next() : 0;
        v = static_cast<float>((r / 32767.0 - 0.5) * 2.0 * kFloatPi * 0.2);
      }
      jitterValid_ = true;
    }
    const double glottal = in.glottalPhase;
    for (std::int32_t h = 0; h < count; ++h) {
      const std::int32_t m = h + 1;
      double jitter = 0.0;
      // Consonant jitter reaches harmonics 5 to 999 and grows with frequency: 3000 Hz gives the
      // factor 1.5, capped at 4 from 8000 Hz.
      if (in.consonantFade > 0.0f && m >= 5 && m <= 999) {
        jitter = in.consonantFade * 2.0 * st.jitter[m] * std::clamp(freq[h] / 2000.0f, 1.0f, 4.0f);
      }
      // Above 4000 Hz a fresh random offset is added every frame, not taken from the table.
      if (freq[h] > 4000.0f) {
        const int r = random ? random->Next() : 0;
        jitter += (r / 32767.0 - 0.5) * 2.0 * kFloatPi * 0.2;
      }
      // Example: glottal phase 0.25 at harmonic 3 gives 2π x 0.75 before the minimum phase and
      // jitter, wrapped into one turn.
      const double value = static_cast<double>(kFloatTwoPi * static_cast<float>(glottal) * static_cast<float>(m)) +
                           st.minimumPhase[h] + jitter;
      phase[h] = static_cast<float>(vqm::WrapPhaseTwoPi(value));
      // Copies taken before the growl stage rewrites the frame's phases.
      st.renderPhases[h] = phase[h];
      st.renderFrequencies[h] = freq[h];
      st.renderLevels[h] = level[h];
    }
  }

  // 9. The frame's note is remembered; a full cross-fade ends the stage.
  RememberNote(in.note);
  // With a full cross-fade or no pitch no residual is transferred.
  if (crossfade >= 1.0f || !pitched) {
    AddHarmonics(frame, count, pitched);
    return true;
  }

  // 10. Harmonic mapping.
  if (!BuildHarmonicMap(frame, in, count)) {
    std::fill(frame.bandLevels.data(), frame.bandLevels.data() + frame.bandCount, 0.0f);
    std::fill(frame.bandPhases.data(), frame.bandPhases.data() + frame.bandCount, 0.0f);
    AddHarmonics(frame, count, pitched);
    return true;
  }

  // 11. Residual shaping.
  const float f0 = PitchHz(frame);
  // Without a host the default gains are used.
  ResidualShaperGains shaping;
  if (services.host) {
    const float amount = doz_synth::VoiceQualityControl(in.primaryVoice, in.secondaryVoice, in.secondaryWeight, 5,
                                                        in.curve13);
    shaping = services.host->ApplyShaper(frame, in.frameIndex, f0, amount);
  }

  // 12. Residual transfer.
  TransferResidual(frame, in, count, shaping, realtime);

  // 13. Growl.
  ApplyGrowl(frame, in, services, count);
  AddHarmonics(frame, count, pitched);
  return true;
}

// Builds an envelope of (frequency / Nyquist, level) points from the unit's sinusoids, optionally
// blended with the next unit by the interpolation weight, and samples it at each target harmonic.
void CSynFrameSynthesizer::FillLevelsFromUnit(CSMSFrame& frame, const FrameSynthesisInput& in, std::int32_t count,
                                              float maxFrequency) {
  State& st = *state_;
  const float nyquist = config_.nyquist;
  float* freq = frame.frequencies.data();
  float* level = frame.magnitudes.data();
  const CSMSFrame* src = in.currentUnit;
  CEnvelope& e = st.levelEnvelope;
  e.Configure(3, 1, 3, -20000.0f, 20000.0f, 0.0f, 1, 0, 0);
  bool any = false;
  float firstLevel = 0.0f, lastLevel = 0.0f;
  if (src && src->HasGroup(g::kFrequencies) && src->HasGroup(g::kMagnitudes)) {
    const CSMSFrame* next = in.nextUnit;
    const float w = in.interpolationWeight;
    const bool blend = w > 1e-8f && next && HasPitch(*next) && next->HasGroup(g::kFrequencies) &&
                       next->HasGroup(g::kMagnitudes);
    // Blending reads only the sinusoids both units have.
    const std::int32_t common = std::min(blend ? std::min(src->sinusoidCount, next->sinusoidCount) : src->sinusoidCount,
                                         kMaxHarmonics);
    for (std::int32_t i = 0; i < common; ++i) {
      float f = src->frequencies[i];
      float l = src->magnitudes[i];
      if (blend) {
        f = (1.0f - w) * f + w * next->frequencies[i];
        // A missing magnitude on either side of the blend drops that sinusoid.
        if (l == kNoMagnitude || next->magnitudes[i] == kNoMagnitude) continue;
        l = (1.0f - w) * l + w * next->magnitudes[i];
      }
      // The first sinusoid above Nyquist ends the scan.
      if (f > nyquist) break;
      if (!(f > 0.0f) || l == kNoMagnitude || !std::isfinite(l)) continue;
      e.SetValue(f / nyquist, l);
      if (!any) firstLevel = l;
      lastLevel = l;
      any = true;
    }
  }
  // End points 3 dB below the first and last levels anchor the envelope at 0 Hz and Nyquist.
  if (any) {
    e.SetValue(0.0, firstLevel - 3.0f);
    e.SetValue(1.0, lastLevel - 3.0f);
  }
  for (std::int32_t k = 0; k < count; ++k) {
    if (freq[k] > maxFrequency) {
      for (std::int32_t j = k; j < count; ++j) freq[j] = 0.0f;
      break;
    }
    // Without any usable source point every harmonic gets kNoMagnitude.
    level[k] = freq[k] > 0.0f && any ? e.GetValue(freq[k] / nyquist) : kNoMagnitude;
  }
}

// Lowers the excitation control by 0.000525 per unit of pitch below the reference: 1000 below
// takes away 0.525, with a floor of 0. The smoothed value scales the frame's excitation slope.
void CSynFrameSynthesizer::ApplyExcitationLevel(CSMSFrame& frame, const FrameSynthesisInput& in,
                                                bool withoutCrossfade, const float* control) {
  float value = doz_synth::VoiceQualityControl(in.primaryVoice, in.secondaryVoice, in.secondaryWeight, 6, in.curve14);
  if (withoutCrossfade) {
    value -= 0.000525f * PitchBelowReference(in, control);
    value = std::max(value, 0.0f);
    value = state_->excitation.Apply(in.smoothingKey, value);
  }
  if (frame.HasGroup(g::kExcitation)) frame.excitationSlope *= doz_synth::SlopeFactor(value);
}

// Adds a frequency-dependent brightness weight to each harmonic level, then subtracts one uniform
// cut from all of them. The last harmonic is left out of both passes, since its spacing to a next
// harmonic is unknown.
void CSynFrameSynthesizer::ApplyBrightness(CSMSFrame& frame, const FrameSynthesisInput& in, bool withoutCrossfade,
                                           const float* control, std::int32_t count) {
  const float nyquist = config_.nyquist;
  float value = doz_synth::VoiceQualityControl(in.primaryVoice, in.secondaryVoice, in.secondaryWeight, 7, in.curve15);
  const float slope = doz_synth::SlopeFactor(
      doz_synth::VoiceQualityControl(in.primaryVoice, in.secondaryVoice, in.secondaryWeight, 6, in.curve14));
  // An excitation slope factor above 1 adds an eighth of its excess: a factor of 1.8 adds 0.1.
  if (slope > 1.0f) value += (slope - 1.0f) * 0.125f;
  if (withoutCrossfade) {
    value += 0.000625f * PitchBelowReference(in, control);
    value = std::min(value, 1.0f);
    value = state_->brightness.Apply(in.smoothingKey, value);
  } else {
    value = std::min(value, 1.0f);
  }
  if (!(value > 0.0f)) return;
  float* freq = frame.frequencies.data();
  float* level = frame.magnitudes.data();
  double sum = 0.0;
  for (std::int32_t i = 0; i + 1 < count; ++i) {
    const float f = freq[i];
    if (!(f > 0.0f && f < nyquist) || level[i] == kNoMagnitude) continue;
    const float b = doz_synth::BrightnessWeight(value, f, nyquist);
    level[i] += b;
    // Each added weight counts in proportion to the gap to the next harmonic.
    sum += static_cast<double>(b) * std::max(0.0f, freq[i + 1] - f);
  }
  // Example: 2 dB added across harmonics covering 10000 Hz gives a sum near 20000, so a Nyquist of
  // 22050 Hz gives a cut of about 0.073 dB.
  const float cut = static_cast<float>(0.08 * sum / nyquist);
  for (std::int32_t i = 0; i + 1 < count; ++i) {
    const float f = freq[i];
    if (!(f > 0.0f && f < nyquist) || level[i] == kNoMagnitude) continue;
    level[i] -= cut;
  }
}

// The pitch term adds 1/5120 per unit below the reference and reaches its cap of 0.15625 at 800
// below.
float CSynFrameSynthesizer::GetFormantShift(const FrameSynthesisInput& in, bool withoutCrossfade,
                                            const float* control) {
  float value = doz_synth::VoiceQualityControl(in.primaryVoice, in.secondaryVoice, in.secondaryWeight, 9, in.curve20);
  if (withoutCrossfade) {
    value += std::min(0.15625f, PitchBelowReference(in, control) / 5120.0f);
    value = std::min(value, 1.0f);
    value = state_->formant.Apply(in.smoothingKey, value);
  }
  return doz_synth::FormantShiftAmount(value);
}

// Zero when either pitch is unset or the pitch is at or above the reference.
float CSynFrameSynthesizer::PitchBelowReference(const FrameSynthesisInput& in, const float* control) const {
  const float ref = in.referencePitch;
  const float pitch = control[SynControlRecord::kPitch];
  if (ref == -FLT_MAX || pitch == -FLT_MAX) return 0.0f;
  return std::max(0.0f, ref - pitch);
}

// At the start frame of a prepared note that directly follows a note's end, stores each harmonic's
// level gap to the previous note's last frame, clamped to ±15 dB. Stationary notes following each
// other are excluded. The offsets are added every frame and shrink by 0.85 each time: 10 dB
// reaches zero after 29 frames.
void CSynFrameSynthesizer::NoteStartTransition(CSMSFrame& frame, const FrameSynthesisInput& in, std::int32_t count) {
  State& st = *state_;
  const SynTimelineNote* note = in.note;
  if (in.frameIndex < 1) return;
  // From here the offsets may be non-zero, so the unvoiced path must clear them.
  st.diffsZeroed = false;
  const float nyquist = config_.nyquist;
  float* freq = frame.frequencies.data();
  float* level = frame.magnitudes.data();
  const bool stationary = note && note->secondPhoneme == SynTimelineNote::kNoPhoneme && note->unitRecord.part;
  if (note && in.frameIndex == note->startFrame && st.previousNoteEnded && note->prepare &&
      !(stationary && st.previousStationary)) {
    st.diffCount = std::min(st.lastCount, count);
    for (std::int32_t i = 0; i < st.diffCount; ++i) {
      const float a = st.lastLevels[i], b = level[i];
      float d = 0.0f;
      // Harmonics missing on either side get no offset.
      if (std::isfinite(a) && std::isfinite(b) && a != kNoMagnitude && b != kNoMagnitude &&
          st.lastFrequencies[i] != 0.0f && freq[i] != 0.0f) {
        d = std::clamp(a - b, -15.0f, 15.0f);
      }
      st.diffs[i] = d;
    }
  }
  const std::int32_t common = std::min(st.diffCount, count);
  for (std::int32_t i = 0; i < common; ++i) {
    if (freq[i] > 0.0f && freq[i] < nyquist && level[i] != kNoMagnitude) level[i] += st.diffs[i];
  }
  for (std::int32_t i = 0; i < st.diffCount; ++i) {
    float d = st.diffs[i] * 0.85f;
    // Offsets under 0.1 dB are dropped so the decay ends.
    if (std::fabs(d) < 0.1f) d = 0.0f;
    st.diffs[i] = d;
  }
  // The note's last frame records its harmonics for the next note's start.
  if (note && in.frameIndex == note->endFrame - 1) {
    st.lastCount = count;
    std::copy(freq, freq + count, st.lastFrequencies.begin());
    std::copy(level, level + count, st.lastLevels.begin());
    st.previousNoteEnded = true;
  }
}

void CSynFrameSynthesizer::RememberNote(const SynTimelineNote* note) {
  lastNote_ = note;
  state_->previousStationary = note && note->secondPhoneme == SynTimelineNote::kNoPhoneme;
}

// For each target harmonic m, picks the source sinusoid nearest m x pitchRatio, moved one step
// toward a neighbour more than 10 dB louder. It stores the phase difference, within π of the
// source phase, and the gain from the level difference. Example: target -20 dB over source -26 dB
// gives 10^(6/20), about 2.0.
bool CSynFrameSynthesizer::BuildHarmonicMap(CSMSFrame& frame, const FrameSynthesisInput& in, std::int32_t count) {
  State& st = *state_;
  const float nyquist = config_.nyquist;
  st.map[0].cosd = 1.0f;
  st.map[0].sind = 0.0f;
  st.map[0].sourceIndex = -1;
  st.map[0].sourceNumber = 0;
  const CSMSFrame* src = in.currentUnit;
  const bool sourceUsable = src && src->HasGroup(g::kFrequencies) && src->HasGroup(g::kMagnitudes) &&
                            src->sinusoidCount > 0;
  // Without a usable source every entry stays at its defaults and the map still succeeds.
  const std::int32_t last = sourceUsable ? src->sinusoidCount - 1 : -1;
  const float* tf = frame.frequencies.data();
  const float* tl = frame.magnitudes.data();
  const float* tp = frame.phases.data();
  const float f0 = PitchHz(frame);
  const float r = in.pitchRatio;
  // Entries past the frame's harmonic count keep older values: nothing reads them.
  const std::int32_t entries = std::min(count + 1, kMapEntries);
  for (std::int32_t m = 1; m < entries; ++m) {
    MapEntry& e = st.map[m];
    e = MapEntry();
    if (!sourceUsable) continue;
    const float f = tf[m - 1];
    // Harmonics at or above Nyquist keep the default entry.
    if (!(f > 0.0f && f < nyquist) || !(m * f0 < nyquist)) continue;
    // Example: r = 1.5 and m = 3 round 4.5 up to 5, so j starts at 4; harmonic 1 always starts at
    // source 1.
    std::int32_t s = m == 1 ? 1 : static_cast<std::int32_t>(std::floor(m * r + 0.5f));
    s = std::max(s, 1);
    std::int32_t j = s - 1;
    const float* sf = src->frequencies.data();
    const float* sl = src->magnitudes.data();
    // The upward and the downward nudge are checked in turn, so both can apply.
    if (j < last && j >= 0 && sf[j] > 0.0f && sf[j + 1] > 0.0f && sl[j + 1] - sl[j] > 10.0f) ++j;
    if (j > 0 && j < last && sf[j] > 0.0f && sf[j - 1] > 0.0f && sl[j - 1] - sl[j] > 10.0f) --j;
    j = std::clamp(j, 0, last);
    while (sf[j] <= 0.0f && j < last) ++j;
    const double sp = src->HasGroup(g::kPhases) ? src->phases[j] : 0.0;
    double tphase = tp[m - 1];
    if (tphase > sp + vqm::kPi) tphase -= vqm::kTwoPi;
    else if (tphase < sp - vqm::kPi) tphase += vqm::kTwoPi;
    const double d = tphase - sp;
    const double gain = std::pow(10.0, (static_cast<double>(tl[m - 1]) - sl[j]) / 20.0);
    // A NaN gain fails the whole map.
    if (std::isnan(gain)) return false;
    e.sourceIndex = j;
    e.sourceNumber = j + 1;
    e.d = static_cast<float>(d);
    e.cosd = static_cast<float>(std::cos(d));
    e.sind = static_cast<float>(std::sin(d));
    e.g = static_cast<float>(gain);
  }
  return true;
}

// For each target harmonic, reads the unit's band spectrum at the warped source positions,
// interpolates it linearly, then scales, rotates by the map's phase difference and adds it into
// the frame's bands.
void CSynFrameSynthesizer::TransferResidual(CSMSFrame& frame, const FrameSynthesisInput& in, std::int32_t count,
                                            const ResidualShaperGains& shaping, bool realtime) {
  State& st = *state_;
  const CSMSFrame* src = in.currentUnit;
  if (!HasBands(src)) return;
  const float nyquist = config_.nyquist;
  const std::int32_t B = config_.binCount;
  // Source bins per Hz: B = 1025 at a Nyquist of 22050 Hz gives about 0.0464.
  const double H = (B - 1) / static_cast<double>(nyquist);
  const float tf0 = PitchHz(frame);
  const float sf0 = PitchHz(*src);
  if (!(tf0 > 0.0f) || !(sf0 > 0.0f)) return;
  const double r = in.pitchRatio;
  if (!(r > 0.0)) return;
  // In normal mode the residual fades out as the unit weight rises.
  const float factor = realtime ? 1.0f : 1.0f - ControlOf(in)[SynControlRecord::kUnitWeight];
  const std::int32_t n = frame.bandCount;
  float* re = frame.bandLevels.data();
  float* im = frame.bandPhases.data();
  const float* sre = src->bandLevels.data();
  const float* sim = src->bandPhases.data();
  // The source's own bins bound every read (zeros beyond).
  const std::int32_t sourceBins = std::min(src->bandCount, B);
  const float* tf = frame.frequencies.data();
  const float* tl = frame.magnitudes.data();
  // Bin b lies at x = b * binScale harmonics of the target pitch and belongs to the
  // harmonic nearest to x. Bins with no finite positive position map onto nothing.
  const double binScale = static_cast<double>(config_.binHalving) / (H * tf0);
  if (!(binScale > 0.0) || !std::isfinite(binScale)) return;
  const ResidualWarp warp(r);
  const bool scaleNewUnit = in.newUnit && !realtime;
  const float levelRatio = in.bandLevelRatio;
  const bool shapingEnabled = shaping.enabled;
  const float outputGain = shaping.outputGain;
  const float* shapingGains = shaping.gains;
  const std::int32_t shapingCount = shaping.count;
  const auto nearest = [binScale](std::int32_t b) { return b * binScale + 0.5; };
  const double binsPerHarmonic = 1.0 / binScale;
  constexpr std::int32_t kChunk = 64;
  double at[kChunk + 1];  // source positions of up to kChunk bins (and one spare)

  // The bins of harmonic m are [begin, end): nearest(b) reaches m, not m + 1.
  std::int32_t begin = FirstBinReaching(nearest, 1.0, 0.5 * binsPerHarmonic, 0, n);
  // Stops at the map's size, the harmonic count or the last bin.
  for (std::int32_t m = 1; m < kMapEntries && m <= count && begin < n; ++m) {
    const std::int32_t end = FirstBinReaching(nearest, m + 1.0, (m + 0.5) * binsPerHarmonic, begin, n);
    const std::int32_t first = begin;
    begin = end;
    // Empty ranges, zeroed harmonics and harmonics without a level add nothing.
    if (first == end || !(tf[m - 1] > 0.0f) || tl[m - 1] == kNoMagnitude) continue;
    const MapEntry& e = st.map[m];
    if (e.sourceIndex >= src->sinusoidCount) continue;
    const std::int32_t q = e.sourceNumber;
    // A single carried bin is enough to end the transfer; a harmonic carrying none is just
    // skipped.
    if (q * sf0 > nyquist) {
      // A source harmonic beyond Nyquist ends the transfer at its first carried bin.
      bool carried = false;
      for (std::int32_t c = first; c < end && !carried; c += kChunk) {
        carried = warp.Positions(c, std::min(end, c + kChunk), binScale, m, q, sf0, H, at) > 0;
      }
      if (carried) break;
      continue;
    }
    // Entries without a source use unit gain.
    const float base = e.sourceIndex >= 0 ? e.g : 1.0f;
    const bool shaped = shaping.enabled && e.sourceIndex >= 0;
    // Locals: the stores into the bands below could otherwise alias every one of them.
    const float cosd = e.cosd, sind = e.sind;
    const double lastSource = sourceBins - 1;
    for (std::int32_t c = first; c < end; c += kChunk) {
      const std::int32_t stop = std::min(end, c + kChunk);
      warp.Positions(c, stop, binScale, m, q, sf0, H, at);
      for (std::int32_t b = c; b < stop; ++b) {
        const double p = at[b - c];
        // Positions must leave room for the next source bin; NaN positions fail this test too.
        if (!(p >= 0.0 && p < lastSource)) continue;
        float G = base;
        // Shaping gains past the host's count silence the bin.
        if (shaped) G *= (shapingGains && b < shapingCount) ? shapingGains[b] : 0.0f;
        if (shapingEnabled) G *= outputGain;
        const std::int32_t i = static_cast<std::int32_t>(p);
        const float u = static_cast<float>(p - i);
        // Example: p = 29.72 mixes bins 29 and 30 with u = 0.72.
        const float sr = sre[i] + (sre[i + 1] - sre[i]) * u;
        const float si = sim[i] + (sim[i + 1] - sim[i]) * u;
        const float k = G * factor;
        const float ar = sr * k, ai = si * k;
        // Complex multiplication by cos d + i sin d rotates the source phase onto the target
        // harmonic.
        float outRe = re[b] + (ar * cosd - ai * sind);
        float outIm = im[b] + (ar * sind + ai * cosd);
        if (scaleNewUnit) {
          outRe *= levelRatio;
          outIm *= levelRatio;
        }
        re[b] = outRe;
        im[b] = outIm;
      }
    }
  }
}

// Always retracts the harmonic phases by the glottal phase. Growl processing follows only with an
// enabled modifier and a random source, using the first harmonic's frequency as f0.
void CSynFrameSynthesizer::ApplyGrowl(CSMSFrame& frame, const FrameSynthesisInput& in,
                                      const FrameSynthesisServices& services, std::int32_t count) {
  const double glottal = in.glottalPhase;
  vqm::RetractHarmonicPhases(frame.phases.data(), count, glottal);
  CVQModification* vqm = services.vqm;
  if (vqm == nullptr || !vqm->IsEnabled() || services.random == nullptr) return;
  const float f0 = count > 0 ? frame.frequencies[0] : 0.0f;
  const float amount = in.growlAmount;
  if (f0 > 0.0f) {
    // The time passed is the glottal phase divided by f0.
    vqm->ProcessFrame(frame, f0, static_cast<float>(glottal / f0), in.voicedCounter, frame.phases.data(), amount, 0,
                      *services.random);
  }
  // Morphing runs even when f0 is zero.
  vqm->MorphFrame(frame.bandLevels.data(), frame.bandPhases.data(), amount, f0, frame);
}

void CSynFrameSynthesizer::AddHarmonics(CSMSFrame& frame, std::int32_t count, bool pitched) {
  State& st = *state_;
  // The harmonics normally reach the synthesis spectrum through the residual transfer (the
  // recorded spectrum around each source harmonic, scaled and rotated onto the target
  // harmonic); only a unit frame without a recorded spectrum has them written here.
  if (!pitched || !st.lobe.built() || !HasBands(&frame) || sourceHasSpectrum_) return;
  // The copies taken before growl, so the growl stage's rewrites never reach the spectrum here.
  const float* freq = st.renderFrequencies.data();
  const float* level = st.renderLevels.data();
  const float nyquist = config_.nyquist;
  for (std::int32_t h = 0; h < count; ++h) {
    if (!(freq[h] > 0.0f) || freq[h] >= nyquist) continue;
    // Each lobe is placed at a sample rate of twice the Nyquist frequency.
    st.lobe.Add(frame.bandLevels.data(), frame.bandPhases.data(), frame.bandCount, freq[h], level[h],
                st.renderPhases[h], 2.0 * nyquist);
  }
}

// Copies the unit's bands, every second one when halved, then applies timbre, dynamics, fricative
// shaping, the new-segment ratio, noise substitution and the voice-quality level in that order.
// Every path returns true.
bool CSynFrameSynthesizer::SynthesizeUnvoicedFrame(CSMSFrame& frame, const FrameSynthesisInput& in,
                                                   const FrameSynthesisServices& services) {
  State& st = *state_;
  const std::int32_t B = config_.binCount;
  const CSMSFrame* src = in.currentUnit;
  const bool sourceBands = HasBands(src);

  // 1. Residual arrays from the unit frame.
  std::int32_t n = config_.binHalving == 1 ? (sourceBands ? src->bandCount : B) : (B - 1) / 2 + 1;
  if (ResetBands(frame, n)) {
    float* re = frame.bandLevels.data();
    float* im = frame.bandPhases.data();
    if (sourceBands) {
      const std::int32_t step = config_.binHalving == 1 ? 1 : 2;
      for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t j = i * step;
        if (j >= src->bandCount) break;
        re[i] = src->bandLevels[j];
        im[i] = src->bandPhases[j];
      }
    }
    // 2. Timbre.
    const SynTimelineNote* note = in.note;
    if (sourceBands && note && note->voiceBank != -1 && note->voiceProgram != -1 && services.host) {
      services.host->ApplyUnvoicedTimbre(frame);
    }
    // Read again after the host call, which is handed the whole frame.
    re = frame.bandLevels.data();
    im = frame.bandPhases.data();
    n = frame.bandCount;
    // 3. Dynamics.
    if (sourceBands) {
      // The gain is -5 dB per unit of dynamics below 0.6 and half that above: 0.2 gives about
      // 0.79, 1.0 gives +1 dB.
      float x = 0.6f - in.dynamics;
      if (x < 0.0f) x *= 0.5f;
      const float gain = std::pow(10.0f, -5.0f * x / 20.0f);
      for (std::int32_t i = 0; i < n; ++i) {
        re[i] *= gain;
        im[i] *= gain;
      }
    }
    // 4. Fricative shaping.
    if (services.host) services.host->ShapeUnvoicedFricative(frame);
    re = frame.bandLevels.data();
    im = frame.bandPhases.data();
    n = frame.bandCount;
    // 5. A new unit segment.
    if (in.newUnit) {
      for (std::int32_t i = 0; i < n; ++i) {
        re[i] *= in.bandLevelRatio;
        im[i] *= in.bandLevelRatio;
      }
    }
    // 6. Noise substitution.
    if (!in.realtime) SubstituteNoise(frame, in, services);
    // 7. Voice-quality level.
    if (services.vqm) {
      const float factor = services.vqm->GetLevelFactor(in.growlAmount, 1.0f);
      for (std::int32_t i = 0; i < frame.bandCount; ++i) {
        frame.bandLevels[i] *= factor;
        frame.bandPhases[i] *= factor;
      }
    }
  }
  // 8. Note boundary state of the voiced path.
  st.previousNoteEnded = false;
  if (!st.diffsZeroed) {
    std::fill(st.diffs.begin(), st.diffs.end(), 0.0f);
    st.diffsZeroed = true;
  }
  // 9.
  RememberNote(in.note);
  return true;
}

// Holds when the note has a second phoneme and a unit part, and the clamped unit position lies in
// a region stretched by at least 1.1 and 3 frames. Its phoneme must not be a plosive or affricate.
// Example: a 10-frame region in a 14-frame stretch gives 1.4 and 4 extra frames, so it applies.
bool CSynFrameSynthesizer::NoiseSubstitutionApplies(const FrameSynthesisInput& in) const {
  const SynTimelineNote* note = in.note;
  if (note == nullptr || note->secondPhoneme == SynTimelineNote::kNoPhoneme || note->HasNoUnit()) return false;
  const CDBDataPhUPart* part = note->unitRecord.part;
  if (part == nullptr || part->frameCount <= 0) return false;
  float x = in.unitPosition;
  if (!(x >= 0.0f)) x = 0.0f;
  if (x >= part->frameCount) x = static_cast<float>(part->frameCount - 1);
  std::int32_t s = -1;
  for (std::size_t i = 0; i < part->regions.size(); ++i) {
    const PartRegionEntry& e = part->regions[i];
    if (static_cast<float>(e.first) <= x && x < static_cast<float>(e.end)) {
      s = static_cast<std::int32_t>(i);
      break;
    }
  }
  if (s < 0) return false;
  const PartRegionEntry& seg = part->regions[static_cast<std::size_t>(s)];
  // Odd regions are matched to the note's frames after the left segment and the second phoneme;
  // even regions to the left segment and the first.
  const bool odd = (s % 2) == 1;
  const std::int32_t noteFrames = odd ? note->endFrame - note->leftSegmentFrames - note->startFrame
                                      : note->leftSegmentFrames;
  const std::int32_t segmentFrames = static_cast<std::int32_t>(seg.end) - static_cast<std::int32_t>(seg.first);
  const double stretch = segmentFrames > 0 ? static_cast<double>(noteFrames) / segmentFrames : 1.0;
  if (in.singer == nullptr || stretch < 1.1 || noteFrames - segmentFrames < 3) return false;
  const CPhoneticDictionary* dictionary = in.singer->GetDictionary();
  const CPhoneticUnitGroup* groups = dictionary ? dictionary->GetUnitGroup() : nullptr;
  const std::int32_t phoneme = odd ? note->secondPhoneme : note->firstPhoneme;
  if (groups && phoneme >= 0) {
    static const char* const kStops[] = {"UnvoicedPlosives", "VoicedPlosives", "UnvoicedAffricates",
                                         "VoicedAffricates"};
    for (const char* name : kStops) {
      if (groups->IsIdInGroup(static_cast<std::uint32_t>(phoneme), name)) return false;
    }
  }
  // Even regions shorter than 4 frames also need a stretch of at least 2.
  if (!odd && segmentFrames < 4 && stretch < 2.0) return false;
  return true;
}

// Replaces the bands with noise read from a sample table, shaped by an envelope of the bands' mean
// magnitudes in 20-bin windows.
void CSynFrameSynthesizer::SubstituteNoise(CSMSFrame& frame, const FrameSynthesisInput& in,
                                           const FrameSynthesisServices& services) {
  if (services.noiseTable == nullptr || services.renderer == nullptr || !NoiseSubstitutionApplies(in)) return;
  State& st = *state_;
  const std::int32_t n = frame.bandCount;
  if (n < 3) return;
  float* re = frame.bandLevels.data();
  float* im = frame.bandPhases.data();
  // 4. The band magnitude envelope.
  CEnvelope& e = st.noiseEnvelope;
  e.Configure(3, 1, 1, -20000.0f, 20000.0f, 0.0f, 1, 0, 0);
  auto meanMagnitude = [&](std::int32_t from, std::int32_t to) {
    double sum = 0.0;
    std::int32_t count = 0;
    for (std::int32_t i = std::max(from, 0); i < to && i < n; ++i, ++count) {
      sum += std::sqrt(static_cast<double>(re[i]) * re[i] + static_cast<double>(im[i]) * im[i]);
    }
    return count > 0 ? static_cast<float>(sum / count) : 0.0f;
  };
  float last = meanMagnitude(0, 10);
  e.SetValue(0.0, last);
  for (std::int32_t k = 1; 20 * k < n; ++k) {
    last = meanMagnitude(20 * k - 10, std::min(20 * k + 10, n));
    // Points lie at every 20th bin, normalized by n - 1.
    e.SetValue(static_cast<double>(20 * k) / (n - 1), last);
  }
  e.SetValue(1.0, last);
  // 5. Noise spectrum at the frame's time.
  CSpectralProcessor& processor = *services.renderer;
  const std::int32_t W = processor.WindowLength();
  // Example: a frame at 1.0 s gives sample 44100, so the window starts at 88200 - W / 2.
  const double t = frame.time * 44100.0 + 0.5;
  const std::int64_t start = (static_cast<std::int64_t>(t) % 132301) + 44100 - W / 2;
  // A window reaching past the table leaves the bands as they were.
  if (start < 0 || start + W + 1 > services.noiseCount) return;
  std::uint32_t bins = 0;
  processor.AnalyzeInt16(services.noiseTable + start, static_cast<std::uint32_t>(W + 1), processor.WindowKind(),
                         -200.0f, nullptr, nullptr, &bins, CSpectralProcessor::kModeSpectrum, nullptr,
                         static_cast<float>(config_.binHalving), 0);
  const float* z = processor.AnalysisSpectrum();
  const std::int32_t half = static_cast<std::int32_t>(bins);  // N / 2
  // 6. The noise under the envelope.
  const float S = static_cast<float>(std::pow(10.0, -1.5) * 32768.0);
  // The first and last bins take only a real part.
  re[0] = e.GetValue(0.0) / S * z[0];
  im[0] = 0.0f;
  re[n - 1] = e.GetValue(1.0) / S * z[2 * half];
  im[n - 1] = 0.0f;
  const std::int32_t factor = static_cast<std::int32_t>(config_.binHalving);
  // Other halving values leave the bins between the ends unchanged.
  if (factor != 1 && factor != 2) return;
  for (std::int32_t i = 1; i <= n - 2; ++i) {
    // With halving 2 every second analysis bin is read.
    const std::int32_t j = i * factor;
    const float gain = e.GetValue(static_cast<double>(i) / (n - 1)) / S;
    // Bins past the analysis half are silenced.
    if (j >= half) {
      re[i] = 0.0f;
      im[i] = 0.0f;
      continue;
    }
    re[i] = gain * z[2 * j];
    im[i] = gain * z[2 * j + 1];
  }
}
