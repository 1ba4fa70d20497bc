// The frame step of a timeline planned as a whole (CSynEngine::StepCompiledScore): nothing
// is decoded; the stages run in the compiled-score order and the frame is rendered with the
// control level alone as its dynamics.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "render/frame_renderer.h"
#include "sms/sms_frame.h"
#include "step/frame_step.h"
#include "step/render_adapter.h"
#include "timeline/syn_timeline.h"
#include "voice/uvoice_table.h"

#include "step/frame_step_internal.h"

namespace {

// A control pitch at or below this (cents) is no pitch.
constexpr float kCompiledPitchFloor = -6900.0f;

}  // namespace

void CSynFrameStep::StepCompiled(std::int16_t* samples, std::uint32_t* byteCount) {
  CSynTimeline& tl = *st_.timeline;
  TakeVoiceSnapshot();
  frame_->ReleaseGroups(kFrameFullMask, 1, 0);
  frame_->flags = 0;
  recordIndex_ = std::min(tl.GetEndFrame() - 1, st_.frameIndex);
  const SynFrameRecord& record = tl.GetFrame(recordIndex_);
  SynControlRecord& control = tl.GetControl(recordIndex_);
  if (control[SynControlRecord::kPitch] <= kCompiledPitchFloor) control[SynControlRecord::kPitch] = -FLT_MAX;

  BeginNewNotes(record);
  UpdateVoiceSelection(record);
  ComputeTargetFrame(record, control);
  frame_->time = st_.time;
  ApplyNoteTransition(record);
  const bool voiced = IsVoicedFrame();
  // The level stage: the timbre model's pitch and dynamics correction, before the frame
  // gain is reset and the boundaries are blended.
  ApplyTimbre(record, control, voiced);
  gainFactor_ = 1.0f;
  BlendBoundaries(record);
  SmoothResonances(record);
  FollowUnitEpR(record);
  TrackGlottalPhase(voiced);
  consonantFade_ = voiced ? GetConsonantFade(record, st_.frameIndex) : 0.0f;
  lastVoiced_ = voiced;
  const bool rendered = Synthesize(record, control, voiced);
  // The control level (0..1) sets the amplitude: log10(9 x level + 1) x frame gain.
  const float level = std::max(0.0f, control[SynControlRecord::kLevel]);
  RenderAt(samples, rendered, static_cast<float>(std::log10(9.0 * level + 1.0)) * gainFactor_);
  *byteCount = static_cast<std::uint32_t>(2 * hop_);
  control[SynControlRecord::kDumpPitch] =
      control[SynControlRecord::kPitch] + tl.GetCurveValue(CurvePitchBend, st_.frameIndex);
  if (st_.decoder != nullptr) st_.decoder->DumpFrame(st_.frameIndex);
  st_.time += st_.framePeriod;
  st_.frameIndex += 1;
}
