#include "synthetic_voice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "sms/envelope.h"
#include "sms/sms_frame.h"
#include "steady_ranges.h"

namespace voicelib {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr int kMaxHarmonics = 40;
constexpr double kMaxHarmonicFrequency = 8000.0;
// Analysis-block words written by the builder and their field-mask bits.
constexpr int kPowerWord = 3;      // field-mask bit 2
constexpr int kOpeningWord = 134;  // field-mask bit 16
constexpr int kDynamicsWord = 135; // field-mask bit 17
constexpr std::uint32_t kAnalysisFields = (1u << 2) | (1u << 16) | (1u << 17);

const PhonemeModel& ModelOf(const std::string& name) {
  int i = PhonemeIndex(name);
  return Phonemes()[static_cast<std::size_t>(i < 0 ? 0 : i)];
}

// The model of a unit's phoneme: a second voice's formants and noise are scaled.
PhonemeModel ModelOf(const UnitSpec& spec, const std::string& name) {
  PhonemeModel model = ModelOf(name);
  if (spec.formantScale != 1.0f) {
    for (Formant& f : model.formants) f.frequency *= spec.formantScale;
    model.noiseCentre *= spec.formantScale;
  }
  return model;
}

double CentsToHz(double cents) { return 440.0 * std::pow(2.0, cents / 1200.0); }

// Level (dB re 32768) of harmonic frequency f of a voiced phoneme sung at f0.
double HarmonicLevel(const PhonemeModel& model, double f, double f0, double dynamics) {
  double response = 0.0;
  for (const Formant& formant : model.formants) {
    double x = (f - formant.frequency) / formant.bandwidth;
    response += std::pow(10.0, formant.gain / 20.0) / (1.0 + x * x);
  }
  const double tilt = -6.0 * std::log2(f / f0);
  return -24.0 + 12.0 * (dynamics - 0.6) + tilt * 0.5 + 20.0 * std::log10(response + 1e-3);
}

int HarmonicCount(double f0) {
  return std::clamp(static_cast<int>(kMaxHarmonicFrequency / f0), 1, kMaxHarmonics);
}

double WrapPhase(double phase) {
  phase = std::fmod(phase, kTwoPi);
  return phase < 0.0 ? phase + kTwoPi : phase;
}

// Starting phase of harmonic k (deterministic, spread over the circle).
double StartPhase(int k) { return WrapPhase(0.7 * k * k + 0.3); }

// Linear gain of an unvoiced phoneme's noise.
double NoiseGain(const PhonemeModel& model, double dynamics) {
  if (model.noiseCentre <= 0.0f) return 2.0;  // silence: a whisper of noise
  return 32768.0 * std::pow(10.0, (-30.0 + 12.0 * (dynamics - 0.6)) / 20.0);
}

}  // namespace

const std::vector<PhonemeModel>& Phonemes() {
  static const std::vector<PhonemeModel> kPhonemes = {
      {"Sil", false, {}, 0.0f},
      {"a", true, {{800.0f, 0.0f, 80.0f}, {1200.0f, -6.0f, 90.0f}, {2600.0f, -18.0f, 120.0f}}, 0.0f},
      {"i", true, {{300.0f, 0.0f, 60.0f}, {2300.0f, -10.0f, 100.0f}, {3000.0f, -14.0f, 120.0f}}, 0.0f},
      {"k", false, {{1800.0f, -6.0f, 400.0f}}, 1800.0f},
      {"s", false, {{6000.0f, -3.0f, 800.0f}}, 6000.0f},
      {"m", true, {{250.0f, 0.0f, 60.0f}, {1000.0f, -20.0f, 150.0f}, {2200.0f, -24.0f, 150.0f}}, 0.0f},
  };
  return kPhonemes;
}

int PhonemeIndex(const std::string& name) {
  const auto& all = Phonemes();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (name == all[i].name) return static_cast<int>(i);
  }
  return -1;
}

int UnitSpec::FramesInRegion(int r) const {
  if (r == 0) return leadFrames;
  if (r == RegionCount() - 1) return tailFrames;
  if (r < 0 || r >= RegionCount()) return 0;
  return middleFrames[static_cast<std::size_t>(r - 1)];
}

int UnitSpec::TotalFrames() const {
  int n = 0;
  for (int r = 0; r < RegionCount(); ++r) n += FramesInRegion(r);
  return n;
}

int UnitSpec::FirstFrameOfRegion(int r) const {
  int n = 0;
  for (int k = 0; k < r; ++k) n += FramesInRegion(k);
  return n;
}

