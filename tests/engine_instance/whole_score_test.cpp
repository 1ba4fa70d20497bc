// The entries that drive an instance outside the event step: the real-time quality preset
// and controls, the real-time copy of preloaded unit samples, the band arrays of a unit
// frame's sample spectrum, and the step of a timeline planned as a whole.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "engine_rig.h"
#include "render/frame_renderer.h"
#include "render/window_functions.h"
#include "sms/sms_frame.h"
#include "sms/thin_envelope.h"
#include "step/frame_step.h"
#include "synthetic_voice.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_part.h"
#include "voicedb/db_singer.h"

namespace {

using namespace enginetest;
constexpr double kPi = 3.14159265358979323846;

// An instance configured in real-time mode (static setting mode 2), started.
std::unique_ptr<EngineRig> RealtimeRig() {
  auto rig = std::make_unique<EngineRig>(false);
  SynEngineSetting setting;
  setting.synthesisMode = 2;
  if (rig->engine().ApplyStaticSetting(setting) != 0 || rig->engine().Start() != 0) return nullptr;
  return rig;
}

double Rms(const std::vector<std::int16_t>& x, std::size_t a, std::size_t b) {
  double s = 0.0;
  for (std::size_t i = a; i < b; ++i) s += double(x[i]) * x[i];
  return std::sqrt(s / double(b - a));
}

// The period near `expected` Hz: the normalised autocorrelation's highest peak within a
// semitone of it, refined by a parabola, as a frequency.
double PeriodNear(const std::vector<std::int16_t>& x, std::size_t a, std::size_t n, double expected) {
  const auto lo = static_cast<std::size_t>(44100.0 / (expected * 1.06)) - 1;
  const auto hi = static_cast<std::size_t>(44100.0 / (expected / 1.06)) + 1;
  std::vector<double> r(hi + 2, 0.0);
  for (std::size_t l = lo - 1; l <= hi + 1; ++l) {
    double s = 0.0, e0 = 0.0, e1 = 0.0;
    for (std::size_t i = a; i < a + n; ++i) {
      s += double(x[i]) * x[i + l];
      e0 += double(x[i]) * x[i];
      e1 += double(x[i + l]) * x[i + l];
    }
    r[l] = s / std::sqrt(e0 * e1 + 1e-9);
  }
  std::size_t lag = lo;
  for (std::size_t l = lo; l <= hi; ++l) {
    if (r[l] > r[lag]) lag = l;
  }
  if (lag == lo || lag == hi) return 0.0;  // no peak inside
  const double den = r[lag - 1] - 2.0 * r[lag] + r[lag + 1];
  const double shift = den != 0.0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / den : 0.0;
  return 44100.0 / (static_cast<double>(lag) + shift);
}

// --- Real-time quality preset and controls ----------------------------------------------------

TEST(RealtimeControls, PresetIndexSettingsAndControls) {
  auto rig = RealtimeRig();
  ASSERT_NE(rig, nullptr);
  CSynEngine& engine = rig->engine();
  CSynTimeline& tl = rig->timeline();
  EXPECT_EQ(engine.realtimePreset(), 1);  // after construction
  const std::uint32_t values[3] = {7, 8, 2};
  EXPECT_EQ(engine.SetRealtimeSettings(values, 3), 0);  // bit 2 clear: the preset stays
  EXPECT_EQ(engine.realtimePreset(), 1);
  EXPECT_EQ(tl.GetRealtimeSettings()[0], 7u);
  EXPECT_EQ(engine.SetRealtimeSettings(values, 4), 0);
  EXPECT_EQ(engine.realtimePreset(), 2);
  EXPECT_EQ(tl.GetRealtimeSettings()[2], 2u);
  // Id 3 sets curve 16's default (the real-time slot keeps 0.5 .. 1.0); others go to the
  // timeline's controls.
  EXPECT_EQ(engine.SetRealtimeControl(3, 127), 0);
  EXPECT_FLOAT_EQ(tl.GetCurveDefault(CurveContourShape), 1.0f);
  EXPECT_EQ(engine.SetRealtimeControl(3, 95), 0);
  EXPECT_FLOAT_EQ(tl.GetCurveDefault(CurveContourShape), 95.0f / 127.0f);
  EXPECT_EQ(engine.SetRealtimeControl(1, 9), 0);
  EXPECT_EQ(tl.GetRealtimeControls()[1], 9u);
  // Outside real-time mode the control setter does nothing.
  EngineRig normal;
  const float before = normal.timeline().GetCurveDefault(CurveContourShape);
  const auto controls = normal.timeline().GetRealtimeControls();
  EXPECT_EQ(normal.engine().SetRealtimeControl(3, 64), 0);
  EXPECT_EQ(normal.engine().SetRealtimeControl(1, 9), 0);
  EXPECT_EQ(normal.timeline().GetCurveDefault(CurveContourShape), before);
  EXPECT_EQ(normal.timeline().GetRealtimeControls(), controls);
}

// The preset reaches the frames read in real-time mode and their synthesis. A 50 Hz note
// from the 220 Hz "a" (harmonics up to about 7.9 kHz): preset 1 keeps the harmonics up to
// min(0.6 x Nyquist, 50 Hz x 128) = 6,400 Hz, preset 0 up to min(0.9 x Nyquist, 50 Hz x 192)
// = 9,600 Hz (all of them); preset 2 reads the voiced envelope (group 37) every second
// point.
TEST(RealtimeControls, EachPresetReachesTheVoicedFrame) {
  for (std::uint32_t preset : {0u, 1u, 2u}) {
    SCOPED_TRACE(preset);
    auto rig = RealtimeRig();
    ASSERT_NE(rig, nullptr);
    const std::uint32_t values[3] = {0, 0, preset};
    rig->engine().SetRealtimeSettings(values, 4);
    rig->timeline().SetCurvePoint(CurveDynamics, 0, 0.8f);
    NoteSpec spec;
    spec.part = rig->Stationary("a", -1200.0f);
    spec.first = Phoneme("a");
    spec.pitch = static_cast<float>(1200.0 * std::log2(50.0 / 440.0));
    spec.frames = 12;
    rig->Place(spec);
    rig->Render(6);
    CSynFrameStep& step = *rig->engine().frameStep();
    const auto* thin = dynamic_cast<const CThinEnvelope*>(step.currentUnitFrame().group37Envelope.get());
    EXPECT_EQ(thin != nullptr && thin->GetThinStep() == 2, preset == 2);
    if (preset == 2) continue;
    const CSMSFrame& f = step.frame();
    ASSERT_TRUE(f.HasGroup(9));
    double highest = 0.0;
    for (std::int32_t k = 0; k < f.sinusoidCount; ++k) highest = std::max(highest, double(f.frequencies[k]));
    if (preset == 1) {
      EXPECT_LE(highest, 6400.01);
      EXPECT_GT(highest, 6300.0);
    } else {
      EXPECT_GT(highest, 7800.0);
    }
  }
}

// --- Sample spectrum of a unit frame ----------------------------------------------------------

// The band arrays of a frame's sample spectrum against a DFT computed here from the window's
// own samples: DC and Nyquist are real and unscaled, the bins between them are the
// transform's values. Two windows: the recorded "a" read from the file (a voice has next to
// nothing at DC and at Nyquist), and a window written into the part's preloaded samples
// (real-time mode) with a DC offset, a tone and a component at Nyquist, so that a DC or
// Nyquist slot that is zeroed, or read from the wrong place of the packed spectrum, is wrong
// by a large share of the peak.
TEST(UnitSpectrum, BandArraysHoldEveryBinUpToNyquist) {
  struct Case {
    const char* name;
    bool designed;
  };
  for (const Case& c : {Case{"recorded a", false}, Case{"DC, tone and Nyquist", true}}) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<EngineRig> rig = c.designed ? RealtimeRig() : std::make_unique<EngineRig>();
    ASSERT_NE(rig, nullptr);
    CSynFrameStep& step = *rig->engine().frameStep();
    const std::int32_t W = step.windowLength();
    // The window's samples x[j], j = 0 .. W, and the part frame they belong to.
    std::vector<double> x(static_cast<std::size_t>(W + 1));
    std::int32_t frame = 10;
    SynTimelineNote* n = nullptr;
    auto* part = const_cast<CDBDataPhUPart*>(rig->Stationary("a", -700.0f));
    ASSERT_NE(part, nullptr);
    if (!c.designed) {
      n = &rig->PlaceSustainedA(10);
      // The W + 1 samples around the frame, from the builder's waveform (the part's first
      // frame is the unit's frame 2).
      const voicelib::UnitSpec* spec = nullptr;
      for (const auto& u : voicelib::SingerUnits()) {
        if (u.kind == voicelib::UnitKind::kStationary && u.phonemes[0] == "a" && u.pitchCents == -700.0f) spec = &u;
      }
      ASSERT_NE(spec, nullptr);
      const std::vector<std::int16_t> wave = voicelib::RenderUnitSamples(*spec);
      const std::int64_t first = static_cast<std::int64_t>(spec->FirstFrameOfRegion(1) + frame) * 256 - W / 2;
      for (std::int32_t j = 0; j <= W; ++j) x[static_cast<std::size_t>(j)] = wave[static_cast<std::size_t>(first + j)];
    } else {
      NoteSpec spec;
      spec.part = part;
      spec.first = Phoneme("a");
      n = &rig->Place(spec);
      // The preloaded array begins W / 2 samples before the part's first sample; the window
      // of frame f is the array's samples from f x 256 on. Entries before the part's stored
      // samples read as zeros, so the frame is the first whose window lies within them.
      const std::int64_t storedFrom =
          part->firstSamplePosition < 0
              ? 0
              : (part->firstSamplePosition - static_cast<std::int64_t>(part->sampleOrigin)) / 2 + W / 2;
      frame = static_cast<std::int32_t>((std::max<std::int64_t>(storedFrom, 0) + 255) / 256);
      ASSERT_LE(frame * 256 + W + 1, static_cast<std::int32_t>(part->sampleCount));
      ASSERT_EQ(part->SetCacheMode(1), 1u);
      ASSERT_EQ(part->LoadUnitSamples(*rig->singer()->GetDataStream(), -W / 2), 1u);
      auto* loaded = const_cast<std::int16_t*>(part->GetSampleBuffer());
      for (std::uint32_t i = 0; i < part->sampleCount; ++i) {
        const double v = 2500.0 + ((i % 2) ? -2000.0 : 2000.0) + 6000.0 * std::sin(2.0 * kPi * 441.0 * i / 44100.0);
        loaded[i] = static_cast<std::int16_t>(std::lround(v));
      }
      for (std::int32_t j = 0; j <= W; ++j) {
        x[static_cast<std::size_t>(j)] = loaded[static_cast<std::size_t>(frame * 256 + j)];
      }
    }
    CSMSFrame out;
    step.ReadNoteFrame(*n, frame, out, false, true, 0, false, 0);
    if (c.designed) {
      part->ClearFrameCache();
      part->SetCacheMode(0);
    }
    const std::int32_t count = out.bandCount;
    ASSERT_EQ(count, step.binCount());
    const std::int32_t size = 2 * (count - 1);  // the transform size
    std::vector<float> window(static_cast<std::size_t>(W + 1));
    doz_render::ComputeWindow(step.renderer().WindowKind(), W + 1, window.data());
    // Zero-phase placement: sample j of the window sits at j - W / 2.
    auto dft = [&](std::int32_t k, double* re, double* im) {
      *re = *im = 0.0;
      for (std::int32_t j = 0; j < W; ++j) {
        const double v = x[static_cast<std::size_t>(j)] * double(window[static_cast<std::size_t>(j)]);
        const double a = 2.0 * kPi * k * (j - W / 2) / size;
        *re += v * std::cos(a);
        *im -= v * std::sin(a);
      }
    };
    double peak = 0.0;
    for (std::int32_t k = 0; k < count; ++k) {
      peak = std::max(peak, double(std::hypot(out.bandLevels[k], out.bandPhases[k])));
    }
    for (std::int32_t k : {0, 1, 20, 41, 300, 1500, count - 2, count - 1}) {
      SCOPED_TRACE(k);
      double re = 0.0, im = 0.0;
      dft(k, &re, &im);
      EXPECT_NEAR(out.bandLevels[k], re, 1e-4 * peak);
      EXPECT_NEAR(std::hypot(out.bandLevels[k], out.bandPhases[k]), std::hypot(re, im), 1e-4 * peak);
    }
    EXPECT_EQ(out.bandPhases[0], 0.0f);
    EXPECT_EQ(out.bandPhases[count - 1], 0.0f);
  }
}

