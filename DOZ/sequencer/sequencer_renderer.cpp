/*
 * Forwards the sequencer's rendering calls. Normal notes go to CSynSequencer::RenderNote, and
 * real-time notes and stationary-unit placement go to the synseq real-time functions. Contour
 * operations go to the sequencer's note contour after the contour segment is converted to a note
 * segment. While the sequencer has no contour, RampControls and DrawClosing do nothing;
 * RecreateContour supplies one once a timeline is set.
 */
#include "sequencer/sequencer_renderer.h"

#include "contour/note_contour.h"
#include "sequencer/realtime_renderer.h"
#include "sequencer/syn_sequencer.h"

namespace {

// Copies the segment field by field. frames[0] gives the first field and the release end,
// frames[1] gives the start and end frame, and dynamics becomes the accent. Each frame is cast
// from the contour's signed value to unsigned.
SynNoteSegment ToNoteSegment(const SynContourSegment& s) {
  SynNoteSegment g;
  g.firstField = static_cast<std::uint32_t>(s.frames[0][0]);
  g.releaseEndFrame = static_cast<std::uint32_t>(s.frames[0][1]);
  g.startFrame = static_cast<std::uint32_t>(s.frames[1][0]);
  g.endFrame = static_cast<std::uint32_t>(s.frames[1][1]);
  g.pitch = s.pitchCents;
  g.level = s.level;
  g.accent = static_cast<std::uint32_t>(s.dynamics);
  return g;
}

}  // namespace

void CSynSequencerRenderer::RenderNote(CSynSequencer& sequencer, std::int32_t stepFrame, SynNoteMessage& current,
                                       SynNoteMessage& previous) {
  sequencer.RenderNote(stepFrame, current, previous);
}

void CSynSequencerRenderer::RenderNoteRealtime(CSynSequencer& sequencer, std::int32_t stepFrame,
                                               SynNoteMessage& current, SynNoteMessage& previous) {
  synseq::RenderNoteRealtime(sequencer, stepFrame, current, previous);
}

std::int32_t CSynSequencerRenderer::PlaceStationaryUnitsRealtime(CSynSequencer& sequencer,
                                                                 std::int32_t count,
                                                                 const char* phoneme,
                                                                 std::int32_t bank,
                                                                 std::int32_t program) {
  return synseq::PlaceStationaryUnitsRealtime(sequencer, count, phoneme, bank, program);
}

void CSynSequencerRenderer::RecreateContour(CSynSequencer& sequencer) {
  // Without a timeline no new contour is made and any existing one is left in place.
  if (sequencer.timeline == nullptr) return;
  // Each call builds a fresh contour on the current frame period and timeline, so nothing from the
  // previous contour's state carries over.
  sequencer.contour = SynMakeOwned(new CSynNoteContour(sequencer.engine.framePeriod, sequencer.timeline));
}

void CSynSequencerRenderer::RampControls(CSynSequencer& sequencer, std::int32_t frame,
                                         const SynContourSegment& segment) {
  if (sequencer.contour) sequencer.contour->RampControls(frame, ToNoteSegment(segment));
}

void CSynSequencerRenderer::DrawClosing(CSynSequencer& sequencer, std::int32_t frame, const SynContourSegment& segment,
                                        std::int32_t enable, float factor) {
  // Any nonzero enable value draws the closing.
  if (sequencer.contour) sequencer.contour->DrawClosing(frame, ToNoteSegment(segment), enable != 0, factor);
}
