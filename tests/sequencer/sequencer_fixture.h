// Shared fixture of the sequencer tests: a sized timeline bound to a sequencer, a recording
// note renderer, and builders of score events.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "osmira/doz_records.h"
#include "sequencer/syn_sequencer.h"
#include "timeline/syn_timeline.h"

namespace seqtest {

inline DOZEvent Ev(std::uint8_t status, std::uint8_t controller, std::uint8_t value) {
  DOZEvent e{};
  e.status = status;
  e.data1 = controller;
  e.data2 = value;
  return e;
}
inline DOZEvent Cc(std::uint8_t controller, std::uint8_t value) { return Ev(0xB0, controller, value); }

// Events appended to a list, in protocol terms.
struct Events {
  std::vector<DOZEvent> list;

  Events& Cc(std::uint8_t c, std::uint8_t v) {
    list.push_back(seqtest::Cc(c, v));
    return *this;
  }
  Events& Group(std::uint8_t g) { return Cc(99, g); }
  Events& Entry(std::uint8_t e) { return Cc(98, e); }
  Events& Msb(std::uint8_t v) { return Cc(6, v); }
  Events& Lsb(std::uint8_t v) { return Cc(38, v); }
  // Entry 1 of the current group: the delay of later points and note starts.
  Events& Delay(std::uint32_t ms) { return Entry(1).Msb(static_cast<std::uint8_t>(ms >> 7)).Lsb(ms & 0x7F); }
  // A whole note: pitch, velocity, length, symbols (each followed by its CC 38) and end.
  Events& Note(std::uint8_t noteNumber, std::uint32_t lengthMs, const std::vector<std::string>& symbols,
               std::uint32_t delayMs = 0) {
    Group(0x50).Delay(delayMs);
    Entry(2).Msb(noteNumber);
    Entry(3).Msb(100);
    Entry(4).Msb(static_cast<std::uint8_t>(lengthMs >> 7)).Lsb(lengthMs & 0x7F);
    std::size_t chars = 0;
    for (const auto& s : symbols) chars += s.size();
    Entry(18).Msb(static_cast<std::uint8_t>(chars));
    int k = 0;
    for (std::size_t p = 0; p < symbols.size(); ++p) {
      for (std::size_t c = 0; c < symbols[p].size(); ++c, ++k) {
        Entry(static_cast<std::uint8_t>(19 + k)).Msb(static_cast<std::uint8_t>(symbols[p][c]));
        if (c == 0) Lsb(static_cast<std::uint8_t>(p));
      }
    }
    return End();
  }
  Events& End() { return Group(0x50).Entry(127).Msb(0); }

  DOZEventBlock Block() const {
    return DOZEventBlock{static_cast<std::int32_t>(list.size()), list.empty() ? nullptr : list.data()};
  }
};

// One note as the renderer received it.
struct RenderedNote {
  std::int32_t stepFrame = 0;
  std::int32_t startFrame = 0;
  std::int32_t durationFrames = 0;
  float pitchCents = 0.0f;
  float velocity = 0.0f;
  float dynamics = 0.0f;
  int phonemeCount = 0;
  char phonemes[16][16] = {};
  std::uint8_t values[16] = {};
  std::int32_t previousStart = 0;
  std::int32_t previousDuration = 0;

  std::vector<std::string> Symbols() const {
    std::vector<std::string> out;
    for (int i = 0; i < phonemeCount && i < 16; ++i) out.emplace_back(phonemes[i], strnlen(phonemes[i], 16));
    return out;
  }
};

// Records every note and contour call without allocating while there is reserved room. With
// `place`, it also covers each note on the timeline the way a renderer does: silence up to
// its start, then one timeline note over its frames.
class RecordingRenderer : public SynNoteRenderer {
 public:
  explicit RecordingRenderer(bool place = false, std::size_t reserve = 4096) : place_(place) { notes.reserve(reserve); }

  void RenderNote(CSynSequencer& s, std::int32_t step, SynNoteMessage& current, SynNoteMessage& previous) override {
    Record(s, step, current, previous);
  }
  void RenderNoteRealtime(CSynSequencer& s, std::int32_t step, SynNoteMessage& current,
                          SynNoteMessage& previous) override {
    Record(s, step, current, previous);
  }
  void RampControls(CSynSequencer&, std::int32_t frame, const SynContourSegment& segment) override {
    rampFrame = frame;
    ramp = segment;
    ++rampCalls;
  }
  void DrawClosing(CSynSequencer&, std::int32_t frame, const SynContourSegment& segment, std::int32_t enable,
                   float factor) override {
    closingFrame = frame;
    closing = segment;
    closingEnable = enable;
    closingFactor = factor;
  }
  std::int32_t PlaceStationaryUnitsRealtime(CSynSequencer& s, std::int32_t count, const char* phoneme,
                                            std::int32_t bank, std::int32_t program) override {
    stationaryCount = count;
    std::strncpy(stationaryPhoneme, phoneme, sizeof stationaryPhoneme - 1);
    return SynNoteRenderer::PlaceStationaryUnitsRealtime(s, count, phoneme, bank, program);
  }

