// The values the frame stages compute, one stage at a time on frames the test prepares:
// target pitch (harmonic rebuild, ratio limits, excitation gain), the note transition's held
// resonances, resonance smoothing, the EpR follow and the vibrato of the frame path.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <vector>

#include "engine_rig.h"
#include "sms/sms_frame.h"
#include "step/frame_step.h"
#include "step/pitch_phase.h"
#include "step/transitions.h"
#include "timeline/syn_timeline.h"
#include "synthetic_voice.h"
#include "voicedb/resonance.h"

// Drives single stages of a frame step (a friend of CSynFrameStep).
class FrameStepProbe {
 public:
  explicit FrameStepProbe(CSynFrameStep& s) : s_(s) {}
  CSMSFrame& frame() { return *s_.frame_; }
  CSMSFrame& current() { return *s_.current_; }
  CSMSFrame& next() { return *s_.next_; }
  CSMSFrame& reference() { return *s_.reference_; }
  CSMSFrame& previousReference() { return *s_.previousReference_; }
  CSMSFrame& savedTransition() { return *s_.savedTransition_; }
  CSMSFrame& lastStationary() { return *s_.lastStationary_; }
  void SetPreviousReferenceValid() { s_.previousReferenceValid_ = true; }
  void SetLastStationaryValid() { s_.lastStationaryValid_ = true; }
  void ReadUnitFrame(const SynFrameRecord& r) { s_.ReadUnitFrame(r, *s_.frame_, true); }
  void ApplyTargetPitch(const SynFrameRecord& r, SynControlRecord& c, float offset) {
    s_.ApplyTargetPitch(*s_.frame_, r, c, offset);
  }
  void ComputeTargetFrame(const SynFrameRecord& r, SynControlRecord& c) { s_.ComputeTargetFrame(r, c); }
  void ApplyNoteTransition(const SynFrameRecord& r) { s_.ApplyNoteTransition(r); }
  void SmoothResonances(const SynFrameRecord& r) { s_.SmoothResonances(r); }
  void FollowUnitEpR(const SynFrameRecord& r) { s_.FollowUnitEpR(r); }
  void BlendBoundaries(const SynFrameRecord& r) { s_.BlendBoundaries(r); }
  void BlendPitchBoundaries(const SynFrameRecord& r) { s_.BlendPitchBoundaries(r); }
  float Vibrato(float pitch) { return s_.ComputeVibratoOffset(s_.frame_.get(), pitch, false); }

 private:
  CSynFrameStep& s_;
};