const std::string& UnitSpec::PhonemeOfRegion(int r) const {
  if (phonemes.size() == 1 || r <= 1) return phonemes.front();
  if (r >= RegionCount() - 2) return phonemes.back();
  return phonemes[static_cast<std::size_t>(std::min<int>(r - 1, static_cast<int>(phonemes.size()) - 1))];
}

void UnitSpec::SteadyRange(int r, std::uint32_t* first, std::uint32_t* end) const {
  if (kind == UnitKind::kArticulation) {
    ArticulationSteadyRange(*this, r, first, end);  // what the segmentation routine finds
    return;
  }
  const std::uint32_t n = static_cast<std::uint32_t>(FramesInRegion(r));
  std::uint32_t s = 0, e = n;
  if (n > 4) {
    s = 2;
    e = n - 2;
  }
  *first = s;
  *end = e;
}

namespace {

UnitSpec Stationary(const char* phoneme, float pitch, float dynamics, float order, int frames, std::uint64_t tag) {
  UnitSpec u;
  u.kind = UnitKind::kStationary;
  u.phonemes = {phoneme};
  u.pitchCents = pitch;
  u.dynamicsKey = dynamics;
  u.orderKey = order;
  u.middleFrames = {frames};
  u.partTag = tag;
  return u;
}

UnitSpec Articulation(std::vector<std::string> phonemes, float pitch, float order, std::uint64_t tag) {
  UnitSpec u;
  u.kind = UnitKind::kArticulation;
  u.middleFrames.assign(phonemes.size(), 12);
  u.phonemes = std::move(phonemes);
  u.pitchCents = pitch;
  u.orderKey = order;
  u.partTag = tag;
  return u;
}

}  // namespace

const std::vector<UnitSpec>& SingerUnits() {
  static const std::vector<UnitSpec> kUnits = [] {
    std::vector<UnitSpec> units;
    std::uint64_t tag = 1000;
    const float pitches[3] = {-1200.0f, -700.0f, -200.0f};
    for (const char* vowel : {"a", "i", "m"}) {
      for (int p = 0; p < 3; ++p) units.push_back(Stationary(vowel, pitches[p], 0.6f, static_cast<float>(p), 24, ++tag));
    }
    units.push_back(Stationary("s", -1200.0f, 0.5f, 0.0f, 24, ++tag));
    units.push_back(Stationary("s", -200.0f, 0.5f, 1.0f, 24, ++tag));
    const std::vector<std::vector<std::string>> articulations = {
        {"Sil", "a"}, {"a", "i"}, {"i", "a"}, {"a", "Sil"}, {"k", "a"}, {"s", "a"}, {"m", "a"},
        {"Sil", "i"}, {"i", "Sil"}, {"Sil", "k"}, {"Sil", "s"}, {"Sil", "m"}, {"Sil", "k", "a"}};
    for (const auto& phonemes : articulations) {
      units.push_back(Articulation(phonemes, -1200.0f, 0.0f, ++tag));
      units.push_back(Articulation(phonemes, -500.0f, 1.0f, ++tag));
    }
    for (int p = 0; p < 2; ++p) {
      UnitSpec growl = Stationary("a", p == 0 ? -1200.0f : -500.0f, 0.8f, static_cast<float>(p), 24, ++tag);
      growl.kind = UnitKind::kGrowl;
      units.push_back(growl);
    }
    return units;
  }();
  return kUnits;
}

const std::vector<UnitSpec>& SecondVoiceUnits() {
  static const std::vector<UnitSpec> kUnits = [] {
    std::vector<UnitSpec> units;
    std::uint64_t tag = 5000;
    for (const UnitSpec& spec : SingerUnits()) {
      const bool stationary = spec.kind == UnitKind::kStationary;
      const bool pair = spec.kind == UnitKind::kArticulation && spec.phonemes.size() == 2;
      if (!stationary && !pair) continue;
      UnitSpec second = spec;
      second.formantScale = kSecondVoiceFormantScale;
      second.pitchCents += 100.0f;  // recorded a semitone higher
      second.partTag = ++tag;
      units.push_back(second);
    }
    return units;
  }();
  return kUnits;
}

const std::vector<UnitSpec>& ExpressionUnits() {
  static const std::vector<UnitSpec> kUnits = [] {
    UnitSpec v;
    v.kind = UnitKind::kVibrato;
    v.phonemes = {"a"};
    v.pitchCents = -900.0f;
    v.dynamicsKey = 0.6f;
    v.middleFrames = {10, 30, 10};  // attack, body, release
    v.vibratoDepthCents = 50.0f;
    v.vibratoRateHz = 5.5f;
    v.partTag = 9001;
    return std::vector<UnitSpec>{v};
  }();
  return kUnits;
}

