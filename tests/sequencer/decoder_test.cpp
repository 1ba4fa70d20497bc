// The score event decoder: the protocol's curve rows, running status, the note group,
// phoneme reception, end of note, the one-frame extension and the real-time closing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sequencer_fixture.h"

namespace {

using seqtest::Events;
using seqtest::Rig;

// Every row decodes at step 100, so each expected frame is this step plus the row's offset.
constexpr std::int32_t kStep = 100;

// One protocol case: the events decoded at kStep in normal or real-time mode, the curve that
// should receive a point, and that point's frame offset and value.
struct Row {
  const char* name;
  Events events;
  bool realtime;
  std::int32_t curve;
  std::int32_t frameOffset;  // from the step; -1: no point is written
  float value;
};

// A 7-bit value of a curve group after a delay.
Events Curve7(std::uint8_t group, std::uint8_t msb, std::uint32_t delayMs = 0, std::uint8_t entry = 2) {
  // Group, Entry and Msb send CC 99, CC 98 and CC 6, as the raw channel-6 case below spells out.
  Events e;
  e.Group(group).Delay(delayMs).Entry(entry).Msb(msb);
  return e;
}
// Adds the LSB after the MSB; 14-bit rows such as pitch bend write their point only on this CC 38.
Events Curve14(std::uint8_t group, std::uint8_t msb, std::uint8_t lsb, std::uint32_t delayMs = 0) {
  Events e;
  e.Group(group).Delay(delayMs).Entry(2).Msb(msb).Lsb(lsb);
  return e;
}
// Group 0x55 uses two entries: entry 2 carries a selector that picks the curve, and the next entry
// (3, or 4 for selector 0x70) carries the value.
Events Sub(std::uint8_t selector, std::uint8_t entry, std::uint8_t msb, std::uint32_t delayMs = 0) {
  Events e;
  e.Group(0x55).Delay(delayMs).Entry(2).Msb(selector).Entry(entry).Msb(msb);
  return e;
}
// Appends b to a so that a setup message, such as the bend range, comes before the row's own
// events in one block.
Events Then(Events a, const Events& b) {
  a.list.insert(a.list.end(), b.list.begin(), b.list.end());
  return a;
}

// Worked mappings: dynamics maps 32 and 64 to 0.25 and 0.5 but 127 to exactly 1.0; bend 127/127 is
// raw 16383, which is 8191 above the centre 8192, so bend raw top reads 8191 and bend top reads
// the full 200 cents, or 100 once the range row sets 1 semitone (its LSB 99 changes nothing).
TEST(Decoder, ProtocolRows) {
  // A 1000 ms delay shifts points by 172 frames in normal mode; in real-time mode dynamics, bend
  // and growl ignore it while vibrato rows keep it, programme and bank always land on the step
  // frame, and the contour rows write nothing.
  const std::vector<Row> rows = {
      {"dynamics 0", Curve7(0x63, 0), false, CurveDynamics, 0, 0.0f},
      {"dynamics 32", Curve7(0x63, 32), false, CurveDynamics, 0, 0.25f},
      {"dynamics 64", Curve7(0x63, 64), false, CurveDynamics, 0, 0.5f},
      {"dynamics 127", Curve7(0x63, 127), false, CurveDynamics, 0, 1.0f},
      {"dynamics delay 1000", Curve7(0x63, 64, 1000), false, CurveDynamics, 172, 0.5f},
      {"dynamics delay real-time", Curve7(0x63, 64, 1000), true, CurveDynamics, 0, 0.5f},
      {"vibrato rate 0", Curve7(0x64, 0), false, CurveVibratoRate, 0, 0.0f},
      {"vibrato rate 32", Curve7(0x64, 32), false, CurveVibratoRate, 0, 0.75f},
      {"vibrato rate 64", Curve7(0x64, 64), false, CurveVibratoRate, 0, 1.0f},
      {"vibrato rate 127", Curve7(0x64, 127), false, CurveVibratoRate, 0, 2.0f},
      {"vibrato rate delayed real-time", Curve7(0x64, 127, 1000), true, CurveVibratoRate, 172, 2.0f},
      {"vibrato depth", Curve7(0x65, 64, 1000), true, CurveVibratoDepth, 172, 1.0f},
      {"ctrl 61", Curve7(0x61, 64, 1000), false, CurveCtrl61, 172, 1.0f},
      {"ctrl 62 low", Curve7(0x62, 0), false, CurveCtrl62, 0, -1.0f},
      {"ctrl 62 high", Curve7(0x62, 127), false, CurveCtrl62, 0, 1.0f},
      {"voice program (step frame)", Curve7(0x53, 5, 1000), false, CurveVoiceProgram, 0, 5.0f},
      {"voice bank (step frame)", Curve7(0x60, 3, 1000), false, CurveVoiceBank, 0, 3.0f},
      {"bend centre", Curve14(0x54, 64, 0), false, CurvePitchBend, 0, 0.0f},
      {"bend top", Curve14(0x54, 127, 127), false, CurvePitchBend, 0, 200.0f},
      {"bend bottom", Curve14(0x54, 0, 0, 1000), false, CurvePitchBend, 172, -200.0f},
      {"bend real-time", Curve14(0x54, 0, 0, 1000), true, CurvePitchBend, 0, -200.0f},
      {"bend range 1 semitone", Then(Curve14(0x67, 1, 99), Curve14(0x54, 127, 127)), false, CurvePitchBend, 0, 100.0f},
      {"bend range 0", Then(Curve14(0x67, 0, 127), Curve14(0x54, 127, 127)), false, CurvePitchBend, 0, 0.0f},
      {"bend raw centre", Curve14(0x68, 64, 0), false, CurvePitchBendRaw, 0, 0.0f},
      {"bend raw top", Curve14(0x68, 127, 127, 1000), false, CurvePitchBendRaw, 172, 8191.0f},
      {"ctrl 69", Curve14(0x69, 64, 0), false, CurveCtrl69, 0, 0.5f},
      {"ctrl 69 top", Curve14(0x69, 127, 127), false, CurveCtrl69, 0, 1.0f},
      {"timbre 18", Sub(0x31, 3, 64, 1000), false, CurveTimbre18, 172, 0.5f},
      {"timbre 19", Sub(0x32, 3, 127), false, CurveTimbre19, 0, 1.0f},
      {"timbre 20", Sub(0x33, 3, 64), false, CurveTimbre20, 0, 0.5f},
      {"contour shape", Sub(0x34, 3, 64), false, CurveContourShape, 0, 0.5f},
      {"contour shape real-time", Sub(0x34, 3, 64), true, CurveContourShape, -1, 0.0f},
      {"contour switch real-time", Sub(0x35, 3, 64), true, CurveContourSwitch, -1, 0.0f},
      {"second voice mix", Sub(0x36, 3, 64), false, CurveSecondVoiceMix, 0, 0.5f},
      {"growl", Sub(0x37, 3, 64, 1000), true, CurveGrowl, 0, 0.5f},
      {"timbre 34 entry 4", Sub(0x70, 4, 64), false, CurveTimbre34, 0, 0.0f},
      {"unknown selector", Sub(0x40, 3, 64), false, CurveTimbre18, -1, 0.0f},
      {"vibrato keys", Events().Group(0x50).Delay(1000).Entry(12).Msb(7).Lsb(9), false, CurveVibratoKey1, 172, 7.0f},
      {"vibrato key 2", Events().Group(0x50).Entry(12).Msb(7).Lsb(9), true, CurveVibratoKey2, 0, 9.0f},
      {"vibrato preset", Events().Group(0x50).Delay(1000).Entry(13).Msb(4).Lsb(0), true, CurveVibratoPresetId, 172,
       4.0f},
      // Data on the other controller of a row only updates the MSB.
      {"dynamics on CC 38", Events().Group(0x63).Entry(2).Lsb(64), false, CurveDynamics, -1, 0.0f},
      {"bend on CC 6 only", Events().Group(0x54).Entry(2).Msb(127), false, CurvePitchBend, -1, 0.0f},
      {"entry 3 of dynamics", Curve7(0x63, 64, 0, 3), false, CurveDynamics, -1, 0.0f},
      {"group 0x6A", Curve7(0x6A, 64), false, CurveDynamics, -1, 0.0f},
  };
  // A fresh rig per row keeps delay, bend range and data bytes from carrying over between rows.
  for (const Row& row : rows) {
    Rig rig(row.realtime);
    rig.Decode(kStep, row.events);
    const auto points = rig.Points(row.curve);
    // A negative offset marks a row that must leave the curve empty, such as an unknown selector
    // or a value on the wrong controller.
    if (row.frameOffset < 0) {
      EXPECT_TRUE(points.empty()) << row.name;
      continue;
    }
    ASSERT_EQ(points.size(), 1u) << row.name;
    EXPECT_EQ(points[0].first, kStep + row.frameOffset) << row.name;
    EXPECT_EQ(points[0].second, row.value) << row.name;
  }
}

// The delay set at step 0 stays in force, so the later value that has no delay of its own lands at
// 10 + 172 = 182.
TEST(Decoder, DelayPersistsAcrossSteps) {
  Rig rig;
  rig.Decode(0, Curve7(0x63, 64, 1000));
  rig.Decode(10, Events().Group(0x63).Entry(2).Msb(127));
  const auto points = rig.Points(CurveDynamics);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1].first, 182);
  EXPECT_EQ(rig.seq->pointDelayMs, 1000);
  // The 14-bit maximum is 16,383 ms = 2,822 frames.
  rig.Decode(20, Curve7(0x63, 1, 16383));
  // Both delays fit one rate of about 172.3 frames per second with the fraction dropped: 1000 ms
  // gives 172 and 16383 ms gives 2822.
  EXPECT_EQ(rig.Points(CurveDynamics).back().first, 20 + 2822);
}

