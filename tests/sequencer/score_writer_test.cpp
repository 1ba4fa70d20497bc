// The score writer speaks the protocol the decoder reads: the notes a recording renderer
// receives are exactly the notes written, sent all in one step or streamed step by step.
#include "score_writer/score_writer.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>

#include "sequencer_fixture.h"

namespace {

using scorewriter::ScoreNote;
using scorewriter::ScoreWriter;

std::vector<ScoreNote> SampleScore() {
  std::vector<ScoreNote> notes;
  // Rows are padded with nullptr, which the loop below skips. So "Sil" yields one phoneme and the
  // last row yields three.
  const char* syllables[][3] = {{"k", "a", nullptr},  {"s", "a", nullptr},       {"m", "i", nullptr},
                                {"ts", "M", nullptr}, {"Sil", nullptr, nullptr}, {"a_0", "N", "g"}};
  std::int32_t frame = 10;
  for (int i = 0; i < 12; ++i) {
    ScoreNote n;
    n.startFrame = frame;
    n.lengthFrames = 20 + 37 * i;
    n.noteNumber = 48 + 2 * i;
    n.velocity = 10 * i;
    for (const char* s : syllables[i % 6]) {
      if (s) n.phonemes.push_back(s);
    }
    // Only the first value is checked on receipt; it differs per note (0..11), so a swapped note
    // would show.
    n.phonemeValues = {static_cast<std::uint8_t>(i), 3};
    notes.push_back(n);
    // The gap is 0 when i % 3 == 0, otherwise 13. Example: note 0 spans 10..30, note 1 starts at
    // 30 (legato), and note 2 starts at 30 + 57 + 13 = 100.
    frame += n.lengthFrames + (i % 3 == 0 ? 0 : 13);  // legato and gaps
  }
  return notes;
}

// Notes must arrive in the order written. Pitch is cents from note 69, so note 48 gives -2100
// exactly.
void ExpectReceived(const seqtest::RecordingRenderer& r, const std::vector<ScoreNote>& notes) {
  ASSERT_EQ(r.notes.size(), notes.size());
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const auto& got = r.notes[i];
    EXPECT_EQ(got.startFrame, notes[i].startFrame) << i;
    EXPECT_EQ(got.durationFrames, notes[i].lengthFrames) << i;
    EXPECT_EQ(got.pitchCents, (notes[i].noteNumber - 69) * 100.0f) << i;
    EXPECT_EQ(got.Symbols(), notes[i].phonemes) << i;
    EXPECT_EQ(got.values[0], notes[i].phonemeValues[0]) << i;
  }
}

// The bytes of one note, written out by hand from the protocol.
TEST(ScoreWriter, OneNoteBytes) {
  // With lead 0 the note is sent on the step equal to its start frame, step 3. So step 2 holds
  // nothing, and StepCount covers steps 0..3, which is 4.
  ScoreWriter w(0);
  ScoreNote n;
  n.startFrame = 3;
  n.lengthFrames = 1;
  n.noteNumber = 60;
  n.velocity = 64;
  n.phonemes = {"a", "N"};
  n.phonemeValues = {5, 6};
  ASSERT_TRUE(w.AddNote(n));
  // Times are split into a 7-bit MSB and a 7-bit LSB: length 0 * 128 + 6 = 6 ms. Entry 18 carries
  // the total character count. Character k uses entry 19 + k, and only a phoneme's first character
  // is followed by its CC 38 value.
  const std::vector<std::pair<int, int>> want = {{99, 0x50}, {98, 1},  {6, 0},
                                                 {38, 0},                        // delay 0 ms (sent on its own step)
                                                 {98, 2},    {6, 60},            // note number
                                                 {98, 3},    {6, 64},            // velocity
                                                 {98, 4},    {6, 0},   {38, 6},  // length 6 ms = 1 frame
                                                 {98, 18},   {6, 2},             // two characters
                                                 {98, 19},   {6, 'a'}, {38, 5},  // "a", value 5
                                                 {98, 20},   {6, 'N'}, {38, 6},  // "N", value 6
                                                 {98, 127},  {6, 0}};            // end of note
  const auto& events = w.EventsForStep(3);
  ASSERT_EQ(events.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(events[i].status, 0xB0) << i;
    EXPECT_EQ(events[i].data1, want[i].first) << i;
    EXPECT_EQ(events[i].data2, want[i].second) << i;
  }
  EXPECT_TRUE(w.EventsForStep(2).empty());
  EXPECT_EQ(w.StepCount(), 4);
}