namespace {

using namespace enginetest;

// Resonances (frequency, gain dB, bandwidth) into `f` (groups 21 and 22 with one excitation
// resonance), with excitation gain, slope depth and slope.
void SetResonances(CSMSFrame& f, const std::vector<std::array<double, 3>>& r, float gain = -20.0f,
                   float depth = -30.0f, float slope = -0.0002f, std::array<double, 3> exc = {200.0, -6.0, 200.0}) {
  f.ReleaseGroups(kFrameFullMask, 1, 0);
  f.flags = 0;
  SMSFrameRequest q;
  q.mask = FrameGroup(21) | FrameGroup(22);
  q.resonanceCount = static_cast<std::int32_t>(r.size());
  q.excitationResonanceCount = 1;
  f.Allocate(q, 1);
  for (std::size_t i = 0; i < r.size(); ++i) f.resonances[i]->Set(r[i][0], r[i][1], r[i][2]);
  f.excitationResonances[0]->Set(exc[0], exc[1], exc[2]);
  f.excitationGain = gain;
  f.excitationSlopeDepth = depth;
  f.excitationSlope = slope;
}

std::vector<std::array<double, 3>> Gains(const std::vector<double>& g) {
  std::vector<std::array<double, 3>> r;
  for (std::size_t i = 0; i < g.size(); ++i) r.push_back({500.0 * (i + 1), g[i], 100.0});
  return r;
}

class Stages : public ::testing::Test {
 protected:
  EngineRig rig_;
  FrameStepProbe probe_{*rig_.engine().frameStep()};
  SynEngineState& st() { return rig_.engine().state(); }
  // The records of frame f, made the current frame.
  const SynFrameRecord& At(std::int32_t f) {
    st().frameIndex = f;
    return rig_.timeline().GetFrame(f);
  }
  SynControlRecord& Control(std::int32_t f) { return rig_.timeline().GetControl(f); }
};

// --- Target pitch ---------------------------------------------------------------------------

TEST_F(Stages, TargetPitchRebuildsTheHarmonicsWithinTheRatioLimits) {
  struct Case {
    const char* what;
    float cents;   // control pitch
    float offset;  // vibrato offset
    bool drop;     // the frame record's unvoiced flag
    bool pitched;
  };
  const float source = -1200.0f;  // the stationary unit's recorded pitch (220 Hz)
  const Case cases[] = {
      {"an octave up", source + 1200.0f, 0.0f, false, true},
      {"an octave down", source - 1200.0f, 0.0f, false, true},
      {"with a vibrato offset", source, 25.0f, false, true},
      {"above the Nyquist limit (ratio 100 or more)", 9000.0f, 0.0f, false, false},
      {"ratio below 0.01", source - 8000.0f, 0.0f, false, false},
      {"unvoiced flag", source, 0.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    NoteSpec spec;
    spec.part = rig_.Stationary("a", source);
    spec.first = Phoneme("a");
    spec.pitch = c.cents;
    SynTimelineNote& n = rig_.Place(spec);
    const SynFrameRecord& record = At(n.startFrame + 3);
    const_cast<SynFrameRecord&>(record).pitchDrop = c.drop ? 1 : 0;
    SynControlRecord& control = Control(n.startFrame + 3);
    control[SynControlRecord::kPlayedPitch] = c.cents;
    probe_.ReadUnitFrame(record);
    const CSMSFrame& unit = probe_.current();
    ASSERT_TRUE(unit.HasGroup(1));
    const float gainBefore = probe_.frame().excitationGain;
    probe_.ApplyTargetPitch(record, control, c.offset);
    const CSMSFrame& f = probe_.frame();
    EXPECT_EQ(control[SynControlRecord::kBentPitch], c.cents);
    EXPECT_EQ(control[SynControlRecord::kVibratoPitch], c.cents + c.offset);
    if (!c.pitched) {
      EXPECT_EQ(f.pitch, -FLT_MAX);
      EXPECT_FALSE(f.HasGroup(9));
      EXPECT_FALSE(f.HasGroup(1));
      EXPECT_EQ(control[SynControlRecord::kCarried], -FLT_MAX);
      continue;
    }
    const double target = 440.0 * std::pow(2.0, (c.cents + c.offset) / 1200.0);
    const double r = target / 220.0;
    EXPECT_NEAR(f.pitch, c.cents + c.offset, 0.01);
    EXPECT_EQ(control[SynControlRecord::kCarried], f.pitch);
    EXPECT_NEAR(f.excitationGain, gainBefore + 6.0 * std::log2(r), 1e-3);
    // Harmonic k takes the level of source harmonic trunc((k + 1) r - 0.5) at (k + 1) x target.
    const auto count = static_cast<std::int32_t>(unit.sinusoidCount / r);
    ASSERT_EQ(f.sinusoidCount, count);
    for (std::int32_t k = 0; k < count; ++k) {
      const auto from = static_cast<std::int32_t>(std::max(0.0, (k + 1) * r - 0.5));
      EXPECT_NEAR(f.frequencies[k], (k + 1) * target, 1e-3 * (k + 1) * target) << k;
      EXPECT_EQ(f.magnitudes[k], unit.magnitudes[from]) << k;
    }
    EXPECT_EQ(f.frequencies[count], 22050.0f + 1.0f);
  }
}

// --- Note transition ------------------------------------------------------------------------

TEST_F(Stages, StationaryNoteAfterAnArticulationHoldsItsResonances) {
  // [a i] ending in "i" (first resonance 300 Hz), then a stationary "a" (800 Hz), another
  // stationary "a" (the vowel held on), then a stationary "m" (250 Hz).
  NoteSpec art;
  art.part = rig_.Articulation("a", "i", -1200.0f);
  art.first = Phoneme("a");
  art.second = Phoneme("i");
  art.frames = 6;
  art.offset = 16;  // inside the "i" segment
  art.pitch = -1200.0f;
  SynTimelineNote& a = rig_.Place(art);
  NoteSpec held;
  held.part = rig_.Stationary("a", -1200.0f);
  held.first = Phoneme("a");
  held.pitch = -1200.0f;
  SynTimelineNote& s = rig_.Place(held);
  SynTimelineNote& s2 = rig_.Place(held);
  NoteSpec other;
  other.part = rig_.Stationary("m", -1200.0f);
  other.first = Phoneme("m");
  other.pitch = -1200.0f;
  SynTimelineNote& s3 = rig_.Place(other);
  auto firstResonance = [](const CSMSFrame& f) { return f.HasGroup(21) ? f.resonances[0]->frequency : -1.0; };

  const SynFrameRecord& last = At(a.endFrame - 1);
  probe_.ComputeTargetFrame(last, Control(a.endFrame - 1));
  probe_.ApplyNoteTransition(last);
  ASSERT_NEAR(firstResonance(probe_.savedTransition()), 300.0, 1.0);
  for (std::int32_t f : {s.startFrame, s.startFrame + 1, s.startFrame + 4}) {
    SCOPED_TRACE(f);
    const SynFrameRecord& record = At(f);
    probe_.ComputeTargetFrame(record, Control(f));
    ASSERT_NEAR(firstResonance(probe_.frame()), 800.0, 1.0);  // the unit's own
    probe_.ApplyNoteTransition(record);
    EXPECT_NEAR(firstResonance(probe_.frame()), 300.0, 1.0);    // held
    EXPECT_NEAR(firstResonance(probe_.current()), 300.0, 1.0);
    EXPECT_NEAR(firstResonance(probe_.savedTransition()), 800.0, 1.0);  // the unit's own, saved
  }
  // The vowel held on over a second stationary note keeps what is held: no step where the
  // note ends and the next of the same phoneme begins.
  for (std::int32_t f = s.startFrame + 5; f <= s2.startFrame + 1; ++f) {
    const SynFrameRecord& record = At(f);
    probe_.ComputeTargetFrame(record, Control(f));
    probe_.ApplyNoteTransition(record);
  }
  EXPECT_NEAR(firstResonance(probe_.frame()), 300.0, 1.0);
  // A stationary note of another phoneme after a stationary note starts from its own.
  for (std::int32_t f = s2.startFrame + 2; f <= s3.startFrame; ++f) {
    const SynFrameRecord& record = At(f);
    probe_.ComputeTargetFrame(record, Control(f));
    probe_.ApplyNoteTransition(record);
  }
  EXPECT_NEAR(firstResonance(probe_.frame()), 250.0, 1.0);
}

// --- Resonance smoothing --------------------------------------------------------------------

TEST_F(Stages, SmoothResonancesLimitsAndFadesTheGains) {
  NoteSpec stat;
  stat.part = rig_.Stationary("a", -1200.0f);
  stat.first = Phoneme("a");
  SynTimelineNote& s1 = rig_.Place(stat);
  SynTimelineNote& s2 = rig_.Place(stat);
  NoteSpec art;
  art.part = rig_.Articulation("a", "i", -1200.0f);
  art.first = Phoneme("a");
  art.second = Phoneme("i");
  art.frames = 10;  // fade length clamp(10 / 2, 1, 15) = 5
  SynTimelineNote& a = rig_.Place(art);
  (void)s1;
  const std::vector<double> c{0.0, -6.0, -18.0};   // this frame
  const std::vector<double> r{-10.0, -2.0, -30.0}; // the saved transition frame
  const std::vector<double> p{-1.0, -9.0, -20.0};  // the last stationary frame
  auto gainsOf = [](const CSMSFrame& f) {
    std::vector<double> g;
    for (std::int32_t i = 0; i < f.resonanceCount; ++i) g.push_back(f.resonances[i]->gain);
    return g;
  };
  // Stationary after stationary: gain = min(c, r + 6) + max(0, 1 - k / 15) x d,
  // d = min(6, p - min(c, r + 6)).
  for (std::int32_t k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    const SynFrameRecord& record = At(s2.startFrame + k - 1);
    if (k == 1) {
      SetResonances(probe_.lastStationary(), Gains(p));
      probe_.SetLastStationaryValid();
    }
    SetResonances(probe_.frame(), Gains(c));
    SetResonances(probe_.savedTransition(), Gains(r));
    probe_.SmoothResonances(record);
    const std::vector<double> g = gainsOf(probe_.frame());
    ASSERT_EQ(g.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      const double base = std::min(c[i], r[i] + 6.0);
      const double d = std::min(6.0, p[i] - base);
      EXPECT_NEAR(g[i], base + (1.0 - k / 15.0) * d, 1e-6) << i;
    }
  }
  // An articulation after a stationary note fades from the last stationary gains over
  // 5 frames: gain = c + (1 - k / 5) x min(6, last - c).
  const std::vector<double> last = gainsOf(probe_.lastStationary());
  for (std::int32_t k : {1, 2, 5}) {
    SCOPED_TRACE(k);
    const SynFrameRecord& record = At(a.startFrame + k - 1);
    SetResonances(probe_.frame(), Gains(c));
    probe_.SmoothResonances(record);
    const std::vector<double> g = gainsOf(probe_.frame());
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(g[i], c[i] + (1.0 - k / 5.0) * std::min(6.0, last[i] - c[i]), 1e-6) << i;
    }
  }
}

// --- EpR follow -------------------------------------------------------------------------------

TEST_F(Stages, FollowUnitEpRMovesTheFirstThirdOfTheResonances) {
  NoteSpec stat;
  stat.part = rig_.Stationary("a", -1200.0f);
  stat.first = Phoneme("a");
  SynTimelineNote& s1 = rig_.Place(stat);
  SynTimelineNote& s2 = rig_.Place(stat);
  std::vector<std::array<double, 3>> nine, moved;
  for (int i = 0; i < 9; ++i) {
    nine.push_back({1000.0 + 100.0 * i, -10.0, 100.0});
    moved.push_back({1005.0 + 100.0 * i, -8.0, 101.0});  // D = 5 (limited to 3), 2, 1
  }
  SetResonances(probe_.frame(), nine, -20.0f, -30.0f, -0.01f);
  SetResonances(probe_.previousReference(), nine, -20.0f, -30.0f, -0.01f);
  SetResonances(probe_.reference(), moved, -10.0f, -31.0f, 0.0f, {202.0, -6.0, 200.0});
  probe_.SetPreviousReferenceValid();
  probe_.FollowUnitEpR(At(s1.startFrame + 2));
  const CSMSFrame& f = probe_.frame();
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    const bool follows = i < 3;  // 9 / 3
    EXPECT_NEAR(f.resonances[i]->frequency, nine[i][0] + (follows ? 3.6 : 0.0), 1e-9);
    EXPECT_NEAR(f.resonances[i]->gain, nine[i][1] + (follows ? 2.4 : 0.0), 1e-9);
    EXPECT_NEAR(f.resonances[i]->bandwidth, nine[i][2] + (follows ? 1.2 : 0.0), 1e-9);
  }
  EXPECT_NEAR(f.excitationGain, -20.0f + 3.6f, 1e-5);
  EXPECT_NEAR(f.excitationSlopeDepth, -30.0f - 1.2f, 1e-5);
  EXPECT_NEAR(f.excitationSlope, -0.01f + 0.0024f, 1e-7);  // D limited to 0.002
  EXPECT_NEAR(f.excitationResonances[0]->frequency, 202.4, 1e-9);
  // The reference becomes the previous reference.
  EXPECT_EQ(probe_.previousReference().resonances[0]->frequency, 1005.0);