// The channel nibble is ignored, and data bytes below 0x80 reuse the last status, but they decode
// as control changes only when that status is a control change.
TEST(Decoder, RunningStatusAndChannel) {
  {
    Rig rig;  // channel 6 decodes like channel 1
    rig.seq->DecodeEvents(
        0, Events{{seqtest::Ev(0xB5, 99, 0x63), seqtest::Ev(0xB5, 98, 2), seqtest::Ev(0xB5, 6, 64)}}.Block());
    EXPECT_EQ(rig.Points(CurveDynamics).size(), 1u);
  }
  {
    Rig rig;  // after 0x90 a status byte below 0x80 is ignored too
    rig.seq->DecodeEvents(
        0, Events{{seqtest::Cc(99, 0x63), seqtest::Cc(98, 2), seqtest::Ev(0x90, 60, 100), seqtest::Ev(0x00, 6, 64)}}
               .Block());
    EXPECT_TRUE(rig.Points(CurveDynamics).empty());
    // The note-on status stays the running status, so the later 0x00 byte is read as note-on data.
    EXPECT_EQ(rig.seq->runningStatus, 0x90);
  }
  {
    Rig rig;  // after 0xB0, a status byte below 0x80 decodes as control change
    rig.seq->DecodeEvents(0,
                          Events{{seqtest::Cc(99, 0x63), seqtest::Ev(0x12, 98, 2), seqtest::Ev(0x00, 6, 64)}}.Block());
    EXPECT_EQ(rig.Points(CurveDynamics).size(), 1u);
  }
  {
    Rig rig;  // no running status yet: ignored
    rig.seq->DecodeEvents(0, Events{{seqtest::Ev(0x00, 99, 0x63)}}.Block());
    // 0x80 is the unset marker for the NRPN group; a data byte with no earlier status leaves the
    // group unset.
    EXPECT_EQ(rig.seq->nrpnGroup, 0x80);
  }
  {
    Rig rig;  // CC 6 after CC 99 without CC 98 is ignored
    rig.Decode(0, Events().Group(0x63).Entry(2).Group(0x63).Msb(64));
    EXPECT_TRUE(rig.Points(CurveDynamics).empty());
    // 0x80 likewise marks the MSB as unset after the ignored CC 6.
    EXPECT_EQ(rig.seq->dataMsb, 0x80);
  }
  {
    Rig rig;  // CC 38 with no MSB since the reset is ignored, even for the delay entry
    rig.Decode(0, Events().Group(0x63).Entry(1).Lsb(5));
    EXPECT_EQ(rig.seq->pointDelayMs, 0);
  }
  {
    Rig rig;  // controller and value bytes at or above 0x80 are not MIDI data
    rig.seq->DecodeEvents(0, Events{{seqtest::Cc(99, 0x63), seqtest::Cc(98, 2), seqtest::Ev(0xB0, 6, 0xC0),
                                     seqtest::Ev(0xB0, 0x86, 64), seqtest::Ev(0xB0, 99, 0x90)}}
                                 .Block());
    EXPECT_TRUE(rig.Points(CurveDynamics).empty());
    // The group stays 0x63 because the CC 99 carrying 0x90 is rejected like the other high bytes.
    EXPECT_EQ(rig.seq->nrpnGroup, 0x63);
  }
  {
    Rig rig;  // a CC 38 without a fresh CC 6 combines with the last MSB received
    // The first Msb writes no point for a 14-bit row; the later Lsb pairs with the remembered 127
    // to give raw 16383, the 200-cent top.
    rig.Decode(0, Events().Group(0x54).Entry(2).Msb(127).Group(0x54).Entry(2).Lsb(127));
    ASSERT_EQ(rig.Points(CurvePitchBend).size(), 1u);
    EXPECT_EQ(rig.Points(CurvePitchBend)[0].second, 200.0f);
  }
  {
    Rig rig;  // a null events pointer with a positive count decodes nothing
    rig.seq->DecodeEvents(0, DOZEventBlock{5, nullptr});
    // A null pointer behaves like an empty block: only the one-frame extension runs, so the
    // timeline ends at frame 1.
    EXPECT_EQ(rig.timeline->GetEndFrame(), 1);
  }
}

