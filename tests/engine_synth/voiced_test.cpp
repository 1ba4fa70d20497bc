// Voiced frames: sung notes measured by independent estimators, the minimum phase against
// an analytic all-pole response, the phase jitter rules, the full cross-fade shortcut and
// the voice-quality mappings.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <string>
#include <complex>
#include <vector>

#include "platform/crt_rand.h"
#include "synth/harmonic_spectrum.h"
#include "synth/voice_quality.h"
#include "synth_support.h"
#include "timeline/syn_timeline_records.h"
#include "voicedb/db_part.h"
#include "synthetic_voice.h"
#include "vqm/vq_modification.h"

namespace {

using synthtest::SingSustained;
namespace g = frame_group;

double Cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

TEST(VoicedSynthesis, SustainedVowelHasItsPitchAndHarmonicLevels) {
  // The synthetic "a" for pitch and levels; a vowel with formants far enough apart for
  // the harmonics of a 440 Hz note to show them, for the formant peaks.
  // The engine's path (the unit's recorded spectrum moved onto the new harmonics), and a
  // unit without a recorded spectrum (the harmonics written by the stage).
  for (const auto& [cents, recorded] : {std::pair{-1200.0f, true}, std::pair{-896.0f, true}, std::pair{0.0f, true},
                                        std::pair{-896.0f, false}}) {  // 220, 262 and 440 Hz
    SCOPED_TRACE(std::to_string(cents) + (recorded ? " recorded" : " written"));
    const auto note = SingSustained("a", cents, 120, recorded);
    const double f0 = CentsToFrequency(cents);
    // Skip the first frames (overlap-add start); analyse 16,384 samples.
    const std::int16_t* x = note.samples.data() + 4096;
    const std::size_t n = 16384;
    ASSERT_GE(note.samples.size(), 4096 + n);
    const double measured = synthtest::EstimateF0(x, n, 44100.0, 80.0, 1000.0);
    EXPECT_LT(std::fabs(Cents(measured, f0)), 5.0) << measured;

    // Harmonic levels below 4 kHz within 1 dB of the frame's envelope.
    std::vector<double> measuredDb;
    for (std::size_t h = 0; h < note.levels.size(); ++h) {
      const double f = note.frequencies[h];
      if (f <= 0.0 || f > 4000.0) break;
      const double amplitude = synthtest::AmplitudeAt(x, n, 44100.0, f);
      const double db = 20.0 * std::log10(amplitude / 32768.0);
      measuredDb.push_back(db);
      if (note.levels[h] > -60.0f) {
        EXPECT_NEAR(db, note.levels[h], 1.0) << "harmonic " << h + 1 << " at " << f << " Hz";
      }
    }
  }
}

TEST(VoicedSynthesis, SustainedVowelKeepsItsFormantPeaks) {
  for (const float cents : {-1200.0f, -896.0f, 0.0f}) {
    SCOPED_TRACE(cents);
    const auto note = synthtest::SingSustained(synthtest::kWideFormantVowel, cents, 80);
    const std::int16_t* x = note.samples.data() + 4096;
    const std::size_t n = 8192;
    const double f0 = CentsToFrequency(cents);
    // Peaks of the measured harmonic levels (Hann-window DFT at each harmonic), refined
    // by a parabola through the peak and its neighbours.
    std::vector<double> db;
    for (double f = f0; f < 5000.0; f += f0) db.push_back(20.0 * std::log10(synthtest::AmplitudeAt(x, n, 44100.0, f)));
    std::vector<double> peaks;
    for (std::size_t h = 1; h + 1 < db.size(); ++h) {
      if (db[h] > db[h - 1] && db[h] >= db[h + 1]) {
        const double a = db[h - 1], b = db[h], c = db[h + 1];
        const double denom = a - 2.0 * b + c;
        peaks.push_back((h + 1 + (denom != 0.0 ? 0.5 * (a - c) / denom : 0.0)) * f0);
      }
    }
    for (const float formant : synthtest::kWideFormants) {
      double best = 0.0;
      double bestDistance = 1e9;
      for (const double peak : peaks) {
        if (std::fabs(peak - formant) < bestDistance) {
          bestDistance = std::fabs(peak - formant);
          best = peak;
        }
      }
      EXPECT_LT(bestDistance, 0.15 * formant) << "formant " << formant << " found at " << best;
    }
  }
}

// |H| and arg H of 1 / (1 - 2 r cos t z^-1 + r^2 z^-2) at w.
std::complex<double> Resonator(double r, double theta, double w) {
  const std::complex<double> z1 = std::polar(1.0, -w);
  return 1.0 / (1.0 - 2.0 * r * std::cos(theta) * z1 + r * r * z1 * z1);
}

TEST(VoicedSynthesis, MinimumPhaseMatchesAnAllPoleResonator) {
  auto renderer = synthtest::MakeRenderer();
  const std::int32_t count = 63;  // K = 63, N = 128
  const double N = 128.0;
  const double pi = 3.14159265358979323846;
  std::vector<float> f(count), level(count), phase(count), work(2 * 2049 + 2);
  const double r = 0.85, theta = 2.0 * pi * 20.0 / N;
  for (std::int32_t h = 0; h < count; ++h) {
    f[h] = 100.0f * (h + 1);
    level[h] = static_cast<float>(20.0 * std::log10(std::abs(Resonator(r, theta, 2.0 * pi * (h + 1) / N))));
  }
  // The DC bin is the first harmonic's level + 13 dB; make the response agree there.
  doz_synth::ComputeMinimumPhase(f.data(), level.data(), count, 2049, *renderer, work.data(), phase.data());
  // The DC bin (the first level + 13 dB) departs from the resonator's response; its error
  // fades with frequency, so the comparison starts a few harmonics up, around the peak.
  double worst = 0.0;
  for (std::int32_t h = 10; h < 48; ++h) {
    const double expected = std::arg(Resonator(r, theta, 2.0 * pi * (h + 1) / N));
    const double error = std::fabs(std::remainder(phase[h] - expected, 2.0 * pi));
    worst = std::max(worst, error);
    EXPECT_LT(error, 0.1) << "harmonic " << h;
  }
  RecordProperty("worst", std::to_string(worst));
  // The phase swings through the resonance (about -pi/2 at the peak, bin 20).
  EXPECT_NEAR(phase[19], std::arg(Resonator(r, theta, theta)), 0.1);
  // A level of 10,000 (no value) adds nothing, exactly as an absent harmonic.
  std::vector<float> levelA = level, fB = f, phaseA(count), phaseB(count);
  levelA[10] = kNoMagnitude;
  fB[10] = 0.0f;
  doz_synth::ComputeMinimumPhase(f.data(), levelA.data(), count, 2049, *renderer, work.data(), phaseA.data());
  doz_synth::ComputeMinimumPhase(fB.data(), level.data(), count, 2049, *renderer, work.data(), phaseB.data());
  EXPECT_EQ(phaseA, phaseB);
}

struct CountingGrowl : CVQModification {
  int process = 0, morph = 0;
  void ProcessFrame(CSMSFrame&, float, float, std::int32_t, const float*, float, std::int32_t,
                    platform::CrtRandom&) override {
    ++process;
  }
  void MorphFrame(float*, float*, float, float, CSMSFrame&) override { ++morph; }
};

// One voiced frame of the synthetic "a" sung at `cents`; returns the harmonic phases.
std::vector<float> OneFrame(CSynFrameSynthesizer& synth, const FrameSynthesisServices& services, float cents,
                            float fade, float crossfade, CSMSFrame* keep = nullptr) {
  auto unit = synthtest::VowelUnitFrame("a", -1200.0f);
  CSMSFrame local;
  CSMSFrame& target = keep ? *keep : local;
  float ratio = 1.0f;
  synthtest::TransposeInto(*unit, cents, target, &ratio);
  const float control[10] = {cents, 0.5f, crossfade, 0, 0, 0, 0, 0, 0, 0};
  FrameSynthesisInput in;
  in.frameIndex = 5;
  in.control = control;
  in.currentUnit = unit.get();
  in.pitchRatio = ratio;
  in.glottalPhase = 0.25;
  in.voicedCounter = 5;
  in.consonantFade = fade;
  synth.SynthesizeVoicedFrame(target, in, services);
  return std::vector<float>(target.phases.data(), target.phases.data() + target.sinusoidCount);
}

TEST(VoicedSynthesis, JitterTouchesHarmonicsFiveToNineHundredNinetyNineAndAbove4kHz) {
  auto renderer = synthtest::MakeRenderer();
  auto run = [&](float fade, std::uint32_t seed) {
    CSynFrameSynthesizer synth;
    synth.Allocate(synthtest::EngineConfig(*renderer));
    platform::CrtRandom random(seed);
    FrameSynthesisServices services;
    services.renderer = renderer.get();
    services.random = &random;
    return OneFrame(synth, services, -1200.0f, fade, 0.0f);
  };
  const auto plain = run(0.0f, 23);
  const auto faded = run(0.5f, 23);
  const auto reseeded = run(0.0f, 7);
  ASSERT_EQ(plain.size(), faded.size());
  const double f0 = 220.0;
  for (std::size_t h = 0; h < plain.size(); ++h) {
    const int m = static_cast<int>(h) + 1;
    const double f = m * f0;
    if (m < 5) {
      EXPECT_EQ(plain[h], faded[h]) << m;
    } else if (m <= 999) {
      EXPECT_NE(plain[h], faded[h]) << m;
    }
    // Above 4 kHz every frame draws afresh: another seed gives another phase.
    if (f > 4000.0) {
      EXPECT_NE(plain[h], reseeded[h]) << m;
    }
  }
  // Without a fade the table is not used: below 4 kHz two seeds agree exactly.
  for (std::size_t h = 0; h < plain.size(); ++h) {
    if ((h + 1) * f0 <= 4000.0) {
      EXPECT_EQ(plain[h], reseeded[h]) << h + 1;
    }
  }
}

TEST(VoicedSynthesis, FullCrossfadeSkipsMappingShapingAndGrowl) {
  auto renderer = synthtest::MakeRenderer();
  for (const float crossfade : {1.0f, 0.5f}) {
    CSynFrameSynthesizer synth;
    synth.Allocate(synthtest::EngineConfig(*renderer));
    platform::CrtRandom random(23);
    synthtest::CountingHost host;
    CountingGrowl growl;
    FrameSynthesisServices services;
    services.renderer = renderer.get();
    services.random = &random;
    services.host = &host;
    services.vqm = &growl;
    OneFrame(synth, services, -1200.0f, 0.0f, crossfade);
    EXPECT_EQ(host.mix, 1);
    const int expected = crossfade >= 1.0f ? 0 : 1;
    EXPECT_EQ(host.shaper, expected) << crossfade;
    EXPECT_EQ(growl.process, expected) << crossfade;
    EXPECT_EQ(growl.morph, expected) << crossfade;
  }
}

// A voiced frame synthesised without a control record reads the default record (no pitch,
// level 0.5, no cross-fade) in every stage, the residual transfer included: the same frame
// as with that record given.
TEST(VoicedSynthesis, WithoutAControlRecordTheDefaultRecordIsRead) {
  auto renderer = synthtest::MakeRenderer();
  auto unit = synthtest::UnitFrameWithSpectrum(*renderer, "a");
  const float defaults[10] = {-FLT_MAX, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
  std::vector<float> bands[2];
  for (int pass = 0; pass < 2; ++pass) {
    CSynFrameSynthesizer synth;
    synth.Allocate(synthtest::EngineConfig(*renderer));
    synth.MarkReseeded();
    platform::CrtRandom random(23);
    FrameSynthesisServices services;
    services.renderer = renderer.get();
    services.random = &random;
    CSMSFrame target;
    float ratio = 1.0f;
    synthtest::TransposeInto(*unit, -1000.0f, target, &ratio);
    FrameSynthesisInput in;
    in.control = pass == 0 ? nullptr : defaults;
    in.currentUnit = unit.get();
    in.pitchRatio = ratio;
    in.voicedCounter = 1;
    in.smoothingKey = -1200.0f;
    ASSERT_TRUE(synth.SynthesizeVoicedFrame(target, in, services));
    bands[pass].assign(target.bandLevels.data(), target.bandLevels.data() + target.bandCount);
  }
  EXPECT_EQ(bands[0], bands[1]);
  double energy = 0.0;
  for (float v : bands[0]) energy += double(v) * v;
  EXPECT_GT(energy, 0.0);  // the residual was transferred
}

// The residual transfer at the unit's own pitch moves no bin: every bin of target harmonic
// m (the bins nearest to m x f0) is the recorded bin at its own frequency, moved by whole
// harmonics when the map takes another source harmonic (a neighbour, or the unit's last
// one above its harmonics), times one complex factor of the harmonic (its level and phase
// change) and the shaper's gain of the bin. A fifth higher (r = 1.5) only the bins within
// 1 / (2r) of a harmonic are carried. Bins below half the fundamental and above the last
// harmonic stay empty, as do bins past the shaper's gains.
struct FixedShaper : synthtest::CountingHost {
  std::vector<float> gains;
  ResidualShaperGains ApplyShaper(CSMSFrame&, std::int32_t, float, float) override {
    return {true, gains.data(), static_cast<std::int32_t>(gains.size()), 0.5f};
  }
};

TEST(VoicedSynthesis, ResidualBinsStayWithTheirHarmonic) {
  auto renderer = synthtest::MakeRenderer();
  auto unit = synthtest::UnitFrameWithSpectrum(*renderer, "a");
  const double binHz = 22050.0 / 1024.0;            // the target's 1,025 bins
  const double sourceBinsPerHz = 2048.0 / 22050.0;  // the unit's 2,049 bins
  const auto source = [&](double p) {               // the unit's spectrum at bin p
    const std::size_t i = static_cast<std::size_t>(p);
    const double u = p - static_cast<double>(i);
    return std::complex<double>(unit->bandLevels[i] + (unit->bandLevels[i + 1] - unit->bandLevels[i]) * u,
                                unit->bandPhases[i] + (unit->bandPhases[i + 1] - unit->bandPhases[i]) * u);
  };
  for (const auto& [cents, shaped] : {std::pair{-1200.0f, false}, std::pair{-1200.0f, true},
                                      std::pair{-498.045f, false}}) {
    SCOPED_TRACE(std::to_string(cents) + (shaped ? " shaped" : ""));
    CSynFrameSynthesizer synth;
    synth.Allocate(synthtest::EngineConfig(*renderer));
    synth.MarkReseeded();
    platform::CrtRandom random(23);
    FixedShaper host;
    for (int b = 0; b < 900; ++b) host.gains.push_back(0.25f + 0.25f * static_cast<float>(b % 4));
    FrameSynthesisServices services;
    services.renderer = renderer.get();
    services.random = &random;
    if (shaped) services.host = &host;
    CSMSFrame target;
    float ratio = 0.0f;
    synthtest::TransposeInto(*unit, cents, target, &ratio);
    FrameSynthesisInput in;
    in.currentUnit = unit.get();
    in.pitchRatio = ratio;
    in.voicedCounter = 1;
    in.smoothingKey = -1200.0f;
    ASSERT_TRUE(synth.SynthesizeVoicedFrame(target, in, services));
    ASSERT_EQ(target.bandCount, 1025);
    const double f0 = CentsToFrequency(cents);
    const double edge = std::min(0.5, 0.5 / ratio);
    const int count = target.sinusoidCount;
    // Bins by harmonic (bins within rounding of a boundary are left out).
    std::vector<std::vector<int>> bins(static_cast<std::size_t>(count) + 1);
    for (int b = 0; b < 1025; ++b) {
      const double x = b * binHz / f0;
      const double t = x - std::floor(x);
      if (std::fabs(t - 0.5) < 1e-6 || std::fabs(t - edge) < 1e-6 || std::fabs(t - (1.0 - edge)) < 1e-6) continue;
      const int m = static_cast<int>(x + 0.5);
      const std::complex<double> out(target.bandLevels[b], target.bandPhases[b]);
      if (m == 0 || m > count || (shaped && b >= 900) || (t > edge && t < 1.0 - edge)) {
        EXPECT_EQ(out, std::complex<double>(0.0)) << "bin " << b;
        continue;
      }
      bins[static_cast<std::size_t>(m)].push_back(b);
      // A harmonic with a level (not the envelope's floor) receives every bin.
      if (target.magnitudes[m - 1] > -1000.0f) { EXPECT_NE(out, std::complex<double>(0.0)) << "bin " << b; }
    }
    if (ratio != 1.0f) continue;
    for (int m = 1; m <= count; ++m) {
      const std::vector<int>& own = bins[static_cast<std::size_t>(m)];
      if (own.empty()) continue;
      // The source harmonic whose bins fit best, with its factor from the bin where the
      // recorded spectrum is strongest.
      double best = 1e300;
      for (const int q : {m - 1, m, m + 1, unit->sinusoidCount}) {
        const auto expected = [&](int b) {
          const double p = 2.0 * b + (q - m) * f0 * sourceBinsPerHz;
          const double gain = shaped ? 0.5 * host.gains[static_cast<std::size_t>(b)] : 1.0;
          return p >= 0.0 && p < 2048.0 ? source(p) * gain : std::complex<double>(0.0);
        };
        int peak = own.front();
        for (int b : own) peak = std::abs(expected(b)) > std::abs(expected(peak)) ? b : peak;
        if (std::abs(expected(peak)) == 0.0) continue;
        const std::complex<double> factor =
            std::complex<double>(target.bandLevels[peak], target.bandPhases[peak]) / expected(peak);
        double worst = 0.0;
        for (int b : own) {
          const std::complex<double> out(target.bandLevels[b], target.bandPhases[b]);
          worst = std::max(worst, std::abs(out - factor * expected(b)) / (std::abs(factor * expected(peak)) + 1e-30));
        }
        best = std::min(best, worst);
      }
      EXPECT_LT(best, 1e-3) << "harmonic " << m;
    }
  }
}

// Real-time synthesis keeps the harmonics up to min(band ratio x Nyquist, f0 x harmonic
// limit) of the preset: 0 {0.9, 192}, 1 {0.6, 128}, 2 {0.45, 64}.
TEST(VoicedSynthesis, RealtimePresetsLimitTheHarmonics) {
  struct Case {
    std::int32_t preset;
    float f0;
    double limit;
  };
  const Case cases[] = {{0, 100.0f, 19200.0}, {1, 100.0f, 12800.0}, {2, 100.0f, 6400.0},
                        {0, 300.0f, 19845.0}, {1, 300.0f, 13230.0}, {2, 300.0f, 9922.5}};
  auto renderer = synthtest::MakeRenderer();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "preset " << c.preset << ", " << c.f0 << " Hz");
    // Harmonics up to 0.95 x Nyquist at -30 dB, the frame its own unit frame.
    CSMSFrame unit;
    SMSFrameRequest q;
    q.mask = FrameGroup(g::kPitch) | kFrameSinusoidGroups;
    q.sinusoidCount = static_cast<std::int32_t>(0.95f * 22050.0f / c.f0);
    unit.Allocate(q, 1);
    unit.flags |= kFrameFlagPitchInCents;
    unit.pitch = static_cast<float>(1200.0 * std::log2(c.f0 / 440.0));
    for (std::int32_t k = 0; k < unit.sinusoidCount; ++k) {
      unit.frequencies[k] = (k + 1) * c.f0;
      unit.magnitudes[k] = -30.0f;
      unit.phases[k] = 0.0f;
    }
    CSMSFrame target;
    unit.CopyTo(&target, kFrameFullMask, 1);
    CSynFrameSynthesizer synth;
    synth.Allocate(synthtest::EngineConfig(*renderer));
    platform::CrtRandom random(23);
    FrameSynthesisServices services;
    services.renderer = renderer.get();
    services.random = &random;
    const float control[10] = {unit.pitch, 0.5f, 0, 0, 0, 0, 0, 0, 0, 0};
    FrameSynthesisInput in;
    in.control = control;
    in.currentUnit = &unit;
    in.pitchRatio = 1.0f;
    in.voicedCounter = 1;
    ASSERT_TRUE(synth.SynthesizeVoicedFrameRealtime(target, in, services, c.preset));
    double highest = 0.0;
    for (std::int32_t k = 0; k < target.sinusoidCount; ++k) {
      if (target.frequencies[k] > 0.0f) highest = std::max(highest, double(target.frequencies[k]));
    }
    EXPECT_LE(highest, c.limit);
    EXPECT_GT(highest, c.limit - c.f0);
  }
}