TEST(UnitSpectrum, SecondVoiceGainScalesTheBinsBetweenDcAndNyquist) {
  // The second voice is the singer itself at +24 dB (second-set volume 127); the silence
  // segment of [Sil a] has no resonances, so the blend reports a gain on the samples.
  EngineRig rig(false);
  UVoiceTableEntryV4 row{};
  for (int i = 0; i < 5; ++i) row.parameters[i] = 64;
  row.secondaryParameters[5] = 127;
  const char16_t id[] = u"SYNTH1";
  for (int i = 0; id[i]; ++i) row.voiceLibraryId[i] = row.secondaryVoiceLibraryId[i] = id[i];
  const DSEUVoiceTable table{1, &row};
  rig.table().SetUVoiceTableV4(&table);
  ASSERT_EQ(rig.engine().ApplyStaticSetting(SynEngineSetting{}), 0);
  ASSERT_EQ(rig.engine().Start(), 0);
  NoteSpec spec;
  // Sung at the part's own pitch, the second voice's part is the same part: no level
  // difference between the two.
  spec.part = rig.Articulation("Sil", "a", -500.0f);
  ASSERT_EQ(spec.part->pitchKey, -500.0f);
  spec.first = Phoneme("Sil");
  spec.second = Phoneme("a");
  spec.pitch = -500.0f;
  spec.offset = 0;
  SynTimelineNote& n = rig.Place(spec);
  rig.Render(1);  // selects the voice and its second voice
  ASSERT_GE(rig.engine().state().secondaryIndex, 0);
  CSynFrameStep& step = *rig.engine().frameStep();
  CSMSFrame plain, blended;
  step.ReadNoteFrame(n, 1, plain, false, true, 0, false, 0);
  step.ReadNoteFrame(n, 1, blended, false, true, 0, false, kReadSecondVoice | kReadSecondVoiceFull);
  ASSERT_EQ(plain.bandCount, blended.bandCount);
  const std::int32_t last = plain.bandCount - 1;
  const float gain = static_cast<float>(std::pow(10.0, 24.0 / 20.0));
  EXPECT_EQ(blended.bandLevels[0], plain.bandLevels[0]);
  EXPECT_EQ(blended.bandLevels[last], plain.bandLevels[last]);
  for (std::int32_t k : {1, 7, 100, last - 1}) {
    EXPECT_NEAR(blended.bandLevels[k], plain.bandLevels[k] * gain, 1e-5f * std::fabs(plain.bandLevels[k] * gain) + 1e-6f)
        << k;
    EXPECT_NEAR(blended.bandPhases[k], plain.bandPhases[k] * gain, 1e-5f * std::fabs(plain.bandPhases[k] * gain) + 1e-6f)
        << k;
  }
}