// Pitch 60 is nine semitones below 69, giving -900 cents; velocity 64 gives 0.5; the 1000 ms
// length goes out as MSB 7 and LSB 104, and both the delay and the length become 172 frames.
TEST(Decoder, NoteEntries) {
  Rig rig;
  Events e;
  e.Group(0x50).Delay(1000).Entry(2).Msb(60).Entry(3).Msb(64).Entry(4).Msb(1000 >> 7).Lsb(1000 & 0x7F);
  rig.Decode(kStep, e);
  const SynNoteMessage& m = rig.seq->CurrentMessage();
  EXPECT_EQ(m.pitchCents, -900.0f);
  EXPECT_EQ(m.velocity, 0.5f);
  // In normal mode the note's dynamics come from the curve default, not from the velocity.
  EXPECT_EQ(m.dynamics, rig.timeline->GetCurveDefault(CurveDynamics));
  EXPECT_EQ(m.startFrame, kStep + 172);
  EXPECT_EQ(m.durationFrames, 172);

  Rig rt(true);
  rt.Decode(kStep, e);
  const SynNoteMessage& r = rt.seq->CurrentMessage();
  // In real-time mode the dynamics read 0.5 instead of the curve default, while the note delay
  // still sets the start.
  EXPECT_EQ(r.dynamics, 0.5f);
  EXPECT_EQ(r.startFrame, kStep + 172);
  EXPECT_EQ(r.durationFrames, 344);  // always 2,000 ms in real-time mode
}

