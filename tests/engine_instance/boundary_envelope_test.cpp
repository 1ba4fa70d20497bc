// The transition routines' less travelled cases: the excitation (EpR) envelope of the frame
// pulled toward the other side of a boundary through the warp from the frame's blended
// resonance frequencies to the other side's, worked out from the points; and the two-frame
// blend when one side or both are unvoiced.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <utility>
#include <vector>

#include "engine_rig.h"
#include "sms/sms_frame.h"
#include "step/pitch_phase.h"
#include "step/transitions.h"

namespace boundary_envelope_test {

using synstep::CentsToHz;

constexpr double kNyquist = 22050.0;

// A voiced frame at `cents` with one resonance at `resonanceHz`, an excitation resonance at
// its fundamental and the straight EpR envelope from (0, at0) to (1, at1), plus the points
// of `inner` (positions strictly between).
void EpRFrame(CSMSFrame& f, float cents, double resonanceHz, float at0, float at1,
              const std::vector<std::pair<double, float>>& inner = {}) {
  SMSFrameRequest q;
  q.mask = FrameGroup(9) | FrameGroup(21) | FrameGroup(22) | FrameGroup(23) | kFrameSinusoidGroups;
  q.sinusoidCount = 3;
  q.resonanceCount = 1;
  q.excitationResonanceCount = 1;
  f.Allocate(q, 1);
  f.flags |= kFrameFlagPitchInCents;
  f.pitch = cents;
  const float f0 = CentsToHz(cents);
  for (int k = 0; k < 3; ++k) {
    f.frequencies[k] = (k + 1) * f0;
    f.magnitudes[k] = -20.0f;
  }
  f.excitationGain = -15.0f;
  f.excitationSlope = -0.0002f;
  f.excitationSlopeDepth = -30.0f;
  f.resonances[0]->Set(resonanceHz, -10.0, 100.0);
  f.excitationResonances[0]->Set(f0, -6.0, 200.0);
  CEnvelope& e = *f.excitationEnvelope;
  e.Configure(3, 1, 1, -200.0f, 200.0f, 0.0f, 1, 0, 0);
  e.SetValue(0.0, at0);
  for (const auto& [x, v] : inner) e.SetValue(x, v);
  e.SetValue(1.0, at1);
}

// Linear interpolation through (x, y) points sorted by x.
double Through(const std::vector<std::pair<double, double>>& pts, double x) {
  for (std::size_t k = 1; k < pts.size(); ++k) {
    if (x <= pts[k].first) {
      const auto& [x0, y0] = pts[k - 1];
      const auto& [x1, y1] = pts[k];
      return y0 + (y1 - y0) * (x - x0) / (x1 - x0);
    }
  }
  return pts.back().second;
}

TEST(BoundaryEnvelope, EpREnvelopeIsPulledThroughTheResonanceWarp) {
  enginetest::EngineRig rig(false);
  SynNoteUnitData t;
  // Notes of two phonemes on both sides, into a nasal (no vowel): the weight is the
  // window's, 0.25 four frames before the boundary at 100 and -0.25 four frames after it.
  synstep::SetupTransition(t, static_cast<std::uint32_t>(enginetest::Phoneme("a")),
                           static_cast<std::uint32_t>(enginetest::Phoneme("m")), false, false, 20, 20, 10, 10,
                           44100.0f);
  // A at -1200 cents (resonance 800 Hz, EpR from -30 to -20 dB), B at -600 cents (1000 Hz,
  // from -10 to -30 dB), the frame at -900 cents (900 Hz).
  EpRFrame(*t.previousFrame, -1200.0f, 800.0, -30.0f, -20.0f);
  EpRFrame(*t.nextFrame, -600.0f, 1000.0, -10.0f, -30.0f);
  const std::vector<std::pair<double, float>> inner{{0.02, -12.0f}, {0.1, -18.0f}, {0.5, -25.0f}};
  struct Case {
    std::int32_t frame;
    double x;
  };
  for (const Case& c : {Case{96, 0.25}, Case{104, -0.25}}) {
    SCOPED_TRACE(c.frame);
    const bool towardB = c.x > 0.0;
    const CSMSFrame& side = towardB ? *t.nextFrame : *t.previousFrame;
    CSMSFrame out;
    EpRFrame(out, -900.0f, 900.0, -16.0f, -40.0f, inner);
    const double outF0 = CentsToHz(-900.0f);
    const double sideF0 = CentsToHz(towardB ? -600.0f : -1200.0f);
    const double sideRes = towardB ? 1000.0 : 800.0;
    ASSERT_TRUE(synstep::BlendAtBoundary(t, out, c.frame, 100, static_cast<float>(kNyquist), rig.singer(), nullptr,
                                         false));
    // The resonances after the blend (toward B: o + (s - o) x; toward A: o + (o - s) x).
    auto blended = [&](double o, double s) { return towardB ? o + (s - o) * c.x : o + (o - s) * c.x; };
    const double excitationHz = blended(outF0, sideF0), resonanceHz = blended(900.0, sideRes);
    ASSERT_NEAR(out.excitationResonances[0]->frequency, excitationHz, 1e-2);
    ASSERT_NEAR(out.resonances[0]->frequency, resonanceHz, 1e-2);
    // The warp: (0, 0), each blended frequency to the side's, (1, 1), over f / Nyquist.
    const std::vector<std::pair<double, double>> warp{{0.0, 0.0},
                                                      {excitationHz / kNyquist, sideF0 / kNyquist},
                                                      {resonanceHz / kNyquist, sideRes / kNyquist},
                                                      {1.0, 1.0}};
    // The side's EpR envelope is a straight line.
    const double s0 = side.excitationEnvelope->GetValue(0.0), s1 = side.excitationEnvelope->GetValue(1.0);
    std::vector<std::pair<double, float>> points{{0.0, -16.0f}};
    points.insert(points.end(), inner.begin(), inner.end());
    points.emplace_back(1.0, -40.0f);
    ASSERT_EQ(out.excitationEnvelope->GetPointCount(), static_cast<std::int32_t>(points.size()));
    for (std::size_t p = 0; p < points.size(); ++p) {
      const auto [position, v] = points[p];
      const double e = s0 + (s1 - s0) * Through(warp, position);
      const double want = towardB ? v + (e - v) * c.x : v + (v - e) * c.x;
      EXPECT_NEAR(out.excitationEnvelope->GetPointValue(static_cast<std::int32_t>(p)), want, 1e-3) << position;
    }
  }
}

TEST(BoundaryEnvelope, TwoFrameBlendWithUnvoicedSides) {
  // out holds a marker (resonance 555 Hz) until a side is copied into it.
  struct Case {
    const char* what;
    bool xVoiced, yVoiced;
    float w;
    bool swapped;
    int copied;  // 0 none, 1 the first frame given, 2 the second
  };
  const Case cases[] = {
      {"both unvoiced, below half", false, false, 0.3f, false, 0},
      {"both unvoiced, above half", false, false, 0.7f, true, 0},
      {"voiced second, below half", false, true, 0.3f, false, 0},
      {"voiced second, above half", false, true, 0.7f, true, 2},
      {"voiced first, below half", true, false, 0.3f, false, 1},
      {"voiced first, above half", true, false, 0.7f, true, 0},
      {"voiced first, at half", true, false, 0.5f, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CSMSFrame first, second, out;
    EpRFrame(first, -1200.0f, 800.0, -30.0f, -20.0f);
    EpRFrame(second, -600.0f, 1000.0, -10.0f, -30.0f);
    for (auto [f, voiced] : {std::pair<CSMSFrame*, bool>{&first, c.xVoiced}, {&second, c.yVoiced}}) {
      if (voiced) continue;
      f->flags &= ~FrameGroup(9);
      f->pitch = -FLT_MAX;
    }
    EpRFrame(out, -900.0f, 555.0, 0.0f, 0.0f);
    CSMSFrame* x = &first;
    CSMSFrame* y = &second;
    float w = c.w;
    synstep::BlendTransitionFrames(x, y, w, out, FrameGroup(21) | FrameGroup(22));
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(x, c.swapped ? &second : &first);
    EXPECT_EQ(y, c.swapped ? &first : &second);
    const double expected = c.copied == 0 ? 555.0 : c.copied == 1 ? 800.0 : 1000.0;
    EXPECT_EQ(out.resonances[0]->frequency, expected);
  }
}

}  // namespace boundary_envelope_test
