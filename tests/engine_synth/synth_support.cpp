/*
 * Builds the fixtures the synthesis tests share: a renderer and matching synthesizer config, vowel
 * unit frames and their transposition to a target pitch, a driver that sings a sustained note,
 * signal measurements (F0, amplitude at one frequency, LPC envelope peaks), and two synthetic
 * singers read once from temporary directories. SingSustained ties the first group together: each
 * frame TransposeInto refreshes the target from the unit, SynthesizeVoicedFrame fills its bands,
 * and RenderFrame turns them into one hop of output, while the glottal phase advances by the frame
 * period times f. SecondSinger calls SyntheticSinger first so the chunk classes are registered
 * before its read.
 */
#include "synth_support.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <complex>
#include <string>

#include "platform/crt_rand.h"
#include "render/spectral_settings.h"
#include "synthetic_voice.h"

namespace synthtest {

namespace g = frame_group;

// The 256-sample frame at 44.1 kHz must agree with the 256 / 44100 frame period in EngineConfig
// and with the glottal phase step the tests and SingSustained use.
std::unique_ptr<CSynFrameRenderer> MakeRenderer() {
  doz_render::SpectralSettings settings;
  settings.frameSize = 256;
  settings.windowKind = 10;
  settings.windowSizeFactor = 8.0f;
  return std::make_unique<CSynFrameRenderer>(settings, 44100.0f, 2u);
}

FrameSynthesisConfig EngineConfig(const CSynFrameRenderer& renderer) {
  FrameSynthesisConfig config;
  config.binCount = 2049;
  config.binHalving = 2;
  config.nyquist = 22050.0f;
  config.framePeriod = 256.0 / 44100.0;
  config.renderer = &renderer;
  return config;
}

std::unique_ptr<CSMSFrame> VowelUnitFrame(const char* phoneme, float cents) {
  // The wide-formant vowel is built from "a" and then has up to three resonances replaced by
  // kWideFormants, plus a fixed excitation slope and first excitation resonance.
  const bool wide = std::string(phoneme) == kWideFormantVowel;
  voicelib::UnitSpec spec;
  spec.kind = voicelib::UnitKind::kStationary;
  spec.phonemes = {wide ? "a" : phoneme};
  spec.pitchCents = cents;
  spec.middleFrames = {24};
  // Region 1, frame 12 is the middle of the 24 middle frames, the same point UnitFrameWithSpectrum
  // centres its analysis window on.
  auto frame = voicelib::MakeUnitFrame(spec, 1, 12);
  if (wide) {
    for (int j = 0; j < 3 && j < frame->resonanceCount; ++j) frame->resonances[j]->Set(kWideFormants[j], 0.0, 120.0);
    frame->excitationSlope = -0.00005f;
    if (frame->excitationResonanceCount >= 1) frame->excitationResonances[0]->Set(150.0, -40.0, 100.0);
  }
  return frame;
}

void TransposeInto(const CSMSFrame& unit, float targetCents, CSMSFrame& target, float* ratio) {
  target.ReleaseAll();
  CSMSFrame& source = const_cast<CSMSFrame&>(unit);
  source.CopyTo(&target, kFrameFullMask, 1);
  const double sourceHz = CentsToFrequency(unit.pitch);
  const double targetHz = CentsToFrequency(targetCents);
  // Example: a unit at -1200 cents (220 Hz) sung at -1100 cents gives r = 2^(1/12), about 1.0595,
  // and adds 6 x log2(r) = 0.5 to the excitation gain.
  const double r = targetHz / sourceHz;
  // count is the number of harmonics up to 95 % of 22,050 Hz: at 220 Hz, 95 x 220 = 20,900 fits
  // under 20,947.5 and 96 x 220 does not, so count = 95.
  std::int32_t count = 0;
  while ((count + 1) * targetHz <= 0.95 * 22050.0) ++count;
  // The copied sinusoids are dropped and only frequencies and magnitudes are reallocated;
  // frequencies become exact multiples of the target pitch, magnitudes stay as allocated.
  target.ReleaseGroups(kFrameSinusoidGroups, 0, 0);
  target.AllocateSinusoids(count, FrameGroup(g::kFrequencies) | FrameGroup(g::kMagnitudes), 1);
  for (std::int32_t k = 0; k < count; ++k) target.frequencies[k] = static_cast<float>((k + 1) * targetHz);
  target.flags |= FrameGroup(g::kPitch) | kFrameFlagPitchInCents;
  target.pitch = targetCents;
  // The excitation follows the transposition as in the frame step.
  target.excitationGain += static_cast<float>(6.0 * std::log2(r));
  *ratio = static_cast<float>(r);
}

std::unique_ptr<CSMSFrame> UnitFrameWithSpectrum(CSynFrameRenderer& renderer, const char* phoneme) {
  const bool wide = std::string(phoneme) == kWideFormantVowel;
  auto frame = VowelUnitFrame(phoneme, -1200.0f);
  voicelib::UnitSpec spec;
  spec.phonemes = {wide ? "a" : phoneme};
  spec.pitchCents = -1200.0f;
  spec.middleFrames = {24};
  const std::vector<std::int16_t> pcm = voicelib::RenderUnitSamples(spec);
  // The centre sits 12 frames into region 1 at 256 samples per frame; the w + 1 sample window is
  // zero wherever it reaches outside the rendered PCM.
  const std::int32_t centre = (spec.FirstFrameOfRegion(1) + 12) * 256;
  const std::int32_t w = renderer.WindowLength();
  std::vector<std::int16_t> window(static_cast<std::size_t>(w) + 1, 0);
  for (std::int32_t i = 0; i <= w; ++i) {
    const std::int32_t k = centre - w / 2 + i;
    if (k >= 0 && k < static_cast<std::int32_t>(pcm.size())) window[static_cast<std::size_t>(i)] = pcm[static_cast<std::size_t>(k)];
  }
  std::uint32_t bins = 0;
  renderer.AnalyzeInt16(window.data(), static_cast<std::uint32_t>(w + 1), renderer.WindowKind(), -200.0f, nullptr,
                        nullptr, &bins, CSpectralProcessor::kModeSpectrum, nullptr, 2.0f, 0);
  const float* z = renderer.AnalysisSpectrum();
  // z holds pairs per bin: the first value goes to bandLevels, the second to bandPhases; the two
  // end bins take only the first value and keep their allocated phase.
  const std::int32_t n = static_cast<std::int32_t>(bins) + 1;
  frame->AllocateBandArrays(n, kFrameBandGroups, 1);
  frame->bandLevels[0] = z[0];
  frame->bandLevels[n - 1] = z[2 * (n - 1)];
  for (std::int32_t i = 1; i < n - 1; ++i) {
    frame->bandLevels[i] = z[2 * i];
    frame->bandPhases[i] = z[2 * i + 1];
  }
  return frame;
}

SungNote SingSustained(const char* phoneme, float cents, std::int32_t frames, bool recorded) {
  auto renderer = MakeRenderer();
  CSynFrameSynthesizer synth;
  synth.Allocate(EngineConfig(*renderer));
  synth.MarkReseeded();
  platform::CrtRandom random(23);
  FrameSynthesisServices services;
  services.renderer = renderer.get();
  services.random = &random;
  // The unit stays at -1200 cents and is transposed again each frame, so every frame starts from
  // the same unit data.
  auto unit = recorded ? UnitFrameWithSpectrum(*renderer, phoneme) : VowelUnitFrame(phoneme, -1200.0f);
  CSMSFrame target;
  SungNote out;
  const double f = CentsToFrequency(cents);
  double glottal = 0.0;
  const float control[10] = {cents, 0.5f, 0.0f, cents, cents, cents, cents, cents, cents, 1.0f};
  for (std::int32_t i = 0; i < frames; ++i) {
    float ratio = 1.0f;
    TransposeInto(*unit, cents, target, &ratio);
    FrameSynthesisInput in;
    in.frameIndex = i;
    in.control = control;
    in.currentUnit = unit.get();
    in.pitchRatio = ratio;
    in.glottalPhase = glottal;
    in.voicedCounter = i + 1;
    in.smoothingKey = -1200.0f;
    synth.SynthesizeVoicedFrame(target, in, services);
    FrameSpectrum spectrum{target.bandLevels.data(), target.bandPhases.data(), target.bandCount};
    renderer->RenderFrame(spectrum, 1.0f);
    // Only one hop of the renderer's output is kept per frame.
    out.samples.insert(out.samples.end(), renderer->Output(), renderer->Output() + renderer->Hop());
    glottal = glottal + (256.0 / 44100.0) * f;
    glottal -= std::floor(glottal);
  }
  // levels and frequencies describe the last frame alone.
  out.levels.assign(target.magnitudes.data(), target.magnitudes.data() + target.sinusoidCount);
  out.frequencies.assign(target.frequencies.data(), target.frequencies.data() + target.sinusoidCount);
  return out;
}

namespace {

// A second-order Butterworth section (bilinear transform) run over y in place.
void Biquad(std::vector<double>& y, double rate, double cutoff, bool highPass) {
  const double pi = 3.14159265358979323846;
  // k is the prewarped cutoff; with Q = 1/sqrt(2) and cutoff = rate / 4, k = 1, norm = 1 / 3.414 =
  // 0.293, a1 = 0 and a2 = 0.586 x 0.293 = 0.172.
  const double k = std::tan(pi * cutoff / rate);
  const double q = 1.0 / std::sqrt(2.0);
  const double norm = 1.0 / (1.0 + k / q + k * k);
  double b0, b1, b2;
  if (highPass) {
    b0 = norm;
    b1 = -2.0 * norm;
    b2 = norm;
  } else {
    b0 = k * k * norm;
    b1 = 2.0 * b0;
    b2 = b0;
  }
  const double a1 = 2.0 * (k * k - 1.0) * norm;
  const double a2 = (1.0 - k / q + k * k) * norm;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  for (double& v : y) {
    const double out = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = v;
    y2 = y1;
    y1 = out;
    v = out;
  }
}

}  // namespace

double EstimateF0(const std::int16_t* samples, std::size_t n, double rate, double fmin, double fmax) {
  // Band-limit to fmin / 2 .. 3 fmax (twice each way), so that the breath noise of the high
  // harmonics and any slow drift do not mask the period.
  std::vector<double> band(samples, samples + n);
  for (int i = 0; i < 2; ++i) {
    Biquad(band, rate, 0.5 * fmin, true);
    Biquad(band, rate, std::min(3.0 * fmax, 0.45 * rate), false);
  }
  // n must exceed 1024 + maxLag + 1, since w is an unsigned difference.
  const double* x = band.data() + 1024;  // past the filters' settling
  n -= 1024;
  // Example: rate 44,100, fmin 100, fmax 400 gives maxLag = 441 + 2 = 443 and minLag = 110.
  const std::size_t maxLag = static_cast<std::size_t>(rate / fmin) + 2;
  const std::size_t minLag = static_cast<std::size_t>(rate / fmax);
  // Every lag sums over the same w samples, so the differences are comparable across lags.
  const std::size_t w = n - maxLag - 1;
  std::vector<double> d(maxLag + 1, 0.0), dn(maxLag + 1, 1.0);
  for (std::size_t tau = 1; tau <= maxLag; ++tau) {
    double s = 0.0;
    for (std::size_t t = 0; t < w; ++t) {
      const double e = static_cast<double>(x[t]) - x[t + tau];
      s += e * e;
    }
    d[tau] = s;
  }
  // Each d[tau] is divided by the mean of d[1..tau]; dn[0] stays 1, which keeps dips near lag 0
  // from counting.
  double running = 0.0;
  for (std::size_t tau = 1; tau <= maxLag; ++tau) {
    running += d[tau];
    dn[tau] = running > 0.0 ? d[tau] * tau / running : 1.0;
  }
  // The first dip below the threshold, then its local minimum.
  std::size_t best = 0;
  // Starting at lag 2 or more and stopping below maxLag keeps best - 1 and best + 1 inside dn for
  // the interpolation.
  for (std::size_t tau = std::max<std::size_t>(minLag, 2); tau < maxLag; ++tau) {
    if (dn[tau] < 0.1) {
      while (tau + 1 < maxLag && dn[tau + 1] < dn[tau]) ++tau;
      best = tau;
      break;
    }
  }
  // With no dip under 0.1, the lowest dn between minLag and maxLag - 1 is taken instead.
  if (best == 0) {
    best = minLag;
    for (std::size_t tau = minLag; tau < maxLag; ++tau) {
      if (dn[tau] < dn[best]) best = tau;
    }
  }
  const double a = dn[best - 1], b = dn[best], c = dn[best + 1];
  const double denom = a - 2.0 * b + c;
  // A parabola through the three points: a = 0.3, b = 0.1, c = 0.2 give denom 0.3 and shift 0.5 x
  // 0.1 / 0.3 = 0.167, so the period is best + 0.167 samples.
  const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
  return rate / (static_cast<double>(best) + shift);
}

// A single Hann-windowed DFT term at any frequency, not only a bin; scaling by 2 / sum of weights
// makes a sine of amplitude A at f read close to A. n needs at least 2 samples.
double AmplitudeAt(const std::int16_t* x, std::size_t n, double rate, double f) {
  double re = 0.0, im = 0.0, wsum = 0.0;
  const double pi = 3.14159265358979323846;
  for (std::size_t t = 0; t < n; ++t) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * pi * t / (n - 1));
    const double phase = 2.0 * pi * f * t / rate;
    re += w * x[t] * std::cos(phase);
    im -= w * x[t] * std::sin(phase);
    wsum += w;
  }
  return 2.0 * std::sqrt(re * re + im * im) / wsum;
}