// In real-time mode a part whose samples the unit preload loaded gives the sample spectrum
// from the loaded array: the same band arrays as the file read.
TEST(UnitSpectrum, PreloadedSamplesGiveTheFileReadFrames) {
  auto rig = RealtimeRig();
  ASSERT_NE(rig, nullptr);
  CSynFrameStep& step = *rig->engine().frameStep();
  auto* part = const_cast<CDBDataPhUPart*>(rig->Articulation("m", "a", -1200.0f));
  ASSERT_NE(part, nullptr);
  NoteSpec spec;
  spec.part = part;
  spec.first = Phoneme("m");
  spec.second = Phoneme("a");
  spec.offset = 0;
  SynTimelineNote& n = rig->Place(spec);
  const std::int32_t W = step.windowLength();
  // Frames whose whole window lies inside the loaded array (it begins W / 2 samples before
  // the part's first sample and holds the part's sample count).
  std::vector<std::int32_t> frames;
  for (std::int32_t f = 0; f < part->frameCount && f * 256 + W + 1 <= static_cast<std::int32_t>(part->sampleCount); f += 3) {
    frames.push_back(f);
  }
  ASSERT_GE(frames.size(), 4u);
  std::vector<std::vector<float>> fromFile;
  for (std::int32_t f : frames) {
    CSMSFrame out;
    step.ReadNoteFrame(n, f, out, false, true, 0, false, 0);
    fromFile.emplace_back(out.bandLevels.data(), out.bandLevels.data() + out.bandCount);
    fromFile.back().insert(fromFile.back().end(), out.bandPhases.data(), out.bandPhases.data() + out.bandCount);
  }
  // What the unit preload does for the part.
  ASSERT_EQ(part->SetCacheMode(1), 1u);
  ASSERT_EQ(part->LoadUnitSamples(*rig->singer()->GetDataStream(), -W / 2), 1u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    CSMSFrame out;
    step.ReadNoteFrame(n, frames[i], out, false, true, 0, false, 0);
    std::vector<float> got(out.bandLevels.data(), out.bandLevels.data() + out.bandCount);
    got.insert(got.end(), out.bandPhases.data(), out.bandPhases.data() + out.bandCount);
    EXPECT_EQ(got, fromFile[i]) << frames[i];
  }
  // The spectrum comes from the array: emptied, it gives silence; the part's last frames,
  // whose windows pass the array's end, read nothing beyond it.
  auto* loaded = const_cast<std::int16_t*>(part->GetSampleBuffer());
  std::fill_n(loaded, part->sampleCount, std::int16_t{0});
  CSMSFrame out;
  step.ReadNoteFrame(n, frames[1], out, false, true, 0, false, 0);
  for (std::int32_t k = 0; k < out.bandCount; ++k) ASSERT_EQ(out.bandLevels[k], 0.0f) << k;
  step.ReadNoteFrame(n, part->frameCount - 1, out, false, true, 0, false, 0);
  part->ClearFrameCache();
  part->SetCacheMode(0);
}