// Lead values 0 and 1 send each note at or just before its start; 86 and 400 exceed some start
// frames, so those notes are clamped to step 0 and several arrive together in one block.
TEST(ScoreWriter, StreamedNotesArriveExactly) {
  for (std::int32_t lead : {0, 1, 86, 400}) {
    ScoreWriter w(lead);
    const auto notes = SampleScore();
    for (const auto& n : notes) ASSERT_TRUE(w.AddNote(n));
    seqtest::Rig rig;
    const std::int32_t steps = w.StepCount();
    // Rig is built without placing, so only the received messages are compared.
    for (std::int32_t step = 0; step < steps; ++step) rig.seq->DecodeEvents(step, w.BlockForStep(step));
    ExpectReceived(rig.renderer, notes);
    // Each note was sent `lead` steps ahead of its start (never before step 0).
    for (std::size_t i = 0; i < notes.size(); ++i) {
      // Example with lead 86: the note at frame 10 is sent at step 0 and the note at frame 100 at
      // step 14.
      EXPECT_EQ(rig.renderer.notes[i].stepFrame, std::max(0, notes[i].startFrame - lead));
    }
  }
}

// All notes go into one block at step 5, so even the note starting at frame 10 relies on its delay
// to land on its start.
TEST(ScoreWriter, NotesAllInOneStep) {
  ScoreWriter w;
  const auto notes = SampleScore();
  for (const auto& n : notes) ASSERT_TRUE(w.AddNote(n));
  const std::vector<DOZEvent> events = w.EventsAllInStep(5);
  ASSERT_FALSE(events.empty());
  seqtest::Rig rig;
  rig.seq->DecodeEvents(5, DOZEventBlock{static_cast<std::int32_t>(events.size()), events.data()});
  ExpectReceived(rig.renderer, notes);
}

// Lead 50 sends each item 50 steps early. Timed curves still land on their own frames, whereas
// voice points land on the send step, 120 - 50 = 70.
TEST(ScoreWriter, CurvesLandOnTheirFrames) {
  ScoreWriter w(50);
  ASSERT_TRUE(w.AddCurve(scorewriter::ScoreCurve::kDynamics, 200, 64));
  ASSERT_TRUE(w.AddCurve(scorewriter::ScoreCurve::kVibratoDepth, 30, 127));
  ASSERT_TRUE(w.AddCurve(scorewriter::ScoreCurve::kBendRange, 99, 1));
  ASSERT_TRUE(w.AddBendCents(100, 50.0f, 100.0f));
  ASSERT_TRUE(w.AddVoice(120, 1, 7));
  ASSERT_TRUE(w.AddSubCurve(0x37, 140, 64));
  ASSERT_TRUE(w.AddVibratoKind(150, 3, 4, 5));
  seqtest::Rig rig;
  for (std::int32_t step = 0; step < w.StepCount(); ++step) rig.seq->DecodeEvents(step, w.BlockForStep(step));
  EXPECT_EQ(rig.Points(CurveDynamics), (std::vector<std::pair<std::int32_t, float>>{{200, 0.5f}}));
  EXPECT_EQ(rig.Points(CurveVibratoDepth), (std::vector<std::pair<std::int32_t, float>>{{30, 2.0f}}));
  ASSERT_EQ(rig.Points(CurvePitchBend).size(), 1u);
  EXPECT_EQ(rig.Points(CurvePitchBend)[0].first, 100);
  // The bend is written as cents within a range, so the decoded value is compared within 0.02
  // cents rather than exactly.
  EXPECT_NEAR(rig.Points(CurvePitchBend)[0].second, 50.0f, 0.02f);
  // The voice lands on the step it is sent with.
  EXPECT_EQ(rig.Points(CurveVoiceBank), (std::vector<std::pair<std::int32_t, float>>{{70, 1.0f}}));
  EXPECT_EQ(rig.Points(CurveVoiceProgram), (std::vector<std::pair<std::int32_t, float>>{{70, 7.0f}}));
  EXPECT_EQ(rig.Points(CurveGrowl), (std::vector<std::pair<std::int32_t, float>>{{140, 0.5f}}));
  EXPECT_EQ(rig.Points(CurveVibratoKey1), (std::vector<std::pair<std::int32_t, float>>{{150, 3.0f}}));
  EXPECT_EQ(rig.Points(CurveVibratoKey2), (std::vector<std::pair<std::int32_t, float>>{{150, 4.0f}}));
  EXPECT_EQ(rig.Points(CurveVibratoPresetId), (std::vector<std::pair<std::int32_t, float>>{{150, 5.0f}}));
}

