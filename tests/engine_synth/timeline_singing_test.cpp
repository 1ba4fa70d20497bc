// The engine sings from a timeline filled with units of the synthetic singer: a sustained
// vowel comes out at its pitch with its harmonic levels, and an unvoiced fricative with its
// energy above 3 kHz. The measurements are independent of the engine (autocorrelation
// pitch, Hann-window DFT levels).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "engine_rig.h"
#include "synth_support.h"
#include "step/frame_step.h"
#include "sms/sms_frame.h"

namespace {

using enginetest::EngineRig;
using enginetest::NoteSpec;

double Cents(double f, double ref) { return 1200.0 * std::log2(f / ref); }

TEST(TimelineSinging, SustainedVowelAtItsPitch) {
  for (const float cents : {-1200.0f, -896.0f, 0.0f}) {  // 220, 262 and 440 Hz
    SCOPED_TRACE(cents);
    EngineRig rig;
    rig.timeline().SetCurvePoint(CurveDynamics, 0, 1.0f);
    // The rig's UVoice has its four timbre bytes at 64 (0.5 each); the curves bring every
    // voice-quality control to neutral: no residual shaping, slope factor 1, no brightness,
    // no formant shift.
    rig.timeline().SetCurvePoint(CurveTimbre18, 0, -0.5f);
    rig.timeline().SetCurvePoint(CurveTimbre19, 0, 0.0f);
    rig.timeline().SetCurvePoint(CurveTimbre20, 0, -0.5f);
    rig.timeline().SetCurvePoint(CurveTimbre34, 0, 0.0f);
    NoteSpec spec;
    spec.part = rig.Stationary("a", cents);
    ASSERT_NE(spec.part, nullptr);
    spec.first = enginetest::Phoneme("a");
    spec.frames = 160;
    spec.pitch = cents;
    rig.Place(spec);
    const std::vector<std::int16_t> out = rig.Render(150);
    const std::int16_t* x = out.data() + 8192;
    const std::size_t n = 16384;
    ASSERT_GE(out.size(), 8192 + n);
    double energy = 0.0;
    for (std::size_t t = 0; t < n; ++t) energy += static_cast<double>(x[t]) * x[t];
    ASSERT_GT(energy / n, 100.0) << "the note is silent";
    const double f0 = CentsToFrequency(cents);
    const double measured = synthtest::EstimateF0(x, n, 44100.0, 80.0, 1000.0);
    EXPECT_LT(std::fabs(Cents(measured, f0)), 5.0) << measured;

    // Harmonic levels below 4 kHz within 1 dB of the frame's levels, after the step's
    // output gain log10(9 x dynamics + 1) x (0.5 + 0.8 x (level - 0.5)) = 0.5 here. The
    // harmonics within 30 dB of the strongest: weaker ones sit in the leakage of their
    // neighbours, which the recorded spectrum carries along.
    const double gainDb = 20.0 * std::log10(std::log10(9.0 * 1.0 + 1.0) * (0.5 + 0.8 * (spec.level - 0.5)));
    const CSMSFrame& frame = rig.engine().frameStep()->frame();
    float strongest = -1000.0f;
    for (std::int32_t h = 0; h < frame.sinusoidCount && (h + 1) * f0 <= 4000.0; ++h) {
      strongest = std::max(strongest, frame.magnitudes[h]);
    }
    int checked = 0;
    for (std::int32_t h = 0; h < frame.sinusoidCount; ++h) {
      const double f = (h + 1) * f0;
      if (f > 4000.0) break;
      if (frame.magnitudes[h] < strongest - 30.0f) continue;
      const double db = 20.0 * std::log10(synthtest::AmplitudeAt(x, n, 44100.0, f) / 32768.0);
      EXPECT_NEAR(db, frame.magnitudes[h] + gainDb, 1.0) << "harmonic " << h + 1;
      ++checked;
    }
    EXPECT_GE(checked, 3);
  }
}

TEST(TimelineSinging, UnvoicedFricativeHasItsEnergyAbove3kHz) {
  EngineRig rig;
  rig.timeline().SetCurvePoint(CurveDynamics, 0, 1.0f);
  NoteSpec spec;
  spec.part = rig.Stationary("s", -1200.0f);
  ASSERT_NE(spec.part, nullptr);
  spec.first = enginetest::Phoneme("s");
  spec.frames = 60;
  spec.pitch = -1200.0f;
  rig.Place(spec);
  const std::vector<std::int16_t> out = rig.Render(50);
  const std::size_t n = 4096;
  const std::int16_t* x = out.data() + 4096;
  const double pi = 3.14159265358979323846;
  double low = 0.0, high = 0.0;
  for (std::size_t k = 1; k < n / 2; ++k) {
    std::complex<double> s = 0.0;
    for (std::size_t t = 0; t < n; ++t) {
      const double w = 0.5 - 0.5 * std::cos(2.0 * pi * t / (n - 1));
      s += w * x[t] * std::polar(1.0, -2.0 * pi * static_cast<double>(k * t % n) / n);
    }
    (k * 44100.0 / n < 3000.0 ? low : high) += std::norm(s);
  }
  ASSERT_GT(high, 0.0) << "the fricative is silent";
  EXPECT_GT(high / (low + high), 0.9);
}

}  // namespace
