// A sequencer in real-time mode on an in-memory singer, for the real-time renderer's tests:
// articulations [Sil k] [k a] [a Sil] [Sil s] [s a] [a s] [a k] (6 + 6 frames each), a
// stationary "a" of 40 frames, and the lyric block "k a", "s a".
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "contour/note_contour.h"
#include "plan_fixture.h"
#include "score_writer/score_writer.h"
#include "sequencer/realtime_renderer.h"
#include "sequencer/syn_note_renderer.h"
#include "sequencer/syn_sequencer.h"
#include "voicedb/phonetic_dictionary.h"

namespace seqtest {

// A renderer that forwards the real-time operations, as the engine's renderer does.
class ForwardingRenderer : public SynNoteRenderer {
 public:
  void RenderNote(CSynSequencer&, std::int32_t, SynNoteMessage&, SynNoteMessage&) override {}
  void RenderNoteRealtime(CSynSequencer& s, std::int32_t t, SynNoteMessage& m, SynNoteMessage& p) override {
    synseq::RenderNoteRealtime(s, t, m, p);
  }
  void RecreateContour(CSynSequencer& s) override {
    s.contour = SynMakeOwned(new CSynNoteContour(s.engine.framePeriod, s.timeline));
  }
  std::int32_t PlaceStationaryUnitsRealtime(CSynSequencer& s, std::int32_t n, const char* ph, std::int32_t bank,
                                            std::int32_t program) override {
    return synseq::PlaceStationaryUnitsRealtime(s, n, ph, bank, program);
  }
};

struct RealtimeRig : seqtest::SequencerRig {
  ForwardingRenderer renderer;
  CDBDataPhUPart* stationaryA = nullptr;
  RealtimeRig() {
    timeline.SetMode(true);
    for (const auto& p : std::vector<std::vector<std::string>>{
             {"Sil", "k"}, {"k", "a"}, {"a", "Sil"}, {"Sil", "s"}, {"s", "a"}, {"a", "s"}, {"a", "k"}}) {
      PartSpec s = Spec(0.0f);
      s.regions = ConsecutiveHalves({6, 6});
      singer.AddArticulation(p, s);
    }
    stationaryA = singer.AddStationary("a", Spec(0.0f, 0.6f, 0.0f, 40));
    seq.SetRenderer(&renderer);
    Bind();
    const SynLyricEntry entries[] = {seqtest::LyricEntry({"k", "a"}), seqtest::LyricEntry({"s", "a"})};
    timeline.SetLyricBlock(entries, 2, 0, 0);
  }
  // A note-on (dynamics > 0) or note-off (dynamics 0) message at frame t.
  SynNoteMessage Message(std::int32_t t, float pitch, float dynamics) {
    SynNoteMessage m;
    m.startFrame = t;
    m.durationFrames = 100;
    m.pitchCents = pitch;
    m.dynamics = dynamics;
    m.velocity = 0.5f;
    m.phonemeCount = 1;
    std::strcpy(m.phonemes[0], "a");
    return m;
  }
  // Renders M as the decoder does (the message buffers swap unless the plan is skipped).
  void Render(std::int32_t t, SynNoteMessage m) {
    seq.CurrentMessage() = m;
    synseq::RenderNoteRealtime(seq, t, seq.CurrentMessage(), seq.OtherMessage());
    if (seq.CurrentPlan().skipped != 0) return;
    seq.AdvanceMessage();
    seq.CurrentMessage().Reset();
    seq.NextPlan();
  }
  std::string Names(const SynTimelineNote& n) const {
    auto name = [this](std::int32_t i) -> std::string {
      if (i < 0) return "-";
      const PhonemeRecord* r = singer.dictionary()->GetPhonemeAtIndex(i);
      return r ? r->name : "?";
    };
    return name(n.firstPhoneme) + " " + name(n.secondPhoneme);
  }
};

// The events of one note message (a note-on, or with velocity 0 a note-off) sent in the
// step of `frame`, as a host with no lead sends it.
inline std::vector<DOZEvent> NoteEvents(std::int32_t frame, int noteNumber, int velocity) {
  scorewriter::ScoreWriter writer(0);
  scorewriter::ScoreNote note;
  note.startFrame = frame;
  note.lengthFrames = 10;
  note.noteNumber = noteNumber;
  note.velocity = velocity;
  note.phonemes = {"a"};
  EXPECT_TRUE(writer.AddNote(note));
  return writer.EventsAllInStep(frame);
}

// Decodes one step's events.
inline void Decode(CSynSequencer& seq, std::int32_t step, const std::vector<DOZEvent>& events) {
  DOZEventBlock block{static_cast<std::int32_t>(events.size()), events.empty() ? nullptr : events.data()};
  seq.DecodeEvents(step, block);
}

}  // namespace seqtest
