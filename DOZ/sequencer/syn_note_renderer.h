// What the score sequencer calls out to and is not itself: the note renderer (normal and
// real-time), the note contour operations of the decoder's real-time closing, and the
// engine's voice table. Each is an abstract class so that the decoder depends on neither
// the engine instance nor the renderer; tests replace them with recording doubles.
//
// Ownership: the sequencer keeps plain pointers to objects its owner (the engine, or a
// test) keeps alive while the sequencer uses them.
// Threads: every call runs inside CSynSequencer::DecodeEvents or the static setting, on
// the thread driving the engine instance, without a lock.
#pragma once

#include <cstdint>

class CDBSinger;
class CSynSequencer;
struct SynNoteMessage;

// The engine's voice table as the sequencer sees it.
class SynVoiceSource {
 public:
  virtual ~SynVoiceSource() = default;
  // The loaded singer of a UVoice (bank, program 0..127), or null.
  virtual CDBSinger* FindSinger(std::int32_t bank, std::int32_t program) const = 0;
  // True when the voice database manager knows a UVoice for the pair (loads nothing).
  virtual bool HasUVoice(std::int32_t bank, std::int32_t program) const { return false; }
  // Loads a UVoice the table does not hold yet; its singer, or null.
  virtual CDBSinger* LoadUVoice(std::int32_t bank, std::int32_t program) { return nullptr; }
};

// A segment record of the contour operations: two (start, end) frame pairs, a pitch in
// cents, a level factor and a dynamics value 0..127 (other fields of the contour's own
// record are zero).
struct SynContourSegment {
  std::int32_t frames[2][2] = {{0, 0}, {0, 0}};
  float pitchCents = 0.0f;
  float level = 0.0f;
  std::int32_t dynamics = 0;
};

class SynNoteRenderer {
 public:
  virtual ~SynNoteRenderer() = default;

  // Plans and writes one complete note (normal mode). `current` is the note just closed,
  // `previous` the note before it (possibly reset). The renderer sets the current plan's
  // `skipped` when the note cannot be planned and `lastEndFrame` when it places it.
  virtual void RenderNote(CSynSequencer& sequencer, std::int32_t stepFrame, SynNoteMessage& current,
                          SynNoteMessage& previous) = 0;
  // The same in real-time mode; setting the current plan's `skipped` keeps the message
  // current (the buffers do not swap). By default nothing is rendered and the note is
  // dropped.
  virtual void RenderNoteRealtime(CSynSequencer& sequencer, std::int32_t stepFrame, SynNoteMessage& current,
                                  SynNoteMessage& previous) {}

  // Called when the sequencer recreates its note contour (static setting and start), with
  // the timeline and frame period already bound.
  virtual void RecreateContour(CSynSequencer& sequencer) {}
  // Contour ramps of the real-time closing: pitch and level ramp from `frame` to the
  // segment's end values; the closing segment towards factor x level.
  virtual void RampControls(CSynSequencer& sequencer, std::int32_t frame, const SynContourSegment& segment) {}
  virtual void DrawClosing(CSynSequencer& sequencer, std::int32_t frame, const SynContourSegment& segment,
                           std::int32_t enable, float factor) {}
  // Places `count` frames of stationary units of `phoneme` at the timeline's end (real-time
  // closing); the number of timeline notes placed. By default: silence of `count` frames.
  virtual std::int32_t PlaceStationaryUnitsRealtime(CSynSequencer& sequencer, std::int32_t count, const char* phoneme,
                                                    std::int32_t bank, std::int32_t program);
};