const UnitSpec& CycledVibratoUnit() {
  static const UnitSpec kUnit = [] {
    UnitSpec v;
    v.kind = UnitKind::kVibrato;
    v.phonemes = {"a"};
    v.pitchCents = -900.0f;
    v.dynamicsKey = 0.6f;
    v.middleFrames = {kCycledVibratoCycles * kCycledVibratoCycleFrames};
    v.vibratoDepthCents = kCycledVibratoDepthCents;
    // A whole number of frames per cycle, so the cycle times fall on frames.
    v.vibratoRateHz = static_cast<float>(static_cast<double>(kSampleRate) / (kHop * kCycledVibratoCycleFrames));
    v.partTag = 9101;
    return v;
  }();
  return kUnit;
}

const std::vector<TimbrePoint>& TimbreGrid() {
  static const std::vector<TimbrePoint> kGrid = [] {
    std::vector<TimbrePoint> grid;
    for (const char* vowel : {"a", "i"}) {
      for (float pitch : {-1200.0f, -700.0f, -200.0f}) {
        for (float dynamics : {0.4f, 0.8f}) grid.push_back({vowel, pitch, dynamics, 0.5f});
      }
    }
    return grid;
  }();
  return kGrid;
}

double PitchAt(const UnitSpec& spec, double seconds) {
  double cents = spec.pitchCents;
  if (spec.vibratoRateHz > 0.0f) cents += spec.vibratoDepthCents * std::sin(kTwoPi * spec.vibratoRateHz * seconds);
  return cents;
}

namespace {

// The voiced frames' group-37 envelope: the harmonic level envelope over the normalised
// frequency (0 .. Nyquist), with a point at 0, one at each formant and one at 1. Its
// presence marks a frame as voiced for the engine's frame step.
void AddVoicedEnvelope(CSMSFrame& frame, const PhonemeModel& model, double f0, double dynamics) {
  SMSFrameRequest request;
  request.mask = FrameGroup(37);
  frame.Allocate(request, 1);
  if (!frame.group37Envelope) return;
  CEnvelope& e = *frame.group37Envelope;
  const double nyquist = kSampleRate / 2.0;
  e.SetValue(0.0, static_cast<float>(HarmonicLevel(model, f0, f0, dynamics)));
  for (const Formant& formant : model.formants) {
    e.SetValue(formant.frequency / nyquist, static_cast<float>(HarmonicLevel(model, formant.frequency, f0, dynamics)));
  }
  e.SetValue(1.0, -120.0f);
}

// Fills a frame with the model of a phoneme at a pitch; `sampleIndex` is the position of
// the frame in the unit's waveform (for the sinusoid phases).
// `levels` (may be null) gives the harmonics' levels in dB instead of the model's.
void FillFrame(CSMSFrame& frame, const PhonemeModel& model, double cents, double dynamics, double opening,
               double sampleIndex, const std::vector<double>* levels = nullptr) {
  SMSFrameRequest request;
  request.mask = FrameGroup(13) | FrameGroup(9) | FrameGroup(21) | FrameGroup(22);
  const double f0 = CentsToHz(cents);
  const int harmonics = model.voiced ? HarmonicCount(f0) : 0;
  if (model.voiced) {
    request.mask |= kFrameSinusoidGroups;
    request.sinusoidCount = harmonics;
  }
  request.resonanceCount = static_cast<std::int32_t>(model.formants.size());
  request.excitationResonanceCount = model.formants.empty() ? 0 : 1;
  if (model.formants.empty()) request.mask &= ~(FrameGroup(21) | FrameGroup(22));
  if (!model.voiced) request.mask &= ~FrameGroup(9);
  frame.Allocate(request, 1);

  double power = 0.0;
  if (model.voiced) {
    frame.flags |= kFrameFlagPitchInCents;
    frame.pitch = static_cast<float>(cents);
    for (int k = 0; k < harmonics; ++k) {
      const double f = (k + 1) * f0;
      const double level = levels != nullptr ? (*levels)[static_cast<std::size_t>(k)] : HarmonicLevel(model, f, f0, dynamics);
      frame.frequencies[k] = static_cast<float>(f);
      frame.magnitudes[k] = static_cast<float>(level);
      frame.phases[k] = static_cast<float>(WrapPhase(StartPhase(k) + kTwoPi * f * sampleIndex / kSampleRate));
      const double amplitude = std::pow(10.0, level / 20.0);
      power += 0.5 * amplitude * amplitude;
    }
  } else {
    const double gain = NoiseGain(model, dynamics) / 32768.0;
    power = gain * gain / 3.0;
  }
  for (std::size_t j = 0; j < model.formants.size() && j < static_cast<std::size_t>(frame.resonanceCount); ++j) {
    const Formant& formant = model.formants[j];
    frame.resonances[j]->Set(formant.frequency, formant.gain + 12.0 * (dynamics - 0.6), formant.bandwidth);
  }
  if (frame.HasGroup(22)) {
    frame.excitationGain = static_cast<float>(-20.0 + 12.0 * (dynamics - 0.6));
    frame.excitationSlopeDepth = -30.0f;
    frame.excitationSlope = -0.0002f;
    if (frame.excitationResonanceCount == 1 && frame.excitationResonances[0]) {
      frame.excitationResonances[0]->Set(model.voiced ? f0 : model.noiseCentre, -6.0, 200.0);
    }
  }
  if (model.voiced) AddVoicedEnvelope(frame, model, f0, dynamics);
  frame.analysisBlock[0] = kAnalysisFields;
  frame.SetAnalysisValue(kPowerWord, static_cast<float>(power));
  frame.SetAnalysisValue(kOpeningWord, static_cast<float>(opening));
  frame.SetAnalysisValue(kDynamicsWord, static_cast<float>(dynamics));
}

}  // namespace

