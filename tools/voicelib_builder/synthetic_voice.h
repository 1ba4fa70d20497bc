// The synthetic singer of the voice library builder: a small, fully determined voice made
// from a source-filter model, so that engine tests can sing without outside voice data.
//
// Phonemes: Sil, a, i, k, s, m (classes Vowels {a, i}, Nasals {m}, UnvoicedPlosives {k},
// UnvoicedFricatives {s}, Silence {Sil}). Every recorded unit is described by a UnitSpec;
// its frames and its 16-bit samples are pure functions of that UnitSpec, so a test can make
// them again and compare them with what a library read gives back.
//
// Units are laid out in regions of 256-sample frames at 44,100 Hz: a lead-in region, one
// middle region per phoneme, a tail region. Voiced phonemes are harmonic tones shaped by
// fixed formants; unvoiced ones are filtered noise; silence is near-zero noise.
// Frames carry: pitch in cents (voiced), sinusoids (frequency Hz, magnitude dB, phase),
// resonances (the formants) and an excitation, and an analysis block whose word 3 is the
// frame's mean power, word 134 the opening and word 135 the dynamics key.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSMSFrame;

namespace voicelib {

inline constexpr int kSampleRate = 44100;
inline constexpr int kHop = 256;

enum class UnitKind { kStationary, kArticulation, kGrowl, kVibrato };

struct Formant {
  float frequency;  // Hz
  float gain;       // dB
  float bandwidth;  // Hz
};

struct PhonemeModel {
  const char* name;
  bool voiced;
  std::vector<Formant> formants;
  float noiseCentre;  // Hz, for unvoiced phonemes (0: silence)
};

// The six phonemes in dictionary order.
const std::vector<PhonemeModel>& Phonemes();
int PhonemeIndex(const std::string& name);  // -1 when unknown

struct UnitSpec {
  UnitKind kind = UnitKind::kStationary;
  std::vector<std::string> phonemes;  // 1 (stationary, growl, vibrato), 2 or 3 (articulation)
  float pitchCents = 0.0f;            // cents re 440 Hz
  float dynamicsKey = 0.6f;
  float orderKey = 0.0f;
  int leadFrames = 2;                 // region 0
  int tailFrames = 2;                 // last region
  std::vector<int> middleFrames;      // one entry per middle region
  float vibratoDepthCents = 0.0f;     // vibrato units
  float vibratoRateHz = 0.0f;
  std::uint64_t partTag = 0;
  float formantScale = 1.0f;          // the second voice: formants and noise scaled

  int RegionCount() const { return static_cast<int>(middleFrames.size()) + 2; }
  int FramesInRegion(int r) const;
  int TotalFrames() const;
  int FirstFrameOfRegion(int r) const;
  // The phoneme sounding in region r (lead: the first, tail: the last).
  const std::string& PhonemeOfRegion(int r) const;
  // The steady range of middle region r (frames relative to the region's first frame).
  void SteadyRange(int r, std::uint32_t* first, std::uint32_t* end) const;
};

// Every recorded unit of the synthetic singer, in the order the builder writes them.
const std::vector<UnitSpec>& SingerUnits();
// The second voice (cross-synthesis partner): the stationary and two-phoneme articulation
// units of the singer with formants 15 % higher, recorded at other pitches.
inline constexpr float kSecondVoiceFormantScale = 1.15f;
const std::vector<UnitSpec>& SecondVoiceUnits();

// The expression library's units (one vibrato).
const std::vector<UnitSpec>& ExpressionUnits();

// The expression library's long vibrato: vibrato / "a" / unit id 0, and the same under the
// name of every vibrato preset (vibrato / preset name / unit id 0), one part whose single
// body section (kind 1, value = the recorded pitch, turn flag 1 in S2) covers middle region
// 1 of exactly kCycledVibratoCycles cycles of kCycledVibratoCycleFrames frames each, with
// one cycle time per cycle boundary.
inline constexpr int kCycledVibratoCycles = 6;
inline constexpr int kCycledVibratoCycleFrames = 32;
inline constexpr float kCycledVibratoDepthCents = 40.0f;
inline constexpr std::uint32_t kCycledVibratoUnitId = 0;
const UnitSpec& CycledVibratoUnit();

struct TimbrePoint {
  std::string phoneme;
  float pitchCents;
  float dynamics;
  float opening;
};
// The timbre grid: per vowel three pitches x two dynamics.
const std::vector<TimbrePoint>& TimbreGrid();

// The analysis frame of frame f of region r of a unit (time relative to the region).
std::unique_ptr<CSMSFrame> MakeUnitFrame(const UnitSpec& spec, int region, int frameInRegion);
// A timbre frame (time 0).
std::unique_ptr<CSMSFrame> MakeTimbreFrame(const TimbrePoint& point);
// The whole waveform of a unit: TotalFrames() x 256 samples.
std::vector<std::int16_t> RenderUnitSamples(const UnitSpec& spec);
// Pitch in cents at a sample position of a unit (vibrato units vary).
double PitchAt(const UnitSpec& spec, double seconds);

}  // namespace voicelib