std::vector<double> LpcPeaks(const std::int16_t* x, std::size_t n, double rate, int order, double fmax) {
  const double pi = 3.14159265358979323846;
  std::vector<double> y(n);
  for (std::size_t t = 0; t < n; ++t) y[t] = x[t] * (0.5 - 0.5 * std::cos(2.0 * pi * t / (n - 1)));
  std::vector<double> r(static_cast<std::size_t>(order) + 1, 0.0);
  // Autocorrelation of the Hann-windowed signal up to lag order, the input to the Levinson-Durbin
  // recursion below.
  for (int k = 0; k <= order; ++k) {
    for (std::size_t t = static_cast<std::size_t>(k); t < n; ++t) r[static_cast<std::size_t>(k)] += y[t] * y[t - k];
  }
  std::vector<double> a(static_cast<std::size_t>(order) + 1, 0.0), prev;
  a[0] = 1.0;
  double e = r[0];
  for (int i = 1; i <= order && e > 0.0; ++i) {
    double acc = r[static_cast<std::size_t>(i)];
    for (int j = 1; j < i; ++j) acc += a[static_cast<std::size_t>(j)] * r[static_cast<std::size_t>(i - j)];
    const double k = -acc / e;
    // The old coefficients are kept so each update reads values from before this step.
    prev = a;
    for (int j = 1; j < i; ++j) a[static_cast<std::size_t>(j)] = prev[static_cast<std::size_t>(j)] + k * prev[static_cast<std::size_t>(i - j)];
    a[static_cast<std::size_t>(i)] = k;
    // The prediction error shrinks each step; the loop stops early once it reaches 0.
    e *= (1.0 - k * k);
  }
  std::vector<double> envelope;
  // The all-pole envelope, -20 log10 |A|, is sampled every 2 Hz, so a peak at index i lies at 2i
  // Hz.
  for (double f = 0.0; f <= fmax; f += 2.0) {
    std::complex<double> s = 0.0;
    for (int j = 0; j <= order; ++j) s += a[static_cast<std::size_t>(j)] * std::polar(1.0, -2.0 * pi * f * j / rate);
    envelope.push_back(-20.0 * std::log10(std::abs(s)));
  }
  std::vector<double> peaks;
  for (std::size_t i = 1; i + 1 < envelope.size(); ++i) {
    if (envelope[i] > envelope[i - 1] && envelope[i] >= envelope[i + 1]) peaks.push_back(2.0 * static_cast<double>(i));
  }
  return peaks;
}

}  // namespace synthtest