// Each preset entry writes one place of the note preset with its own scaling; entry 80 maps 100 to
// 300 and 12 to 60, and entry 82 gives the same value for 0 and 127.
TEST(Decoder, PresetEntries) {
  struct Case {
    std::uint8_t entry;
    std::uint8_t msb;
    int place;
    double value;
  };
  const Case cases[] = {
      {80, 100, 5, 300.0},       {80, 12, 5, 60.0},
      {81, 0, 9, 8 * 0.005f},    {81, 127, 9, 40 * 0.005f},
      {82, 0, 7, 20 * 0.005f},   {82, 127, 7, 20 * 0.005f},
      {83, 60, 11, 60 * 0.005f}, {84, 0, 14, 10 * 0.005f},
      {85, 127, 18, 250.0},      {86, 0, 21, 25.0},
      {87, 127, 24, 150.0},      {89, 127, 31, 100 * 0.005f},
      {90, 0, 32, -1.0},         {90, 127, 32, 100 * 0.02f - 1.0f},
      {91, 127, 33, 1.0},        {91, 0, 33, 0.0},
  };
  for (const Case& c : cases) {
    Rig rig;
    rig.Decode(0, Events().Group(0x50).Entry(c.entry).Msb(c.msb));
    EXPECT_EQ(rig.seq->notePreset.Value(c.place), c.value) << int(c.entry) << " " << int(c.msb);
  }
  // Entry 88 is a two-bit field: bit 0 sets the up-step flag and bit 1 sets the down-step flag.
  const std::uint8_t flags[][3] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}, {3, 1, 1}};
  for (const auto& f : flags) {
    Rig rig;
    rig.Decode(0, Events().Group(0x50).Entry(88).Msb(f[0]));
    EXPECT_EQ(rig.seq->notePreset.upStepFlag, f[1]);
    EXPECT_EQ(rig.seq->notePreset.downStepFlag, f[2]);
  }
  Rig rig;
  // Value 3 sets both flags; the following 4 is rejected and leaves them as they are.
  rig.Decode(0, Events().Group(0x50).Entry(88).Msb(3).Entry(88).Msb(4));
  EXPECT_EQ(rig.seq->notePreset.upStepFlag, 1);  // above 3 changes nothing
  // The preset returns to mode 0 after every note.
  rig.Decode(0, Events().Group(0x50).Entry(80).Msb(1).Note(60, 100, {"a"}));
  EXPECT_EQ(rig.seq->notePreset.Value(5), 60.0);
  // The up-step flag set by the earlier 3 is cleared once the note ends.
  EXPECT_EQ(rig.seq->notePreset.upStepFlag, 0);
}