// The probe reads preset slot 5 at the moment the note renders, before recording it. The assertion
// expects shape entry 80 with value 20 to read back there as 100.0.
TEST(ScoreWriter, NoteShapeValuesReachThePreset) {
  struct ShapeProbe : seqtest::RecordingRenderer {
    double shape80 = 0.0;
    void RenderNote(CSynSequencer& s, std::int32_t step, SynNoteMessage& c, SynNoteMessage& p) override {
      shape80 = s.notePreset.Value(5);
      seqtest::RecordingRenderer::RenderNote(s, step, c, p);
    }
  } probe;
  ScoreWriter w(0);
  ScoreNote n;
  n.phonemes = {"a"};
  n.shape = {{80, 20}};
  ASSERT_TRUE(w.AddNote(n));
  n.shape = {{79, 1}};
  // Shape entry 79 is refused, so only the first note is encoded.
  EXPECT_FALSE(w.AddNote(n));
  seqtest::Rig rig;
  // The probe replaces the rig's renderer, so the note is recorded in probe.notes and not in
  // rig.renderer.notes.
  rig.seq->SetRenderer(&probe);
  rig.seq->DecodeEvents(0, w.BlockForStep(0));
  EXPECT_EQ(probe.notes.size(), 1u);
  EXPECT_EQ(probe.shape80, 100.0);
}

// The curve points share the note's start frame 50 and are added before the note. Both must still
// hold after the note is decoded.
TEST(ScoreWriter, VibratoOnANoteStartSurvivesTheNoteReset) {
  ScoreWriter w(20);
  ScoreNote n;
  n.startFrame = 50;
  n.lengthFrames = 30;
  n.phonemes = {"a"};
  ASSERT_TRUE(w.AddCurve(scorewriter::ScoreCurve::kVibratoDepth, 50, 64));
  ASSERT_TRUE(w.AddCurve(scorewriter::ScoreCurve::kDynamics, 50, 127));
  ASSERT_TRUE(w.AddNote(n));
  seqtest::Rig rig;
  for (std::int32_t step = 0; step < w.StepCount(); ++step) rig.seq->DecodeEvents(step, w.BlockForStep(step));
  EXPECT_EQ(rig.timeline->GetCurveValue(CurveVibratoDepth, 50), 1.0f);
  EXPECT_EQ(rig.timeline->GetCurveValue(CurveDynamics, 50), 1.0f);
}

// Every representable length must fit the 14-bit field, up to 16383 = 127 * 128 + 127. It must
// also decode back to the same frame count, both as a duration and as a delay.
TEST(ScoreWriter, LengthsAndDelaysDecodeExactly) {
  seqtest::Rig rig;
  for (std::int32_t frames = 1; frames <= ScoreWriter::kMaxNoteFrames; ++frames) {
    const std::uint32_t length = ScoreWriter::LengthMsFor(frames);
    ASSERT_LE(length, 16383u);
    ASSERT_EQ(rig.seq->DurationFrames(static_cast<float>(length)), frames) << frames;
    ASSERT_EQ(rig.seq->MsToFrames(static_cast<float>(ScoreWriter::DelayMsFor(frames))),
              static_cast<std::uint32_t>(frames));
  }
  // 1000 ms is about 172.3 frames of 256 samples at 44,100 Hz, which gives 172.
  EXPECT_EQ(ScoreWriter::MsToFrame(1000.0), 172);
}