// --- The compiled-score step ------------------------------------------------------------------

TEST(CompiledScore, PitchAndGainOfAPlannedNote) {
  // A stationary "a" at -700 cents (349.2 Hz) with dynamics 0: the step's gain comes from
  // the control level alone, log10(9 x level + 1).
  auto render = [](float level, std::vector<float>* pitches) {
    EngineRig rig;
    rig.timeline().SetCurvePoint(CurveDynamics, 0, 0.0f);
    NoteSpec spec;
    spec.part = rig.Stationary("a", -700.0f);
    spec.first = Phoneme("a");
    spec.frames = 100;
    spec.level = level;
    rig.Place(spec);
    NoteSpec low = spec;  // a control pitch at the floor: no pitch
    low.pitch = -6900.0f;
    low.frames = 4;
    rig.Place(low);
    std::vector<std::int16_t> samples;
    DOZSlotOutput out;
    for (std::int32_t f = 0; f < 104; ++f) {
      EXPECT_EQ(rig.engine().StepCompiledScore(&out), 0);
      EXPECT_EQ(out.byteCount, 512u);
      samples.insert(samples.end(), out.samples, out.samples + 256);
      if (pitches) {
        pitches->push_back(rig.timeline().GetControl(f)[SynControlRecord::kPitch]);
        pitches->push_back(rig.timeline().GetControl(f)[SynControlRecord::kCarried]);  // the frame's pitch
      }
    }
    return samples;
  };
  std::vector<float> pitches;
  const std::vector<std::int16_t> loud = render(0.8f, &pitches);
  const std::vector<std::int16_t> soft = render(0.4f, nullptr);
  const std::size_t a = 30 * 256, b = 90 * 256;
  const double hz = 440.0 * std::pow(2.0, -700.0 / 1200.0);
  EXPECT_NEAR(PeriodNear(loud, a, 8192, hz), hz, 2.0);
  ASSERT_GT(Rms(soft, a, b), 100.0);
  EXPECT_NEAR(Rms(loud, a, b) / Rms(soft, a, b), std::log10(9.0 * 0.8 + 1.0) / std::log10(9.0 * 0.4 + 1.0), 0.01);
  EXPECT_EQ(pitches[2 * 50], -700.0f);
  EXPECT_NEAR(pitches[2 * 50 + 1], -700.0f, 0.01f);
  EXPECT_EQ(pitches[2 * 101], -FLT_MAX);  // the floor: no pitch
  EXPECT_EQ(pitches[2 * 101 + 1], -FLT_MAX);
}

