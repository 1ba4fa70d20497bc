// Hostile event streams under the sanitizers: the decoder stays inside its records and
// never lets a note be written outside the frames the timeline can hold ahead of the step.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "sequencer_fixture.h"
#include "support/allocation_counter.h"
#include "score_writer/score_writer.h"

namespace {

using seqtest::Events;
using seqtest::Rig;

// Every received symbol is terminated inside its slot, and a note holds at most 16.
void ExpectBoundedSymbols(const seqtest::RecordingRenderer& r) {
  for (const auto& n : r.notes) {
    ASSERT_LE(n.phonemeCount, 16);
    for (int i = 0; i < 16; ++i) ASSERT_LT(strnlen(n.phonemes[i], 16), 16u);
  }
}

void ExpectDecoderStateInRange(const CSynSequencer& s) {
  EXPECT_GE(s.phonemeIndex, 0);
  EXPECT_LT(s.phonemeIndex, 16);
  EXPECT_LE(s.charIndex, 16);
  for (const auto& m : s.messages) EXPECT_LE(m.phonemeCount, 16);
}

// The newest point of every curve lies no further ahead of the step than half the ring.
void ExpectPointsInWindow(const Rig& rig, std::int32_t step) {
  const std::int32_t limit = step + rig.timeline->frameCapacity() / 2;
  for (std::int32_t c = 0; c < kSynCurveCount; ++c) {
    const auto* ring = rig.timeline->curve(c);
    if (ring->count() > 0) {
      EXPECT_LE(ring->At(ring->count() - 1).frame, limit) << c;
    }
  }
}

// Random protocol messages (mostly the note group, any entries and values, parts of
// messages left out) with one event in ten replaced by random bytes, on a short timeline
// (half its ring is 173 frames) so that the window is exercised.
std::vector<DOZEvent> RandomMessages(std::mt19937& gen, int messages) {
  std::vector<DOZEvent> out;
  auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(gen() % n); };
  for (int i = 0; i < messages; ++i) {
    const std::uint8_t group = pick(10) < 7 ? 0x50 : static_cast<std::uint8_t>(0x50 + pick(0x1A));
    static const std::uint8_t kEntries[] = {1, 2, 3, 4, 12, 13, 18, 80, 88, 91, 127};
    std::uint8_t entry = pick(3) == 0 ? static_cast<std::uint8_t>(19 + pick(60)) : kEntries[pick(11)];
    const std::uint8_t msb = entry == 127  ? (pick(4) ? 0 : 5)
                             : entry == 18 ? static_cast<std::uint8_t>(pick(70))
                                           : static_cast<std::uint8_t>(pick(128));
    if (pick(8)) out.push_back(seqtest::Cc(99, group));
    if (pick(8)) out.push_back(seqtest::Cc(98, entry));
    // Delays and lengths mostly short (some notes fit the short window), sometimes long.
    const std::uint8_t timeMsb = static_cast<std::uint8_t>(pick(16) ? pick(3) : pick(128));
    if (pick(8)) out.push_back(seqtest::Cc(6, entry == 1 || entry == 4 ? timeMsb : msb));
    if (pick(5) < 3) out.push_back(seqtest::Cc(38, static_cast<std::uint8_t>(pick(128))));
  }
  for (auto& e : out) {
    if (pick(10) == 0) {
      const std::uint32_t r = gen();
      e.status = static_cast<std::uint8_t>(r);
      e.data1 = static_cast<std::uint8_t>(r >> 8);
      e.data2 = static_cast<std::uint8_t>(r >> 16);
    }
  }
  return out;
}

TEST(Hostile, RandomMessages) {
  std::mt19937 gen(20261214);
  Rig rig(false, true, 1.0);
  for (std::int32_t step = 0; step < 400; ++step) {
    const std::vector<DOZEvent> events = RandomMessages(gen, 64);
    rig.seq->DecodeEvents(step, DOZEventBlock{static_cast<std::int32_t>(events.size()), events.data()});
    ExpectPointsInWindow(rig, step);
    ASSERT_EQ(rig.renderer.windowViolations, 0) << step;
  }
  ExpectBoundedSymbols(rig.renderer);
  ExpectDecoderStateInRange(*rig.seq);
  EXPECT_GT(rig.renderer.notes.size(), 20u);  // the stream reached complete notes
}