  // At the first frame after a stationary note only the slope is limited.
  SetResonances(probe_.frame(), nine, -20.0f, -30.0f, 0.001f);
  probe_.FollowUnitEpR(At(s2.startFrame));
  EXPECT_FLOAT_EQ(probe_.frame().excitationSlope, -3.338e-5f);
  EXPECT_EQ(probe_.frame().resonances[0]->frequency, 1000.0);
}

// The excitation envelope (group 23) follows like the resonances: its first K points, K the
// third of the resonance counts, move by 1.2 x the reference's change (limited to +-3 dB).
TEST_F(Stages, FollowUnitEpRMovesTheFirstPointsOfTheExcitationEnvelope) {
  NoteSpec stat;
  stat.part = rig_.Stationary("a", -1200.0f);
  stat.first = Phoneme("a");
  SynTimelineNote& s1 = rig_.Place(stat);
  // Five points at 0, 0.25, .., 1 of -20 dB; the reference moves them by 5 (limited to
  // 3), -1, 2, 1 and 4 dB.
  const std::vector<float> start{-20.0f, -20.0f, -20.0f, -20.0f, -20.0f};
  const std::vector<float> change{5.0f, -1.0f, 2.0f, 1.0f, 4.0f};
  auto withEnvelope = [](CSMSFrame& f, std::int32_t resonances, const std::vector<float>& values) {
    std::vector<std::array<double, 3>> r;
    for (std::int32_t i = 0; i < resonances; ++i) r.push_back({1000.0 + 100.0 * i, -10.0, 100.0});
    SetResonances(f, r);
    ASSERT_EQ(f.AllocateScalars(FrameGroup(23), 1), 0u);
    ASSERT_NE(f.excitationEnvelope, nullptr);
    for (std::size_t p = 0; p < values.size(); ++p) f.excitationEnvelope->SetValue(0.25 * p, values[p]);
    ASSERT_EQ(f.excitationEnvelope->GetPointCount(), static_cast<std::int32_t>(values.size()));
  };
  std::vector<float> moved;
  for (std::size_t p = 0; p < start.size(); ++p) moved.push_back(start[p] + change[p]);
  struct Case {
    std::int32_t resonances;  // in all three frames
    std::int32_t points;      // how many points follow: a third of the resonances
  };
  for (const Case& c : {Case{9, 3}, Case{6, 2}, Case{15, 5}, Case{2, 0}}) {
    SCOPED_TRACE(c.resonances);
    withEnvelope(probe_.frame(), c.resonances, start);
    withEnvelope(probe_.previousReference(), c.resonances, start);
    withEnvelope(probe_.reference(), c.resonances, moved);
    probe_.SetPreviousReferenceValid();
    probe_.FollowUnitEpR(At(s1.startFrame + 2));
    const CEnvelope& e = *probe_.frame().excitationEnvelope;
    ASSERT_EQ(e.GetPointCount(), 5);
    for (std::int32_t p = 0; p < 5; ++p) {
      const double d = std::clamp(static_cast<double>(change[static_cast<std::size_t>(p)]), -3.0, 3.0);
      EXPECT_NEAR(e.GetPointValue(p), -20.0 + (p < c.points ? 1.2 * d : 0.0), 1e-5) << p;
    }
  }
}