  std::vector<RenderedNote> notes;
  std::int32_t rampCalls = 0;
  std::int32_t rampFrame = 0;
  SynContourSegment ramp;
  std::int32_t closingFrame = 0;
  SynContourSegment closing;
  std::int32_t closingEnable = 0;
  float closingFactor = 0.0f;
  std::int32_t stationaryCount = 0;
  char stationaryPhoneme[17] = {};
  // Violations seen by a placing renderer: a note outside the window of its step, or a
  // placement that evicted a note still covering frames at or after the step.
  std::int32_t windowViolations = 0;

 private:
  void Record(CSynSequencer& s, std::int32_t step, const SynNoteMessage& m, const SynNoteMessage& previous) {
    RenderedNote r;
    r.stepFrame = step;
    r.startFrame = m.startFrame;
    r.durationFrames = m.durationFrames;
    r.pitchCents = m.pitchCents;
    r.velocity = m.velocity;
    r.dynamics = m.dynamics;
    r.phonemeCount = m.phonemeCount;
    std::memcpy(r.phonemes, m.phonemes, sizeof r.phonemes);
    std::memcpy(r.values, m.phonemeValues, sizeof r.values);
    r.previousStart = previous.startFrame;
    r.previousDuration = previous.durationFrames;
    if (notes.size() < notes.capacity()) notes.push_back(r);
    if (place_) Place(s, step, m);
  }

  void Place(CSynSequencer& s, std::int32_t step, const SynNoteMessage& m) {
    CSynTimeline& tl = *s.timeline;
    const std::int64_t end = std::int64_t{m.startFrame} + m.durationFrames;
    if (m.startFrame < step || end > std::int64_t{step} + tl.frameCapacity() / 2) ++windowViolations;
    // Overlapping notes are cut at the previous end, as a renderer places them.
    const std::int32_t from = std::max(m.startFrame, tl.GetEndFrame());
    if (end <= from) return;
    s.AdvanceFramesTo(from);
    const auto& ring = tl.notes();
    auto placeOne = [&](std::int32_t frames) {
      if (ring.count() == ring.capacity() && ring.At(0).endFrame > step) ++windowViolations;
      SynTimelineNote& n = *tl.AppendNote(frames);
      n.firstPhoneme = 0;
      n.secondPhoneme = SynTimelineNote::kNoPhoneme;
      n.voiceBank = 0;
      n.voiceProgram = 0;
    };
    // One timeline note per 20 frames, like stationary pieces of the minimum length.
    std::int64_t left = end - from;
    while (left > 0) {
      const std::int32_t piece = static_cast<std::int32_t>(std::min<std::int64_t>(left, 20));
      placeOne(piece);
      left -= piece;
    }
    s.lastEndFrame = tl.GetEndFrame();
  }

  bool place_;
};

// A sized timeline (5 s + 30.2 s of samples at 44,100 Hz, 256-sample frames) and a
// sequencer bound to it.
struct Rig {
  std::unique_ptr<CSynTimeline> timeline = std::make_unique<CSynTimeline>();
  std::unique_ptr<CSynSequencer> seq = std::make_unique<CSynSequencer>();
  RecordingRenderer renderer;

  // `seconds`: the timeline's length in seconds of samples (the engine's 35.2 s by default).
  explicit Rig(bool realtime = false, bool place = false, double seconds = 35.2) : renderer(place) {
    timeline->Init(static_cast<std::int32_t>(seconds * 44100), 0, 256);
    timeline->SetMode(realtime);
    seq->SetRenderer(&renderer);
    seq->ApplyStaticSetting(SynSequencerEngine{}, timeline.get());
  }

  void Decode(std::int32_t step, const Events& e) { seq->DecodeEvents(step, e.Block()); }

  // Curve points as (frame, value) pairs.
  std::vector<std::pair<std::int32_t, float>> Points(std::int32_t curve) const {
    std::vector<std::pair<std::int32_t, float>> out;
    const auto* ring = timeline->curve(curve);
    for (std::int32_t i = 0; i < ring->count(); ++i) out.emplace_back(ring->At(i).frame, ring->At(i).value);
    return out;
  }
};

}  // namespace seqtest