// Receives the characters with a CC 38 after the listed character positions.
std::vector<std::string> Receive(const std::string& chars, const std::vector<int>& splits, int limit = -1,
                                 bool* rendered = nullptr) {
  // Builds one note with pitch 60, velocity 64 and a 128 ms length (MSB 1, LSB 0); entry 18
  // announces the character count unless limit is 0, and character k goes on entry 19 + k.
  Rig rig;
  Events e;
  e.Group(0x50).Entry(2).Msb(60).Entry(3).Msb(64).Entry(4).Msb(1).Lsb(0);
  if (limit != 0) e.Entry(18).Msb(static_cast<std::uint8_t>(limit < 0 ? chars.size() : limit));
  for (std::size_t k = 0; k < chars.size(); ++k) {
    e.Entry(static_cast<std::uint8_t>(19 + k)).Msb(static_cast<std::uint8_t>(chars[k]));
    for (int s : splits) {
      // A CC 38 carrying k + 1 after character k marks that character as the start of a phoneme.
      if (s == static_cast<int>(k)) e.Lsb(static_cast<std::uint8_t>(k + 1));
    }
  }
  // End closes the note, so it reaches the recording renderer, or is dropped if it is incomplete.
  e.End();
  rig.Decode(0, e);
  if (rendered) *rendered = !rig.renderer.notes.empty();
  if (rig.renderer.notes.empty()) return {};
  return rig.renderer.notes[0].Symbols();
}