namespace {

// The harmonic levels that an analysis window of kAnalysisWindow + 1 samples (Hann) centred
// on the frame's first sample measures in the unit's waveform: each harmonic's amplitude
// averaged over the window, weighted by the window, over the samples of the unit it covers.
// A window that reaches into a region of another phoneme sees that phoneme's harmonics
// (none for an unvoiced one) there, so a frame next to a phoneme change describes the
// mixture its samples hold, as the synthesis expects of a recording's frames. False (the
// frame keeps its own phoneme's levels) when the window covers one phoneme only.
constexpr int kAnalysisWindow = 2048;

bool WindowedLevels(const UnitSpec& spec, int unitFrame, double f0, std::vector<double>& levels) {
  const long total = static_cast<long>(spec.TotalFrames()) * kHop;
  const long centre = static_cast<long>(unitFrame) * kHop;
  const long first = std::max(0L, centre - kAnalysisWindow / 2);
  const long end = std::min(total, centre + kAnalysisWindow / 2 + 1);
  const int harmonics = HarmonicCount(f0);
  std::vector<double> amplitude(static_cast<std::size_t>(harmonics), 0.0);
  double weightSum = 0.0;
  bool mixed = false;
  const std::string* seen = nullptr;  // the first phoneme the window covers
  for (int r = 0; r < spec.RegionCount(); ++r) {
    const long a = std::max(first, static_cast<long>(spec.FirstFrameOfRegion(r)) * kHop);
    const long b = std::min(end, static_cast<long>(spec.FirstFrameOfRegion(r) + spec.FramesInRegion(r)) * kHop);
    if (b <= a) continue;
    double weight = 0.0;
    for (long n = a; n < b; ++n) {
      weight += 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(n - centre + kAnalysisWindow / 2) / kAnalysisWindow);
    }
    weightSum += weight;
    if (seen == nullptr) seen = &spec.PhonemeOfRegion(r);
    if (spec.PhonemeOfRegion(r) != *seen) mixed = true;
    const PhonemeModel model = ModelOf(spec, spec.PhonemeOfRegion(r));
    if (!model.voiced) continue;
    for (int k = 0; k < harmonics; ++k) {
      amplitude[static_cast<std::size_t>(k)] +=
          weight * std::pow(10.0, HarmonicLevel(model, (k + 1) * f0, f0, spec.dynamicsKey) / 20.0);
    }
  }
  if (!mixed || !(weightSum > 0.0)) return false;
  levels.resize(static_cast<std::size_t>(harmonics));
  for (int k = 0; k < harmonics; ++k) {
    levels[static_cast<std::size_t>(k)] = 20.0 * std::log10(amplitude[static_cast<std::size_t>(k)] / weightSum + 1e-12);
  }
  return true;
}

}  // namespace

std::unique_ptr<CSMSFrame> MakeUnitFrame(const UnitSpec& spec, int region, int frameInRegion) {
  auto frame = std::make_unique<CSMSFrame>();
  const int unitFrame = spec.FirstFrameOfRegion(region) + frameInRegion;
  const double sampleIndex = static_cast<double>(unitFrame) * kHop;
  const double cents = PitchAt(spec, sampleIndex / kSampleRate);
  const PhonemeModel model = ModelOf(spec, spec.PhonemeOfRegion(region));
  std::vector<double> levels;
  const bool windowed = model.voiced && WindowedLevels(spec, unitFrame, CentsToHz(cents), levels);
  FillFrame(*frame, model, cents, spec.dynamicsKey, 0.5, sampleIndex, windowed ? &levels : nullptr);
  frame->time = static_cast<double>(frameInRegion) * kHop / kSampleRate;
  return frame;
}

