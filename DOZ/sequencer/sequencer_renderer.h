// CSynSequencerRenderer: the note renderer an engine instance gives its sequencer. Normal
// notes go to CSynSequencer::RenderNote, real-time notes and the real-time closing's
// stationary units to the real-time renderer (realtime_renderer.h); the note contour (CSynNoteContour) is made here at
// every static setting and start, and the real-time closing's contour operations go to it.
//
// Ownership: stateless; the contour it makes is owned by the sequencer.
// Threads: called by the sequencer on the thread driving the engine instance, without a
// lock.
#pragma once

#include "sequencer/syn_note_renderer.h"

class CSynSequencerRenderer : public SynNoteRenderer {
 public:
  void RenderNote(CSynSequencer& sequencer, std::int32_t stepFrame, SynNoteMessage& current,
                  SynNoteMessage& previous) override;
  void RenderNoteRealtime(CSynSequencer& sequencer, std::int32_t stepFrame, SynNoteMessage& current,
                          SynNoteMessage& previous) override;
  std::int32_t PlaceStationaryUnitsRealtime(CSynSequencer& sequencer, std::int32_t count,
                                            const char* phoneme, std::int32_t bank,
                                            std::int32_t program) override;
  void RecreateContour(CSynSequencer& sequencer) override;
  void RampControls(CSynSequencer& sequencer, std::int32_t frame, const SynContourSegment& segment) override;
  void DrawClosing(CSynSequencer& sequencer, std::int32_t frame, const SynContourSegment& segment,
                   std::int32_t enable, float factor) override;
};