TEST(VoiceQuality, Mappings) {
  EXPECT_FLOAT_EQ(doz_synth::SlopeFactor(0.0f), 4.0f);
  EXPECT_FLOAT_EQ(doz_synth::SlopeFactor(0.25f), 2.0f);
  EXPECT_FLOAT_EQ(doz_synth::SlopeFactor(0.5f), 1.0f);
  EXPECT_NEAR(doz_synth::SlopeFactor(1.0f), 0.85f, 1e-6);
  EXPECT_FLOAT_EQ(doz_synth::BrightnessWeight(1.0f, 10000.0f, 22050.0f), 30.0f);
  EXPECT_NEAR(doz_synth::BrightnessWeight(1.0f, 5000.0f, 22050.0f), 3.0f, 1e-4);  // -1 decade at 5 kHz
  EXPECT_FLOAT_EQ(doz_synth::BrightnessWeight(1.0f, 23000.0f, 22050.0f), 0.0f);
  EXPECT_FLOAT_EQ(doz_synth::FormantShiftAmount(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(doz_synth::FormantShiftAmount(0.5f), 0.0f);
  EXPECT_FLOAT_EQ(doz_synth::FormantShiftAmount(1.0f), -1.0f);
  EXPECT_FLOAT_EQ(doz_synth::ShiftFormantFrequency(0.0f, 1000.0f), 1000.0f);
  EXPECT_FLOAT_EQ(doz_synth::ShiftFormantFrequency(1.0f, 150.0f), 150.0f);
  EXPECT_FLOAT_EQ(doz_synth::ShiftFormantFrequency(1.0f, 500.0f), 250.0f);
  EXPECT_FLOAT_EQ(doz_synth::ShiftFormantFrequency(-1.0f, 1000.0f), 1500.0f);
  // The glide: a new key moves a third of the way in 10 frames of 30.
  doz_synth::ControlSmoothing s;
  EXPECT_FLOAT_EQ(s.Apply(100.0f, 0.2f), 0.2f);
  EXPECT_FLOAT_EQ(s.Apply(100.0f, 0.4f), 0.4f);
  EXPECT_FLOAT_EQ(s.Apply(200.0f, 0.8f), 0.4f);  // t = 0: the start value
  float v = 0.0f;
  for (int i = 0; i < 29; ++i) v = s.Apply(200.0f, 0.8f);
  EXPECT_GT(v, 0.7f);
  EXPECT_LT(v, 0.8f);
  EXPECT_FLOAT_EQ(s.Apply(200.0f, 0.8f), 0.8f);
}

}  // namespace

namespace {

// A unit frame without resonances: 20 harmonics of 220 Hz at a flat level.
std::unique_ptr<CSMSFrame> FlatUnit(float level) {
  auto f = std::make_unique<CSMSFrame>();
  f->AllocateSinusoids(20, kFrameSinusoidGroups, 1);
  for (int k = 0; k < 20; ++k) {
    f->frequencies[k] = 220.0f * (k + 1);
    f->magnitudes[k] = level;
  }
  f->flags |= FrameGroup(frame_group::kPitch) | kFrameFlagPitchInCents;
  f->pitch = -1200.0f;
  return f;
}

TEST(VoicedSynthesis, NoteStartLevelsGlideFromThePreviousNote) {
  auto renderer = synthtest::MakeRenderer();
  CSynFrameSynthesizer synth;
  synth.Allocate(synthtest::EngineConfig(*renderer));
  platform::CrtRandom random(23);
  FrameSynthesisServices services;
  services.renderer = renderer.get();
  services.random = &random;
  auto loud = FlatUnit(-30.0f), soft = FlatUnit(-40.0f);
  CDBDataPhUPart part(0);
  SynTimelineNote a, b;
  for (SynTimelineNote* n : {&a, &b}) {
    n->firstPhoneme = 1;
    n->secondPhoneme = 2;  // articulations
    n->unitRecord.part = &part;
    n->prepare = 1;
  }
  a.startFrame = 0;
  a.endFrame = 5;
  b.startFrame = 5;
  b.endFrame = 20;
  const float control[10] = {-1200.0f, 0.5f, 0.0f, 0, 0, 0, 0, 0, 0, 0};
  std::vector<float> first;
  for (int i = 0; i < 20; ++i) {
    SynTimelineNote* note = i < 5 ? &a : &b;
    const CSMSFrame& unit = i < 5 ? *loud : *soft;
    CSMSFrame target;
    float ratio = 1.0f;
    synthtest::TransposeInto(unit, -1200.0f, target, &ratio);
    FrameSynthesisInput in;
    in.frameIndex = i;
    in.note = note;
    in.control = control;
    in.currentUnit = &unit;
    in.pitchRatio = ratio;
    in.voicedCounter = i + 1;
    synth.SynthesizeVoicedFrame(target, in, services);
    if (i < 5) {
      EXPECT_NEAR(target.magnitudes[3], -30.0f, 1e-4) << i;
    } else {
      // +10 dB at the start of the softer note, fading by 0.85 per frame (0 below 0.1 dB).
      double d = 10.0 * std::pow(0.85, i - 5);
      if (d < 0.1) d = 0.0;
      EXPECT_NEAR(target.magnitudes[3], -40.0 + d, 1e-3) << i;
    }
  }
}

}  // namespace