std::unique_ptr<CSMSFrame> MakeTimbreFrame(const TimbrePoint& point) {
  auto frame = std::make_unique<CSMSFrame>();
  FillFrame(*frame, ModelOf(point.phoneme), point.pitchCents, point.dynamics, point.opening, 0.0);
  return frame;
}

std::vector<std::int16_t> RenderUnitSamples(const UnitSpec& spec) {
  const int total = spec.TotalFrames();
  std::vector<std::int16_t> out(static_cast<std::size_t>(total) * kHop);
  // Each harmonic is a rotating phasor (cos, sin), turned by its step once per sample;
  // the step is set again at every frame from the pitch there.
  std::vector<double> re(kMaxHarmonics), im(kMaxHarmonics), stepRe(kMaxHarmonics), stepIm(kMaxHarmonics);
  for (int k = 0; k < kMaxHarmonics; ++k) {
    re[static_cast<std::size_t>(k)] = std::cos(StartPhase(k));
    im[static_cast<std::size_t>(k)] = std::sin(StartPhase(k));
  }
  std::uint32_t noiseState = static_cast<std::uint32_t>(spec.partTag * 2654435761u + 12345u);
  double y1 = 0.0, y2 = 0.0;  // noise resonator state
  std::vector<double> amplitude(kMaxHarmonics);
  std::size_t n = 0;
  for (int r = 0; r < spec.RegionCount(); ++r) {
    const PhonemeModel model = ModelOf(spec, spec.PhonemeOfRegion(r));
    for (int f = 0; f < spec.FramesInRegion(r); ++f) {
      const double frameStart = static_cast<double>(n) / kSampleRate;
      const double f0 = CentsToHz(PitchAt(spec, frameStart));
      const int harmonics = model.voiced ? HarmonicCount(f0) : 0;
      for (int k = 0; k < kMaxHarmonics; ++k) {
        const double w = kTwoPi * (k + 1) * f0 / kSampleRate;
        stepRe[static_cast<std::size_t>(k)] = std::cos(w);
        stepIm[static_cast<std::size_t>(k)] = std::sin(w);
        amplitude[static_cast<std::size_t>(k)] =
            k < harmonics ? 32768.0 * std::pow(10.0, HarmonicLevel(model, (k + 1) * f0, f0, spec.dynamicsKey) / 20.0)
                          : 0.0;
      }
      const double noiseGain = model.voiced ? 0.0 : NoiseGain(model, spec.dynamicsKey);
      const double centre = model.noiseCentre > 0.0f ? model.noiseCentre : 1000.0;
      const double radius = 0.95;
      const double a1 = 2.0 * radius * std::cos(kTwoPi * centre / kSampleRate);
      const double a2 = -radius * radius;
      for (int s = 0; s < kHop; ++s, ++n) {
        double value = 0.0;
        for (std::size_t k = 0; k < static_cast<std::size_t>(kMaxHarmonics); ++k) {
          value += amplitude[k] * im[k];
          const double nr = re[k] * stepRe[k] - im[k] * stepIm[k];
          const double ni = re[k] * stepIm[k] + im[k] * stepRe[k];
          re[k] = nr;
          im[k] = ni;
        }
        noiseState = noiseState * 214013u + 2531011u;
        const double white = static_cast<double>((noiseState >> 16) & 0x7FFF) / 16384.0 - 1.0;
        const double y = white + a1 * y1 + a2 * y2;
        y2 = y1;
        y1 = y;
        value += noiseGain * y * (1.0 - radius);
        // A growl's roughness: the voice modulated at half its pitch (period doubling), so
        // the modulation's sidebands lie halfway between the harmonics, away from them.
        if (spec.kind == UnitKind::kGrowl) {
          value *= 0.6 + 0.4 * std::sin(kTwoPi * 0.5 * CentsToHz(spec.pitchCents) * static_cast<double>(n) / kSampleRate);
        }
        out[n] = static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
      }
      // Keep the phasors on the unit circle.
      for (std::size_t k = 0; k < static_cast<std::size_t>(kMaxHarmonics); ++k) {
        const double norm = std::sqrt(re[k] * re[k] + im[k] * im[k]);
        re[k] /= norm;
        im[k] /= norm;
      }
    }
  }
  return out;
}

}  // namespace voicelib
