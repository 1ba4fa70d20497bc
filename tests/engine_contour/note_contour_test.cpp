// The note contour with the committed fluctuation table: each draw F(m, d) reads the next
// value of table A, so expected values are computed here from the table and the preset,
// independently of the contour's code paths.
#include "contour/note_contour.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "sms/envelope.h"
#include "support/allocation_counter.h"
#include "timeline/syn_curve_id.h"
#include "timeline/syn_fluctuation_tables.h"
#include "timeline/syn_timeline.h"
#include "voicedb/db_singer.h"
#include "voicedb/phonetic_dictionary.h"
#include "voicedb/phonetic_unit_group.h"

namespace {

constexpr double kT = 256.0 / 44100.0;
constexpr double kPi = 3.14159265358979323846;

// Draw k of the contour: m + d x table A[k], as the fluctuation source computes it.
float F(std::uint32_t k, double m, double d) {
  return static_cast<float>(d) * kSynFluctuationTableA[k % kSynFluctuationTableSize] + static_cast<float>(m);
}

std::int32_t FrameOf(double t) { return static_cast<std::int32_t>(std::floor(t / kT + 0.5)); }

struct Rig {
  CSynTimeline timeline;
  std::unique_ptr<CSynNoteContour> contour;
  Rig() {
    timeline.Init(44100 * 5, static_cast<std::int32_t>(44100 * 30.2), 256);
    contour = std::make_unique<CSynNoteContour>(kT, &timeline);
  }
  float Pitch(std::int32_t f) { return timeline.GetControl(f)[SynControlRecord::kPitch]; }
  float Level(std::int32_t f) { return timeline.GetControl(f)[SynControlRecord::kLevel]; }
  float Score(std::int32_t f) { return timeline.GetControl(f)[SynControlRecord::kScorePitch]; }
  // Draws a note and returns the completed segment of it.
  SynNoteSegment Draw(const SynNoteSegment& note, const SynPresetRecord& preset) {
    contour->DrawNote(0, note, preset, false, true);
    return contour->OtherSegment();
  }
};

SynNoteSegment Note(std::uint32_t start, std::uint32_t end, float pitch, float level = 0.5f,
                    std::uint32_t accent = 64) {
  SynNoteSegment s;
  s.startFrame = start;
  s.endFrame = end;
  s.releaseEndFrame = end;
  s.pitch = pitch;
  s.level = level;
  s.accent = accent;
  return s;
}

SynPresetRecord Preset(std::uint32_t mode = 0) {
  SynPresetRecord p;
  p.SetMode(mode);
  return p;
}

TEST(NoteContour, FlatNoteHoldsPitchAndLevelAndDrawsNothing) {
  Rig rig;
  rig.timeline.SetCurvePoint(CurveContourSwitch, 0, 0.0f);
  const SynPresetRecord preset = Preset(3);
  rig.Draw(Note(100, 200, -500.0f, 0.4f), preset);
  EXPECT_EQ(rig.contour->flatMode(), 1u);
  for (std::int32_t f = 0; f < 240; ++f) {
    ASSERT_EQ(rig.Pitch(f), -500.0f) << f;
    ASSERT_EQ(rig.Level(f), 0.4f) << f;
    ASSERT_EQ(rig.Score(f), -500.0f) << f;
  }
  EXPECT_EQ(rig.Pitch(240), kSynNoValue);
  // The next flat note continues from the previous note's end.
  rig.Draw(Note(300, 400, -300.0f, 0.6f), preset);
  for (std::int32_t f = 200; f < 440; ++f) ASSERT_EQ(rig.Pitch(f), -300.0f) << f;
  EXPECT_EQ(rig.Pitch(199), -500.0f);
  EXPECT_EQ(rig.contour->drawCount(), 0u);
  const SynNoteSegment& g = rig.contour->OtherSegment();
  EXPECT_DOUBLE_EQ(g.tA, 300 * kT);
  EXPECT_DOUBLE_EQ(g.D, 100 * kT);
  EXPECT_EQ(g.a + g.b + g.c + g.r + g.o1 + g.o2 + g.o3, 0.0);
}

// The draws of a first (separated) note of preset 0: h, o1 (two draws), o2, o3, a, r, b,
// the two scoop depths, the hold targets, the release fall and, for a hold above 0.15 s,
// the release bend.
std::uint32_t ExpectedSeparatedDraws(const SynNoteSegment& g) {
  std::uint32_t n = 8 + 2;
  if (g.c >= 0.3) n += static_cast<std::uint32_t>(std::trunc(g.c / 0.2)) - 1;
  n += 1;
  if (g.c > 0.15) n += 1;
  return n;
}

TEST(NoteContour, DrawsOfANoteArePinned) {
  Rig rig;
  const SynPresetRecord preset = Preset(0);
  const SynNoteSegment g = rig.Draw(Note(100, 272, -600.0f), preset);
  // Order: h = draw 0, o1 = draw 1 - draw 2, o2 = draw 3, o3 = draw 4.
  const double v2 = preset.Value(2), v5 = preset.Value(5);
  EXPECT_DOUBLE_EQ(g.o1, static_cast<double>(F(1, 0.0, v2)) - F(2, v5, v2));
  EXPECT_EQ(rig.contour->drawCount(), ExpectedSeparatedDraws(g));
  EXPECT_EQ(rig.contour->drawCount(), 14u);
  // The scoop depths are draws 8 and 9.
  const std::int32_t ip = FrameOf(100 * kT - preset.Value(20));
  EXPECT_FLOAT_EQ(rig.Pitch(ip), -600.0f - F(8, preset.Value(16), preset.Value(17)));
  EXPECT_FLOAT_EQ(rig.Pitch(100), -600.0f - F(9, preset.Value(18), preset.Value(19)));

  // A legato note at the same pitch with both step flags: the level-step draw, the previous
  // note's tail and settle, this note's eight, the transition depth, then hold and release.
  Rig flags;
  const SynPresetRecord p3 = Preset(3);
  flags.Draw(Note(100, 272, -600.0f), p3);
  const std::uint32_t first = flags.contour->drawCount();
  EXPECT_EQ(first, 15u);  // preset 3 adds the separated-step draw in front
  const SynNoteSegment h = flags.Draw(Note(272, 444, -600.0f), p3);
  const std::uint32_t second = flags.contour->drawCount() - first;
  std::uint32_t expected = 1 + 2 + 8 + 1;
  if (h.c >= 0.3) expected += static_cast<std::uint32_t>(std::trunc(h.c / 0.2)) - 1;
  expected += 1 + (h.c > 0.15 ? 1 : 0);
  EXPECT_EQ(second, expected);
  EXPECT_EQ(second, 16u);
}

TEST(NoteContour, SeparatedNoteStartsWithAScoopFromBelow) {
  Rig rig;
  const SynPresetRecord preset = Preset(0);
  rig.Draw(Note(100, 200, -600.0f), preset);
  const std::uint32_t n0 = rig.contour->drawCount();
  // Two seconds later.
  const std::uint32_t start = 200 + static_cast<std::uint32_t>(2.0 / kT);
  const SynNoteSegment g = rig.Draw(Note(start, start + 200, -400.0f), preset);
  const float pS = -400.0f - F(n0 + 8, preset.Value(16), preset.Value(17));
  const float pP = -400.0f - F(n0 + 9, preset.Value(18), preset.Value(19));
  EXPECT_NEAR(pS, -400.0f - 150.0f, 30.0f);
  const std::int32_t ip = FrameOf(start * kT - preset.Value(20));
  ASSERT_LT(ip, static_cast<std::int32_t>(start));
  EXPECT_FLOAT_EQ(rig.Pitch(ip), pS);
  EXPECT_FLOAT_EQ(rig.Pitch(start), pP);
  // A straight rise from pS to pP over [ip, start), then on to the first target.
  for (std::int32_t f = ip; f < static_cast<std::int32_t>(start); ++f) {
    const double u = static_cast<double>(f - ip) / (start - ip);
    ASSERT_NEAR(rig.Pitch(f), pS + (pP - pS) * u, 1e-3) << f;
  }
  EXPECT_FLOAT_EQ(rig.Pitch(FrameOf(g.tA + g.a)), static_cast<float>(-400.0 + g.o1));
}

TEST(NoteContour, ShortSettleIsDroppedAndItsTimeGivenAway) {
  Rig rig;
  SynPresetRecord preset = Preset(0);
  preset.ValueRef(11) = 0.03;  // settle drawn as exactly 0.03 s, below value 13 (0.05)
  preset.ValueRef(12) = 0.0;
  const SynNoteSegment g = rig.Draw(Note(100, 272, -600.0f), preset);
  EXPECT_EQ(g.b, 0.0);
  EXPECT_NEAR(g.a + g.r, g.D, 1e-12);
  EXPECT_EQ(g.c, 0.0);
  EXPECT_EQ(g.o2, g.o1);
  EXPECT_EQ(g.o3, g.o2);
}

TEST(NoteContour, FallingStepsShapeThePreviousTailAndTheStart) {
  // Preset 3 has both step flags. The previous note lasts about 1 s, the falling note more
  // than 1.8 times as long. Value 14 = 15 = 0 leave the tail length at the step's t.
  struct Case {
    float fall;
    double t;      // expected tail length of the previous note before it is rescaled
    double wScale; // factor on the start shift
  };
  const double pd = 172 * kT;
  for (const Case c : {Case{500.0f, std::min(0.25, 0.2 * pd), 1.0}, Case{1000.0f, std::min(0.2 * pd, 0.15), 0.7}}) {
    SCOPED_TRACE(c.fall);
    Rig rig;
    SynPresetRecord preset = Preset(3);
    preset.ValueRef(14) = 0.0;
    preset.ValueRef(15) = 0.0;
    preset.ValueRef(10) = 0.0;  // a = value 9 exactly
    preset.ValueRef(12) = 0.0;  // b = value 11 exactly
    rig.Draw(Note(100, 272, 0.0f), preset);
    const std::uint32_t n0 = rig.contour->drawCount();
    const SynNoteSegment g = rig.Draw(Note(272, 672, -c.fall), preset);
    const SynNoteSegment& p = rig.contour->CurrentSegment();  // the previous note, reshaped
    // Rescaling keeps the tail's share of the note.
    EXPECT_NEAR(p.r / p.D * pd, c.t, 1e-7);  // drawn in single precision
    // Draw n0 is discarded, n0 + 1 gives the early start w = -F(0.8, 0.1) x scale.
    const double w = -static_cast<double>(F(n0 + 1, 0.8, 0.1)) * c.wScale;
    const double shift = std::min(0.8 * pd, -2.0 * w * (preset.Value(9) + 0.1));
    EXPECT_NEAR(g.tA, 272 * kT - shift, 1e-7);
    EXPECT_NEAR(g.D, 400 * kT + shift, 1e-7);
  }
}

TEST(NoteContour, OneSecondHoldIsDrawnInFivePieces) {
  Rig rig;
  SynPresetRecord preset = Preset(0);
  preset.ValueRef(7) = 0.1;  // a = 0.1
  preset.ValueRef(8) = 0.0;
  preset.ValueRef(14) = 0.0;  // r = 0
  preset.ValueRef(15) = 0.0;
  preset.ValueRef(11) = 0.14;  // b = 0.14
  preset.ValueRef(12) = 0.0;
  const std::uint32_t start = 1000;
  const SynNoteSegment g = rig.Draw(Note(start, start + 220, -700.0f), preset);
  ASSERT_NEAR(g.c, 220 * kT - 0.24, 1e-7);
  ASSERT_EQ(std::trunc(g.c / 0.2), 5.0);
  EXPECT_EQ(rig.contour->drawCount(), 16u);
  const double tHold = start * kT + 0.1 + 0.14;
  // Pieces 1..4 end at draws 10..13 (the last piece's end is bent by the release).
  for (std::uint32_t k = 1; k <= 4; ++k) {
    EXPECT_FLOAT_EQ(rig.Pitch(FrameOf(tHold + 0.2 * k)), static_cast<float>(-700.0 + F(9 + k, 0.0, preset.Value(4))))
        << k;
  }

  // A hold below 0.3 s is one straight line and draws no targets.
  Rig shortRig;
  const SynNoteSegment s = shortRig.Draw(Note(start, start + 75, -700.0f), preset);
  ASSERT_GT(s.c, 0.15);
  ASSERT_LT(s.c, 0.3);
  EXPECT_EQ(shortRig.contour->drawCount(), 12u);
  const std::int32_t h0 = FrameOf(start * kT + s.a + s.b);
  // Up to where the release bend begins.
  const std::int32_t h1 = FrameOf(start * kT + s.a + s.b + std::max(0.5 * s.c, s.c - 0.05));
  const std::int32_t end = FrameOf(start * kT + s.a + s.b + s.c);
  ASSERT_GT(h1 - h0, 20);
  for (std::int32_t f = h0; f < h1; ++f) {
    const double u = static_cast<double>(f - h0) / (end - h0);
    ASSERT_NEAR(shortRig.Pitch(f), -700.0 + s.o2 + (s.o3 - s.o2) * u, 1e-3) << f;
  }
}

TEST(NoteContour, NeutralAccentAddsNothing) {
  const SynPresetRecord preset = Preset(0);  // value 32 = 0
  ASSERT_EQ(preset.Value(32), 0.0);
  Rig neutral, strong;
  const SynNoteSegment g = neutral.Draw(Note(500, 700, -600.0f, 0.5f, 64), preset);
  strong.Draw(Note(500, 700, -600.0f, 0.5f, 127), preset);
  const double e = 63.0 / 64.0 * 0.2;
  const double t5 = g.tA;
  const double t6 = std::min(g.tE, t5 + 0.11);
  const double mid = 0.35 * t6 + 0.65 * t5;
  const std::int32_t is = FrameOf(t5), im = FrameOf(mid), ie = FrameOf(t6);
  double largest = 0.0;
  for (std::int32_t f = 300; f < 900; ++f) {
    double bump = 0.0;
    if (f >= is && f < ie) {
      const double phi = f < im ? (f - is) / static_cast<double>(im - is) * kPi / 2
                                : kPi / 2 + (f - im) / static_cast<double>(ie - im) * kPi / 2;
      bump = 0.3 * e * std::sin(phi);
    }
    ASSERT_NEAR(strong.Level(f) - neutral.Level(f), bump, 1e-6) << f;
    largest = std::max(largest, bump);
    EXPECT_EQ(neutral.Pitch(f), strong.Pitch(f));
  }
  EXPECT_NEAR(largest, 0.3 * 0.2 * 63.0 / 64.0, 1e-12);
}

// After its rise a note's level sags: from L where the rise ends (end = 0.1 s into the
// note, or its middle) down to L - d at sE = min(end + 1.2 s, 80 % of the note), where d is
// value 31, scaled by (sE - end) / 1.2 s when the sag is shorter than 1.2 s; then the tail
// takes it a further value 31 / 4 down by 0.3 s past the note's end, easing into that
// value (with shapes off it stays at L - d). Expected values from that rule, over note
// lengths whose sag is scaled and one whose sag is whole.
TEST(NoteContour, LevelSwellAndTailFollowTheNoteLength) {
  const SynPresetRecord preset = Preset(0);
  const double v31 = preset.Value(31);
  ASSERT_EQ(preset.Value(32), 0.0);  // no accent bump on top
  constexpr float kLevel = 0.5f;
  constexpr std::uint32_t kStart = 1000;
  struct Case {
    std::uint32_t frames;
    bool noShapes;
    double depthShare;  // d / value 31, worked out by hand
  };
  // 30 frames (0.174 s): end at the middle (0.087 s), sE at 0.139 s. 100 frames: end at
  // 0.1 s, sE at 0.464 s. 200 frames: sE at 0.929 s. 400 frames (2.32 s): sE = end + 1.2 s.
  const double T = kT;
  const Case cases[] = {{30, false, (0.8 * 30 * T - 0.5 * 30 * T) / 1.2},
                        {100, false, (0.8 * 100 * T - 0.1) / 1.2},
                        {200, false, (0.8 * 200 * T - 0.1) / 1.2},
                        {200, true, (0.8 * 200 * T - 0.1) / 1.2},
                        {400, false, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames" << (c.noShapes ? ", no shapes" : ""));
    Rig rig;
    rig.contour->DrawNote(0, Note(kStart, kStart + c.frames, -600.0f, kLevel), preset, c.noShapes, true);
    const double t5 = kStart * T, t6 = (kStart + c.frames) * T;
    const double end = std::min(t5 + 0.1, t5 + 0.5 * c.frames * T);
    const double sE = std::min(end + 1.2, t5 + 0.8 * c.frames * T);
    const double d = v31 * c.depthShare;
    ASSERT_LT(sE, t6);
    // The sag: from L at its start, falling all the way, to L - d at sE.
    const std::int32_t i0 = FrameOf(end), iE = FrameOf(sE);
    EXPECT_NEAR(rig.Level(i0), kLevel, 1e-6);
    for (std::int32_t f = i0 + 1; f < iE; ++f) ASSERT_LT(rig.Level(f), rig.Level(f - 1)) << f;
    EXPECT_GT(rig.Level(iE - 1), kLevel - d + 1e-6);
    EXPECT_NEAR(rig.Level(iE), kLevel - d, 1e-6);
    // The tail ends 0.3 s (52 frames) past the note's end: a further value 31 / 4 down, or
    // with shapes off still at L - d.
    const std::int32_t last = static_cast<std::int32_t>(kStart + c.frames) + 52 - 1;
    EXPECT_NEAR(rig.Level(last), c.noShapes ? kLevel - d : kLevel - d - v31 / 4.0, 1e-3);
    for (std::int32_t f = iE + 1; f <= last; ++f) ASSERT_LE(rig.Level(f), rig.Level(f - 1)) << f;
  }
}

TEST(NoteContour, ClosingAndRampsMoveTheControls) {
  Rig rig;
  const SynPresetRecord preset = Preset(0);
  rig.Draw(Note(100, 200, -600.0f, 0.5f), preset);
  // A ramp from frame 210 to the next note's start.
  rig.timeline.GetControl(210)[SynControlRecord::kPitch] = -650.0f;
  rig.timeline.GetControl(210)[SynControlRecord::kLevel] = 0.2f;
  rig.contour->RampControls(210, Note(230, 300, -450.0f, 0.7f));
  EXPECT_FLOAT_EQ(rig.Pitch(220), -550.0f);
  EXPECT_FLOAT_EQ(rig.Level(220), 0.45f);
  EXPECT_FLOAT_EQ(rig.Pitch(230), -450.0f);
  // A frame without pitch: the ramp starts at the note's pitch.
  rig.contour->RampControls(2000, Note(2010, 2100, -450.0f, 0.7f));
  EXPECT_FLOAT_EQ(rig.Pitch(2005), -450.0f);
  // A closing ramp takes the level down to factor x level.
  rig.timeline.GetControl(300)[SynControlRecord::kLevel] = 0.5f;
  rig.contour->DrawClosing(300, Note(300, 400, -300.0f, 0.6f), true, 0.8f);
  EXPECT_FLOAT_EQ(rig.Pitch(350), -300.0f);
  EXPECT_FLOAT_EQ(rig.Level(300), 0.5f);
  EXPECT_NEAR(rig.Level(350), 0.45, 1e-6);
  const SynNoteSegment& closing = rig.contour->OtherSegment();  // the previous note's buffer
  EXPECT_DOUBLE_EQ(closing.tA, 260 * kT);
  EXPECT_DOUBLE_EQ(closing.D, 400 * kT - 260 * kT);
}

// A singer whose dictionary has "a" and the voiced plosive "b", with a shape envelope for
// "VoicedPlosives" that peaks at 30 cents halfway.
std::unique_ptr<CDBSinger> PlosiveSinger() {
  auto* dictionary = new CPhoneticDictionary();
  dictionary->AddPhoneme("a", 1);
  dictionary->AddPhoneme("b", 1);
  auto* group = new CPhoneticUnitGroup(dictionary);
  group->AddGroup("Vowels");
  group->AddMember(0, "a");
  group->AddGroup("VoicedPlosives");
  group->AddMember(1, "b");
  auto* shape = new CEnvelope();
  shape->Configure(3, 1, 1, -100.0f, 100.0f, 0.0f, 2, 1, 0);
  shape->SetValue(0.5, 30.0f);
  group->SetClassEnvelope(1, shape);
  dictionary->SetUnitGroup(group);
  return std::make_unique<CDBSinger>(dictionary, "/nonexistent", "none", 44100.0f, 0);
}

SynContourMessage Message(std::uint32_t start, std::uint32_t duration, float pitch) {
  SynContourMessage m;
  m.startFrame = start;
  m.duration = duration;
  m.pitch = pitch;
  std::snprintf(m.phonemes[0], 16, "a");
  std::snprintf(m.phonemes[1], 16, "b");
  return m;
}

TEST(NoteContour, VoicedPlosiveEndingBendsThePitch) {
  Rig rig;
  auto singer = PlosiveSinger();
  SynTimelineNote* vowel = rig.timeline.AppendNote(100).get();
  vowel->firstPhoneme = 0;
  SynTimelineNote* plosive = rig.timeline.AppendNote(20).get();  // frames [100, 120)
  plosive->firstPhoneme = 1;
  for (std::int32_t f = 0; f < 400; ++f) rig.timeline.GetControl(f)[SynControlRecord::kPitch] = -600.0f;
  ASSERT_NE(rig.contour->GetVoicedConsonantShape(2, singer.get()), nullptr);
  EXPECT_EQ(rig.contour->GetVoicedConsonantShape(0, singer.get()), nullptr);  // no such group

  // A first note: separated. The shape spans [2 x 100 - 120, min(2 x 120 - 100, 0 + 0.75 x 200)).
  rig.contour->ShapeVoicedConsonant(Message(10, 200, -600.0f), 2, 10, singer.get(), vowel, true);
  EXPECT_FLOAT_EQ(rig.Pitch(79), -600.0f);
  EXPECT_FLOAT_EQ(rig.Pitch(80), -600.0f);
  EXPECT_FLOAT_EQ(rig.Pitch(110), -570.0f);
  EXPECT_FLOAT_EQ(rig.Pitch(140), -600.0f);

}

TEST(NoteContour, ShortJoinedNoteAfterAFallKeepsItsPitch) {
  auto singer = PlosiveSinger();
  // The joined note (gap 5 frames) lasts 60 frames; its plosive lies at frames [30, 40), so
  // the shape would span [20, 45).
  struct Case {
    float pitch;
    bool bent;
  };
  for (const Case c : {Case{-700.0f, false}, Case{-600.0f, false}, Case{-500.0f, true}}) {
    SCOPED_TRACE(c.pitch);
    Rig rig;
    SynTimelineNote* vowel = rig.timeline.AppendNote(30).get();
    vowel->firstPhoneme = 0;
    rig.timeline.AppendNote(10).get()->firstPhoneme = 1;
    for (std::int32_t f = 0; f < 100; ++f) rig.timeline.GetControl(f)[SynControlRecord::kPitch] = -650.0f;
    rig.contour->ShapeVoicedConsonant(Message(10, 200, -600.0f), 2, 10, singer.get(), nullptr, true);
    rig.contour->ShapeVoicedConsonant(Message(215, 60, c.pitch), 2, 10, singer.get(), vowel, true);
    // A rise of 100 cents bends by 0.25 x 1.5 of the shape; a fall or a level step not at all.
    const float expected = c.bent ? -650.0f + 30.0f * 0.25f * 1.5f : -650.0f;
    EXPECT_NEAR(rig.Pitch(20 + 12), expected, c.bent ? 1.0f : 0.0f);
    EXPECT_EQ(rig.Pitch(19), -650.0f);
  }
}

TEST(NoteContour, NotesAllocateNothing) {
  Rig rig;
  const SynPresetRecord p0 = Preset(0), p3 = Preset(3), p4 = Preset(4);
  testsupport::AllocationScope scope;
  std::uint32_t f = 100;
  for (int i = 0; i < 60; ++i) {
    const std::uint32_t len = 40 + static_cast<std::uint32_t>((i * 37) % 300);
    const float pitch = -1200.0f + static_cast<float>((i * 311) % 1500);
    const SynPresetRecord& p = i % 3 == 0 ? p0 : (i % 3 == 1 ? p3 : p4);
    rig.contour->DrawNote(static_cast<std::int32_t>(f), Note(f, f + len, pitch, 0.5f, static_cast<std::uint32_t>(i * 2)),
                          p, i % 5 == 0, true);
    f += len + (i % 7 == 0 ? 400 : 0);
  }
  rig.contour->DrawClosing(static_cast<std::int32_t>(f), Note(f, f + 50, -600.0f), true, 0.8f);
  rig.contour->RampControls(static_cast<std::int32_t>(f + 60), Note(f + 80, f + 120, -600.0f));
  EXPECT_EQ(scope.Stop().count, 0u);
}

TEST(NoteContour, SameNotesGiveTheSameContour) {
  Rig a, b;
  const SynPresetRecord p3 = Preset(3);
  for (Rig* r : {&a, &b}) {
    r->Draw(Note(100, 300, -600.0f), p3);
    r->Draw(Note(300, 420, -100.0f), p3);
    r->Draw(Note(420, 700, -900.0f), p3);
  }
  for (std::int32_t f = 0; f < 800; ++f) {
    ASSERT_EQ(a.Pitch(f), b.Pitch(f)) << f;
    ASSERT_EQ(a.Level(f), b.Level(f)) << f;
  }
}

}  // namespace