// A time past the 32-bit frame range gives its nearest end, never a wrapped frame: 3,600
// hours is 2.23e9 frames, which wrapped to a negative one.
TEST(ScoreWriter, TimesBeyondTheFrameRangeSaturate) {
  struct Case {
    double ms;
    std::int32_t frame;
  };
  // NaN maps to 0. Two and a half frames maps to 3, so a half rounds upward.
  for (const Case& c : {Case{ScoreWriter::kMaxMs, ScoreWriter::kMaxFrame}, Case{3600.0 * 3.6e6, INT32_MAX},
                        Case{1e300, INT32_MAX}, Case{-3600.0 * 3.6e6, INT32_MIN}, Case{-1e300, INT32_MIN},
                        Case{std::nan(""), 0}, Case{2.0 * ScoreWriter::kFrameMs, 2},
                        Case{2.5 * ScoreWriter::kFrameMs, 3}}) {
    EXPECT_EQ(ScoreWriter::MsToFrame(c.ms), c.frame) << c.ms;
  }
}

// Each note the protocol cannot carry is refused, and the reason names the bound it breaks.
TEST(ScoreWriter, RefusesWhatTheProtocolCannotCarry) {
  ScoreWriter w;
  ScoreNote ok;
  ok.phonemes = {"a"};
  EXPECT_TRUE(w.AddNote(ok));
  // An empty reason means the note fits.
  EXPECT_EQ(ScoreWriter::WhyNoteDoesNotFit(ok), "");
  struct Case {
    std::function<void(ScoreNote&)> change;
    const char* reason;
  };
  // 5 phonemes of 13 characters total 65, above 60. 2822 frames stay under the 16383 ms field
  // while 2823 do not. "é" is two bytes above 127.
  const std::vector<Case> cases = {
      {[](ScoreNote& n) { n.phonemes.clear(); }, "it has no phoneme"},
      {[](ScoreNote& n) { n.phonemes = std::vector<std::string>(17, "a"); }, "it has 17 phonemes (at most 16)"},
      {[](ScoreNote& n) { n.phonemes = {"0123456789abcdef"}; }, "a phoneme has 16 characters (1..15)"},
      {[](ScoreNote& n) { n.phonemes = std::vector<std::string>(5, "abcdefghijklm"); },
       "its phonemes have 65 characters in all (at most 60)"},
      {[](ScoreNote& n) { n.lengthFrames = 2823; }, "it is longer than 2822 frames (16.38 s)"},
      {[](ScoreNote& n) { n.lengthFrames = 0; }, "it is shorter than one frame (5.8 ms)"},
      {[](ScoreNote& n) { n.noteNumber = 128; }, "its note number is outside 0..127"},
      {[](ScoreNote& n) { n.velocity = -1; }, "its velocity is outside 0..127"},
      {[](ScoreNote& n) { n.startFrame = -1; }, "it starts before the score"},
      // Its end would lie past the last frame a score counts (and near INT32_MAX, overflow).
      {[](ScoreNote& n) { n.startFrame = ScoreWriter::kMaxFrame; }, "it ends after frame 1073741824"},
      {[](ScoreNote& n) { n.startFrame = INT32_MAX; }, "it ends after frame 1073741824"},
      {[](ScoreNote& n) { n.phonemes = {"\xC3\xA9"}; }, "a phoneme holds a character outside 1..127"},
      {[](ScoreNote& n) { n.shape = {{92, 0}}; }, "a contour preset value"},
  };
  // Each case alters a copy of the valid note. The reason only has to start with the expected
  // text, which rfind at position 0 checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    ScoreNote n = ok;
    c.change(n);
    EXPECT_FALSE(w.AddNote(n));
    EXPECT_EQ(ScoreWriter::WhyNoteDoesNotFit(n).rfind(c.reason, 0), 0u) << ScoreWriter::WhyNoteDoesNotFit(n);
  }
  // A curve value of 128 exceeds a 7-bit data byte, and voice bank -1 is below range; both are
  // refused.
  EXPECT_FALSE(w.AddCurve(scorewriter::ScoreCurve::kDynamics, 0, 128));
  EXPECT_FALSE(w.AddVoice(0, -1, 0));
}

}  // namespace