TEST(Decoder, PhonemeSplitting) {
  using V = std::vector<std::string>;
  // Splits 0 and 2 start phonemes at "k" and "s", giving "ka" and "s"; split 0 alone keeps all
  // three characters in one phoneme.
  EXPECT_EQ(Receive("kas", {0, 1, 2}), (V{"k", "a", "s"}));
  EXPECT_EQ(Receive("kas", {0, 2}), (V{"ka", "s"}));
  EXPECT_EQ(Receive("kas", {0}), (V{"kas"}));
  bool rendered = true;
  EXPECT_EQ(Receive("kas", {}, -1, &rendered), V{});  // no CC 38: no phoneme, dropped
  EXPECT_FALSE(rendered);
  EXPECT_EQ(Receive("kas", {0, 1, 2}, 0, &rendered), V{});  // no entry 18: characters ignored
  EXPECT_FALSE(rendered);
  EXPECT_EQ(Receive("kas", {0, 1, 2}, 2), (V{"k", "a"}));  // beyond the announced count
  EXPECT_EQ(Receive("kas", {0, 1, 2}, 108), V{});          // 108 is not a count: ignored

  // The phoneme values travel with their phonemes.
  Rig rig;
  rig.Decode(0, Events().Note(60, 100, {"k", "a"}));
  ASSERT_EQ(rig.renderer.notes.size(), 1u);
  EXPECT_EQ(rig.renderer.notes[0].values[0], 0);
  EXPECT_EQ(rig.renderer.notes[0].values[1], 1);
}

TEST(Decoder, SymbolBounds) {
  // A symbol keeps 15 characters; the 16th is dropped unless it starts the next symbol.
  const std::string sixteen = "abcdefghijklmnop";
  // Only position 0 starts a symbol, so the 16th character "p" has nowhere to go and is lost.
  auto s = Receive(sixteen, {0});
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0], "abcdefghijklmno");
  // Position 15 starts a second symbol, which takes "p" and the following "xy".
  s = Receive(sixteen + "xy", {0, 15});
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], "abcdefghijklmno");
  EXPECT_EQ(s[1], "pxy");
  // 60 one-character symbols: 16 are kept.
  std::string sixty;
  std::vector<int> all;
  // Characters go on entries 19 to 78, below the preset entries that start at 80, and each one
  // starts its own symbol.
  for (int k = 0; k < 60; ++k) {
    sixty.push_back(static_cast<char>('A' + k % 26));
    all.push_back(k);
  }
  s = Receive(sixty, all);
  ASSERT_EQ(s.size(), 16u);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(s[k], std::string(1, sixty[k]));
}

// Runs once with a gap before the second note and once with the notes touching, to check which
// end-of-note points get written.
TEST(Decoder, EndOfNoteSwapsAndResetsVibrato) {
  for (bool gap : {true, false}) {
    Rig rig;
    // Note 1: frames 0..171. A vibrato depth point inside it.
    rig.Decode(0, Events().Note(60, 1000, {"a"}));
    // The depth point lands 500 ms in, at frame 86, and MSB 127 gives a depth of 2.0.
    rig.Decode(0, Curve7(0x65, 127, 500));
    // Note 2 starts at 200 (gap) or 172 (touching).
    rig.Decode(1, Events().Note(62, 1000, {"i"}, gap ? 1155 : 993));
    ASSERT_EQ(rig.renderer.notes.size(), 2u);
    const auto& second = rig.renderer.notes[1];
    EXPECT_EQ(second.startFrame, gap ? 200 : 172);
    EXPECT_EQ(second.previousStart, 0);
    EXPECT_EQ(second.previousDuration, 172);
    std::vector<std::int32_t> frames;
    for (const auto& p : rig.Points(CurveVibratoDepth)) frames.push_back(p.first);
    // Ending note 1 writes a depth point at 172 that returns to the default; with a gap, note 2's
    // start adds a point at 200, which touching notes share with 172.
    if (gap) {
      EXPECT_EQ(frames, (std::vector<std::int32_t>{0, 86, 172, 200}));
    } else {
      EXPECT_EQ(frames, (std::vector<std::int32_t>{0, 86, 172}));
    }
    EXPECT_EQ(rig.timeline->GetCurveValue(CurveVibratoDepth, 171), 2.0f);
    EXPECT_EQ(rig.timeline->GetCurveValue(CurveVibratoDepth, 172), rig.timeline->GetCurveDefault(CurveVibratoDepth));
    // Vibrato rate gets the same reset points, one fewer when the notes touch.
    EXPECT_EQ(rig.Points(CurveVibratoRate).size(), gap ? 3u : 2u);
    EXPECT_EQ(rig.seq->currentMessage, 0);  // swapped twice
    // Each swap clears the current message to a NaN pitch, while the other message keeps note 2's
    // pitch 62, seven semitones below 69, so -700 cents.
    EXPECT_TRUE(std::isnan(rig.seq->CurrentMessage().pitchCents));
    EXPECT_EQ(rig.seq->OtherMessage().pitchCents, -700.0f);
    // The phoneme and character counters restart for the next note.
    EXPECT_EQ(rig.seq->phonemeIndex, 0);
    EXPECT_EQ(rig.seq->charIndex, 0);
  }
}

