// Unit cross-fade weights (control value 2) of placed timeline notes, and the silence
// filler that extends the timeline.
#include <algorithm>

#include "sequencer/syn_sequencer.h"
#include "timeline/syn_timeline.h"

namespace {

// Ramp length into or out of a full-weight range over k frames: 3 for fewer than 3, k for
// 3 to 7, 7 for more.
std::int32_t FullRamp(std::int64_t k) { return k < 3 ? 3 : (k <= 7 ? static_cast<std::int32_t>(k) : 7); }

}  // namespace

// Handles each note ending after t. A note with fade kind 1 on either side gets weight 1 over a
// kept range, with linear ramps into and out of it. Any other note ramps from the weight of the
// frame before it down to 0 within 1 to 3 frames and stays 0 to its end.
void CSynSequencer::WriteUnitFades(std::int32_t t) {
  if (timeline == nullptr) return;
  const CSynTimeline::NoteRing& notes = timeline->notes();
  if (!notes.sized()) return;
  CSynTimeline& tl = *timeline;
  // The lambda returns a reference into frame f's control record, so assignments write straight
  // into the timeline.
  auto weight = [&tl](std::int64_t f) -> float& {
    return tl.GetControl(static_cast<std::int32_t>(f))[SynControlRecord::kUnitWeight];
  };
  // Frames further back than one capacity share their records with later frames: a note is
  // written only over its last capacity frames.
  const std::int64_t capacity = tl.frameCapacity();
  for (std::int32_t i = 0; i < notes.count(); ++i) {
    const SynTimelineNote& note = notes.At(i);
    if (note.endFrame <= t) continue;
    const std::int64_t s = note.startFrame;
    const std::int64_t e = note.endFrame;
    const std::int64_t m = note.leftSegmentFrames;
    const bool a = note.leftFadeKind == 1;
    const bool b = note.rightFadeKind == 1;
    // `lowest` limits every write loop to the note's last `capacity` frames and to frames at or
    // above 0.
    const std::int64_t lowest = std::max<std::int64_t>(0, e - capacity);
    if (a || b) {
      // The full-weight range is [u, w). It starts at the note start when the left kind is 1,
      // otherwise at the end of the left segment. It ends at the note end when the right kind is
      // 1, otherwise at the end of the left segment.
      std::int64_t u = a ? s : s + m;
      const std::int64_t w = std::min(b ? e : s + m, e);
      // The ramp up normally starts r frames before u and may begin before the note. With s=10 and
      // u=12: r=3 and p=9, so frames 9..11 run w0, w0+(1-w0)/3, w0+2(1-w0)/3. If p would lie
      // inside the note (s=10, u=30: r=7, p=23), the ramp moves to the note start, giving p=10 and
      // u=17.
      if (s < u) {
        const std::int64_t r = FullRamp(u - s);
        std::int64_t p = std::max<std::int64_t>(u - r, 0);
        if (p > s) {
          p = s;
          u = s + r;
        }
        // w0 is read before the loop, and the loop's first write at f=p stores w0 back unchanged.
        const float w0 = weight(p);
        for (std::int64_t f = std::max(p, lowest); f < std::min(u, e); ++f) {
          weight(f) = static_cast<float>(f - p) / static_cast<float>(r) * (1.0f - w0) + w0;
        }
      }
      for (std::int64_t f = std::max(u, lowest); f < w; ++f) weight(f) = 1.0f;
      if (w < e) {
        // The ramp down starts at the last full-weight frame q and takes FullRamp(e - m - s)
        // frames, capped at the note end. For e - m - s = 10, r=7: frame q keeps w1 and each later
        // frame loses w1/7. The frames after the ramp are 0.
        const std::int64_t r = FullRamp(e - m - s);
        const std::int64_t q = std::max<std::int64_t>(w - 1, 0);
        const float w1 = weight(q);
        const std::int64_t rampEnd = std::min<std::int64_t>(e, q + r);
        for (std::int64_t f = std::max(q, lowest); f < rampEnd; ++f) {
          weight(f) = w1 - static_cast<float>(f - q) / static_cast<float>(r) * w1;
        }
        for (std::int64_t f = std::max(rampEnd, lowest); f < e; ++f) weight(f) = 0.0f;
      }
    } else {
      const std::int64_t k = e - s;
      // The ramp length is the note length clamped to 1..3. Starting at the frame before the note,
      // the first write keeps that frame's weight.
      const std::int64_t r = k < 1 ? 1 : (k <= 3 ? k : 3);
      const std::int64_t p = std::max<std::int64_t>(s - 1, 0);
      const float w0 = weight(p);
      const std::int64_t rampEnd = p + r;
      for (std::int64_t f = std::max(p, lowest); f < rampEnd; ++f) {
        weight(f) = w0 - static_cast<float>(f - p) / static_cast<float>(r) * w0;
      }
      for (std::int64_t f = std::max(rampEnd, lowest); f < e; ++f) weight(f) = 0.0f;
    }
  }
}

void CSynSequencer::AdvanceFrames(std::int32_t n) {
  if (n <= 0 || timeline == nullptr) return;
  // The appended note is marked as silence: no phonemes, no unit source and no voice. Its fade
  // kinds of 0 make WriteUnitFades ramp it to weight 0.
  SynTimelineNote& note = *timeline->AppendNote(n);
  note.firstPhoneme = SynTimelineNote::kNoPhoneme;
  note.secondPhoneme = SynTimelineNote::kNoPhoneme;
  note.unitRecord = SynUnitRecord::Default();
  note.unitSource = nullptr;
  note.hasUnitFrameOffset = 1;
  note.voiceBank = -1;
  note.voiceProgram = -1;
  note.leftFadeKind = 0;
  note.rightFadeKind = 0;
}

void CSynSequencer::AdvanceFramesTo(std::int32_t frame) {
  if (timeline == nullptr) return;
  // The difference is taken in 64 bits so a frame far from the end cannot overflow; a target at or
  // before the end appends nothing.
  const std::int64_t missing = std::int64_t{frame} - timeline->GetEndFrame();
  if (missing > 0) AdvanceFrames(static_cast<std::int32_t>(missing));
}