// --- Unit frames ---------------------------------------------------------------------------

TEST_F(Stages, SwapExchangesTheCurrentAndNextUnitFrames) {
  // Each frame keeps its values and its storage; only the roles change, and a second swap
  // gives them back.
  CSMSFrame* first = &probe_.current();
  CSMSFrame* second = &probe_.next();
  ASSERT_NE(first, second);
  SetResonances(*first, Gains({-10.0, -20.0}), -11.0f);
  SetResonances(*second, Gains({-30.0, -40.0, -50.0}), -22.0f);
  struct Expect {
    CSMSFrame* current;
    CSMSFrame* next;
    float currentGain;
    float nextGain;
    std::int32_t currentResonances;
  };
  const Expect after[] = {{second, first, -22.0f, -11.0f, 3}, {first, second, -11.0f, -22.0f, 2}};
  CSynFrameStep& step = *rig_.engine().frameStep();
  for (const Expect& e : after) {
    step.SwapUnitFrames();
    EXPECT_EQ(&step.currentUnitFrame(), e.current);
    EXPECT_EQ(&step.nextUnitFrame(), e.next);
    EXPECT_EQ(step.currentUnitFrame().excitationGain, e.currentGain);
    EXPECT_EQ(step.nextUnitFrame().excitationGain, e.nextGain);
    EXPECT_EQ(step.currentUnitFrame().resonanceCount, e.currentResonances);
  }
}