// A note with no velocity, length or phonemes is not rendered, yet its end still swaps the message
// and plan indices to 1 and clears the new current message.
TEST(Decoder, IncompleteNoteIsDroppedAndSwaps) {
  Rig rig;
  rig.Decode(0, Events().Group(0x50).Entry(2).Msb(60).End());  // no velocity, length or phoneme
  EXPECT_TRUE(rig.renderer.notes.empty());
  EXPECT_EQ(rig.seq->currentMessage, 1);
  EXPECT_EQ(rig.seq->currentPlan, 1);
  EXPECT_TRUE(std::isnan(rig.seq->CurrentMessage().pitchCents));
  // End values other than 0 and 127 are not an end of note.
  rig.Decode(0, Events().Group(0x50).Entry(127).Msb(5));
  EXPECT_EQ(rig.seq->currentMessage, 1);
  // Only the end values 0 and 127 close a note; this 127 swaps back to index 0.
  rig.Decode(0, Events().Group(0x50).Entry(127).Msb(127));
  EXPECT_EQ(rig.seq->currentMessage, 0);
}

// When the real-time renderer marks the plan skipped, the decoder neither swaps nor clears, so the
// note's message with -900 cents stays current.
TEST(Decoder, RealtimeSkippedPlanKeepsTheMessage) {
  // Renderer whose only action is to flag the current plan as skipped.
  struct Skipper : seqtest::RecordingRenderer {
    void RenderNoteRealtime(CSynSequencer& s, std::int32_t, SynNoteMessage&, SynNoteMessage&) override {
      s.CurrentPlan().skipped = 1;
    }
  };
  Rig rig(true);
  Skipper skipper;
  rig.seq->SetRenderer(&skipper);
  rig.Decode(0, Events().Note(60, 100, {"a"}));
  EXPECT_EQ(rig.seq->currentMessage, 0);
  EXPECT_EQ(rig.seq->CurrentMessage().pitchCents, -900.0f);
}

// An empty block at a step equal to the timeline's end appends a one-frame filler note whose
// phoneme, bank and programme fields are -1.
TEST(Decoder, OneFrameExtension) {
  Rig rig;
  rig.seq->DecodeEvents(0, DOZEventBlock{0, nullptr});
  EXPECT_EQ(rig.timeline->GetEndFrame(), 1);
  const SynTimelineNote& filler = *rig.timeline->LastNote();
  EXPECT_EQ(filler.firstPhoneme, -1);
  EXPECT_EQ(filler.secondPhoneme, -1);
  EXPECT_EQ(filler.voiceBank, -1);
  EXPECT_EQ(filler.voiceProgram, -1);
  EXPECT_EQ(filler.hasUnitFrameOffset, 1);
  EXPECT_EQ(rig.timeline->GetFrame(0).note, &filler);
  // Step 1 again equals the end frame, so one more frame is added.
  rig.seq->DecodeEvents(1, DOZEventBlock{0, nullptr});
  EXPECT_EQ(rig.timeline->GetEndFrame(), 2);
  rig.seq->AdvanceFrames(10);  // planned up to 12
  rig.seq->DecodeEvents(5, DOZEventBlock{0, nullptr});
  EXPECT_EQ(rig.timeline->GetEndFrame(), 12);  // inside the planned range: nothing
  rig.seq->DecodeEvents(20, DOZEventBlock{0, nullptr});
  EXPECT_EQ(rig.timeline->GetEndFrame(), 12);  // beyond: nothing
  const std::int32_t notes = rig.timeline->notes().count();
  // Zero and negative advances add no notes.
  rig.seq->AdvanceFrames(0);
  rig.seq->AdvanceFrames(-3);
  EXPECT_EQ(rig.timeline->notes().count(), notes);
}