TEST(Hostile, RandomBytes) {
  std::mt19937 gen(99);
  Rig rig(false, true, 1.0);
  std::vector<DOZEvent> events(512);
  for (std::int32_t step = 0; step < 200; ++step) {
    for (auto& e : events) {
      const std::uint32_t r = gen();
      e.status = static_cast<std::uint8_t>(r);
      e.data1 = static_cast<std::uint8_t>(r >> 8);
      e.data2 = static_cast<std::uint8_t>(r >> 16);
    }
    rig.seq->DecodeEvents(step, DOZEventBlock{static_cast<std::int32_t>(events.size()), events.data()});
    ExpectPointsInWindow(rig, step);
  }
  ExpectBoundedSymbols(rig.renderer);
  ExpectDecoderStateInRange(*rig.seq);
  EXPECT_EQ(rig.renderer.windowViolations, 0);
}

TEST(Hostile, HundredThousandEventsInOneStep) {
  std::mt19937 gen(7);
  std::vector<DOZEvent> events(100000);
  for (auto& e : events) {
    const std::uint32_t r = gen();
    e = seqtest::Ev(0xB0, (r & 1) ? 6 : 38, static_cast<std::uint8_t>(r >> 8 & 0x7F));
    if (r % 97 == 0) e.data1 = 98, e.data2 = static_cast<std::uint8_t>(r >> 16 & 0x7F);
    if (r % 1009 == 0) e.data1 = 99, e.data2 = 0x50;
  }
  Rig rig(false, true);
  rig.seq->DecodeEvents(0, DOZEventBlock{static_cast<std::int32_t>(events.size()), events.data()});
  ExpectBoundedSymbols(rig.renderer);
  ExpectDecoderStateInRange(*rig.seq);
  ExpectPointsInWindow(rig, 0);
  EXPECT_EQ(rig.renderer.windowViolations, 0);
}

Events NoteHead(std::uint8_t limit = 60) {
  Events e;
  e.Group(0x50).Delay(0).Entry(2).Msb(60).Entry(3).Msb(64).Entry(4).Msb(1).Lsb(0).Entry(18).Msb(limit);
  return e;
}

TEST(Hostile, FirstCharacterEntryRepeated) {
  Events e = NoteHead();
  for (int i = 0; i < 1000; ++i) e.Entry(19).Msb(static_cast<std::uint8_t>('a' + i % 26)).Lsb(1);
  e.End();
  Rig rig;
  rig.Decode(0, e);
  ASSERT_EQ(rig.renderer.notes.size(), 1u);
  EXPECT_EQ(rig.renderer.notes[0].phonemeCount, 16);
  ExpectBoundedSymbols(rig.renderer);
  // The same without splits: one symbol of 15 characters.
  Events f = NoteHead();
  f.Entry(19).Msb('x').Lsb(0);
  for (int i = 0; i < 1000; ++i) f.Entry(19).Msb('y');
  f.End();
  Rig rig2;
  rig2.Decode(0, f);
  ASSERT_EQ(rig2.renderer.notes.size(), 1u);
  EXPECT_EQ(rig2.renderer.notes[0].Symbols(), (std::vector<std::string>{"xyyyyyyyyyyyyyy"}));
}

TEST(Hostile, SixtyOneCharacterPhonemes) {
  Events e = NoteHead();
  for (int k = 0; k < 60; ++k) e.Entry(static_cast<std::uint8_t>(19 + k)).Msb('a').Lsb(static_cast<std::uint8_t>(k));
  e.End();
  Rig rig;
  rig.Decode(0, e);
  ASSERT_EQ(rig.renderer.notes.size(), 1u);
  EXPECT_EQ(rig.renderer.notes[0].phonemeCount, 16);
  EXPECT_EQ(rig.renderer.notes[0].values[15], 15);  // the 17th symbol's value is not kept
}

TEST(Hostile, HighDataBytesChangeNothing) {
  Rig rig;
  rig.Decode(0, Events().Group(0x63).Entry(2));
  std::vector<DOZEvent> events;
  for (int c = 0x80; c <= 0xFF; ++c) {
    for (std::uint8_t controller : {6, 38, 98, 99})
      events.push_back(seqtest::Ev(0xB0, controller, static_cast<std::uint8_t>(c)));
    events.push_back(seqtest::Ev(0xB0, static_cast<std::uint8_t>(c), 64));
  }
  rig.seq->DecodeEvents(0, DOZEventBlock{static_cast<std::int32_t>(events.size()), events.data()});
  EXPECT_TRUE(rig.Points(CurveDynamics).empty());
  EXPECT_EQ(rig.seq->nrpnGroup, 0x63);
  EXPECT_EQ(rig.seq->nrpnEntry, 2);
  EXPECT_EQ(rig.seq->dataMsb, 0x80);
}