// --- Boundary blends ----------------------------------------------------------------------

TEST_F(Stages, PitchOnlyBoundaryWalkMovesThePitchAlone) {
  // Two notes; the second's transition runs from A (-1200 cents) to B (-600 cents), between
  // notes of two phonemes into a nasal, so the full blend also pulls the excitation and
  // resonances. The frame under construction sits at -900 cents.
  NoteSpec spec;
  spec.part = rig_.Stationary("a", -1200.0f);
  spec.first = Phoneme("a");
  spec.frames = 20;
  SynTimelineNote& first = rig_.Place(spec);
  SynTimelineNote& second = rig_.Place(spec);
  synstep::SetupTransition(second.unitData, static_cast<std::uint32_t>(Phoneme("a")),
                           static_cast<std::uint32_t>(Phoneme("m")), false, false, 20, 20, 10, 10, 44100.0f);
  auto voiced = [](CSMSFrame& f, float cents, float gain, double resonanceHz) {
    SetResonances(f, {{resonanceHz, -10.0, 100.0}}, gain);
    f.flags |= FrameGroup(9) | kFrameFlagPitchInCents;
    f.pitch = cents;
  };
  voiced(*second.unitData.previousFrame, -1200.0f, -20.0f, 800.0);
  voiced(*second.unitData.nextFrame, -600.0f, -10.0f, 1000.0);
  st().hasVowelGroup = true;

  struct Case {
    std::int32_t offset;  // frame - the second note's start
    float x;              // the blend's weight there
  };
  for (const Case& c : {Case{-4, 0.25f}, Case{2, -0.375f}, Case{-12, 0.0f}}) {
    for (bool pitchOnly : {true, false}) {
      SCOPED_TRACE(::testing::Message() << c.offset << (pitchOnly ? " pitch only" : " full"));
      const std::int32_t frame = second.startFrame + c.offset;
      ASSERT_EQ(At(frame).note, c.offset < 0 ? &first : &second);
      voiced(probe_.frame(), -900.0f, -15.0f, 900.0);
      if (pitchOnly) {
        probe_.BlendPitchBoundaries(At(frame));
      } else {
        probe_.BlendBoundaries(At(frame));
      }
      const CSMSFrame& f = probe_.frame();
      EXPECT_NEAR(f.pitch, -900.0f + 600.0f * c.x, 1e-3);
      // The full blend moves the excitation gain by 5 dB x the weight (toward B at -10 dB
      // before the boundary, away from A at -20 dB after it); the pitch walk never.
      EXPECT_NEAR(f.excitationGain, -15.0f + (pitchOnly ? 0.0f : 5.0f * c.x), 1e-4);
      EXPECT_NEAR(f.resonances[0]->frequency, pitchOnly || c.x == 0.0f ? 900.0 : 900.0 + 100.0 * c.x, 1e-3);
    }
  }
}