// Note 64 is five semitones below 69, which gives the ramp its -500 cents.
TEST(Decoder, RealtimeClosing) {
  Rig rig(true);
  rig.Decode(0, Events().Note(64, 100, {"s", "a"}));
  ASSERT_EQ(rig.renderer.notes.size(), 1u);
  CSynSequencer& s = *rig.seq;
  // The plan fields are set directly so the closing has a sustain index, bank and programme to
  // work with; placedUnits starts at 0 so that the closing's single placed unit shows up.
  s.OtherPlan().sustainIndex = 1;
  s.OtherPlan().voiceBank = 0;
  s.OtherPlan().voiceProgram = 2;
  s.CurrentPlan().placedUnits = 0;
  s.AdvanceFrames(49);  // planned up to 50
  // The level written at the last planned frame, 49, is the level the ramp carries.
  rig.timeline->GetControl(49)[SynControlRecord::kLevel] = 0.7f;
  // Marks a real-time note as open, which is the state the closing looks for.
  s.realtimeNoteOpen = 1;
  s.DecodeEvents(0, DOZEventBlock{0, nullptr});  // 50 - 0 >= 80? no: closes
  EXPECT_EQ(rig.renderer.rampCalls, 1);
  EXPECT_EQ(rig.renderer.rampFrame, 49);
  EXPECT_EQ(rig.renderer.ramp.frames[0][0], 150);
  EXPECT_EQ(rig.renderer.ramp.frames[1][1], 150);
  EXPECT_EQ(rig.renderer.ramp.pitchCents, -500.0f);
  EXPECT_EQ(rig.renderer.ramp.level, 0.7f);
  EXPECT_EQ(rig.renderer.ramp.dynamics, std::lround(rig.renderer.notes[0].dynamics * 127.0f));
  EXPECT_EQ(rig.renderer.closingFrame, 49);
  EXPECT_EQ(rig.renderer.closing.frames[0][0], 150);
  // The closing runs to frame 567; measured from the planned end at 50, the stationary part is 567
  // - 50 = 517 frames, which also becomes the other message's duration.
  EXPECT_EQ(rig.renderer.closing.frames[0][1], 567);
  EXPECT_EQ(rig.renderer.closingEnable, 1);
  EXPECT_EQ(rig.renderer.closingFactor, 0.8f);
  EXPECT_EQ(rig.renderer.stationaryCount, 517);
  EXPECT_STREQ(rig.renderer.stationaryPhoneme, "a");
  EXPECT_EQ(s.CurrentPlan().placedUnits, 1);
  EXPECT_EQ(s.lastEndFrame, 567);
  EXPECT_EQ(s.OtherMessage().durationFrames, 517);
  // 567 frames planned ahead of step 1: no further closing.
  s.DecodeEvents(1, DOZEventBlock{0, nullptr});
  // 567 - 1 is at least 80, so this step leaves the ramp count at 1.
  EXPECT_EQ(rig.renderer.rampCalls, 1);
  // Not in normal mode.
  Rig normal;
  // In normal mode the open-note flag triggers no ramp.
  normal.seq->realtimeNoteOpen = 1;
  normal.seq->DecodeEvents(0, DOZEventBlock{0, nullptr});
  EXPECT_EQ(normal.renderer.rampCalls, 0);
}

}  // namespace
