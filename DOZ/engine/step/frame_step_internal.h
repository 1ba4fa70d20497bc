// The frame step's private parts shared by its implementation files: the frame synthesis
// stages of the run (their own library, when it is part of the build) and the engine's side
// of their interfaces.
#pragma once

#include <algorithm>

#include "step/frame_step.h"
#include "step/spectral_shaper.h"
#include "step/unit_frame_cache.h"
#include "timeline/syn_timeline.h"
#include "voice/uvoice_table.h"

#include "synth/frame_synthesis.h"
#include "vqm/vq_modification.h"

// Pairs the frame synthesizer with the part blender, and CSynFrameStep::synthesis() returns this
// pair for the run.
struct CSynFrameStep::Synthesis {
  CSynFrameSynthesizer synthesizer;
  CSynPartBlender blender;
};

// The frame synthesis stages reach the step only through this adapter. Each override forwards to
// the step's shaper, timbre state, unit cache or static part readers, so the adapter holds a
// reference and must not outlive the step it was built with.
struct CSynFrameStep::Bridge final : IFrameSynthesisHost, IPartFrameSource {
  explicit Bridge(CSynFrameStep& s) : step(s) {}
  void SetShaperMix(float mix) override { step.shaper_->SetMix(mix); }
  // Runs the shaper first, then reports its state after that call: whether it is enabled, its
  // gains, its bin count and its output gain.
  ResidualShaperGains ApplyShaper(CSMSFrame& frame, std::int32_t frameIndex, float f0, float amount) override {
    step.shaper_->Apply(frame, frameIndex, f0, amount);
    ResidualShaperGains g;
    g.enabled = step.shaper_->enabled();
    g.gains = step.shaper_->gains();
    g.count = static_cast<std::int32_t>(step.shaper_->binCount());
    g.outputGain = step.shaper_->outputGain();
    return g;
  }
  void ApplyUnvoicedTimbre(CSMSFrame& frame) override {
    // The record is looked up at recordIndex_, but the dynamics curve and the model below use
    // st_.frameIndex; the two indices are read separately.
    const SynFrameRecord& record = step.st_.timeline->GetFrame(step.recordIndex_);
    const SynTimelineNote* note = record.note;
    // Without a note, a voice snapshot or a timbre model for the note's bank and program, the
    // frame is left unchanged.
    if (note == nullptr || !step.voices_) return;
    const CSynTimbreModel* model = step.voices_->GetTimbreModel(note->voiceBank, note->voiceProgram);
    if (model == nullptr) return;
    const SynControlRecord& control = step.st_.timeline->GetControl(step.recordIndex_);
    const float dynamics = std::clamp(step.st_.timeline->GetCurveValue(CurveDynamics, step.st_.frameIndex), 0.0f, 1.0f);
    model->ApplyPitchTimbreUnvoiced(frame, step.st_.frameIndex, record, control[SynControlRecord::kPitch], dynamics,
                                    step.timbreState_);
  }
  void ShapeUnvoicedFricative(CSMSFrame& frame) override {
    step.ShapeUnvoicedFricative(frame, step.st_.timeline->GetFrame(step.recordIndex_).note);
  }
  void ReadPartFrame(const CDBDataPhUPart& part, const CDBSinger& singer, std::int32_t index,
                     CSMSFrame& out) override {
    // With a null descriptor the read goes through the instance's unit frame cache, so repeated
    // reads of one part frame are not decoded again.
    step.unitCache_->ReadPartFrame(part, singer, index, out, nullptr);
  }
  void ComputeSegmentLevels(const CDBDataPhUPart& part, const CDBSinger& singer) override {
    CSynFrameStep::ComputeSegmentLevels(part, singer);
  }
  float GetUnitPower(const CDBDataPhUPart& part, const CDBSinger& singer, float position) override {
    return step.GetUnitPower(&part, &singer, position);
  }
  CSynFrameStep& step;
};