// --- Vibrato on the frame path --------------------------------------------------------------

TEST(StageValues, VibratoOffsetFadesInAndFollowsDepthAndRate) {
  // A vibrato preset named after the expression library's vibrato unit "a"; with unit key 0
  // it selects the long vibrato: +-40 cents, one cycle per 32 frames (5.38 Hz), as recorded
  // at depth and rate 1.
  EngineRig rig(true, "a");
  FrameStepProbe probe(*rig.engine().frameStep());
  SynEngineState& st = rig.engine().state();
  NoteSpec spec;
  spec.part = rig.Stationary("a", -700.0f);
  spec.first = Phoneme("a");
  spec.frames = 400;
  spec.pitch = -700.0f;
  SynTimelineNote& n = rig.Place(spec);
  CSynTimeline& tl = rig.timeline();
  for (std::int32_t id : {CurveVibratoKey1, CurveVibratoKey2, CurveVibratoPresetId}) tl.SetCurvePoint(id, 0, 0.0f);
  const double depth = voicelib::kCycledVibratoDepthCents;
  const double rate = 44100.0 / (256.0 * voicelib::kCycledVibratoCycleFrames);
  struct Case {
    float depth;
    float rate;
    double peak;       // cents, after the fade-in
    double crossings;  // zero crossings per second
  };
  for (const Case& c : {Case{1.0f, 1.0f, depth, 2.0 * rate}, Case{0.5f, 1.0f, 0.5 * depth, 2.0 * rate},
                        Case{1.0f, 2.0f, depth, 4.0 * rate}, Case{0.0f, 1.0f, 0.0, 0.0}}) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depth << " rate " << c.rate);
    tl.SetCurvePoint(CurveVibratoDepth, 0, c.depth);
    tl.SetCurvePoint(CurveVibratoRate, 0, c.rate);
    std::vector<float> offsets;
    for (std::int32_t f = n.startFrame; f < n.startFrame + 300; ++f) {
      st.frameIndex = f;
      st.time = f * st.framePeriod;
      probe.ReadUnitFrame(tl.GetFrame(f));
      // The frame path needs the unit frame's resonance groups 21-23.
      probe.current().flags |= FrameGroup(23);
      offsets.push_back(probe.Vibrato(-700.0f));
    }
    EXPECT_EQ(offsets[0], 0.0f);  // the fade-in starts at 0
    const auto settled = static_cast<std::size_t>(0.35 / st.framePeriod) + 2;
    double peak = 0.0;
    int crossings = 0;
    for (std::size_t i = settled; i < offsets.size(); ++i) {
      peak = std::max(peak, std::fabs(static_cast<double>(offsets[i])));
      if (i > settled && (offsets[i] > 0.0f) != (offsets[i - 1] > 0.0f)) ++crossings;
    }
    const double seconds = (offsets.size() - settled) * st.framePeriod;
    EXPECT_NEAR(peak, c.peak, 0.1 * c.peak + 1e-6);
    EXPECT_NEAR(crossings / seconds, c.crossings, 0.15 * c.crossings + 1e-6);
  }
}

}  // namespace