// The compiled step runs the level stage (the timbre model's correction for pitch and
// dynamics) before the resonances are smoothed, the event step after. So in the compiled
// step the correction of a held vowel after an articulation is eased in with the smoothing,
// a fifteenth more on each of its first 15 frames: between dynamics 0 and 0.8 the first
// resonance differs by 1/15 of its full difference on the vowel's first frame, k/15 on its
// k-th, and by all of it from the 15th on.
TEST(CompiledScore, LevelStageRunsBeforeTheResonancesAreSmoothed) {
  constexpr std::int32_t kStart = 20;  // the held vowel's first frame
  auto firstResonance = [](float dynamics) {
    EngineRig rig;
    rig.timeline().SetCurvePoint(CurveDynamics, 0, dynamics);
    NoteSpec into;
    into.part = rig.Articulation("Sil", "a", -700.0f);
    into.first = Phoneme("Sil");
    into.second = Phoneme("a");
    into.offset = 0;
    into.frames = kStart;
    rig.Place(into);
    NoteSpec held;
    held.part = rig.Stationary("a", -700.0f);
    held.first = Phoneme("a");
    held.frames = 30;
    rig.Place(held);
    std::vector<double> gains;
    DOZSlotOutput out;
    for (std::int32_t f = 0; f < kStart + 30; ++f) {
      rig.engine().StepCompiledScore(&out);
      const CSMSFrame& frame = rig.engine().frameStep()->frame();
      gains.push_back(frame.resonanceCount > 0 && frame.resonances[0] ? frame.resonances[0]->gain : -999.0);
    }
    return gains;
  };
  const std::vector<double> soft = firstResonance(0.0f);
  const std::vector<double> loud = firstResonance(0.8f);
  const double full = loud[kStart + 20] - soft[kStart + 20];
  ASSERT_GT(std::fabs(full), 3.0);  // the dynamics move the resonance by several dB
  for (std::int32_t k : {1, 2, 5, 10, 15, 25}) {
    const std::size_t f = static_cast<std::size_t>(kStart + k - 1);
    EXPECT_NEAR(loud[f] - soft[f], full * std::min(k, 15) / 15.0, 0.01) << "frame " << k << " of the vowel";
  }
}

}  // namespace