TEST(Hostile, NoteNeverClosed) {
  Rig rig(false, true);
  for (std::int32_t step = 0; step < 300; ++step) {
    Events e = NoteHead();
    for (int k = 0; k < 60; ++k) e.Entry(static_cast<std::uint8_t>(19 + k)).Msb('o').Lsb(1);
    rig.Decode(step, e);
  }
  EXPECT_TRUE(rig.renderer.notes.empty());
  ExpectDecoderStateInRange(*rig.seq);
  EXPECT_EQ(rig.timeline->GetEndFrame(), 300);  // the filler kept up with the steps
}

TEST(Hostile, OverlappingAndFarNotes) {
  // A short timeline (1 s): half its ring is 173 frames ahead of the step.
  Rig rig(false, true, 1.0);
  ASSERT_EQ(rig.timeline->frameCapacity() / 2, 173);
  const std::int32_t half = rig.timeline->frameCapacity() / 2;
  Events e;
  e.Note(60, 500, {"a"}, 0);        // 86 frames: fits
  e.Note(62, 500, {"i"}, 0);        // same start: overlapping
  e.Note(64, 900, {"u"}, 200);      // ends at 34 + 155 = 189 > 173: skipped
  e.Note(65, 16383, {"e"}, 16383);  // far beyond: skipped
  rig.Decode(0, e);
  ASSERT_EQ(rig.renderer.notes.size(), 2u);
  for (const auto& n : rig.renderer.notes) EXPECT_LE(n.startFrame + n.durationFrames, half);
  EXPECT_EQ(rig.renderer.windowViolations, 0);
  EXPECT_LE(rig.timeline->GetEndFrame(), half);
  // The skipped notes still swapped: the next note is received normally.
  rig.Decode(1, Events().Note(67, 100, {"o"}, 10));
  EXPECT_EQ(rig.renderer.notes.size(), 3u);
}

TEST(Hostile, FiftyNotesInOneStepNeverEvictTheFuture) {
  scorewriter::ScoreWriter w;
  for (int i = 0; i < 50; ++i) {
    scorewriter::ScoreNote n;
    n.startFrame = 50 * i;
    n.lengthFrames = 50;
    n.phonemes = {"k", "a"};
    ASSERT_TRUE(w.AddNote(n));
  }
  const auto events = w.EventsAllInStep(0);
  ASSERT_FALSE(events.empty());
  Rig rig(false, true);
  rig.seq->DecodeEvents(0, DOZEventBlock{static_cast<std::int32_t>(events.size()), events.data()});
  EXPECT_EQ(rig.renderer.notes.size(), 50u);
  EXPECT_EQ(rig.renderer.windowViolations, 0);

  // Many more short notes than the note ring holds: the later ones are skipped rather than
  // evicting notes that still lie ahead of the step.
  Events many;
  for (int i = 0; i < 1000; ++i) many.Note(60, 6, {"a"}, static_cast<std::uint32_t>(3 + 12 * i));
  Rig full(false, true);
  full.Decode(0, many);
  EXPECT_EQ(full.renderer.windowViolations, 0);
  EXPECT_LT(full.renderer.notes.size(), 400u);
  EXPECT_GT(full.renderer.notes.size(), 100u);
}

TEST(Hostile, DecodingAllocatesNothing) {
  scorewriter::ScoreWriter w(40);
  for (int i = 0; i < 30; ++i) {
    scorewriter::ScoreNote n;
    n.startFrame = 20 + 60 * i;
    n.lengthFrames = 50;
    n.phonemes = {"s", "a", "N"};
    ASSERT_TRUE(w.AddNote(n));
    ASSERT_TRUE(w.AddCurve(scorewriter::ScoreCurve::kDynamics, 25 + 60 * i, 90));
    ASSERT_TRUE(w.AddCurve(scorewriter::ScoreCurve::kVibratoDepth, 40 + 60 * i, 60));
    ASSERT_TRUE(w.AddBendCents(45 + 60 * i, 30.0f, 200.0f));
  }
  const std::int32_t steps = w.StepCount() + 10;
  std::vector<DOZEventBlock> blocks;
  for (std::int32_t s = 0; s < steps; ++s) blocks.push_back(w.BlockForStep(s));
  Rig rig;
  std::size_t allocations = 0;
  {
    testsupport::AllocationScope scope;
    for (std::int32_t s = 0; s < steps; ++s) rig.seq->DecodeEvents(s, blocks[static_cast<std::size_t>(s)]);
    allocations = scope.Stop().count;
  }
  EXPECT_EQ(rig.renderer.notes.size(), 30u);
  EXPECT_EQ(allocations, 0u);
}

}  // namespace
