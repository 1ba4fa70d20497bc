/*
 * Implements the reset and copy helpers of the timeline records. A note has two reset levels:
 * reuse clears marks and fields but keeps its owned frames and envelopes, while a full reset also
 * frees them and restores construction values.
 */
#include "timeline/syn_timeline_records.h"

void SynControlRecord::ResetValues() {
  value[kPitch] = kSynNoValue;
  value[kLevel] = 0.0f;
  value[kUnitWeight] = 0.0f;
  // The loop relies on kScorePitch..kCarried being consecutive (4..8) in the enum.
  for (int i = kScorePitch; i <= kCarried; ++i) value[static_cast<std::size_t>(i)] = kSynNoValue;
  value[kDynamics] = 0.0f;
}

void SynControlRecord::CopyAllButDumpPitch(const SynControlRecord& from) {
  // Saved before the whole-array assignment overwrites it; this also holds when `from` is this
  // record.
  const float kept = value[kDumpPitch];
  value = from.value;
  value[kDumpPitch] = kept;
}

SynNoteUnitData::SynNoteUnitData()
    : previousFrame(SynNoObject<CSMSFrame>()),
      nextFrame(SynNoObject<CSMSFrame>()),
      envelopesBeforeStart{SynNoObject<CEnvelope>(), SynNoObject<CEnvelope>()},
      envelopesAtStart{SynNoObject<CEnvelope>(), SynNoObject<CEnvelope>()} {}

void SynNoteUnitData::Release(bool freeObjects) {
  ready = 0;
  passed = 0;
  // Without freeObjects the frames and envelopes stay owned for the next preparation to reuse.
  if (!freeObjects) return;
  previousFrame.reset();
  nextFrame.reset();
  for (auto& e : envelopesBeforeStart) e.reset();
  for (auto& e : envelopesAtStart) e.reset();
}

float* SynNoteUnitData::EnsureWorkBlock() {
  // Only a record that was not handed a ring block allocates; ownWork keeps that block alive.
  if (work == nullptr) {
    ownWork.reset(new float[kWorkRecords * kWorkValuesPerRecord]());
    work = ownWork.get();
  }
  return work;
}

void SynTimelineNote::ResetForReuse() {
  startFrame = 0;
  endFrame = 0;
  leftSegmentFrames = 0;
  leftCut = 0;
  rightCut = 0;
  firstPhoneme = kUnsetPhoneme;
  secondPhoneme = kUnsetPhoneme;
  unitRecord = SynUnitRecord::Default();
  unitSource = nullptr;
  hasUnitFrameOffset = 0;
  unitFrameOffset = 0;
  prepare = 1;
  unitData.Release(false);
  phonemeOrderSwapped = 0;
  propagateFirst = 0;
  propagateSecond = 0;
  groupId = 0;
  stationaryLength = 0;
  voiceBank = 0;
  voiceProgram = 0;
  leftFadeKind = 0;
  rightFadeKind = 0;
  reversed = 0;
  firstSegment = -1;
  secondSegment = -1;
  joinedAtStart = 0;
  joinedAtEnd = 0;
}

void SynTimelineNote::ResetToConstructed() {
  // Reuses the field resets, then replaces the -2 phoneme marks with 0 and frees the owned
  // objects; the work pointer is untouched.
  ResetForReuse();
  firstPhoneme = 0;
  secondPhoneme = 0;
  unitData.Release(true);
  unitData.rate = 44100.0f;
  unitData.halfRate = 22050.0f;
  unitData.weightBeforeStart = 0.0f;
  unitData.weightAtStart = 0.0f;
  unitData.previousPhoneme = 0;
  unitData.nextPhoneme = 0;
  unitData.previousSingle = 0;
  unitData.nextSingle = 0;
  unitData.reserved = 0;
  unitData.previousLevel = 0.0f;
  unitData.nextLevel = 0.0f;
  unitData.previousLength = 0;
  unitData.nextLength = 0;
  unitData.previousTail = 0;
  unitData.nextHead = 0;
}