#include "library_writer.h"
#include "support/temp_dir.h"
#include "voicedb/chunk_stream.h"
#include "voicedb/db_singer.h"
#include "voicedb/db_unit.h"
#include "voicedb/db_voice.h"
#include "voicedb/voice_model_registry.h"

namespace synthtest {

CDBSinger& SyntheticSinger() {
  // Built once on first call; the singer is never deleted and the directory is static, so both
  // outlive every test. Chunk classes are registered before the read.
  static CDBSinger* singer = [] {
    RegisterAllVoiceLibraryChunkClasses();
    static testsupport::TempDir dir;
    voicelib::WriteSyntheticSinger(dir.path(), "voice");
    auto* s = new CDBSinger(nullptr, dir.path().c_str(), "voice", 44100.0f, 0);
    CChunkStream unused;
    s->Read(unused);
    s->EnsureTimbreAndVoice();
    return s;
  }();
  return *singer;
}

CDBDataPhU* GrowlUnit(CDBSinger& singer) {
  CDBVoice* voice = singer.GetVoice();
  // Returns null when the singer has no voice, the voice has no "vqm" array or that array has no
  // GROWL unit of the expected type.
  auto* vqm = voice ? dynamic_cast<CChunkArray*>(voice->FindChild("vqm")) : nullptr;
  return vqm ? dynamic_cast<CDBDataPhU*>(vqm->FindChild("GROWL")) : nullptr;
}

}  // namespace synthtest

namespace synthtest {

CDBSinger& SecondSinger() {
  static CDBSinger* singer = [] {
    SyntheticSinger();  // registers the chunk classes
    static testsupport::TempDir dir;
    voicelib::WriteSecondSinger(dir.path(), "voice2");
    auto* s = new CDBSinger(nullptr, dir.path().c_str(), "voice2", 44100.0f, 0);
    CChunkStream unused;
    s->Read(unused);
    s->EnsureTimbreAndVoice();
    return s;
  }();
  return *singer;
}

}  // namespace synthtest
